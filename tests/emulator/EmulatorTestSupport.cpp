/*
 * Builds SysEx messages and sample templates for the emulator tests and records what comes back. A
 * test composes messages with the byte helpers and hands them to a CapturedKeyboard, whose output
 * callback appends to a list, or to EditorPorts, which sends them through ComuController while two
 * Recorders collect the replies. Both recording classes guard their lists with a mutex and signal
 * a condition variable, so tests wait for a number of messages instead of sleeping. EditorPorts
 * needs a successful open() before its recorders are used.
 */
#include "tests/emulator/EmulatorTestSupport.h"

#include "memory/KnobRecord.h"
#include "memory/MemAddress.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace emutest {

// Splits on whitespace and reads each word as base 16. A word that is not hex makes stoul throw,
// and of a value above FF only the low eight bits are kept.
Bytes bytes(const std::string& hexText)
{
    Bytes result;
    std::istringstream in(hexText);
    std::string word;
    while (in >> word)
        result.push_back(uint8_t(std::stoul(word, nullptr, 16)));
    return result;
}

std::string hex(const Bytes& bytes)
{
    return kbemu::hex(bytes);
}

// Gives the value that brings the sum from index 5 on to a multiple of 128. For the frame with
// command 0F, memory 60 and template 0 the sum is 15 + 96 = 111, so the result is 17 (0x11). The
// outer % 128 turns 128 into 0 when the sum is already a multiple. Index 4, which is 17 from the
// editor and 19 from the keyboard, does not count.
uint8_t bulkSum(const Bytes& messageUpToData)
{
    unsigned sum = 0;
    for (size_t i = 5; i < messageUpToData.size(); ++i)
        sum += messageUpToData[i] & 0x7F;
    return uint8_t((128 - sum % 128) % 128);
}

namespace {

Bytes finished(Bytes message)
{
    // The checksum has to be taken before F7 is appended, or the end byte would be summed as well.
    message.push_back(bulkSum(message));
    message.push_back(0xF7);
    return message;
}

} // namespace

Bytes dumpRequest(uint8_t memoryCode, int templ)
{
    return {0xF0, 0x7D, 0x20, 0x7F, 0x17, 0x0E, memoryCode, uint8_t(templ), 0xF7};
}

Bytes parameterRequest(uint8_t mid)
{
    return {0xF0, 0x7D, 0x30, 0x7F, 0x17, 0x01, mid, 0x00, 0xF7};
}

Bytes parameterChange(uint8_t mid, uint8_t low, const Bytes& data)
{
    Bytes message {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01, mid, low};
    message.insert(message.end(), data.begin(), data.end());
    message.push_back(0xF7);
    return message;
}

Bytes bulkFrame(uint8_t command, uint8_t memoryCode, int templ)
{
    return finished({0xF0, 0x7D, 0x00, 0x7F, 0x17, 0x00, 0x00, command, memoryCode, uint8_t(templ)});
}

Bytes dataBlock(uint8_t mid, const Bytes& data)
{
    // The length is split into two 7-bit halves and counts the data alone, not the three address
    // bytes after it: 26 bytes give 00 1A, 200 would give 01 48.
    Bytes message {0xF0, 0x7D, 0x00, 0x7F, 0x17, uint8_t(data.size() >> 7), uint8_t(data.size() & 0x7F),
                   0x01, mid,  0x00};
    message.insert(message.end(), data.begin(), data.end());
    return finished(message);
}

// Makes 15 messages: header, 27 common bytes, 12 knobs of 26 bytes under 0x10 to 0x1B, and the end
// frame. The last knob starts at 27 + 26 * 11 = 313, so 339 bytes are read. Tests count on the 15
// when they index into what was sent or received.
std::vector<Bytes> templateBulk(uint8_t memoryCode, int templ, const kbemu::TemplateBytes& templateBytes)
{
    std::vector<Bytes> messages {bulkFrame(0x0E, memoryCode, templ)};
    messages.push_back(dataBlock(0x00, Bytes(templateBytes.begin(), templateBytes.begin() + 27)));
    for (int k = 0; k < 12; ++k) {
        const auto first = templateBytes.begin() + 27 + 26 * k;
        messages.push_back(dataBlock(uint8_t(0x10 + k), Bytes(first, first + 26)));
    }
    messages.push_back(bulkFrame(0x0F, memoryCode, templ));
    return messages;
}

TemplateRecord sampleTemplate(int seed)
{
    TemplateRecord record;
    record.setName(QString("Tmpl %1").arg(seed));
    record.setZpxiName(QString("Synth%1").arg(seed));
    record.setInt(MemAddress(-1, -1, MemAddress::ControlType), seed % 2);
    for (int k = 0; k < 12; ++k) {
        KnobRecord knob;
        knob.setDisplayName(QString("K%1 s%2").arg(k).arg(seed));
        // seed * 12 + k gives each knob of each template its own number. Seed 3, knob 2 gives
        // 0x10000000 + 38, written as "010000026" with nine digits, and the controller number 3 *
        // 7 + 2 = 23.
        knob.setRemoteNumber(QString("%1").arg(0x10000000u + unsigned(seed * 12 + k), 9, 16, QLatin1Char('0')));
        knob.setCcNumber((seed * 7 + k) % 128);
        knob.setDisplayFormat((seed + k) % 2);
        record.setKnob(knob, k);
    }
    return record;
}

// ------------------------------------------------------------------ captured keyboard

CapturedKeyboard::CapturedKeyboard(int activeSensingMs)
    : KeyboardEmulator([activeSensingMs] {
        kbemu::Options options;
        options.activeSensingMs = activeSensingMs;
        return options;
    }())
{
    // Started in the body because the callback uses the mutex, the condition and the list, which
    // are built only after the base class.
    start([this](int port, const Bytes& message) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_output.emplace_back(port, message);
        }
        m_cond.notify_all();
        return true;
    });
}

CapturedKeyboard::~CapturedKeyboard()
{
    // Stops here, while the members the callback uses still exist; the base destructor runs after
    // they are gone.
    stop();
}

void CapturedKeyboard::send(const std::vector<Bytes>& messages)
{
    for (const Bytes& message : messages)
        send(message);
}

std::vector<Bytes> CapturedKeyboard::output(int port) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Bytes> result;
    for (const auto& entry : m_output)
        if (entry.first == port)
            result.push_back(entry.second);
    return result;
}

size_t CapturedKeyboard::outputCount(int port) const
{
    return output(port).size();
}

// The count is a total since construction or the last clearOutput(), not a number of new messages,
// so the call returns at once if enough are already there. It is false only if the time runs out
// first.
bool CapturedKeyboard::waitOutput(size_t count, int port, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Counted in place: outputCount() would lock m_mutex again, which this thread already
        // holds.
        size_t n = 0;
        for (const auto& entry : m_output)
            n += entry.first == port;
        return n >= count;
    });
}

void CapturedKeyboard::clearOutput()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_output.clear();
}

// ------------------------------------------------------------------ recorder

bool Recorder::process(MPEVENT& event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (event.type == MPEVENT_SYSEX && event.sysexData) {
            // Events carry SysEx without its leading F0, so it is put back here, the reverse of
            // what EditorPorts::send does.
            Bytes message {0xF0};
            message.insert(message.end(), event.sysexData, event.sysexData + event.length);
            m_sysex.push_back(std::move(message));
        } else if (event.type == MPEVENT_ACTIVE_SENSING) {
            ++m_activeSensing;
        }
    }
    m_cond.notify_all();
    return true;
}

std::vector<Bytes> Recorder::sysex() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sysex;
}

int Recorder::activeSensing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_activeSensing;
}

bool Recorder::waitSysEx(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_sysex.size() >= count; });
}

bool Recorder::waitActiveSensing(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_activeSensing >= count; });
}

// ------------------------------------------------------------------ editor ports

namespace {

// Entries have the form "id;name". Everything after the first semicolon is compared, so a name may
// hold semicolons itself. 0 stands for not found, which is why open() takes a 0 as a missing port.
int portIdOf(const QStringList& entries, const QString& name)
{
    for (const QString& entry : entries)
        if (entry.section(';', 1) == name)
            return entry.section(';', 0, 0).toInt();
    return 0;
}

} // namespace

EditorPorts::~EditorPorts()
{
    // The recorders are declared after the controller and so are destroyed before it. Closing the
    // ports first keeps the controller from calling a recorder that is gone.
    m_controller.CloseAllOpendPortAndDeleteAllTransporters();
}

::testing::AssertionResult EditorPorts::open(const QString& name)
{
    m_inputs = m_controller.getInputPortList();
    m_outputs = m_controller.getOutputPortList();
    const int in1 = portIdOf(m_inputs, name + "-1");
    const int in5 = portIdOf(m_inputs, name + "-5");
    m_out5 = portIdOf(m_outputs, name + "-5");
    if (!in1 || !in5 || !m_out5)
        return ::testing::AssertionFailure() << "ports missing; inputs " << m_inputs.join(",").toStdString()
                                             << "; outputs " << m_outputs.join(",").toStdString();
    m_port1 = std::make_unique<Recorder>(in1);
    m_port5 = std::make_unique<Recorder>(in5);
    if (!m_controller.setMessageProcessorAndOpenPort(m_port1.get())
        || !m_controller.setMessageProcessorAndOpenPort(m_port5.get()))
        return ::testing::AssertionFailure() << "inputs do not open";
    if (!m_controller.requestPort(1, quint32(m_out5), 0, nullptr))
        return ::testing::AssertionFailure() << "output does not open";
    return ::testing::AssertionSuccess();
}

bool EditorPorts::send(const Bytes& message)
{
    if (message.empty() || message[0] != 0xF0)
        return false;
    // The event only points into body, which lives until this function returns. A 9-byte dump
    // request goes out with length 8: F7 is counted, F0 is not.
    Bytes body(message.begin() + 1, message.end());
    MPEVENT event;
    event.type = MPEVENT_SYSEX;
    event.portId = m_out5;
    event.sysexData = body.data();
    event.length = int(body.size());
    return m_controller.midiOutDispatch(event, MPASYNC_SEND_NOW) == S_OK;
}

// Stops at the first message that fails; those before it have already gone out.
bool EditorPorts::send(const std::vector<Bytes>& messages)
{
    for (const Bytes& message : messages)
        if (!send(message))
            return false;
    return true;
}

} // namespace emutest
