#include "HWRemoteBase.h"

namespace Brannik {

tresult HWRemoteBase::queryInterface(const TUID iid, void** obj)
{
    const InterfaceEntry entries[] = {
        {FUnknown::iid, this},
        {IPluginBase::iid, this},
        {IHWRemote::iid, this},
        {IHWRemote2::iid, this},
    };
    return queryInterfaceTable(iid, obj, entries);
}

tresult HWRemoteBase::initialize(FUnknown*)
{
    return kResultOk;
}

tresult HWRemoteBase::terminate()
{
    return kResultOk;
}

bool HWRemoteBase::attachHost(IRemoteDeviceHost* host)
{
    m_host = host;
    return true;
}

bool HWRemoteBase::detachHost()
{
    m_host = nullptr;
    return true;
}

bool HWRemoteBase::activate()
{
    return m_host ? m_host->activate() : false;
}

bool HWRemoteBase::deactivate()
{
    return m_host ? m_host->deactivate() : false;
}

void HWRemoteBase::passThrough()
{
    if (m_host)
        m_host->passThrough();
}

bool HWRemoteBase::onControlValue(int32 controlIndex, int32 value)
{
    return m_host ? m_host->onControlValue(controlIndex, value) : false;
}

void HWRemoteBase::onMidiInput(void* midiEvent)
{
    if (m_host)
        m_host->onMidiInput(midiEvent);
}

void HWRemoteBase::writeControl(void* controlRecord, int32 controlIndex, int32 value)
{
    if (m_host)
        m_host->writeControl(controlRecord, controlIndex, value);
}

void HWRemoteBase::notify13(void*, int32, int32) {}

void HWRemoteBase::notify14(void*) {}

void HWRemoteBase::notify15(void*) {}

void HWRemoteBase::onFunction(const char*) {}

void HWRemoteBase::onIdle() {}

bool HWRemoteBase::remote2Operation(int32, int32)
{
    return false;
}

bool HWRemoteBase::hostExtensionCall(int32 a, intptr_t b)
{
    TQueryPtr<IRemoteDeviceHostExtension> extension(m_host);
    return extension ? extension->extensionCall(a, b) : false;
}

} // namespace Brannik
