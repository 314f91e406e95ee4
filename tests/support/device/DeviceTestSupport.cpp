/*
 * Turns delivered MIDI events into records and text that tests can compare, and sets up the MIDI
 * system and settings they run on. Events enter through Collector::process, which copies and
 * describes each one, runs the reaction and only then stores the record under the mutex; the test
 * thread takes copies or waits on the condition variable. The fixture redirects INI settings when
 * it is built and puts the tick count and the output wait limit back when it goes, so neither
 * carries over to the next test.
 */
#include "tests/support/device/DeviceTestSupport.h"

#include "device/TWinMIDI.h"
#include "platform/midi/SysCalls.h"

#include <chrono>
#include <cstdio>

namespace devicetest {

std::string hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    // Room for a space, two digits and the terminator. The bytes 7D 01 give "7D" and then " 01",
    // so no separator leads or trails.
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

std::string describe(const MPEVENT& event)
{
    char text[64];
    auto shortText = [&](const char* kind, bool twoBytes) {
        if (twoBytes)
            std::snprintf(text, sizeof text, "%s ch%d %02X %02X", kind, event.channel, event.data1, event.data2);
        else
            std::snprintf(text, sizeof text, "%s ch%d %02X", kind, event.channel, event.data1);
        return std::string(text);
    };
    switch (event.type) {
    case MPEVENT_SYSEX:
        return "SysEx " + hex(event.sysexData, size_t(event.length));
    case MPEVENT_SYSEX_CONTINUE:
        return "SysExCont " + hex(event.sysexData, size_t(event.length));
    case MPEVENT_ACTIVE_SENSING:
        std::snprintf(text, sizeof text, "ActiveSensing %02X", event.data2);
        return text;
    case MPEVENT_NOTE_OFF:
        return shortText("NoteOff", true);
    case MPEVENT_NOTE_ON:
        return shortText("NoteOn", true);
    case MPEVENT_POLY_PRESSURE:
        return shortText("PolyPressure", true);
    case MPEVENT_CONTROL_CHANGE:
        return shortText("CC", true);
    case MPEVENT_PROGRAM_CHANGE:
        return shortText("Program", false);
    case MPEVENT_CHANNEL_PRESSURE:
        return shortText("ChannelPressure", false);
    case MPEVENT_PITCH_BEND:
        return shortText("PitchBend", true);
    default:
        std::snprintf(text, sizeof text, "type %#x", event.type);
        return text;
    }
}

std::vector<uint8_t> sysexMessage(size_t total)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(0xF0);
    bytes.push_back(0x7D);
    // A total of 5 gives F0 7D 0E 15 F7. The mask keeps the data below 80 hex, where status bytes
    // begin. Writing i + 1 < total avoids an underflow at 0; totals below 3 still give the three
    // fixed bytes.
    for (size_t i = 2; i + 1 < total; ++i)
        bytes.push_back(uint8_t((i * 7) & 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

bool Collector::process(MPEVENT& event)
{
    Received entry;
    entry.event = event;
    if (event.sysexData && event.length > 0)
        entry.sysex.assign(event.sysexData, event.sysexData + event.length);
    // The stored copy drops the pointer because nothing here keeps the buffer behind it alive; the
    // bytes are in `sysex`. The description below still reads the original event.
    entry.event.sysexData = nullptr;
    entry.thread = std::this_thread::get_id();
    entry.text = describe(event);
    // The reaction first, and nothing of the collector touched once a waiter
    // can see the new count: the test may end, and the collector go, as soon
    // as it does.
    if (m_reaction)
        m_reaction(event);
    // Locked only after the reaction returned, so a reaction may call count() or texts() without a
    // deadlock; it does not find the current event there yet.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.push_back(std::move(entry));
    // Notifying under the lock keeps a waiter from returning before notify_all is done with the
    // condition variable.
    m_cond.notify_all();
    return true;
}

std::vector<Collector::Received> Collector::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<std::string> Collector::texts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    for (const Received& entry : m_received)
        texts.push_back(entry.text);
    return texts;
}

size_t Collector::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.size();
}

bool Collector::waitForCount(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once when enough events are there, and false at the timeout. It blocks without
    // running an event loop, so missing events have to come from another thread.
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

void useTemporarySettings(const QString& folder)
{
    // These calls apply to the whole process but not to QSettings objects that already exist, so
    // they have to come before the code under test creates its own.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder + "/system");
}

JackBackend::JackBackend()
{
    // The variable is set before the backend is created and stays in the process environment after
    // this object is gone.
    qputenv("CORVANE_MIDI_API", "jack");
    m_backend = std::make_shared<pmidi::RtMidiBackend>();
    m_use = std::make_unique<pmidi::ScopedBackend>(m_backend);
}

// Members go in reverse order, so the ScopedBackend ends before this object lets go of the
// backend.
JackBackend::~JackBackend() = default;

bool JackBackend::isJack() const
{
    return m_backend->api() == pmidi::RtMidiBackend::Api::Jack;
}

VirtualMidiTest::VirtualMidiTest()
{
    useTemporarySettings(m_settingsFolder.path());
}

VirtualMidiTest::~VirtualMidiTest()
{
    psys::useRealTickCount();
    TWinMIDI::setOutputWaitLimit(TWinMIDI::DefaultOutputWaitMs);
}

} // namespace devicetest
