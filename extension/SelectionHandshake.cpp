/*
 * Works out which instrument the selected channel plays, reduces it to a short text and binds the
 * knobs once the keyboard reports the same text. takeOver() stores the selection, and
 * onSelectionChanged() fetches the output parameter from which a MIDI channel's instrument may be
 * found. onInstrumentChanged() then looks up instrument, slot and parameters, the later steps
 * reading m_instrument. A text that differs from m_keyboardTrackName is sent out; the answer
 * arrives in onTrackName(), which schedules the binding for applyDelayedRebind().
 */
#include "SelectionHandshake.h"

#include "ExtensionService.h"

#include "HostApplication.h"
#include "ParameterResolver.h"
#include "TextHelpers.h"

#include <algorithm>
#include <cstring>

namespace Quendor {

using namespace Brannik;

namespace {

const char AudioTrack[] = "Audio Track";
const char MidiTrack[] = "MIDI Track";
const char OtherTrack[] = "Other Track";
const char Generic[] = "Generic";
const char16 MixerName[] = u"ZPX Mixer";
const char ProjectInstruments[] = "ZPX Project Instruments";
const char RacksPath[] = "ZPX Mixer\\ZPX Instruments";
const char BlankPath[] = "%BLANK%";
const char SlotPath[] = "Slot";
const char SlotInstrumentPath[] = "Slot\\%BLANK%";
const char16 ProgramInstrument[] = u"SondrelOne";
const char16 ProgramParameter[] = u"bayProg";
const char16 OutputParameter[] = u"output";
const char16 WriteEnableParameter[] = u"writeEnable";
const char16 EffectTypeParameter[] = u"effectType";
const char ProgramList[] = "0";
constexpr std::size_t TrackNameLength = 12;
constexpr int32 RebindDelayMs = 100;

} // namespace

SelectionHandshake::SelectionHandshake(CommonBase_BRX& service) : m_service(service) {}

void SelectionHandshake::takeOver(ITrack* track, IHostObject* channel)
{
    m_track = track;
    m_channel = channel;
}

void SelectionHandshake::onSelectionChanged()
{
    if (!m_channel && !m_track) {
        m_service.clearDisplay();
        return;
    }
    // From here isSelectionCurrent() compares the channel with the tracker's again; a remembered
    // previous channel makes it skip that comparison.
    m_previousChannel = nullptr;
    // Must precede the instrument lookup: findInstrumentByRouting() gives up without the output
    // parameter.
    watchOutput();
    m_service.onInstrumentChanged();
    watchWriteEnable();
}

void SelectionHandshake::onInstrumentChanged()
{
    m_service.reset(3, true);
    // watchWriteEnable() returns early while a parameter is held, so the old instrument's one has
    // to go before the lookup below.
    m_service.dropParameter(m_writeEnableParameter);
    std::string description;
    if (m_channel || m_track) {
        m_instrument = findInstrumentSlot();
        // Reads m_instrument on newer hosts, and describeSelectedChannel() reads the slot in turn,
        // so this order is fixed.
        findInsertSlot();
        watchProgram();
        watchWriteEnable();
        description = describeSelectedChannel();
    }
    if (description.empty()) {
        m_service.clearDisplay();
        return;
    }
    // The keyboard's name has at most 12 characters, so the text is cut before the comparison:
    // "Electric Piano 2" becomes "Electric Pia".
    if (description.size() > TrackNameLength)
        description.resize(TrackNameLength);
    const bool same = description == m_keyboardTrackName;
    // A keyboard name of "Generic" counts as agreement when the description is merely the fallback
    // "Other Track".
    const bool generic = description == OtherTrack && m_keyboardTrackName == Generic;
    // The keyboard already has this name, so the knobs are bound at once, without sending the name
    // and waiting for an answer.
    if (same || generic) {
        m_service.bindAllKnobs();
        m_service.sendChannelKind();
        m_service.sendAllKnobNames();
        m_service.knobs().markAllDirty();
        m_service.knobs().showBound();
        return;
    }
    m_service.sendChannelKind();
    m_service.clearDisplay();
    // Flag and time stamp are set before the name goes out, so an answer cannot be overwritten by
    // them.
    m_trackNameAnswered = false;
    // An unreadable clock leaves the stamp empty, which giveUpUnansweredTrackName() takes as no
    // time limit.
    if (!m_trackNameSent.touch(hostApplication()))
        m_trackNameSent.clear();
    m_service.sendTrackName(description);
}

IHostObject* SelectionHandshake::findInstrumentSlot()
{
    // A MIDI channel has no slot of its own to look in; its instrument is reached through where
    // its output is routed.
    if (isMidiChannel(m_channel))
        return findInstrumentByRouting();
    if (isSynthChannel(m_channel))
        return findObjectByPath(nullptr, m_channel, SlotInstrumentPath);
    return nullptr;
}

// Walks from the mixer to the first child of the instruments class, then through its entries. A
// null instrument accepts the first entry connected to m_channel; otherwise the entry's first
// child must also be that very object. Null at any missing level.
IHostObject* SelectionHandshake::findProjectInstrumentEntry(IHostObject* instrument)
{
    TServicePtr<IObjectTreeRoot> root(hostApplication());
    IHostObject* mixer = root ? root->findChild(MixerName, 0) : nullptr;
    if (!mixer)
        return nullptr;
    IHostObject* instruments = nullptr;
    const int32 count = mixer->countChildren();
    for (int32 i = 0; i < count && !instruments; ++i) {
        IHostObject* child = mixer->getChild(i);
        if (child && equalsText(child->getClassName(), ProjectInstruments, false))
            instruments = child;
    }
    if (!instruments)
        return nullptr;
    const int32 entries = instruments->countChildren();
    for (int32 i = 0; i < entries; ++i) {
        IHostObject* entry = instruments->getChild(i);
        IHostObject* first = entry && entry->countChildren() > 0 ? entry->getChild(0) : nullptr;
        if (!first)
            continue;
        TQueryPtr<IPortAssignment> link(first);
        if (!link || !link->isConnectedTo(m_channel))
            continue;
        if (!instrument || first == instrument)
            return entry;
    }
    return nullptr;
}

IHostObject* SelectionHandshake::findInstrumentByRouting()
{
    if (!m_outputParameter)
        return nullptr;
    if (m_service.isNewerHost()) {
        IHostObject* entry = findProjectInstrumentEntry(nullptr);
        return entry ? entry->getChild(0) : nullptr;
    }
    // "<rack number>-<instrument name>", the dash at position 2 to 4.
    const std::u16string text = getObjectText(m_outputParameter);
    // For "03-Piano" the dash is at 2, the number is 3 and the name "Piano". "3-Piano" is refused,
    // since its dash is at 1.
    const std::size_t dash = text.find(u'-');
    if (dash == std::u16string::npos || dash < 2 || dash > 4)
        return nullptr;
    const int32 number = parseInt16(text.substr(0, dash).c_str(), false);
    if (number <= 0)
        return nullptr;
    std::u16string name = text.substr(dash + 1);
    trimText(&name, true);
    IHostObject* racks = findObjectByPath(hostApplication(), nullptr, RacksPath);
    // Rack numbers count from 1 and children from 0: number 3 reads child 2, and needs at least
    // three racks.
    if (!racks || number > racks->countChildren())
        return nullptr;
    IHostObject* rack = racks->getChild(number - 1);
    IHostObject* instrument = rack ? findObjectByPath(nullptr, rack, BlankPath) : nullptr;
    // The number alone is not enough: the instrument's name must also agree with the text after
    // the dash, ignoring case is left to the helper's last argument.
    if (instrument && containsText16(name.c_str(), instrument->getName(), false))
        return instrument;
    return nullptr;
}

// Newer hosts keep the slot in the project's instrument entries, older ones below the synth
// channel itself. In the remaining cases m_insertSlot keeps its value; dropInstrument() is what
// clears it.
void SelectionHandshake::findInsertSlot()
{
    const bool newerHost = m_service.isNewerHost();
    if (newerHost && (isSynthChannel(m_channel) || isMidiChannel(m_channel))) {
        if (m_instrument)
            m_insertSlot = findProjectInstrumentEntry(m_instrument);
    } else if (!newerHost && isSynthChannel(m_channel)) {
        m_insertSlot = findObjectByPath(nullptr, m_channel, SlotPath);
    }
    // A MIDI channel's slot is stored for the description but not watched; its routing is followed
    // through the output parameter.
    if (m_insertSlot && isSynthChannel(m_channel))
        m_service.watch(m_insertSlot);
}

void SelectionHandshake::watchOutput()
{
    if (!isMidiChannel(m_channel))
        return;
    // The held reference is given up before the member is overwritten, or it would be lost while
    // still watched.
    m_service.dropParameter(m_outputParameter);
    m_outputParameter = m_channel->findParameter(OutputParameter);
    m_service.watch(m_outputParameter);
}

bool SelectionHandshake::hasProgramList() const
{
    return !m_service.isNewerHost() && m_instrument && equalsText16(m_instrument->getName(), ProgramInstrument, false);
}

void SelectionHandshake::watchProgram()
{
    if (!hasProgramList())
        return;
    m_service.dropParameter(m_programParameter);
    m_programParameter = m_instrument->findParameter(ProgramParameter);
    m_service.watch(m_programParameter);
}

void SelectionHandshake::watchWriteEnable()
{
    // Callable repeatedly: a parameter already held is kept, so it is neither fetched nor watched
    // twice.
    if (!m_instrument || m_writeEnableParameter)
        return;
    m_writeEnableParameter = m_instrument->findParameter(WriteEnableParameter);
    m_service.watch(m_writeEnableParameter);
}

void SelectionHandshake::dropWriteEnable()
{
    m_service.dropParameter(m_writeEnableParameter);
}

void SelectionHandshake::dropInstrument()
{
    // The slot is unwatched while the pointer still names it; clearing the member first would
    // leave nothing to unwatch.
    m_service.unwatch(m_insertSlot);
    m_insertSlot = nullptr;
    m_service.dropParameter(m_programParameter);
    m_instrument = nullptr;
}

void SelectionHandshake::dropChannel()
{
    // While this is non-null, isSelectionCurrent() accepts the channel although m_channel is now
    // null. onSelectionChanged() ends that state.
    m_previousChannel = m_channel;
    m_channel = nullptr;
    m_track = nullptr;
    m_service.dropParameter(m_writeEnableParameter);
    m_service.dropParameter(m_outputParameter);
}

// Without an instrument the text names the kind of channel. With one it comes from the slot's
// effect type, or on older hosts without a slot from the instrument's name. Unreadable or
// non-ASCII text gives "Other Track"; a text of blanks trims to an empty result, on which
// onInstrumentChanged() clears the display.
std::string SelectionHandshake::describeSelectedChannel()
{
    if (!m_instrument) {
        if (isAudioChannel(m_channel))
            return AudioTrack;
        if (isMidiChannel(m_channel))
            return MidiTrack;
        return OtherTrack;
    }
    bool hasText = false;
    std::u16string text;
    if (m_insertSlot) {
        if (IHostValue* effectType = m_insertSlot->findParameter(EffectTypeParameter)) {
            char16 buffer[256] = {};
            int32 size = 256;
            hasText = effectType->getText(buffer, &size) == ResultOk;
            // Guarantees a terminator even if the host filled all 256 characters.
            buffer[255] = 0;
            text = buffer;
            // findParameter() hands over a reference, which is released here once the text has
            // been copied.
            effectType->release();
        }
    } else if (!m_service.isNewerHost()) {
        if (const char16* name = m_instrument->getName()) {
            hasText = true;
            text = name;
        }
    }
    if (!hasText || !isAsciiText16(text.c_str()))
        return OtherTrack;
    std::string description = toStdString16(text.c_str());
    trimText(&description, false);
    return description;
}

void SelectionHandshake::onTrackName(const uint8* message, int32 length)
{
    if (!message)
        return;
    // The 12 name bytes after the address, within the message, up to the
    // first zero byte.
    std::string name;
    // Ends at index 20 at the latest and leaves out the closing byte: a message of length 14 gives
    // end 13, so bytes 8 to 12 are read.
    const int32 end = std::min<int32>(8 + static_cast<int32>(TrackNameLength), length - 1);
    for (int32 i = 8; i < end && message[i] != 0; ++i)
        name.push_back(static_cast<char>(message[i]));
    const std::size_t last = name.find_last_not_of(' ');
    // A name of blanks, or no name at all, becomes empty, which trackNameMatches() refuses.
    if (last == std::string::npos)
        name.clear();
    else if (last > 0)
        name.resize(last + 1);
    m_keyboardTrackName = name;
    m_trackNameAnswered = true;

    // The first name after a hello is only checked and, if different, corrected. The flag is used
    // up here, so the next name takes the normal path below and may lead to a binding.
    if (m_helloReceived) {
        if (!trackNameMatches()) {
            m_service.clearDisplay();
            m_service.sendTrackName(describeSelectedChannel());
        }
        m_helloReceived = false;
        return;
    }
    if (!trackNameMatches()) {
        if (m_keyboardTrackName != Generic)
            m_service.clearDisplay();
        return;
    }
    // Knobs already on display need no rebinding. Otherwise the delay starts now, and another
    // matching name before it ends starts it anew.
    if (m_service.knobs().isDisplayCleared()) {
        m_delayedRebind = true;
        m_delayedRebindStamp.touch(hostApplication());
    }
}

// Does nothing until 100 ms have passed since the last confirmation; the request stays pending
// until then or until cancelDelayedRebind().
bool SelectionHandshake::applyDelayedRebind()
{
    if (!m_delayedRebind || !m_delayedRebindStamp.hasElapsed(hostApplication(), 0, RebindDelayMs, false))
        return false;
    m_service.bindAllKnobs();
    m_service.sendAllKnobNames();
    m_service.knobs().markAllDirty();
    m_service.knobs().showBound();
    m_delayedRebind = false;
    return true;
}

bool SelectionHandshake::giveUpUnansweredTrackName()
{
    // Without the host's clock there is no time limit.
    if (m_trackNameAnswered || m_trackNameSent.isEmpty()
        || !m_trackNameSent.hasElapsed(hostApplication(), 0, AnswerTimeoutMs, false))
        return false;
    // Both marks are reset so that one sent name is given up once, not again on every later call.
    m_trackNameAnswered = true;
    m_trackNameSent.clear();
    return true;
}

bool SelectionHandshake::trackNameMatches()
{
    const std::string description = describeSelectedChannel();
    if (description.empty() || m_keyboardTrackName.empty())
        return false;
    // Compares only as many characters as the description has, at most 12. Description "Bass"
    // therefore matches a keyboard name "Bass 2", while "Bas" does not match.
    const std::size_t n = std::min(TrackNameLength, description.size());
    return std::strncmp(description.c_str(), m_keyboardTrackName.c_str(), n) == 0;
}

bool SelectionHandshake::isSelectionCurrent()
{
    const bool channelCurrent = m_channel == m_service.selectedChannel() || m_previousChannel != nullptr;
    // The instrument is looked up afresh and compared by identity, which catches a replaced
    // instrument even when the channel stayed the same.
    return channelCurrent && m_instrument == findInstrumentSlot()
        && (trackNameMatches() || m_keyboardTrackName == Generic);
}

bool SelectionHandshake::refreshProgramNames()
{
    if (!hasProgramList())
        return false;
    IHostObject* list = findObjectByPath(nullptr, m_instrument, ProgramList);
    return list && m_service.knobs().refreshProgramNames(list, m_instrument);
}

} // namespace Quendor
