/*
 * Turns a dial and its buttons into jog motion and page changes that wait in one queue for
 * takeEvent. onControlValue notes dial steps in m_history and derives m_speed; onIdle turns that
 * speed into timed ticks, slows it down and replays held-back button presses. A page event only
 * asks for a mode, and m_mode changes when selectMode is called with the name. The private helpers
 * take no lock themselves and rely on the public methods to hold m_lock around them.
 */
#include "CursorKnobManager.h"

#include "extension/base/ComponentModel.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace Quendor {

using namespace Brannik;

namespace {

const char* const ModeNames[3] = {"Cursor Knob Mode", "Jog Mode", "Restless Mode"};

constexpr int32 RemoteFlags = 769;
constexpr int32 TickMs = 50;
constexpr int32 ReplayMs = 200;
constexpr int32 ReversalHoldMs = 200;
constexpr int32 FreshHistoryMs = 500;
constexpr int32 StallTicks = 10;

int32 magnitude(int32 value)
{
    return value < 0 ? -value : value;
}

} // namespace

bool hostTimeMs(IHostApplication* host, uint32* out)
{
    if (!host || !out)
        return false;
    TServicePtr<IIdleRegistry> idle(host);
    if (!idle)
        return false;
    *out = idle->getTime();
    return true;
}

// ---------------------------------------------------------------------------
// TimeStamp

bool TimeStamp::touch(IHostApplication* host)
{
    uint32 now = 0;
    if (!hostTimeMs(host, &now))
        return false;
    set(now);
    return true;
}

bool TimeStamp::hasElapsed(IHostApplication* host, uint32 now, int32 ms, bool update)
{
    if (ms < 0)
        return false;
    uint32 current = now;
    // Without a host the caller's time counts; with one, its clock replaces it, and a clock that
    // cannot be read means not elapsed.
    if (host && !hostTimeMs(host, &current))
        return false;
    const int32 difference = static_cast<int32>(current - m_ms);
    // A clock that jumped back counts as elapsed, or the wait could last very long. With a stamp
    // of 1000 and ms 50, both 1050 and 900 elapse.
    const bool elapsed = difference >= ms || difference < 0;
    if (elapsed && update)
        set(current);
    return elapsed;
}

// ---------------------------------------------------------------------------
// CCursorKnobManager

CCursorKnobManager::CCursorKnobManager(IHostApplication* host, bool startInCursorMode)
    : m_host(host)
    , m_mode(startInCursorMode ? CursorKnobMode : JogMode)
{
    queuePage(m_mode);
}

void CCursorKnobManager::setupPages(IRemoteMapping* mapping, const ControlDescriptor* descriptor)
{
    if (!mapping || !descriptor)
        return;
    {
        FLockGuard guard(&m_lock);
        m_descriptor = *descriptor;
    }
    // The host's mapping is called without the lock, with the names as given.
    const char* dial = descriptor->dialName.c_str();
    const char* jog = descriptor->jogName.c_str();
    const char* lock = descriptor->lockName.c_str();

    for (const char* page : ModeNames)
        mapping->addPage(page);

    // The lock button switches between the two jog pages and the jog button leaves either for the
    // cursor page. The way back is not bound here: onControlValue queues it, as it depends on
    // m_restless.
    mapping->bindCommand(ModeNames[JogMode], lock, "Remote", ModeNames[RestlessMode], RemoteFlags);
    mapping->bindCommand(ModeNames[RestlessMode], lock, "Remote", ModeNames[JogMode], RemoteFlags);
    mapping->bindCommand(ModeNames[JogMode], jog, "Remote", ModeNames[CursorKnobMode], RemoteFlags);
    mapping->bindCommand(ModeNames[RestlessMode], jog, "Remote", ModeNames[CursorKnobMode], RemoteFlags);

    if (IRemoteFunctionGroup* wheel = mapping->createFunctionGroup("Wheel", "Jog", 0, -1, 0)) {
        wheel->bindRole(ModeNames[JogMode], dial, "wheel");
        wheel->bindRole(ModeNames[RestlessMode], dial, "wheel");
    }
    if (IRemoteFunctionGroup* encoder = mapping->createFunctionGroup("Encoder", "CursorKnob", 1, -1, 0)) {
        encoder->bindRole(ModeNames[CursorKnobMode], dial, "1:dial");
        encoder->bindRole(ModeNames[CursorKnobMode], lock, "1:switch");
        encoder->setText("Default:Assignable");
    }
}

void CCursorKnobManager::setHold(bool hold)
{
    FLockGuard guard(&m_lock);
    m_hold = hold;
}

// True means the value was used up here; false leaves it to the caller, who may find a dial value
// rewritten by fixSign.
bool CCursorKnobManager::onControlValue(int32 control, int32& value, bool fixSign)
{
    if (control < 0)
        return false;
    FLockGuard guard(&m_lock);
    if (control == m_descriptor.stop) {
        if (!inCursorMode())
            stopJog();
        return false;
    }
    if (control == m_descriptor.heldDuringJog1 || control == m_descriptor.heldDuringJog2)
        return onTransportButton(control, value);
    if (control == m_descriptor.jog) {
        if (inCursorMode() && value != 0) {
            queuePage(m_restless ? RestlessMode : JogMode);
            return true;
        }
        return false;
    }
    if (control == m_descriptor.dial) {
        // Turns sign and size into 7-bit two's complement: 65 (minus 1) becomes 127, and 127
        // (minus 63) becomes 65.
        if (fixSign && value > 64)
            value = 192 - value;
        if (inCursorMode())
            return false;
        return !onDialValue(value);
    }
    return false;
}

bool CCursorKnobManager::onTransportButton(int32 control, int32 value)
{
    if (inCursorMode() || m_speed == 0)
        return false;
    if (value > 0) {
        // The wait of ReplayMs runs from the first held-back press; later ones join it and are
        // replayed together by onIdle.
        if (m_deferredStamp.isEmpty())
            m_deferredStamp.touch(m_host);
        stopJog();
        // A flood of presses keeps only the first ones.
        if (m_deferredPresses.size() < MaxDeferredPresses)
            m_deferredPresses.push_back(control);
    }
    return true;
}

bool CCursorKnobManager::onDialValue(int32 value)
{
    // Decodes 7-bit two's complement: 1 is +1, 127 is -1 and 64 is -64.
    const int32 step = value < 64 ? value : value - 128;
    bool take = true;
    // While a reversal is on hold, single steps are swallowed; a larger one counts as a real turn
    // and ends the hold.
    if (!m_reversalHoldStamp.isEmpty()) {
        if (magnitude(step) == 1)
            take = false;
        else
            m_reversalHoldStamp.clear();
    }
    uint32 now = 0;
    if (!take || !hostTimeMs(m_host, &now))
        return take;

    bool reversal = false;
    // A step against the newest entry ends the jog. After +3, a -1 is held back as a possible
    // rebound, while a -4 starts a jog the other way at once.
    if (m_history[4] * step < 0) {
        resetJog();
        reversal = magnitude(step) == 1;
    } else if (m_lastDialStamp.hasElapsed(nullptr, now, FreshHistoryMs, false)) {
        resetJog();
    } else {
        for (int i = 0; i < 4; ++i)
            m_history[i] = m_history[i + 1];
    }
    m_lastDialStamp.set(now);

    if (reversal) {
        m_reversalHoldStamp.set(now);
        take = false;
    } else {
        m_history[4] = step;
        // The speed rises to the largest of the last five steps, and this loop never lowers it:
        // steps 1, 2, 5, 3, 2 give 5.
        for (int32 entry : m_history) {
            if (magnitude(m_speed) < magnitude(entry))
                m_speed = entry;
        }
    }
    // Outside restless mode a lone single step moves once and leaves no momentum for onIdle.
    if (take && magnitude(m_speed) == 1 && !m_restless)
        m_speed = 0;
    return take;
}

void CCursorKnobManager::onIdle()
{
    FLockGuard guard(&m_lock);
    if (!inCursorMode()) {
        if (m_speed != 0 && m_tickStamp.hasElapsed(m_host, 0, TickMs, true)) {
            // Negative speeds go out in the dial's own coding: -3 becomes 125.
            queueTick(m_speed > 0 ? m_speed : m_speed + 128);
            advanceSpeed();
            if (hasStalled())
                stopJog();
        }
        // Old steps are forgotten after a pause, so that a later step the other way is not taken
        // for a reversal.
        if (m_speed == 0 && m_history[4] != 0 && m_tickStamp.hasElapsed(m_host, 0, FreshHistoryMs, false))
            resetJog();
        if (!m_reversalHoldStamp.isEmpty() && m_reversalHoldStamp.hasElapsed(m_host, 0, ReversalHoldMs, false))
            m_reversalHoldStamp.clear();
    }
    if (!m_deferredPresses.empty() && m_deferredStamp.hasElapsed(m_host, 0, ReplayMs, false)) {
        for (int32 control : m_deferredPresses)
            queuePressAndRelease(control);
        m_deferredPresses.clear();
        m_deferredStamp.clear();
    }
}

void CCursorKnobManager::advanceSpeed()
{
    if (m_restless || m_speed == 0)
        return;
    if (m_hold) {
        stopJog();
        return;
    }
    const int32 size = magnitude(m_speed);
    // The braking eases off near the end: 40, 34, 28, 26 and so on to 10, 8, 7, down to 1, where
    // the next value 0 stops the jog. Negative speeds mirror this.
    const int32 step = size < 10 ? 1 : (size < 30 ? 2 : 6);
    const int32 next = m_speed > 0 ? m_speed - step : m_speed + step;
    if (static_cast<long long>(m_speed) * next <= 0)
        stopJog();
    else
        m_speed = next;
}

bool CCursorKnobManager::hasStalled()
{
    // Only a restless jog needs this check, since a normal one runs down by itself. Equal readings
    // in a row are counted, and one change starts the count anew.
    if (!m_restless || m_speed == 0)
        return false;
    TServicePtr<IPositionSource> source(m_host);
    if (!source)
        return false;
    const double position = source->getPosition();
    if (position == m_lastPosition) {
        ++m_stallCount;
    } else {
        m_stallCount = 0;
        m_lastPosition = position;
    }
    return m_stallCount >= StallTicks;
}

void CCursorKnobManager::resetJog()
{
    for (int32& entry : m_history)
        entry = 0;
    stopJog();
}

void CCursorKnobManager::stopJog()
{
    // The history stays, so the next dial step is still checked for a reversal and can bring back
    // the earlier speed; resetJog clears it as well.
    m_speed = 0;
    m_stallCount = 0;
}

void CCursorKnobManager::queuePage(int32 mode)
{
    // Only the last page asked for matters: the host shows one page.
    if (!m_events.empty() && m_events.back().kind == Kind::Page) {
        m_events.back().event.value = mode;
        return;
    }
    if (makeRoom(1, true))
        m_events.push_back({Kind::Page, {-1, mode}});
}

void CCursorKnobManager::queueTick(int32 value)
{
    if (makeRoom(1, false))
        m_events.push_back({Kind::Tick, {m_descriptor.dial, value}});
}

void CCursorKnobManager::queuePressAndRelease(int32 control)
{
    // Both or neither: the host must never hold a button that is not let go.
    if (!makeRoom(2, false))
        return;
    m_events.push_back({Kind::Press, {control, 127}});
    m_events.push_back({Kind::Release, {control, 0}});
}

bool CCursorKnobManager::makeRoom(std::size_t count, bool forPage)
{
    // Removes the oldest entry that may go until count more fit. Ticks go for anything, pages only
    // for a newer page, and a false result means that nothing more could be removed.
    while (m_events.size() + count > MaxEvents) {
        bool madeRoom = false;
        for (auto it = m_events.begin(); it != m_events.end(); ++it) {
            if (it->kind == Kind::Tick || (it->kind == Kind::Page && forPage)) {
                m_events.erase(it);
                madeRoom = true;
                break;
            }
            // A press waits with its release right behind it (they are
            // queued together and taken in order); a release met here on its
            // own is the one whose press the host has taken.
            if (it->kind == Kind::Press) {
                const auto release = std::next(it);
                m_events.erase(it, release == m_events.end() ? release : std::next(release));
                madeRoom = true;
                break;
            }
        }
        if (!madeRoom)
            return false;
    }
    return true;
}

bool CCursorKnobManager::hasNoEvents() const
{
    FLockGuard guard(&m_lock);
    return m_events.empty();
}

bool CCursorKnobManager::takeEvent(KnobEvent* out)
{
    FLockGuard guard(&m_lock);
    if (!out || m_events.empty())
        return false;
    *out = m_events.front().event;
    m_events.pop_front();
    return true;
}

std::string CCursorKnobManager::modeName(int32 index) const
{
    FLockGuard guard(&m_lock);
    if (index < 0)
        return ModeNames[m_mode];
    if (index > 2)
        return {};
    return ModeNames[index];
}

bool CCursorKnobManager::selectMode(const char* name)
{
    if (!name)
        return false;
    FLockGuard guard(&m_lock);
    for (int32 mode = CursorKnobMode; mode <= RestlessMode; ++mode) {
        if (std::strcmp(name, ModeNames[mode]) != 0)
            continue;
        // Speed and history belong to the old mode and must not carry over.
        resetJog();
        m_mode = mode;
        // Cursor mode leaves m_restless alone, so the jog button later returns to the jog page
        // used last.
        if (mode != CursorKnobMode)
            m_restless = mode == RestlessMode;
        return true;
    }
    return false;
}

bool CCursorKnobManager::ledStates(int32* jog, int32* lock) const
{
    if (!jog)
        return false;
    FLockGuard guard(&m_lock);
    if (inCursorMode()) {
        *jog = 0;
        if (lock)
            *lock = -1;
        return true;
    }
    // A null lock is accepted only in cursor mode; here it makes the call fail with nothing
    // written.
    if (!lock)
        return false;
    *jog = 127;
    *lock = m_mode == JogMode ? 0 : 127;
    return true;
}

bool CCursorKnobManager::isCursorMode() const
{
    FLockGuard guard(&m_lock);
    return inCursorMode();
}

int32 CCursorKnobManager::mode() const
{
    FLockGuard guard(&m_lock);
    return m_mode;
}

int32 CCursorKnobManager::speed() const
{
    FLockGuard guard(&m_lock);
    return m_speed;
}

} // namespace Quendor
