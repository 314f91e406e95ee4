#pragma once

// The extension service: the one object the host creates for the factory
// class "Service". It holds the host's main interface process-wide from its
// initialisation to its termination, follows the host's projects and the
// selected track, receives the keyboard's SysEx from the receiving queue and
// offers one host action. Periodic work runs in the host's idle callback, one
// step per call.
//
// CommonBase_BRX holds the mechanism; TK_BRX fills the keyboard-specific
// operations (SysEx dispatch and senders, the host-support rule, the action)
// and is the class that is instantiated.
//
// CommonBase_BRX is the object the host sees; it keeps its life cycle, the
// idle scheduler, the project notifications, the dependency updates and the
// reset levels, and owns three parts that do the rest:
//   KnobBindings        the 12 knob slots and their parameter bindings;
//   SelectionHandshake  the selected channel and instrument, and the
//                       track-name handshake with the keyboard;
//   SysExExchange       the received messages, their worker thread and lock,
//                       the message table and the sends to every device.
// Its virtual operations stay the entry points: the parts call back through
// them wherever an operation may be overridden, so that TK_BRX (and any
// class derived from it) decides what every step does.
//
// Threads: the host calls everything on its own threads and does not overlap
// the calls; only receive() comes from the receiving queue's worker thread
// (see SysExExchange for the lock between the two).

#include "HostInfo.h"
#include "KnobBindings.h"
#include "MixerMonitor.h"
#include "SelectionHandshake.h"
#include "SelectionTracker.h"
#include "SysExExchange.h"
#include "SysExQueues.h"
#include "extension/base/ComponentModel.h"

#include <string>

namespace Quendor {

class CommonBase_BRX : public Brannik::IPluginBase,
                       public Brannik::IIdleHandler,
                       public Brannik::IProjectNotification,
                       public Brannik::IActionHandler,
                       public Brannik::IDependent,
                       public IReceiver,
                       public VSelectedNotification {
public:
    CommonBase_BRX();

    // FUnknown: FUnknown and IPluginBase with the object, IIdleHandler,
    // IProjectNotification, IActionHandler and IDependent with their views.
    Brannik::tresult queryInterface(const Brannik::TUID iid, void** obj) override;
    Brannik::uint32 addRef() override { return m_refCount.addRef(); }
    Brannik::uint32 release() override;
    Brannik::uint32 refCount() const { return m_refCount.count(); }

    // IPluginBase
    Brannik::tresult initialize(Brannik::FUnknown* context) override;
    Brannik::tresult terminate() override;

    // IIdleHandler
    void onIdle() override;

    // IProjectNotification
    void onProjectActivated(Brannik::IHostProject* project) override;
    void onProjectClosed(Brannik::IHostProject* project) override;
    void onProjectNotification5(Brannik::IHostProject*) override {}
    void onProjectDeactivated(Brannik::IHostProject* project) override;
    Brannik::tresult onProjectNotification7(Brannik::IHostProject*) override { return Brannik::ResultOk; }

    // IDependent
    void update(Brannik::FUnknown* changedObject, Brannik::int32 message) override;

    // IReceiver (the receiving queue's worker): queues the buffer for the
    // next idle call.
    void receive(uint8* buffer) override;

    // VSelectedNotification
    void onChannelDeselected(Brannik::IHostObject* channel) override;
    void onTrackDeselected(Brannik::ITrack* track) override;
    void onTrackSelected(Brannik::ITrack* track) override;
    void onChannelSelected(Brannik::IHostObject* channel) override;

    // Keyboard-specific operations.
    virtual void dispatchSysEx(uint8* buffer) = 0;
    virtual bool isHostSupported(Brannik::FUnknown* context) = 0;
    virtual void registerActions() = 0;
    virtual void unregisterActions() = 0;
    virtual void sendAllKnobNames() = 0;
    virtual void sendAllKnobValues() = 0;
    virtual void sendChannelKind() = 0;
    virtual void sendKnobName(int32 knob) = 0;
    virtual void sendKnobValue(int32 knob) = 0;
    virtual void sendTrackName(const std::string& text) = 0;

    // Knob slots (KnobBindings). Every handler of a keyboard message is
    // given the message's length (F0 to F7) and reads no field beyond it.
    virtual void onKnobValue(const uint8* message, int32 length);
    virtual void onAllAssignments(const uint8* message, int32 length);
    virtual void onKnobAssignment(const uint8* message, int32 length);
    // Reads one assignment field of 9 characters at position for the knob;
    // the position after it, or -1 (nothing stored) for a bad knob or
    // position, or a field that does not lie inside the message.
    virtual int32 parseAssignment(const uint8* message, int32 length, int32 position, int32 knob);
    virtual void bindAllKnobs();
    virtual void bindKnob(int32 knob, bool flag);
    virtual void bindSpecialParameter(int32 knob, int32 mode, int32 state);
    virtual void watchKnobParameter(int32 knob);
    virtual std::string quickControlName(int32 number, Brannik::IHostValue* destination);
    virtual std::u16string knobValueText(int32 knob);
    virtual int32 writeKnobValueText(int32 knob, uint8* buffer, int32 position);
    // Writes exactly count bytes: the text while its bytes are below 0x80,
    // '-' from the first byte of 0x80 or above on, blanks after its end.
    virtual int32 writeDisplayText(const std::string& text, uint8* buffer, int32 position, int32 count);
    virtual void unbindKnob(int32 knob, bool endEdit);
    static bool isAbsoluteKnob(int32 knob) { return knob >= 0 && knob < KnobCount; }

    // Selected channel, instrument and track-name handshake
    // (SelectionHandshake).
    virtual bool isSelectionCurrent();
    virtual void onTrackName(const uint8* message, int32 length);
    virtual void onSelectionChanged();
    virtual void onInstrumentChanged();

    virtual void startReceiving();
    virtual void stopReceiving();
    virtual bool startMixerWatch();
    // Tears the state down to a level 0..4; each level includes the steps of
    // every higher one. Other levels do nothing.
    virtual void reset(int32 level, bool endEdit);
    // Blanks the keyboard's knob display once until knobs are bound again.
    virtual void clearDisplay();

    // The parts.
    KnobBindings& knobs() { return m_knobs; }
    SelectionHandshake& selection() { return m_selection; }
    SysExExchange& exchange() { return m_exchange; }

    // What the service holds, for its parts and its observers.
    bool isNewerHost() const { return m_newerHost; }
    bool isReceiving() const { return m_exchange.isReceiving(); }
    Brannik::IHostObject* channel() const { return m_selection.channel(); }
    Brannik::ITrack* track() const { return m_selection.track(); }
    Brannik::IHostObject* instrument() const { return m_selection.instrument(); }
    Brannik::IHostObject* insertSlot() const { return m_selection.insertSlot(); }
    const KnobSlot& knob(int32 k) const { return m_knobs.slot(k); }
    const KnobAssignment& assignment(int32 k) const { return m_knobs.assignment(k); }
    const std::string& keyboardTrackName() const { return m_selection.keyboardTrackName(); }
    bool isDisplayCleared() const { return m_knobs.isDisplayCleared(); }
    bool isTrackNameAnswered() const { return m_selection.isTrackNameAnswered(); }

    // The service's IDependent, with which it watches host objects.
    Brannik::IDependent* dependent() { return static_cast<Brannik::IDependent*>(this); }
    // Registers / unregisters the service's IDependent for an object.
    void watch(Brannik::FUnknown* object);
    void unwatch(Brannik::FUnknown* object);
    // Unwatches and releases an owned parameter, and nulls the pointer.
    void dropParameter(Brannik::IHostValue*& parameter);

protected:
    virtual ~CommonBase_BRX();

    // The project registry's current project is this one.
    bool isCurrentProject(Brannik::IHostProject* project);

    Brannik::FRefCount m_refCount;
    bool m_firstIdle = true;
    MixerMonitor m_mixerMonitor;
    bool m_pendingMixerWatch = false;
    bool m_pendingInstrumentChange = false;
    bool m_pendingSelectionChange = false;
    DAWInfo m_dawInfo;
    bool m_newerHost = false;

private:
    KnobBindings m_knobs {*this};
    SelectionHandshake m_selection {*this};
    SysExExchange m_exchange;
};

class TK_BRX : public CommonBase_BRX {
public:
    TK_BRX() = default;

    void onIdle() override;
    Brannik::tresult onAction(const char* category, const char* name, bool query) override;

    void dispatchSysEx(uint8* buffer) override;
    bool isHostSupported(Brannik::FUnknown* context) override;
    void registerActions() override;
    void unregisterActions() override;
    // The senders: each builds one message per attached device and queues
    // it to that device's sending queue.
    void sendAllKnobNames() override;
    void sendAllKnobValues() override;
    void sendChannelKind() override;
    void sendKnobName(int32 knob) override;
    void sendKnobValue(int32 knob) override;
    void sendTrackName(const std::string& text) override;
    // Queues the buffer (ownership passes) to the sending queue of a device.
    static void postToDevice(int32 device, uint8* buffer);

    void onHello(uint8 data);
    void onKnobValues4(const uint8* message, int32 length);
    // The parameter's normalised value as a knob position for the keyboard.
    int32 knobValueByte(int32 knob, float value);
    int32 writeKnobState(int32 knob, uint8* buffer, int32 position);

protected:
    ~TK_BRX() override = default;

    // Set when the device said it has greeted the keyboard.
    bool m_deviceReady = false;
};

} // namespace Quendor
