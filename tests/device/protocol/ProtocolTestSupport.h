#pragma once
// Shared pieces of the protocol tests: a virtual keyboard with five port
// pairs wired to a memory API, messages as the keyboard would send them, and
// counters for the memory API's completion signals.

#include "tests/support/device/DeviceTestSupport.h"
#include "tests/support/memory/MemoryTestSupport.h"

#include "device/KeyboardLink.h"
#include "memory/RemoteMemAPI.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace prototest {

// "F0 7D 10" -> bytes.
std::vector<uint8_t> bytes(const std::string& hex);
// The 7-bit two's complement of the sum of the low 7 bits of bytes 4.. of a
// message without F0 (as the keyboard computes it).
uint8_t checksum(const std::vector<uint8_t>& fromMaker);
// `text` as `width` bytes, space-padded.
std::vector<uint8_t> field(const std::string& text, size_t width);

// Messages from the keyboard (model 7F 19), each with its leading F0.
namespace keyboard {
std::vector<uint8_t> bulkFrame(uint8_t address, uint8_t memoryCode, uint8_t templ);
std::vector<uint8_t> commonBlock(const std::string& name, const std::string& instrument, uint8_t controlType);
std::vector<uint8_t> knobBlock(int knob, const std::string& remote, const std::string& display, uint8_t cc,
                               uint8_t format);
std::vector<uint8_t> parameterChange(uint8_t mid, uint8_t low, const std::vector<uint8_t>& data);
std::vector<uint8_t> acknowledge();
// Header, common block, 12 knob blocks (each knob k gets cc = base + k) and end.
std::vector<std::vector<uint8_t>> bulk(uint8_t memoryCode, uint8_t templ, const std::string& name, uint8_t ccBase);
} // namespace keyboard

// The lines written to the debug-string sink while it lives.
class DebugLines {
public:
    DebugLines();
    ~DebugLines();
    QStringList lines() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Counts emissions of the memory API's signals on any thread.
class SignalCounts {
public:
    explicit SignalCounts(RemoteMemAPI& api);
    std::atomic<int> transmitted {0};
    std::atomic<int> received {0};
    std::atomic<int> templateNotified {0};

private:
    QObject m_context;
};

// The keyboard's answers in miniature, played from the listener of the
// editor's output port (on whichever thread sends): an acknowledge after
// every bulk end (except those told to drop), and, when asked, the bulk dump
// for every dump request and a value for every parameter request.
class Answerer {
public:
    Answerer(pmidi::VirtualOutputPort& toKeyboard, pmidi::VirtualInputPort& fromKeyboard);
    ~Answerer();
    Answerer(const Answerer&) = delete;
    Answerer& operator=(const Answerer&) = delete;

    // The n-th bulk end (1-based) goes unacknowledged.
    void dropAcknowledge(int n) { m_drop = n; }
    void answerDumpRequests(bool on) { m_dumps = on; }
    int bulkEnds() const { return m_bulkEnds.load(); }
    int acknowledges() const { return m_acknowledges.load(); }
    // The name a requested template is answered with.
    static std::string templateName(uint8_t memoryCode, int templ);

private:
    void heard(const pmidi::SentMessage& message);

    pmidi::VirtualOutputPort& m_out;
    pmidi::VirtualInputPort& m_in;
    std::atomic<int> m_drop {0};
    std::atomic<bool> m_dumps {false};
    std::atomic<int> m_bulkEnds {0};
    std::atomic<int> m_acknowledges {0};
};

// The API with the keyboard link installed.
inline std::unique_ptr<RemoteMemAPI> withKeyboardLink(std::unique_ptr<RemoteMemAPI> api)
{
    installDeviceLink(*api);
    return api;
}

// Opens the ports of the keyboard whose ports are named "<name>-1" .. "-5"
// (inputs 1 and 5, output 5) through the memory API.
bool openKeyboardPorts(RemoteMemAPI& api, const QString& name = QStringLiteral("Varelo TK37/TK52"));
int portId(const QStringList& entries, const QString& name);

// A memory API wired to a virtual keyboard: inputs and outputs named
// "Varelo TK37/TK52-1" .. "-5"; the API listens on inputs 1 and 5 and sends
// on output 5.
class KeyboardTest : public devicetest::VirtualMidiTest {
protected:
    KeyboardTest();
    ~KeyboardTest() override;

    // Opens the keyboard's three ports through the memory API.
    bool openKeyboard();
    // Ports open and the keyboard online: edits of area 0 are sent.
    void goOnline();

    // The keyboard sends a message (with its F0) on its fifth port.
    void fromKeyboard(const std::vector<uint8_t>& message);
    // What the editor has sent on output 5 since the last forgetSent, one
    // hex line per message (F0 .. F7).
    std::vector<std::string> sent() const;
    size_t sentCount() const { return toKeyboard->sentCount() - m_forgotten; }
    void forgetSent();
    // Waits until `count` messages have been sent since the last forgetSent.
    bool waitForSent(size_t count, int timeoutMs = 5000) const
    {
        return toKeyboard->waitForSent(m_forgotten + count, timeoutMs);
    }
    // Waits until `count` messages have been sent and nothing more follows.
    bool sendsExactly(size_t count);
    // Lets queued signals and the push threads settle.
    void settle(int ms = 100) { testsupport::spinFor(ms); }

    std::shared_ptr<pmidi::VirtualInputPort> keyboardIn[5]; // what the keyboard sends
    std::shared_ptr<pmidi::VirtualOutputPort> keyboardOut[5]; // what the keyboard receives
    std::shared_ptr<pmidi::VirtualInputPort>& watcherPort = keyboardIn[0];
    std::shared_ptr<pmidi::VirtualInputPort>& replyPort = keyboardIn[4];
    std::shared_ptr<pmidi::VirtualOutputPort>& toKeyboard = keyboardOut[4];
    std::unique_ptr<RemoteMemAPI> memory;
    RemoteMemAPI& api() { return *memory; }

private:
    size_t m_forgotten = 0;
};

} // namespace prototest
