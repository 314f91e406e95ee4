#include "ExtensionService.h"

#include "HostApplication.h"

namespace Quendor {

using namespace Brannik;

tresult TK_BRX::queryInterface(const TUID iid, void** obj)
{
    const InterfaceEntry entries[] = {
        {FUnknown::iid, this},
        {IPluginBase::iid, this},
    };
    return queryInterfaceTable(iid, obj, entries);
}

bool TK_BRX::isHostSupported(FUnknown* context)
{
    if (!context)
        return false;
    TQueryPtr<IHostInfo> info(context);
    if (!info)
        return false;
    m_dawInfo.identifyEdition(info.get());
    return m_dawInfo.isSupportedHost();
}

tresult TK_BRX::initialize(FUnknown* context)
{
    if (!isHostSupported(context))
        return kResultFalse;
    TQueryPtr<IHostApplication> host(context);
    if (!host)
        return kResultFalse;
    // The process-wide pointer keeps the reference the query added.
    IHostApplication* previous = exchangeHostApplication(host.take());
    if (previous)
        previous->release();

    TQueryPtr<IHostInfo> info(context);
    if (info) {
        m_dawInfo.identifyEdition(info.get());
        m_dawInfo.decideNewerHost(m_newerHost);
    }
    return kResultOk;
}

tresult TK_BRX::terminate()
{
    if (IHostApplication* host = exchangeHostApplication(nullptr))
        host->release();
    return kResultOk;
}

} // namespace Quendor
