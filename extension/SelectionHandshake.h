#pragma once

// Following the selected channel for the extension service: its instrument
// and the host object that holds it, the objects whose change means another
// instrument, the text that describes the track on the keyboard, and the
// handshake on the keyboard's track name that decides when the knobs are
// bound.
//
// Owned by the service (CommonBase_BRX), built and destroyed with it. It runs
// on the host's thread that calls the service (idle calls, update, message
// dispatch) and has no lock of its own; the track-name handler runs inside
// the service's lock "CommonBase_BRX".
//
// The channel, track and instrument are borrowed from the host; the insert
// slot is borrowed and watched; the program, output and write-enable
// parameters are owned references, watched while held. The service's reset
// drops them (dropInstrument, dropChannel) before the service goes.

#include "CursorKnobManager.h"

#include "extension/base/ComponentModel.h"

#include <string>

class ServiceTestPeer;

namespace Quendor {

using Brannik::int32;
using Brannik::uint8;

class CommonBase_BRX;

class SelectionHandshake {
public:
    explicit SelectionHandshake(CommonBase_BRX& service);
    SelectionHandshake(const SelectionHandshake&) = delete;
    SelectionHandshake& operator=(const SelectionHandshake&) = delete;

    Brannik::IHostObject* channel() const { return m_channel; }
    Brannik::ITrack* track() const { return m_track; }
    Brannik::IHostObject* instrument() const { return m_instrument; }
    Brannik::IHostObject* insertSlot() const { return m_insertSlot; }
    const std::string& keyboardTrackName() const { return m_keyboardTrackName; }
    bool isTrackNameAnswered() const { return m_trackNameAnswered; }

    // Takes over the selection tracker's track and channel.
    void takeOver(Brannik::ITrack* track, Brannik::IHostObject* channel);
    void onSelectionChanged();
    void onInstrumentChanged();
    bool isSelectionCurrent();
    // The keyboard's track name ("P" 00).
    void onTrackName(const uint8* message, int32 length);
    // The keyboard greeted: its next track name is checked against the
    // selection and corrected.
    void setHelloReceived() { m_helloReceived = true; }
    // Rebinds the knobs once the keyboard confirmed the track name; true
    // when it acted.
    bool applyDelayedRebind();
    // Gives up waiting for the keyboard's answer to the track name sent last
    // once AnswerTimeoutMs of the host's clock have passed without one (the
    // name may have been lost: a device deactivated at that moment discards
    // it). True when it gave up: the caller takes the selection over again,
    // so that a newer selection is followed, or the same track name is sent
    // again and waited for anew.
    bool giveUpUnansweredTrackName();
    static constexpr int32 AnswerTimeoutMs = 1000;
    void cancelDelayedRebind() { m_delayedRebind = false; }
    std::string describeSelectedChannel();
    bool trackNameMatches();

    // What a host notification is about.
    bool isInsertSlot(Brannik::IHostObject* object) const { return object && object == m_insertSlot; }
    bool isOutputParameter(Brannik::IHostValue* value) const { return value && value == m_outputParameter; }
    bool isProgramParameter(Brannik::IHostValue* value) const { return value && value == m_programParameter; }
    bool isWriteEnableParameter(Brannik::IHostValue* value) const { return value && value == m_writeEnableParameter; }
    void dropWriteEnable();
    // Re-reads the program names of the knobs bound to the instrument's
    // programs; true when a knob's name changed.
    bool refreshProgramNames();

    // The steps of the service's reset: the instrument with its insert slot
    // and program parameter; the channel and track with their parameters
    // (the channel is remembered as the previous one).
    void dropInstrument();
    void dropChannel();

private:
    friend class ::ServiceTestPeer;

    Brannik::IHostObject* findInstrumentSlot();
    Brannik::IHostObject* findInstrumentByRouting();
    // The rack entry of the project's instruments whose first child is
    // connected to the channel (and is the instrument when one is given).
    Brannik::IHostObject* findProjectInstrumentEntry(Brannik::IHostObject* instrument);
    void findInsertSlot();
    void watchOutput();
    void watchProgram();
    void watchWriteEnable();
    // The instrument of the older hosts whose programs name the knobs.
    bool hasProgramList() const;

    CommonBase_BRX& m_service;
    Brannik::IHostObject* m_channel = nullptr; // borrowed
    Brannik::ITrack* m_track = nullptr; // borrowed
    Brannik::IHostObject* m_instrument = nullptr; // borrowed
    Brannik::IHostObject* m_insertSlot = nullptr; // borrowed, watched
    Brannik::IHostValue* m_programParameter = nullptr; // owned, watched
    Brannik::IHostValue* m_outputParameter = nullptr; // owned, watched
    Brannik::IHostValue* m_writeEnableParameter = nullptr; // owned, watched
    Brannik::IHostObject* m_previousChannel = nullptr; // borrowed
    bool m_helloReceived = false;
    std::string m_keyboardTrackName;
    bool m_delayedRebind = false;
    TimeStamp m_delayedRebindStamp;
    bool m_trackNameAnswered = true;
    // When the track name now waiting for its answer was sent.
    TimeStamp m_trackNameSent;
};

} // namespace Quendor
