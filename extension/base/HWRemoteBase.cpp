/*
 * Supplies the default behaviour of a remote device: control, MIDI and activation calls are handed
 * on to the attached host, while the notifications do nothing. attachHost and detachHost swap the
 * host pointer atomically and each forwarder reads it anew, so without a host the calls are
 * dropped or answer false.
 */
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
    return ResultOk;
}

tresult HWRemoteBase::terminate()
{
    return ResultOk;
}

bool HWRemoteBase::attachHost(IRemoteDeviceHost* host)
{
    // No reference is taken, so the host must stay alive until detachHost or another attachHost
    // replaces it.
    m_host.store(host);
    return true;
}

bool HWRemoteBase::detachHost()
{
    m_host.store(nullptr);
    return true;
}

bool HWRemoteBase::activate()
{
    // One load serves both the test and the call; a second read could give null after a concurrent
    // detachHost.
    IRemoteDeviceHost* h = host();
    return h ? h->activate() : false;
}

bool HWRemoteBase::deactivate()
{
    IRemoteDeviceHost* h = host();
    return h ? h->deactivate() : false;
}

void HWRemoteBase::passThrough()
{
    if (IRemoteDeviceHost* h = host())
        h->passThrough();
}

bool HWRemoteBase::onControlValue(int32 controlIndex, int32 value)
{
    IRemoteDeviceHost* h = host();
    return h ? h->onControlValue(controlIndex, value) : false;
}

void HWRemoteBase::onMidiInput(void* midiEvent)
{
    if (IRemoteDeviceHost* h = host())
        h->onMidiInput(midiEvent);
}

void HWRemoteBase::writeControl(void* controlRecord, int32 controlIndex, int32 value)
{
    if (IRemoteDeviceHost* h = host())
        h->writeControl(controlRecord, controlIndex, value);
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
    // A null host and a refused query both leave this empty; otherwise the reference from the
    // query is released on return.
    TQueryPtr<IRemoteDeviceHostExtension> extension(host());
    return extension ? extension->extensionCall(a, b) : false;
}

} // namespace Brannik
