#pragma once

// The extension service: the one object the host creates for the factory
// class "Service". It checks the host, and holds the host's main interface
// process-wide from its initialisation to its termination, so that the
// detector and the remote devices can reach the host. The service's idle
// work, its projects, selection and knob handling are built on this class.

#include "ComponentModel.h"
#include "HostInfo.h"

namespace Quendor {

class TK_BRX : public Brannik::IPluginBase {
public:
    TK_BRX() = default;

    // Answers FUnknown and IPluginBase.
    Brannik::tresult queryInterface(const Brannik::TUID iid, void** obj) override;
    BRANNIK_REFCOUNT_OPERATIONS(m_refCount)

    // kResultFalse when the host is not supported or the context gives no
    // IHostApplication; else stores the host application process-wide, reads
    // the host information and returns kResultOk.
    Brannik::tresult initialize(Brannik::FUnknown* context) override;
    // Releases the host application and clears the process-wide pointer.
    Brannik::tresult terminate() override;

    // The minimum-host rule: the context must give host information of a
    // supported host.
    virtual bool isHostSupported(Brannik::FUnknown* context);

    const DAWInfo& dawInfo() const { return m_dawInfo; }
    bool isNewerHost() const { return m_newerHost; }

protected:
    virtual ~TK_BRX() = default;

private:
    Brannik::FRefCount m_refCount;
    DAWInfo m_dawInfo;
    bool m_newerHost = false;
};

} // namespace Quendor
