/*
 * Turns queued knob positions into writes on one bound parameter. pushStep only collects
 * positions; onKnobMove later drains the queue through applyAbsolute, where the takeover state
 * decides whether the knob may write at all. Parameters with few steps are mapped through buckets
 * of positions, others through a linear scale. The edit gesture opened by touch spans further
 * writes until endEditAfter or endEdit closes it, or until unbind, bind or the destructor lets go
 * of the parameter.
 */
#include "ParameterController.h"

#include "extension/base/ComponentModel.h"

#include <algorithm>
#include <cfloat>

namespace Quendor {

using namespace Brannik;

const double ParameterController::NoValue = DBL_MAX;
// FLT_MAX makes isUnchanged answer false before the first write, as long as the parameter's value
// is an ordinary number.
const float ParameterController::NoLastValue = FLT_MAX;

namespace {

constexpr int32 MaxPosition = 127;
constexpr int32 MaxStepSpan = 10;

bool isPosition(int32 position)
{
    return position >= 0 && position <= MaxPosition;
}

} // namespace

ParameterController::~ParameterController()
{
    closeGesture();
    if (m_parameter)
        std::exchange(m_parameter, nullptr)->release();
}

void ParameterController::closeGesture()
{
    if (!m_editing)
        return;
    // The flag drops before the host is called, so a call back into this controller from
    // setEditing finds no gesture to end twice.
    m_editing = false;
    if (m_parameter)
        m_parameter->setEditing(false);
}

void ParameterController::unbind()
{
    // The gesture must end while the reference is still held; after the release there is no
    // parameter to end it on.
    closeGesture();
    if (m_parameter)
        std::exchange(m_parameter, nullptr)->release();
    m_mode = Unbound;
    m_touch.clear();
    m_takeover = Undecided;
    m_lastValue = NoLastValue;
    m_pending.clear();
    m_hasPending = false;
}

bool ParameterController::bind(FUnknown* object, int32 mode, int32 state)
{
    // The caller's reference comes with the object; the controller keeps the
    // one its own query adds, so the handed one goes back either way.
    TInterfacePtr<FUnknown> handed(object, false);
    TQueryPtr<IHostParameter> parameter(object);
    if (!parameter)
        return false;
    // A gesture opened on the earlier parameter is ended there: it cannot be
    // ended on this one.
    closeGesture();
    // The query above already holds its own reference, so binding the same parameter again cannot
    // drop its last one here.
    if (m_parameter)
        m_parameter->release();
    m_parameter = parameter.take();
    m_touch.clear();
    // Neither a kind of 0..2 nor the Unbound left by another kind lets onKnobMove write: isBound
    // answers true, but queued positions are discarded. Knob writes need Absolute.
    if (mode == Unbound) {
        const int32 kind = m_parameter->getKind();
        if (kind >= 0 && kind <= 2)
            mode = kind;
    }
    m_mode = mode;
    m_takeover = state;
    return true;
}

bool ParameterController::watch(IHostApplication* host, IDependent* dependent)
{
    if (!m_parameter)
        return false;
    TServicePtr<IUpdateRegistry> registry(host);
    return registry && registry->addDependent(m_parameter, dependent) == ResultOk;
}

// Has to run before unbind: afterwards the parameter is gone and the dependent can no longer be
// removed through this controller.
bool ParameterController::unwatch(IHostApplication* host, IDependent* dependent)
{
    if (!m_parameter)
        return false;
    TServicePtr<IUpdateRegistry> registry(host);
    return registry && registry->removeDependent(m_parameter, dependent) == ResultOk;
}

// Positions are queued unchecked. If the last one queued lies outside 0..127, it yields no target
// when applied and nothing is written.
void ParameterController::pushStep(int32 position)
{
    if (!m_parameter)
        return;
    m_pending.push_back(position);
    m_hasPending = true;
}

bool ParameterController::getValue(float* value, bool display)
{
    if (!m_parameter || !value)
        return false;
    *value = display ? m_parameter->getDisplayValue(true) : m_parameter->getValue(true);
    return true;
}

// Opens no gesture and leaves m_lastValue alone, so isUnchanged answers false afterwards if this
// changed the value.
void ParameterController::setValue(float value, bool display)
{
    if (!m_parameter)
        return;
    if (display)
        m_parameter->setDisplayValue(value, true);
    else
        m_parameter->setValue(value, true);
}

bool ParameterController::isUnchanged()
{
    // Exact comparison works because m_lastValue was itself read back from the parameter, with any
    // rounding already in it.
    return m_parameter && m_parameter->getValue(true) == m_lastValue;
}

bool ParameterController::isDiscrete() const
{
    if (!m_parameter)
        return false;
    // Held in 64 bits because the difference of two extreme 32-bit steps would overflow int32.
    const int64_t lowest = m_parameter->getMinStep();
    const int64_t highest = m_parameter->getMaxStep();
    // A parameter whose highest step lies below its lowest has no steps.
    return highest >= lowest && highest - lowest <= MaxStepSpan;
}

// Splits 0..127 into steps ranges, the first "wider" of them one position longer. Three steps give
// width 42 and one wider bucket: [0, 43), [43, 85), [85, 127). For 1..11 steps, the remainder by
// width equals the remainder by steps, so the last bucket ends at exactly 127.
void ParameterController::bucket(int32 steps, int32 s, int32* low, int32* high)
{
    const int32 width = MaxPosition / steps;
    const int32 wider = MaxPosition % width;
    *low = width * s + std::min(s, wider);
    *high = width * (s + 1) + std::min(s + 1, wider);
}

bool ParameterController::currentBucket(int32* low, int32* high) const
{
    if (!isDiscrete() || !low || !high)
        return false;
    const int32 lowest = m_parameter->getMinStep();
    const int32 steps = m_parameter->getMaxStep() - lowest + 1;
    // Buckets count from the lowest step.
    const int32 s = std::clamp(m_parameter->getStep() - lowest, 0, steps - 1);
    bucket(steps, s, low, high);
    return true;
}

bool ParameterController::stepForPosition(int32 position, int32* step) const
{
    if (!isDiscrete() || !isPosition(position))
        return false;
    const int32 lowest = m_parameter->getMinStep();
    const int32 steps = m_parameter->getMaxStep() - lowest + 1;
    // The last bucket ends before 127, so the top position needs its own case to reach the highest
    // step.
    if (position == MaxPosition) {
        *step = lowest + steps - 1;
        return true;
    }
    // With steps -1..1, position 50 falls into bucket 1, [43, 85), and gives step 0.
    for (int32 s = 0; s < steps; ++s) {
        int32 low = 0;
        int32 high = 0;
        bucket(steps, s, &low, &high);
        if (position >= low && position < high) {
            *step = lowest + s;
            return true;
        }
    }
    return false;
}

double ParameterController::valueFor7Bit(int32 position) const
{
    if (!m_parameter || !isPosition(position))
        return NoValue;
    const double lo = m_parameter->getMinValue();
    const double hi = m_parameter->getMaxValue();
    // A range of -1..1 gives about -0.008 at 63 and 0.008 at 64, so no position hits 0 exactly.
    // The bounds are ordered below because std::clamp needs the lower one first.
    const double value = lo + (hi - lo) * position / 127.0;
    return std::clamp(value, std::min(lo, hi), std::max(lo, hi));
}

double ParameterController::stepSize() const
{
    if (!m_parameter)
        return -1.0;
    return (static_cast<double>(m_parameter->getMaxValue()) - m_parameter->getMinValue()) / 127.0;
}

// Outside the current step's bucket the state stays as it was, so an undecided knob writes nothing
// and is tested again on its next move.
void ParameterController::takeOverStepped(int32 position)
{
    int32 low = 0;
    int32 high = 0;
    if (!currentBucket(&low, &high))
        return;
    if ((position >= low && position < high) || (position == MaxPosition && high == MaxPosition))
        m_takeover = PickedUp;
}

// True only when a continuous value was compared. A stepped parameter answers false even if this
// call picked it up, so callers must read the state instead.
bool ParameterController::takeOver(int32 position)
{
    if (!isPosition(position) || !m_parameter || isPickedUp())
        return false;
    if (isDiscrete()) {
        takeOverStepped(position);
        return false;
    }
    const double current = m_parameter->getValue(true);
    const double target = valueFor7Bit(position);
    const double step = stepSize();
    if (target == NoValue || step < 0)
        return false;
    // Within one knob step counts as reached. In a range of 0..1 with the value at 0.5, positions
    // 63 and 64 pick up, 62 gives KnobBelow and 65 KnobAbove.
    if (current - step <= target && target <= current + step)
        m_takeover = PickedUp;
    else
        m_takeover = target < current ? KnobBelow : KnobAbove;
    return true;
}

// True means positions were consumed, not that the parameter was written.
bool ParameterController::onKnobMove(IHostApplication* host, bool touchFirst, int32)
{
    if (!m_hasPending)
        return false;
    if (m_mode == Absolute) {
        applyAbsolute(host, touchFirst);
    } else {
        m_pending.clear();
        m_hasPending = false;
    }
    return true;
}

void ParameterController::applyAbsolute(IHostApplication* host, bool touchFirst)
{
    if (m_pending.empty()) {
        m_hasPending = false;
        return;
    }
    const int32 first = m_pending.front();
    const int32 last = m_pending.back();
    // Emptied before any call to the host, so a position queued during those calls is kept for the
    // next move.
    m_pending.clear();
    m_hasPending = false;
    if (!m_parameter)
        return;

    bool hasTarget = false;
    double target = 0.0;
    if (isDiscrete()) {
        if (m_takeover == Undecided)
            takeOver(last);
        int32 step = 0;
        if (isPickedUp() && stepForPosition(last, &step)) {
            target = step;
            hasTarget = true;
        }
    } else {
        const double t = valueFor7Bit(last);
        const double d = stepSize();
        if (t != NoValue && d >= 0) {
            target = t;
            hasTarget = true;
            const double current = m_parameter->getValue(true);
            switch (m_takeover) {
            case PickedUp:
            case NoTakeover: {
                // Within half a knob step, the reference value replaces the computed one, making
                // it reachable between knob positions: in a range of 0..127 with reference 64.3,
                // position 64 writes 64.3.
                float reference = 0.0f;
                if (m_parameter->getReferenceValue(&reference) && reference - d / 2 <= t && t <= reference + d / 2)
                    target = reference;
                break;
            }
            case Undecided:
                // The first queued position decides the pickup and the last is written. With the
                // value at 0.5 in 0..1, a turn queued as 63 to 90 picks up at 63 and writes
                // 90/127.
                takeOver(first);
                break;
            case KnobBelow:
                // Reaching or passing the value is enough, so a fast turn that skips the one-step
                // window still picks up.
                if (t >= current)
                    m_takeover = PickedUp;
                break;
            case KnobAbove:
                if (t <= current)
                    m_takeover = PickedUp;
                break;
            default:
                break;
            }
        }
    }
    if (!hasTarget || !isPickedUp())
        return;
    if (touchFirst)
        touch(host);
    m_parameter->setValue(static_cast<float>(target), true);
    // Read back rather than copied from target, since the parameter may hold a rounded or limited
    // value.
    m_lastValue = m_parameter->getValue(true);
}

void ParameterController::touch(IHostApplication* host)
{
    if (!host || !m_parameter)
        return;
    if (!m_editing) {
        m_parameter->setEditing(true);
        m_editing = true;
    }
    // Without the host's clock the gesture stays open unstamped; the timed
    // end stamps it once the clock reads again.
    m_touch.touch(host);
}

bool ParameterController::mayEndEdit(IHostApplication* host, int32 ms)
{
    return host && ms >= 0 && m_parameter && !m_touch.isEmpty() && m_touch.hasElapsed(host, 0, ms, false) && m_editing;
}

bool ParameterController::endEditAfter(IHostApplication* host, int32 ms)
{
    if (ms < 0)
        return false;
    // A gesture opened while the clock could not be read counts its time
    // from the first moment the clock reads.
    if (host && m_parameter && m_editing && m_touch.isEmpty()) {
        m_touch.touch(host);
        return false;
    }
    if (!mayEndEdit(host, ms))
        return false;
    endEdit();
    return true;
}

bool ParameterController::endEdit()
{
    // The touch stamp is not needed: an open gesture ends whether or not its
    // time could be stamped.
    if (!m_parameter || !m_editing)
        return false;
    m_parameter->setEditing(false);
    m_editing = false;
    // Follows the end of the gesture, so this write lies outside it.
    const float display = m_parameter->getDisplayValue(true);
    m_parameter->setDisplayValue(display, true);
    m_touch.clear();
    return true;
}

bool ParameterController::applyRelativeSteps(IHostApplication*, int32)
{
    return false;
}

// ---------------------------------------------------------------------------

void ParameterController2::unbind()
{
    ParameterController::unbind();
    m_repeatCount = 0;
    m_valueText.clear();
    m_valueBeforeRepeat = 0.0f;
}

// endEditAfter also arrives here through the virtual call. The repeat count is kept when no
// gesture was open to end.
bool ParameterController2::endEdit()
{
    if (!ParameterController::endEdit())
        return false;
    m_repeatCount = 0;
    return true;
}

bool ParameterController2::applyRelativeSteps(IHostApplication*, int32)
{
    return false;
}

bool ParameterController2::applyRepeatedSteps(IHostApplication*, int32)
{
    return false;
}

} // namespace Quendor
