#pragma once

// The class ids of quendor's three factory classes. The host creates the
// classes by these ids, and the detector asks the host to create remote
// devices with the "Remote Devices" id.

#include "BrannikTypes.h"

namespace Quendor {

// "Service": the extension service.
inline constexpr Brannik::TUID ServiceClassId
    = BRANNIK_UID(0x8FE9EE8D, 0xE7BE, 0x4ED3, 0xA4, 0xE6, 0xC8, 0xBE, 0x5F, 0x30, 0x23, 0xCB);
// "Remote Devices": one remote device per keyboard port pair.
inline constexpr Brannik::TUID RemoteDeviceClassId
    = BRANNIK_UID(0x495B80C3, 0xFC02, 0x49F2, 0x8A, 0x57, 0x28, 0x52, 0xCB, 0x2C, 0x2B, 0xC1);
// "Device Detection": the keyboard detector.
inline constexpr Brannik::TUID DetectorClassId
    = BRANNIK_UID(0xA7E819D9, 0x0982, 0x47EF, 0x82, 0x9E, 0x01, 0x52, 0x79, 0x10, 0x5A, 0xBF);

} // namespace Quendor
