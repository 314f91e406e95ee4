#pragma once

// Base class of remote-device components: implements IHWRemote2 with
// reference counting and default behaviour for every operation, keeps the
// host's remote-device interface given to attachHost (without a reference),
// and offers the device forwarders to that interface.

#include "ComponentModel.h"

#include <atomic>

namespace Brannik {

class HWRemoteBase : public IHWRemote2 {
public:
    HWRemoteBase() = default;

    // FUnknown: answers FUnknown, IPluginBase, IHWRemote, IHWRemote2. The
    // last release hands the object to lastReleased.
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return m_refCount.addRef(); }
    uint32 release() override
    {
        const uint32 left = m_refCount.releaseRef();
        if (left == 0)
            lastReleased();
        return left;
    }
    uint32 refCount() const { return m_refCount.count(); }

    // IPluginBase
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // IHWRemote
    bool attachHost(IRemoteDeviceHost* host) override;
    // Forgets the host: the host's lifetime after detaching is its own, so
    // nothing is forwarded to it any more.
    bool detachHost() override;
    bool activate() override;
    bool deactivate() override;
    void passThrough() override;
    bool onControlValue(int32 controlIndex, int32 value) override;
    void onMidiInput(void* midiEvent) override;
    void writeControl(void* controlRecord, int32 controlIndex, int32 value) override;
    void notify13(void* object, int32 a, int32 b) override;
    void notify14(void* object) override;
    void notify15(void* object) override;
    void onFunction(const char* functionName) override;
    void onIdle() override;

    // IHWRemote2
    bool remote2Operation(int32 a, int32 b) override;

    IRemoteDeviceHost* host() const { return m_host.load(); }

    // Forwarders to the host's remote-device interface; each passes its
    // arguments unchanged and returns the host's result. Without a host (not
    // yet attached, or detached) nothing is called and the forwarder answers
    // ResultFalse, null or false.
    tresult setProperty(int32 code, int32 value)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->setProperty(code, value) : ResultFalse;
    }
    tresult hostOperation4(intptr_t a)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation4(a) : ResultFalse;
    }
    tresult hostOperation5(intptr_t a)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation5(a) : ResultFalse;
    }
    tresult registerFunctions(const void* table, int32 count)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->registerFunctions(table, count) : ResultFalse;
    }
    IRemoteMapping* createMapping(const char* name)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->createMapping(name) : nullptr;
    }
    tresult hostOperation11(intptr_t a)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation11(a) : ResultFalse;
    }
    const uint8* getMidiBytes(void* midiEvent)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->getMidiBytes(midiEvent) : nullptr;
    }
    tresult hostOperation14(intptr_t a, intptr_t b, intptr_t c, intptr_t d)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation14(a, b, c, d) : ResultFalse;
    }
    bool forwardControlValue(int32 controlIndex, int32 value)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->onControlValue(controlIndex, value) : false;
    }
    tresult hostOperation17(int32 a, int32 b, int32 c)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation17(a, b, c) : ResultFalse;
    }
    tresult sendMidi(const uint8* bytes)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->sendMidi(bytes) : ResultFalse;
    }
    tresult hostOperation19(intptr_t a)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation19(a) : ResultFalse;
    }
    tresult activateByName(const char* functionName)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->activateByName(functionName) : ResultFalse;
    }
    tresult hostOperation21()
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation21() : ResultFalse;
    }
    tresult addControl(const void* controlRow)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->addControl(controlRow) : ResultFalse;
    }
    tresult hostOperation23(int32 a, intptr_t b)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation23(a, b) : ResultFalse;
    }
    tresult hostOperation24(intptr_t a)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation24(a) : ResultFalse;
    }
    tresult hostOperation25(int32 a)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation25(a) : ResultFalse;
    }
    tresult hostOperation26(int32 a, intptr_t b)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation26(a, b) : ResultFalse;
    }
    tresult hostOperation27(int32 a, intptr_t b, int32 c)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation27(a, b, c) : ResultFalse;
    }
    tresult hostOperation28(int32 a, intptr_t b, int32 c)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation28(a, b, c) : ResultFalse;
    }
    tresult hostOperation29(int32 a, int32 b, int32 c, int32 d, int32 e, int32 f)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation29(a, b, c, d, e, f) : ResultFalse;
    }
    tresult hostOperation30(int32 a, int32 b, int32 c, intptr_t d, int32 e)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation30(a, b, c, d, e) : ResultFalse;
    }
    tresult hostOperation31(int32 a, int32 b, int32 c, intptr_t d)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation31(a, b, c, d) : ResultFalse;
    }
    tresult hostOperation32(int32 a, int32 b, intptr_t c, int32 d)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation32(a, b, c, d) : ResultFalse;
    }
    tresult hostOperation33(int32 a, int32 b, intptr_t c)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation33(a, b, c) : ResultFalse;
    }
    tresult hostOperation34(int32 a, int32 b)
    {
        IRemoteDeviceHost* h = host();
        return h ? h->hostOperation34(a, b) : ResultFalse;
    }

    // Calls the host extension interface (queried on the host) with (a, b);
    // false when not attached or when the host does not answer it.
    virtual bool hostExtensionCall(int32 a, intptr_t b);

protected:
    virtual ~HWRemoteBase() = default;
    // Called once the last reference is gone: destroys the object. A device
    // that something may still call overrides it to keep itself instead.
    virtual void lastReleased() { delete this; }

private:
    FRefCount m_refCount;
    // Read on the host's threads and written by attach and detach.
    std::atomic<IRemoteDeviceHost*> m_host {nullptr};
};

} // namespace Brannik
