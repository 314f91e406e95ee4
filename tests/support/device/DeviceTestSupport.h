#pragma once
// Shared pieces of the device tests: a MessageProcessor that records what
// arrives, readable event descriptions, and a fixture with a virtual MIDI
// system and settings in a temporary folder.

#include "device/MPEvent.h"
#include "device/MessageProcessor.h"
#include "platform/midi/MidiApi.h"
#include "platform/midi/RtMidiBackend.h"
#include "platform/midi/VirtualMidiBackend.h"

#include "tests/support/TestSupport.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devicetest {

std::string hex(const uint8_t* bytes, size_t count);
inline std::string hex(const std::vector<uint8_t>& bytes)
{
    return hex(bytes.data(), bytes.size());
}
// "NoteOn ch0 3C 40", "SysEx 7D 01 F7", "ActiveSensing FE", ...
std::string describe(const MPEVENT& event);

// A SysEx message of `total` bytes: F0 7D, a counting pattern, F7.
std::vector<uint8_t> sysexMessage(size_t total);

// Records every event (a deep copy, SysEx bytes included) and the thread it
// came on; optionally runs a reaction on the delivering thread.
class Collector : public MessageProcessor {
public:
    struct Received {
        MPEVENT event;
        std::vector<uint8_t> sysex;
        std::thread::id thread;
        std::string text;
    };

    explicit Collector(int portId = 1, int filterType = 0) : MessageProcessor(portId, nullptr, filterType) {}

    bool process(MPEVENT& event) override;

    std::vector<Received> received() const;
    std::vector<std::string> texts() const;
    size_t count() const;
    bool waitForCount(size_t count, int timeoutMs = 5000) const;
    void setReaction(std::function<void(const MPEVENT&)> reaction) { m_reaction = std::move(reaction); }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<Received> m_received;
    std::function<void(const MPEVENT&)> m_reaction;
};

// A virtual MIDI system installed for the test, settings kept below a
// temporary folder.
class VirtualMidiTest : public ::testing::Test {
protected:
    VirtualMidiTest();
    ~VirtualMidiTest() override;

    std::shared_ptr<pmidi::VirtualMidiBackend> midi = std::make_shared<pmidi::VirtualMidiBackend>();

private:
    testsupport::TempFolder m_settingsFolder;
    pmidi::ScopedBackend m_use {midi};
};

// Settings (user and system scope, INI format) below `folder` from now on,
// for the rest of the test program: the caller keeps the folder alive.
void useTemporarySettings(const QString& folder);

// The system's MIDI backend with JACK asked for (as the environment of a
// program would ask), installed while the object lives. `isJack` tells
// whether JACK is what it got.
class JackBackend {
public:
    JackBackend();
    ~JackBackend();
    bool isJack() const;

private:
    std::shared_ptr<pmidi::RtMidiBackend> m_backend;
    std::unique_ptr<pmidi::ScopedBackend> m_use;
};

} // namespace devicetest
