#pragma once

// Base class of remote-device components: implements IHWRemote2 with
// reference counting and default behaviour for every operation, keeps the
// host's remote-device interface given to attachHost (without a reference),
// and offers the device forwarders to that interface.

#include "ComponentModel.h"

namespace Brannik {

class HWRemoteBase : public IHWRemote2 {
public:
    HWRemoteBase() = default;

    // FUnknown: answers FUnknown, IPluginBase, IHWRemote, IHWRemote2.
    tresult queryInterface(const TUID iid, void** obj) override;
    BRANNIK_REFCOUNT_OPERATIONS(m_refCount)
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

    IRemoteDeviceHost* host() const { return m_host; }
    bool isAttached() const { return m_host != nullptr; }

    // Forwarders to the host's remote-device interface, for use while
    // attached; each passes its arguments unchanged and returns the host's
    // result.
    tresult setProperty(int32 code, int32 value) { return m_host->setProperty(code, value); }
    tresult hostOperation4(intptr_t a) { return m_host->hostOperation4(a); }
    tresult hostOperation5(intptr_t a) { return m_host->hostOperation5(a); }
    tresult registerFunctions(const void* table, int32 count) { return m_host->registerFunctions(table, count); }
    IRemoteMapping* createMapping(const char* name) { return m_host->createMapping(name); }
    tresult hostOperation11(intptr_t a) { return m_host->hostOperation11(a); }
    const uint8* getMidiBytes(void* midiEvent) { return m_host->getMidiBytes(midiEvent); }
    tresult hostOperation14(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return m_host->hostOperation14(a, b, c, d); }
    bool forwardControlValue(int32 controlIndex, int32 value) { return m_host->onControlValue(controlIndex, value); }
    tresult hostOperation17(int32 a, int32 b, int32 c) { return m_host->hostOperation17(a, b, c); }
    tresult sendMidi(const uint8* bytes) { return m_host->sendMidi(bytes); }
    tresult hostOperation19(intptr_t a) { return m_host->hostOperation19(a); }
    tresult activateByName(const char* functionName) { return m_host->activateByName(functionName); }
    tresult hostOperation21() { return m_host->hostOperation21(); }
    tresult addControl(const void* controlRow) { return m_host->addControl(controlRow); }
    tresult hostOperation23(int32 a, intptr_t b) { return m_host->hostOperation23(a, b); }
    tresult hostOperation24(intptr_t a) { return m_host->hostOperation24(a); }
    tresult hostOperation25(int32 a) { return m_host->hostOperation25(a); }
    tresult hostOperation26(int32 a, intptr_t b) { return m_host->hostOperation26(a, b); }
    tresult hostOperation27(int32 a, intptr_t b, int32 c) { return m_host->hostOperation27(a, b, c); }
    tresult hostOperation28(int32 a, intptr_t b, int32 c) { return m_host->hostOperation28(a, b, c); }
    tresult hostOperation29(int32 a, int32 b, int32 c, int32 d, int32 e, int32 f) { return m_host->hostOperation29(a, b, c, d, e, f); }
    tresult hostOperation30(int32 a, int32 b, int32 c, intptr_t d, int32 e) { return m_host->hostOperation30(a, b, c, d, e); }
    tresult hostOperation31(int32 a, int32 b, int32 c, intptr_t d) { return m_host->hostOperation31(a, b, c, d); }
    tresult hostOperation32(int32 a, int32 b, intptr_t c, int32 d) { return m_host->hostOperation32(a, b, c, d); }
    tresult hostOperation33(int32 a, int32 b, intptr_t c) { return m_host->hostOperation33(a, b, c); }
    tresult hostOperation34(int32 a, int32 b) { return m_host->hostOperation34(a, b); }

    // Calls the host extension interface (queried on the host) with (a, b);
    // false when not attached or when the host does not answer it.
    virtual bool hostExtensionCall(int32 a, intptr_t b);

protected:
    virtual ~HWRemoteBase() = default;

private:
    FRefCount m_refCount;
    IRemoteDeviceHost* m_host = nullptr;
};

} // namespace Brannik
