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
// The knob slots and parameter binding, the SysEx exchange with the keyboard
// and the selected instrument and track-name handshake are built on this
// class: their entry points here (marked "knob binding", "SysEx exchange" and
// "instrument follow-up") do nothing yet.

#include "ComponentModel.h"
#include "HostInfo.h"
#include "MixerMonitor.h"
#include "SelectionTracker.h"
#include "SysExQueues.h"
#include "Threads.h"

#include <atomic>
#include <deque>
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
    MixerMonitor& mixerMonitor() { return m_mixerMonitor; }

protected:
    virtual ~CommonBase_BRX();

    // Knob binding: apply knob movements; true when knob values changed
    // since the last idle call (the idle call then ends there).
    virtual bool serviceKnobs() { return false; }
    // Knob binding: releases knob k's binding.
    virtual void unbindKnob(int32, bool) {}
    // Knob binding: sends the values of the knobs marked dirty.
    virtual void sendDirtyKnobValues() {}
    // Knob binding: a change notification of a parameter bound to a knob.
    virtual void dispatchParameterUpdate(Brannik::IHostValue*, int32) {}
    // Instrument follow-up: the selected track or channel changed.
    virtual void onSelectionChanged() {}
    // Instrument follow-up: the selected channel's instrument changed.
    virtual void onInstrumentChanged() {}
    // Instrument follow-up: rebinds the knobs once the keyboard confirmed
    // the track name; true when it acted.
    virtual bool applyDelayedRebind() { return false; }
    // Instrument follow-up: re-reads the program names; true when changed.
    virtual bool refreshProgramNames() { return false; }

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
    Brannik::uint32 m_delayedRebindStamp = 0;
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
    // SysEx exchange: the senders of knob names, knob values and the channel
    // kind.
    void sendAllKnobNames() override {}
    void sendAllKnobValues() override {}
    void sendChannelKind() override {}

protected:
    ~TK_BRX() override = default;

    // SysEx exchange: set when the keyboard said it is ready.
    bool m_deviceReady = false;
};

} // namespace Quendor
