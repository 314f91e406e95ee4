/*
 * Ties the keyboard's knobs to host parameters and keeps both sides in step. Assignment messages
 * are parsed into per-knob records, and bindAllKnobs turns these into bound controllers and
 * display names. Knob positions are queued on the controllers as they arrive and applied later by
 * serviceKnobs, while host changes come in through dispatchParameterUpdate and go back out as
 * names and values. Knobs with equal assignments are linked by a leader index, so that one watch
 * serves them all. Many steps are called through m_service rather than directly, and it also
 * supplies the channel, the instrument and the sending.
 */
#include "KnobBindings.h"

#include "ExtensionService.h"

#include "HostApplication.h"
#include "ParameterResolver.h"
#include "RemoteDevice.h"
#include "TextHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Quendor {

using namespace Brannik;

namespace {

const char NoAssign[] = "*No Assign";
const char NotFound[] = "*Not Found";
const char VolumeName[] = "Volume";
const char PanName[] = "Pan Left-Right";

constexpr uint32 VolumeId = 1025;
constexpr uint32 PanId = 4201;
constexpr uint32 FirstEqId = 4127;
constexpr uint32 LastEqId = 4138;
// One character for the type and eight for the hexadecimal id.
constexpr int32 FieldLength = 9;
constexpr int32 EndEditMs = 2000;
// Index at which the closing F7 must stand. It lies 99 bytes, or eleven 9-byte fields, beyond the
// end of a single assignment at 17, so the full message carries twelve fields.
constexpr int32 AllAssignmentsEnd = 116;
constexpr int32 OneAssignmentEnd = 17;

int32 hexDigit(uint8 c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 8 characters read as an unsigned hexadecimal number after the C
// strtoul rules: leading blanks, a sign, a 0x prefix, digits up to the first
// non-digit; no digit gives 0.
uint32 parseHexField(const uint8* field, int32 count)
{
    int32 i = 0;
    while (i < count && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < count && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows it. Otherwise the 0 is read as the
    // number and the x ends it.
    if (i + 2 < count && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X') && hexDigit(field[i + 2]) >= 0)
        i += 2;
    uint32 value = 0;
    for (; i < count && hexDigit(field[i]) >= 0; ++i)
        value = value * 16 + static_cast<uint32>(hexDigit(field[i]));
    // Unsigned negation wraps, so "-0000001" gives 0xFFFFFFFF.
    return negative ? 0u - value : value;
}

} // namespace

KnobBindings::KnobBindings(CommonBase_BRX& service) : m_service(service)
{
    // A knob that leads itself is a group of one; unbindKnob returns to this state.
    for (int32 k = 0; k < KnobCount; ++k)
        m_knobs[k].leader = k;
}

// ---------------------------------------------------------------------------
// Assignments and binding

int32 KnobBindings::parseAssignment(const uint8* message, int32 length, int32 position, int32 knob)
{
    // The field and the F7 after it must lie inside the message.
    if (!message || position < FirstDataByte || !isKnob(knob) || position + FieldLength > length - 1)
        return -1;
    KnobAssignment& assignment = m_assignments[knob];
    // Set first, so that a type digit from 3 to F, which neither branch below handles, ends as
    // None. A character that is no hex digit selects ParameterId instead.
    assignment.type = KnobAssignment::None;
    const int32 type = hexDigit(message[position]);
    if (type < 0)
        assignment.type = KnobAssignment::ParameterId;
    else if (type <= 2)
        assignment.type = static_cast<uint8>(type);
    // For the field "100000401" the type is 1 and the id is 0x401, which is 1025.
    assignment.id = parseHexField(message + position + 1, FieldLength - 1);
    return position + FieldLength;
}

void KnobBindings::onAllAssignments(const uint8* message, int32 length)
{
    int32 position = FirstDataByte;
    // A failed field returns -1, which ends the loop and then fails the position check below.
    for (int32 knob = 0; knob < KnobCount && position >= 0; ++knob)
        position = m_service.parseAssignment(message, length, position, knob);
    if (position != AllAssignmentsEnd || position >= length || message[position] != 0xF7)
        return;
    m_service.bindAllKnobs();
    m_service.sendAllKnobNames();
    markAllDirty();
    showBound();
}

void KnobBindings::onKnobAssignment(const uint8* message, int32 length)
{
    if (!message || length <= OneAssignmentEnd)
        return;
    // The knob number arrives as an ASCII digit, so '3' means knob 3. Other characters can give a
    // number out of range, which parseAssignment rejects with -1.
    const int32 knob = message[AddressHigh] - '0';
    const int32 position = m_service.parseAssignment(message, length, FirstDataByte, knob);
    if (position < 0 || knob < 0 || knob >= KnobCount || message[OneAssignmentEnd] != 0xF7)
        return;
    // All knobs are bound again even though one assignment changed, because the change can join
    // the knob to a group or take it out of one.
    m_service.bindAllKnobs();
    m_service.sendKnobName(knob);
    markDirty(knob);
    showBound();
}

void KnobBindings::bindAllKnobs()
{
    m_service.reset(4, true);
    m_service.selection().cancelDelayedRebind();
    if (!m_service.isSelectionCurrent()) {
        m_service.clearDisplay();
        return;
    }
    for (int32 i = 0; i < KnobCount; ++i) {
        for (int32 j = i + 1; j < KnobCount; ++j) {
            // The nearest earlier knob with the same assignment ends up as leader. If 0, 1 and 2
            // are equal, 1 points to 0 and 2 points to 1, so the group is a chain rather than a
            // star.
            if (m_assignments[j] == m_assignments[i])
                m_knobs[j].leader = i;
        }
        m_service.bindKnob(i, !CommonBase_BRX::isAbsoluteKnob(i));
        m_service.watchKnobParameter(i);
        // Gives the new binding the knob's last known position, or -1 if none has been received,
        // so that takeover is decided against where the knob really stands.
        m_knobs[i].controller.takeOver(knobValue7(i));
    }
}

// Relative knobs start without takeover. An absolute knob starts as Undecided unless flag is set,
// so that its position is first compared with the parameter. bindAllKnobs passes false for
// absolute knobs.
void KnobBindings::bindKnob(int32 knob, bool flag)
{
    if (!isKnob(knob))
        return;
    int32 mode = ParameterController::Relative;
    int32 state = ParameterController::NoTakeover;
    if (CommonBase_BRX::isAbsoluteKnob(knob)) {
        mode = ParameterController::Absolute;
        if (!flag)
            state = ParameterController::Undecided;
    }
    KnobSlot& slot = m_knobs[knob];
    const KnobAssignment& assignment = m_assignments[knob];
    switch (assignment.type) {
    case KnobAssignment::None:
        slot.name = NoAssign;
        break;
    case KnobAssignment::ParameterId: {
        std::u16string name;
        IHostValue* parameter = resolveParameterById(m_service.instrument(), static_cast<int32>(assignment.id), &name);
        if (parameter && slot.controller.bind(parameter, mode, state))
            slot.name = toStdString16(name.c_str());
        break;
    }
    case KnobAssignment::SpecialId:
        m_service.bindSpecialParameter(knob, mode, state);
        break;
    default:
        break;
    }
    // Runs after the switch because a special parameter may have set its name before its binding
    // failed; "Volume" is then replaced by "*Not Found". An EQ id on a MIDI channel gets an empty
    // name instead.
    if (slot.name != NoAssign && !slot.controller.isBound()) {
        const bool eqOnMidi = assignment.type == KnobAssignment::SpecialId && assignment.id >= FirstEqId
            && assignment.id <= LastEqId && isMidiChannel(m_service.channel());
        slot.name = eqOnMidi ? std::string() : std::string(NotFound);
    }
}

void KnobBindings::bindSpecialParameter(int32 knob, int32 mode, int32 state)
{
    if (!isKnob(knob) || mode < 0 || mode > 4 || state < 0 || state > 4)
        return;
    KnobSlot& slot = m_knobs[knob];
    const uint32 id = m_assignments[knob].id;
    if (id == VolumeId || id == PanId) {
        slot.name = id == VolumeId ? VolumeName : PanName;
        if (IHostValue* parameter = resolveChannelParameter(m_service.channel(), id == VolumeId ? 0 : 1, nullptr))
            slot.controller.bind(parameter, mode, state);
    } else if (id >= 1 && id <= 8) {
        const int32 q = static_cast<int32>(id);
        // Each quick control needs two host parameters: the control itself and the one that leads
        // to what it drives. Id 3 asks for 6 and 14.
        const int32 ids[] = {q + 3, q + 11};
        ParameterBindingList list;
        makeBindings(2, ids, &list);
        if (list.size() == 2 && resolveChannelParameters(m_service.channel(), &list)) {
            if (IHostValue* control = list[0].take())
                slot.controller.bind(control, mode, state);
            // The slot takes over the reference here and keeps it until unbindKnob or
            // letGoOfParameter releases it.
            slot.destination = list[1].take();
            slot.name = m_service.quickControlName(q - 1, slot.destination);
        }
    }
}

std::string KnobBindings::quickControlName(int32 number, IHostValue* destination) const
{
    if (!destination || number < 0)
        return {};
    std::u16string text = getObjectText(destination);
    englishParameterName(hostApplication(), &text);
    char prefix[16];
    // Always three characters for the numbers 0 to 7, as in "Q3:" for number 2. Other methods cut
    // the name at three to keep just this prefix.
    std::snprintf(prefix, sizeof(prefix), "Q%d:", number + 1);
    return prefix + toStdString16(text.c_str());
}

void KnobBindings::watchKnobParameter(int32 knob)
{
    // Followers hold the same parameter as their leader, so they are not registered;
    // onKnobParameterChanged passes the leader's notification on to them.
    if (!isKnob(knob) || m_knobs[knob].leader != knob)
        return;
    KnobSlot& slot = m_knobs[knob];
    if (slot.controller.isBound())
        slot.controller.watch(hostApplication(), m_service.dependent());
    if (slot.destination)
        m_service.watch(slot.destination);
}

// The order matters: the open gesture is ended and the watch removed while the controller still
// knows its parameter, and only then is it unbound.
void KnobBindings::unbindKnob(int32 knob, bool endEdit)
{
    if (!isKnob(knob))
        return;
    KnobSlot& slot = m_knobs[knob];
    if (slot.controller.isBound()) {
        if (endEdit)
            slot.controller.endEdit();
        slot.controller.unwatch(hostApplication(), m_service.dependent());
        slot.controller.unbind();
    }
    if (slot.destination) {
        m_service.unwatch(slot.destination);
        // The slot is cleared before the release, so nothing that runs during the release can find
        // the old pointer in it.
        std::exchange(slot.destination, nullptr)->release();
    }
    slot.name.clear();
    slot.leader = knob;
}

bool KnobBindings::allKnobsEmpty() const
{
    for (const KnobSlot& slot : m_knobs) {
        // A text such as "*No Assign" counts as content, so a knob without a parameter can still
        // keep the display in use.
        if (slot.controller.isBound() || !slot.name.empty())
            return false;
    }
    return true;
}

int32 KnobBindings::knobValue7(int32 knob) const
{
    return isKnob(knob) ? m_knobs[knob].lastPosition : -1;
}

// ---------------------------------------------------------------------------
// Knob positions and parameter changes

void KnobBindings::onKnobValue(const uint8* message, int32 length)
{
    if (!message || length < FirstDataByte + 2)
        return;
    const int32 knob = message[AddressHigh] - '0';
    const int32 position = message[FirstDataByte];
    if (!isKnob(knob) || position > 127)
        return;
    KnobSlot& slot = m_knobs[knob];
    // The first position after start and a repeated one are not movements. They may settle the
    // takeover but queue no step: with -1 stored, 64 is just remembered, and a following 65 is
    // queued.
    if (slot.lastPosition < 0 || slot.lastPosition == position) {
        slot.lastPosition = position;
        if (!slot.controller.isPickedUp())
            slot.controller.takeOver(position);
        return;
    }
    slot.lastPosition = position;
    if (slot.controller.isBound()) {
        // Only queued here; serviceKnobs carries the step to the parameter.
        slot.controller.pushStep(position);
        m_valuesChanged = true;
    }
}

bool KnobBindings::serviceKnobs()
{
    IHostApplication* host = hostApplication();
    for (int32 k = 0; k < KnobCount; ++k) {
        ParameterController2& controller = m_knobs[k].controller;
        if (controller.hasPendingSteps()) {
            // Compared before and after the move, so the keyboard is told once, at the moment the
            // knob catches its parameter. writeKnobState then reports 0 instead of 1 in its first
            // byte.
            const bool wasNotPickedUp = controller.takeoverState() < ParameterController::PickedUp;
            controller.onKnobMove(host, true, 1);
            if (wasNotPickedUp && controller.takeoverState() >= ParameterController::PickedUp)
                m_service.sendKnobValue(k);
        } else if (controller.isEditing()) {
            // A turn has no end message, so the edit gesture is closed after 2000 ms without
            // further steps.
            controller.endEditAfter(host, EndEditMs);
        }
    }
    // Reports whether positions arrived since the last call and clears the mark in the same step.
    return std::exchange(m_valuesChanged, false);
}

bool KnobBindings::dispatchParameterUpdate(IHostValue* value, int32 message)
{
    // Handled before the interface query below, since a quick control's destination must be let go
    // even if it is no IHostParameter.
    if (message == IDependent::Destroyed)
        return letGoOfParameter(value);
    TQueryPtr<IHostParameter> parameter(value);
    if (!parameter || message != IDependent::Changed)
        return false;
    bool handled = false;
    // The call stands left of the || so that it still runs for the remaining knobs once one has
    // handled the change.
    for (int32 k = 0; k < KnobCount; ++k)
        handled = onKnobParameterChanged(k, parameter.get(), value) || handled;
    return handled;
}

bool KnobBindings::letGoOfParameter(IHostValue* value)
{
    if (!value)
        return false;
    TQueryPtr<IHostParameter> parameter(value);
    bool handled = false;
    for (int32 k = 0; k < KnobCount; ++k) {
        KnobSlot& slot = m_knobs[k];
        if (parameter && slot.controller.parameter() == parameter.get()) {
            // Every knob of the group holds it. Nothing is written back to
            // a parameter that is going away; unbinding only closes a
            // gesture still open on it.
            m_service.unbindKnob(k, false);
            // Must follow unbindKnob, which clears the name.
            slot.name = NotFound;
            m_service.sendKnobName(k);
            m_service.sendKnobValue(k);
            handled = true;
        } else if (slot.destination && slot.destination == value) {
            // The quick control stays; only the name of what it drove goes.
            m_service.unwatch(slot.destination);
            std::exchange(slot.destination, nullptr)->release();
            // Cuts "Q3:Cutoff" down to "Q3:".
            slot.name = slot.name.substr(0, 3);
            m_service.sendKnobName(k);
            handled = true;
        }
    }
    return handled;
}

// Acts on the knobs that name this one as leader, itself included if it leads. Since
// dispatchParameterUpdate calls it for every knob, a chain is covered link by link: with 0, 1 and
// 2 equal, the call for 0 serves 0 and 1, and the call for 1 serves 2.
bool KnobBindings::onKnobParameterChanged(int32 knob, IHostParameter* parameter, IHostValue* value)
{
    if (!isKnob(knob))
        return false;
    KnobSlot& slot = m_knobs[knob];
    if (parameter && slot.controller.parameter() == parameter) {
        for (int32 i = knob; i < KnobCount; ++i) {
            if (m_knobs[i].leader != knob)
                continue;
            ParameterController2& controller = m_knobs[i].controller;
            // The parameter moved away from what the knob last set, so an earlier pickup no longer
            // holds. The takeOver call below decides afresh from the last position. Knobs without
            // takeover are left alone.
            if (!controller.isUnchanged() && controller.takeoverState() != ParameterController::NoTakeover)
                controller.setTakeoverState(ParameterController::Undecided);
            if (!controller.isPickedUp())
                controller.takeOver(knobValue7(i));
            m_service.sendKnobValue(i);
        }
        return true;
    }
    if (value && slot.destination == value) {
        for (int32 i = knob; i < KnobCount; ++i) {
            if (m_knobs[i].leader == knob)
                updateKnobNameFromParameter(i);
        }
        return true;
    }
    return false;
}

void KnobBindings::updateKnobNameFromParameter(int32 knob)
{
    if (!isKnob(knob))
        return;
    KnobSlot& slot = m_knobs[knob];
    // Followers show their leader's destination.
    IHostValue* destination = m_knobs[slot.leader].destination;
    std::u16string text = getObjectText(destination);
    englishParameterName(hostApplication(), &text);
    // The first three characters stay, so the old destination text is replaced while the "Q3:"
    // prefix remains.
    slot.name = slot.name.substr(0, 3) + toStdString16(text.c_str());
    m_service.sendKnobName(knob);
}

// Renames the knobs whose parameter belongs to the instrument, using the titles of the program
// list, which must not be null. Nothing is sent; the result tells the caller whether a name
// differs. A parameter without a title keeps its old name.
bool KnobBindings::refreshProgramNames(IHostObject* programList, IHostObject* instrument)
{
    bool changed = false;
    for (KnobSlot& slot : m_knobs) {
        IHostParameter* parameter = slot.controller.parameter();
        if (!parameter || parameterOwner(parameter) != instrument)
            continue;
        const char16* title = programList->getParameterTitle(parameter->getId());
        if (!title)
            continue;
        const std::string name = toStdString16(title);
        if (name != slot.name) {
            slot.name = name;
            changed = true;
        }
    }
    return changed;
}

bool KnobBindings::sendDirtyKnobValues()
{
    if (m_dirtyMask == 0)
        return false;
    // With all bits set one combined send replaces the single ones. A mask of 5 sends knobs 0 and
    // 2.
    if (m_dirtyMask == AllKnobs) {
        m_service.sendAllKnobValues();
    } else {
        for (int32 k = 0; k < KnobCount; ++k) {
            if (m_dirtyMask & (1u << k))
                m_service.sendKnobValue(k);
        }
    }
    m_dirtyMask = 0;
    return true;
}

void KnobBindings::showBound()
{
    if (!allKnobsEmpty())
        m_displayCleared = false;
}

// ---------------------------------------------------------------------------
// Texts for the keyboard

int32 KnobBindings::writeDisplayText(const std::string& text, uint8* buffer, int32 position, int32 count)
{
    if (!buffer || position < FirstDataByte || count < 0)
        return -1;
    bool dashed = false;
    for (int32 i = 0; i < count; ++i) {
        uint8 byte = ' ';
        if (static_cast<std::size_t>(i) < text.size()) {
            // Compared as a byte: a signed char would let 0x80..0xFF through.
            const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
            dashed = dashed || c >= 0x80;
            byte = dashed ? '-' : c;
        }
        buffer[position + i] = byte;
    }
    return position + count;
}

std::u16string KnobBindings::knobValueText(int32 knob)
{
    if (!isKnob(knob))
        return {};
    KnobSlot& slot = m_knobs[knob];
    if (!slot.controller.isBound())
        return {};
    // A bare "Q3:" means that the destination gave no name, so no number is shown for it.
    if (slot.destination && slot.name.size() == 3 && slot.name[0] == 'Q' && slot.name[2] == ':')
        return {};
    float value = 0.0f;
    if (!slot.controller.getValue(&value, true))
        return {};
    char text[64];
    // The fallback when the host offers no text of its own: 0.5 becomes "(0.500)".
    std::snprintf(text, sizeof(text), "(%.3f)", static_cast<double>(value));
    return toStdWString(text);
}

int32 KnobBindings::writeKnobValueText(int32 knob, uint8* buffer, int32 position)
{
    if (!buffer || position < FirstDataByte || !isKnob(knob))
        return -1;
    // Text is read from the leader, so linked knobs show the same value.
    const int32 leader = m_knobs[knob].leader;
    std::u16string text = getObjectText(m_knobs[leader].controller.parameter());
    if (text.empty())
        text = m_service.knobValueText(leader);
    englishOnOff(hostApplication(), &text);
    return m_service.writeDisplayText(toStdString16(text.c_str()), buffer, position, 8);
}

// ---------------------------------------------------------------------------
// Knob messages of the TK keyboards

void KnobBindings::onKnobValues4(const uint8* message, int32 length)
{
    // Six bytes are needed: the group, four positions and one more to close the message.
    if (!message || length < FirstDataByte + 6)
        return;
    const int32 group = message[FirstDataByte];
    for (int32 i = 0; i < 4; ++i) {
        // Group 2 covers knobs 8 to 11. A knob or position out of range skips that entry, not the
        // whole message.
        const int32 k = 4 * group + i;
        const int32 position = message[FirstDataByte + 1 + i];
        if (!isKnob(k) || position > 127)
            continue;
        KnobSlot& slot = m_knobs[k];
        // These positions are a report, not a turn, so no step is queued and the parameter keeps
        // its value. Takeover is decided again from the new position.
        slot.controller.setTakeoverState(ParameterController::Undecided);
        slot.lastPosition = position;
        if (slot.controller.isBound()) {
            slot.controller.takeOver(position);
            m_valuesChanged = true;
            markDirty(k);
        }
    }
}

int32 KnobBindings::knobValueByte(int32 knob, float value)
{
    if (!isKnob(knob))
        return 0;
    ParameterController2& controller = m_knobs[knob].controller;
    if (controller.isDiscrete()) {
        int32 low = 0;
        int32 high = 0;
        controller.currentBucket(&low, &high);
        // A discrete value covers a range of positions. For a range of 43 to 85, a knob at 10 is
        // shown 43, the edge it meets first, and a knob at 100 is shown 85.
        return knobValue7(knob) < low ? low : high;
    }
    const double x = std::clamp(static_cast<double>(value) * 127.0, 0.0, 127.0);
    switch (controller.takeoverState()) {
    case ParameterController::KnobBelow:
        // Rounded in the direction the knob must travel, so that reaching the shown position
        // really reaches the value. At 0.5, x is 63.5: a knob coming from below is shown 64, one
        // from above 63.
        return static_cast<int32>(std::ceil(x));
    case ParameterController::KnobAbove:
        return static_cast<int32>(std::floor(x));
    case ParameterController::PickedUp:
    case ParameterController::NoTakeover:
        // The nearest position, halves downwards: a value the knob wrote as
        // p / 127 reads back a hair below or above p in float, and must show
        // as p again (truncating gave p - 1 for most positions).
        return static_cast<int32>(std::ceil(x - 0.5));
    default:
        return static_cast<int32>(x);
    }
}

int32 KnobBindings::writeKnobState(int32 knob, uint8* buffer, int32 position)
{
    if (!buffer || position < FirstDataByte || !isKnob(knob))
        return -1;
    ParameterController2& controller = m_knobs[knob].controller;
    float value = 0.0f;
    if (!controller.getValue(&value, true)) {
        // A value that cannot be read is sent as two zeros, so the message keeps its length and
        // the next knob its place.
        buffer[position] = 0;
        buffer[position + 1] = 0;
    } else {
        // 1 tells that the knob has yet to catch the parameter; 0 covers both a picked-up knob and
        // one without takeover.
        buffer[position] = controller.takeoverState() >= ParameterController::PickedUp ? 0 : 1;
        // A knob position is 7-bit inside SysEx, whatever the bucket's end.
        buffer[position + 1] = static_cast<uint8>(std::clamp(knobValueByte(knob, value), 0, 127));
    }
    return position + 2;
}

} // namespace Quendor
