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
// The knob slots and parameter binding (ServiceKnobs.cpp), the SysEx exchange
// with the keyboard (ServiceSysEx.cpp) and the selected instrument and
// track-name handshake (ServiceSelection.cpp) are built on this class.

#include "ComponentModel.h"
#include "HostInfo.h"
#include "MixerMonitor.h"
#include "ParameterController.h"
#include "SelectionTracker.h"
#include "SysExQueues.h"
#include "Threads.h"

#include <atomic>
#include <deque>
#include <string>

namespace Quendor {

constexpr int32 kKnobCount = 12;

// What the keyboard's template assigns to one knob.
struct KnobAssignment {
    enum Type : uint8 { kParameterId = 0, kSpecialId = 1, kNone = 2 };
    uint8 type = kNone;
    Brannik::uint32 id = 0;

    bool operator==(const KnobAssignment& other) const { return type == other.type && id == other.id; }
};

// One of the 12 knobs: its controller, the quick-control destination it
// shows the name of, its name on the keyboard, the last position the
// keyboard reported (-1: none yet) and the knob that leads its group.
struct KnobSlot {
    ParameterController2 controller;
    Brannik::IHostValue* destination = nullptr; // owned, watched
    std::string name;
    int32 lastPosition = -1;
    int32 leader = 0;
};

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
    Brannik::tresult onProjectNotification7(Brannik::IHostProject*) override { return Brannik::kResultOk; }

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

    // Knob slots. Every handler of a keyboard message is given the
    // message's length (F0 to F7) and reads no field beyond it.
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
    bool allKnobsEmpty() const;
    int32 knobValue7(int32 knob) const;
    static bool isAbsoluteKnob(int32 knob) { return knob >= 0 && knob < kKnobCount; }

    // Selected channel, instrument and track-name handshake.
    virtual bool isSelectionCurrent();
    virtual void onTrackName(const uint8* message, int32 length);
    virtual void onSelectionChanged();
    virtual void onInstrumentChanged();
    std::string describeSelectedChannel();
    bool trackNameMatches();

    virtual void startReceiving();
    virtual void stopReceiving();
    virtual bool startMixerWatch();
    // Tears the state down to a level 0..4; each level includes the steps of
    // every higher one. Other levels do nothing.
    virtual void reset(int32 level, bool endEdit);
    // Blanks the keyboard's knob display once until knobs are bound again.
    virtual void clearDisplay();

    const DAWInfo& dawInfo() const { return m_dawInfo; }
    bool isNewerHost() const { return m_newerHost; }
    bool isReceiving() const { return m_receivingThread != nullptr; }
    Brannik::IHostObject* channel() const { return m_channel; }
    Brannik::ITrack* track() const { return m_track; }
    Brannik::IHostObject* instrument() const { return m_instrument; }
    Brannik::IHostObject* insertSlot() const { return m_insertSlot; }
    const KnobSlot& knob(int32 k) const { return m_knobs[k]; }
    const KnobAssignment& assignment(int32 k) const { return m_assignments[k]; }
    const std::string& keyboardTrackName() const { return m_keyboardTrackName; }
    bool isDisplayCleared() const { return m_displayCleared; }
    bool isTrackNameAnswered() const { return m_trackNameAnswered; }
    MixerMonitor& mixerMonitor() { return m_mixerMonitor; }

protected:
    virtual ~CommonBase_BRX();

    // Applies knob movements; true when knob values changed since the last
    // idle call (the idle call then ends there).
    bool serviceKnobs();
    // Sends the values of the knobs marked dirty; false when none was.
    bool sendDirtyKnobValues();
    // A change notification of a parameter that may be bound to knobs.
    bool dispatchParameterUpdate(Brannik::IHostValue* value, int32 message);
    // The host is destroying a parameter: the knobs bound to it are unbound
    // and named "*Not Found", a quick control showing it as its destination
    // drops it. True when any knob held it.
    bool letGoOfParameter(Brannik::IHostValue* value);
    bool onKnobParameterChanged(int32 knob, Brannik::IHostParameter* parameter, Brannik::IHostValue* value);
    void updateKnobNameFromParameter(int32 knob);
    // Rebinds the knobs once the keyboard confirmed the track name; true
    // when it acted.
    bool applyDelayedRebind();
    // Re-reads the program names; true when a knob's name changed.
    bool refreshProgramNames();
    Brannik::IHostObject* findInstrumentSlot();
    Brannik::IHostObject* findInstrumentByRouting();
    // The rack entry of the project's instruments whose first child is
    // connected to the channel (and is the instrument when one is given).
    Brannik::IHostObject* findProjectInstrumentEntry(Brannik::IHostObject* instrument);
    void findInsertSlot();
    void watchOutput();
    void watchProgram();
    void watchWriteEnable();

    // Registers / unregisters the service's IDependent for an object.
    void watch(Brannik::FUnknown* object);
    void unwatch(Brannik::FUnknown* object);
    // Unwatches and releases an owned parameter, and nulls the pointer.
    void dropParameter(Brannik::IHostValue*& parameter);
    // The project registry's current project is this one.
    bool isCurrentProject(Brannik::IHostProject* project);

    Brannik::FRefCount m_refCount;
    ExtensionThread* m_receivingThread = nullptr;
    bool m_firstIdle = true;
    MixerMonitor m_mixerMonitor;
    bool m_pendingMixerWatch = false;
    KnobAssignment m_assignments[kKnobCount];
    KnobSlot m_knobs[kKnobCount];
    Brannik::IHostObject* m_channel = nullptr;       // borrowed
    Brannik::IHostObject* m_instrument = nullptr;    // borrowed
    Brannik::IHostObject* m_insertSlot = nullptr;    // borrowed, watched
    Brannik::IHostValue* m_programParameter = nullptr; // owned, watched
    Brannik::IHostValue* m_outputParameter = nullptr;  // owned, watched
    Brannik::IHostValue* m_writeEnableParameter = nullptr; // owned, watched
    bool m_knobValuesChanged = false;
    bool m_pendingInstrumentChange = false;
    Brannik::FLock m_lock{"CommonBase_BRX"};
    Brannik::IHostObject* m_previousChannel = nullptr; // borrowed
    bool m_displayCleared = false;
    bool m_helloReceived = false;
    std::string m_keyboardTrackName;
    bool m_delayedRebind = false;
    TimeStamp m_delayedRebindStamp;
    Brannik::uint32 m_dirtyKnobMask = 0;
    bool m_trackNameAnswered = true;
    std::deque<uint8*> m_received; // guarded by m_lock
    std::atomic<bool> m_receivedPending{false};
    Brannik::ITrack* m_track = nullptr; // borrowed
    bool m_pendingSelectionChange = false;
    DAWInfo m_dawInfo;
    bool m_newerHost = false;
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
