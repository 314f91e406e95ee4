#pragma once

// The keyboard's remote device: one per keyboard port pair, created by the
// host through the factory class "Remote Devices". It answers the host
// through the remote-device base; the control table, the command bindings and
// the SysEx traffic of the device are built on this class.

#include "HWRemoteBase.h"

namespace Quendor {

class TK_HWRemote : public Brannik::HWRemoteBase {
public:
    TK_HWRemote() = default;

protected:
    ~TK_HWRemote() override = default;
};

} // namespace Quendor
