#pragma once
// Shared pieces of the emulator tests: a keyboard whose output is captured
// in memory, hand-built editor messages, and the editor's own port layer
// (ComuController) for the tests that go through a MIDI system.

#include "tools/emulator/KeyboardEmulator.h"

#include "device/ComuController.h"
#include "device/MessageProcessor.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emutest {

using kbemu::Bytes;

// Bytes from "F0 7D 10 ..." (spaces between bytes).
Bytes bytes(const std::string& hexText);
std::string hex(const Bytes& bytes);

// Checksum of a bulk message over bytes 4 .. last data byte, computed here
// from the protocol's rule rather than taken from the emulator.
uint8_t bulkSum(const Bytes& messageUpToData);

// Messages as the editor sends them to the keyboard (F0 .. F7).
Bytes dumpRequest(uint8_t memoryCode, int templ);
Bytes parameterRequest(uint8_t mid);
Bytes parameterChange(uint8_t mid, uint8_t low, const Bytes& data);
Bytes bulkFrame(uint8_t command, uint8_t memoryCode, int templ);
Bytes dataBlock(uint8_t mid, const Bytes& data);
// Header, 13 blocks, end of a template held as keyboard bytes.
std::vector<Bytes> templateBulk(uint8_t memoryCode, int templ, const kbemu::TemplateBytes& templateBytes);

// A template with every field set to something recognisable from its seed.
TemplateRecord sampleTemplate(int seed);

// A keyboard on no MIDI system: what it sends is captured.
class CapturedKeyboard : public kbemu::KeyboardEmulator {
public:
    explicit CapturedKeyboard(int activeSensingMs = 0);
    ~CapturedKeyboard() override;

    void send(const Bytes& message) { receive(kbemu::SysExPort, message); }
    void send(const std::vector<Bytes>& messages);
    // Messages sent on a port (5: SysEx), in order.
    std::vector<Bytes> output(int port = kbemu::SysExPort) const;
    size_t outputCount(int port = kbemu::SysExPort) const;
    bool waitOutput(size_t count, int port = kbemu::SysExPort, int timeoutMs = 5000) const;
    void clearOutput();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<std::pair<int, Bytes>> m_output;
};

// A processor that keeps every event it gets (SysEx bytes as F0 .. F7).
class Recorder : public MessageProcessor {
public:
    explicit Recorder(int portId) : MessageProcessor(portId, nullptr, 0) {}
    bool process(MPEVENT& event) override;
    std::vector<Bytes> sysex() const;
    int activeSensing() const;
    bool waitSysEx(size_t count, int timeoutMs) const;
    bool waitActiveSensing(int count, int timeoutMs) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<Bytes> m_sysex;
    int m_activeSensing = 0;
};

// The editor's side of the keyboard's ports, opened through the editor's
// own port layer on whatever MIDI system is installed: inputs 1 and 5 feed
// recorders, output 5 sends.
class EditorPorts {
public:
    EditorPorts() = default;
    ~EditorPorts();

    // Finds "<name>-1" .. "-5" in the port lists and opens them.
    ::testing::AssertionResult open(const QString& name = QStringLiteral("Varelo TK37/TK52"));
    bool send(const Bytes& message);
    bool send(const std::vector<Bytes>& messages);
    Recorder& port1() { return *m_port1; }
    Recorder& port5() { return *m_port5; }
    QStringList inputs() const { return m_inputs; }
    QStringList outputs() const { return m_outputs; }

private:
    ComuController m_controller;
    std::unique_ptr<Recorder> m_port1;
    std::unique_ptr<Recorder> m_port5;
    int m_out5 = 0;
    QStringList m_inputs;
    QStringList m_outputs;
};

} // namespace emutest
