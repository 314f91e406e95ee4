#pragma once

// The cursor-knob manager of a remote device: gives the data dial, the Jog
// and Lock buttons and the transport buttons three behaviours, each a page of
// the device's control mapping in the host:
// - "Cursor Knob Mode": dial and Lock belong to the host's assignable encoder
//   group; their values pass through untouched;
// - "Jog Mode": the dial drives the host's jog wheel; after fast turns a
//   flywheel keeps sending dial steps, slowing down until it stops;
// - "Restless Mode": as Jog Mode, but the flywheel keeps its speed until
//   something stops it.
// It decides for every control value whether it is consumed, runs the
// flywheel from the device's idle calls, and queues events that the device
// hands to the host one per idle call.
//
// Control values come from the host's MIDI thread while the idle calls, the
// mode changes and the lamps come from its idle thread: one lock of the
// manager guards all of its state, and every public operation holds it. It is
// taken alone (the host's clock and position source are read under it; they
// call nothing back). The event queue is bounded, so that a flood of presses
// cannot grow it without limit: a request to switch pages replaces one still
// waiting at its end, and beyond MaxEvents the oldest event that may go makes
// room: a flywheel step, a replayed press together with its release, or
// (for a newer one) a page request. A release whose press the host already
// has is never left out, nor is a page request for anything else; what finds
// no room is not queued (a press with its release).
//
// Also the millisecond time stamp on the host's clock (the idle registry's
// time) that the manager, the parameter controllers and the service use.

#include "extension/base/Threads.h"
#include "extension/interfaces/HostInterfaces.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace Quendor {

using Brannik::int32;
using Brannik::int8;
using Brannik::uint32;

// The host's clock in ms (IIdleRegistry slot 14). False, with out untouched,
// when host or out is null or the registry cannot be looked up.
bool hostTimeMs(Brannik::IHostApplication* host, uint32* out);

// A count of host milliseconds, or empty. Every value of the clock is a time
// (the 32-bit clock reads 0 once every 49.7 days): emptiness is kept apart.
class TimeStamp {
public:
    bool isEmpty() const { return !m_set; }
    void clear()
    {
        m_ms = 0;
        m_set = false;
    }
    void set(uint32 ms)
    {
        m_ms = ms;
        m_set = true;
    }
    // The stamped time (0 when empty).
    uint32 value() const { return m_ms; }

    // Stamp := host time; false (unchanged) when the time cannot be read.
    bool touch(Brannik::IHostApplication* host);
    // Whether ms have passed since the stamp: the current time is the host's
    // when host is given (false when it cannot be read), else now. True also
    // when the clock went back; with update set a true answer takes the
    // current time. False for a negative ms.
    bool hasElapsed(Brannik::IHostApplication* host, uint32 now, int32 ms, bool update);

private:
    uint32 m_ms = 0;
    bool m_set = false;
};

// A control value to hand to the host, or (control index -1) a request to
// switch to the mode whose index is the value.
struct KnobEvent {
    int32 control = 0;
    int32 value = 0;
};

// The device's controls as the manager needs them; indexes -1 = none.
struct ControlDescriptor {
    std::string dialName;
    std::string jogName;
    std::string lockName;
    int32 dial = -1;
    int32 jog = -1;
    int32 lock = -1;
    int32 heldDuringJog1 = -1;
    int32 heldDuringJog2 = -1;
    int32 stop = -1;
};

class CCursorKnobManager {
public:
    enum Mode : int32 { CursorKnobMode = 0, JogMode = 1, RestlessMode = 2 };

    // The most events that wait for the device, and the most presses held
    // back during a jog (each is replayed as two events).
    static constexpr std::size_t MaxEvents = 64;
    static constexpr std::size_t MaxDeferredPresses = MaxEvents / 2;

    // Queues the event (-1, starting mode), so that the device's first idle
    // call asks the host to show the starting page.
    CCursorKnobManager(Brannik::IHostApplication* host, bool startInCursorMode);
    virtual ~CCursorKnobManager() = default;

    // Adds the three pages to the mapping with their bindings and function
    // groups. Nothing when either is null (the hold then stays).
    void setupPages(Brannik::IRemoteMapping* mapping, const ControlDescriptor* descriptor);
    void setHold(bool hold);

    // True when the value is consumed; the value may be changed in place
    // (the dial's sign fix-up), and the device passes it on when false.
    bool onControlValue(int32 control, int32& value, bool fixSign);
    void onIdle();

    bool hasNoEvents() const;
    bool takeEvent(KnobEvent* out);

    // index < 0: the current mode's name; 0..2 that mode's; else "".
    std::string modeName(int32 index) const;
    // Exact, case-sensitive match of a mode name; resets the jog.
    bool selectMode(const char* name);
    // The Jog lamp and (when asked for) the Lock lamp; see the device's
    // refreshLeds. Lock -1 leaves the Lock lamp as it is.
    bool ledStates(int32* jog, int32* lock) const;
    bool isCursorMode() const;

    int32 mode() const;
    int32 speed() const;

private:
    bool inCursorMode() const { return m_mode == CursorKnobMode; }
    bool onTransportButton(int32 control, int32 value);
    bool onDialValue(int32 value);
    void resetJog();
    void stopJog();
    void advanceSpeed();
    bool hasStalled();
    void queuePage(int32 mode);
    void queueTick(int32 value);
    void queuePressAndRelease(int32 control);

    // An event waiting for the device, and what it is: the bound on the queue
    // tells by it what may be left out.
    enum class Kind { Page, Tick, Press, Release };
    struct Waiting {
        Kind kind;
        KnobEvent event;
    };
    // Leaves out the oldest events that may go until count more fit; false
    // when they do not.
    bool makeRoom(std::size_t count, bool forPage);

    Brannik::IHostApplication* m_host;
    ControlDescriptor m_descriptor;
    int32 m_mode;
    bool m_restless = false;
    int32 m_speed = 0;
    int32 m_history[5] = {0, 0, 0, 0, 0};
    double m_lastPosition = 0.0;
    int8 m_stallCount = 0;
    std::vector<int32> m_deferredPresses;
    TimeStamp m_tickStamp;
    TimeStamp m_reversalHoldStamp;
    TimeStamp m_lastDialStamp;
    TimeStamp m_deferredStamp;
    std::deque<Waiting> m_events;
    bool m_hold = true;
    mutable Brannik::FLock m_lock {"CCursorKnobManager"};
};

} // namespace Quendor
