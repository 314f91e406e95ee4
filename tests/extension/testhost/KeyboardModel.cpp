/*
 * Reads the MIDI the device has sent to its fake host, turns each frame into display state and a
 * log line or into a fault, and feeds the keyboard's replies back to the device. pump takes new
 * messages in order and hands them to decode, which checks a frame before it changes any state. A
 * track name can lead on to answerTrackName, whose replies are framed by message and delivered at
 * once through sendRaw.
 */
#include "KeyboardModel.h"

#include <cstdio>

namespace testhost {

namespace {

const uint8 FromKeyboard[] = {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01};
const uint8 ToKeyboard[] = {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01};

// A frame is 6 header bytes, two address bytes, the data from index 8 and a closing 0xF7, so its
// length is 9 plus the data.
KeyboardModel::Bytes message(uint8 high, uint8 low, const KeyboardModel::Bytes& data)
{
    KeyboardModel::Bytes bytes(FromKeyboard, FromKeyboard + 6);
    bytes.push_back(high);
    bytes.push_back(low);
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0xF7);
    return bytes;
}

std::string text(const KeyboardModel::Bytes& bytes, std::size_t from, std::size_t count)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

} // namespace

KeyboardModel::KeyboardModel(IHWRemote2* device, FakeRemoteDeviceHost* deviceHost)
    : m_device(device)
    , m_deviceHost(deviceHost)
{
}

std::string KeyboardModel::trimmed(const std::string& value)
{
    const std::size_t last = value.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : value.substr(0, last + 1);
}

std::string KeyboardModel::field(const Assignment& assignment)
{
    // Type 1 with id 0x2A gives "10000002A". The mask keeps the type to one hex digit, so the
    // field is always 9 characters.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%1X%08X", static_cast<unsigned>(assignment.type & 0xF),
                  static_cast<unsigned>(assignment.id));
    return buffer;
}

void KeyboardModel::addTemplate(const std::string& name, const Assignments& assignments)
{
    // A known name is replaced in place, so names stay unique and a lookup has one match at most.
    for (auto& entry : m_templates) {
        if (entry.first == name) {
            entry.second = assignments;
            return;
        }
    }
    m_templates.push_back({name, assignments});
}

void KeyboardModel::setCurrentTemplate(const std::string& name)
{
    m_current = name;
}

void KeyboardModel::pump()
{
    while (m_read < m_deviceHost->sentMidi.size()) {
        // Copying the message and advancing m_read come before decode, because an answer calls
        // into the device, which may append to sentMidi and move its elements. The size is read
        // again each round, so such messages are handled in the same pump.
        const Bytes sent = m_deviceHost->sentMidi[m_read++];
        decode(sent);
    }
}

void KeyboardModel::decode(const Bytes& bytes)
{
    char description[64];
    std::snprintf(description, sizeof(description), "message of %zu bytes", bytes.size());
    // The length test comes first, since the header comparison and the reads of bytes 6 and 7 rely
    // on it.
    if (bytes.size() < 9 || !std::equal(ToKeyboard, ToKeyboard + 6, bytes.begin()) || bytes.back() != 0xF7) {
        faults.push_back(std::string("bad frame: ") + description);
        return;
    }
    for (std::size_t i = 1; i + 1 < bytes.size(); ++i) {
        if (bytes[i] >= 0x80) {
            faults.push_back(std::string("8-bit data in a ") + description);
            return;
        }
    }
    const uint8 high = bytes[6];
    const uint8 low = bytes[7];
    // Expected lengths are 9 plus the data: a value message has 8 characters and two numbers,
    // giving 19. Callers return on a mismatch before storing anything, which also keeps the fixed
    // indexes below in range.
    auto expectLength = [&](std::size_t length) {
        if (bytes.size() == length)
            return true;
        faults.push_back(std::string("wrong length: ") + description + " at " + static_cast<char>(high));
        return false;
    };
    // '0' to ';' are consecutive codes, so high - '0' runs from 0 to 11, the valid indexes of
    // knobs.
    if (high >= '0' && high <= ';' && low == 0x09) {
        if (!expectLength(33))
            return;
        Knob& knob = knobs[high - '0'];
        knob.name = text(bytes, 8, 24);
        ++knob.nameMessages;
        log.push_back("name " + std::to_string(high - '0') + " " + knob.name);
    } else if (high >= '0' && high <= ';' && low == '!') {
        if (!expectLength(19))
            return;
        Knob& knob = knobs[high - '0'];
        knob.valueText = text(bytes, 8, 8);
        knob.notPickedUp = bytes[16];
        knob.position = bytes[17];
        ++knob.valueMessages;
        log.push_back("value " + std::to_string(high - '0') + " " + knob.valueText + " "
                      + std::to_string(knob.notPickedUp) + " " + std::to_string(knob.position));
    } else if (high == 'P' && low == 0x00) {
        if (!expectLength(21))
            return;
        trackName = text(bytes, 8, 12);
        log.push_back("track " + trackName);
        if (autoAnswer)
            answerTrackName(trimmed(trackName));
    } else if (high == 'c' && low == 0x00) {
        if (!expectLength(10))
            return;
        channelKind = bytes[8];
        log.push_back("kind " + std::to_string(channelKind));
    } else if (high == 'V' && low == 0x01) {
        if (!expectLength(9))
            return;
        ++hellos;
        log.push_back("hello");
    } else {
        faults.push_back(std::string("unknown address in a ") + description);
    }
}

void KeyboardModel::answerTrackName(const std::string& name)
{
    // An unknown name leaves m_current unchanged, so the current template is sent again. If
    // m_current was never added, its name goes out without assignments.
    for (const auto& entry : m_templates) {
        if (entry.first == name)
            m_current = name;
    }
    sendTrackName(m_current);
    for (const auto& entry : m_templates) {
        if (entry.first == m_current) {
            sendAssignments(entry.second);
            return;
        }
    }
}

void KeyboardModel::sendRaw(const Bytes& bytes)
{
    MidiEventRecord event {static_cast<int32>(bytes.size()), {}};
    // midiBytes is keyed by the event's address, so the bytes are registered before the call and
    // removed before the local event goes away.
    m_deviceHost->midiBytes[&event] = bytes.data();
    m_device->onMidiInput(&event);
    m_deviceHost->midiBytes.erase(&event);
}

void KeyboardModel::sendHello(uint8 data)
{
    sendRaw(message('V', 0x00, {data}));
}

void KeyboardModel::sendTrackName(const std::string& name)
{
    Bytes data(12, ' ');
    for (std::size_t i = 0; i < name.size() && i < 12; ++i)
        data[i] = static_cast<uint8>(name[i]);
    sendRaw(message('P', 0x00, data));
}

void KeyboardModel::sendAssignments(const Assignments& assignments)
{
    Bytes data;
    for (const Assignment& assignment : assignments) {
        const std::string text = field(assignment);
        data.insert(data.end(), text.begin(), text.end());
    }
    sendRaw(message('Q', 0x00, data));
}

void KeyboardModel::sendAssignment(int knob, const Assignment& assignment)
{
    const std::string text = field(assignment);
    sendRaw(message(static_cast<uint8>('0' + knob), 0x00, Bytes(text.begin(), text.end())));
}

void KeyboardModel::sendPositions(int group, std::array<int, 4> positions)
{
    Bytes data {static_cast<uint8>(group)};
    for (int position : positions)
        data.push_back(static_cast<uint8>(position));
    sendRaw(message('d', 0x00, data));
}

void KeyboardModel::turnKnob(int knob, int position)
{
    // Position 127 becomes 16256, within the 14-bit pitch-bend range.
    m_device->onControlValue(knob, position * 128);
}

} // namespace testhost
