#pragma once
// An in-process MIDI system for tests and benchmarks.
//
//   auto midi = std::make_shared<pmidi::VirtualMidiBackend>();
//   pmidi::ScopedBackend use(midi);
//   auto keyIn  = midi->addInput("Varelo TK37/TK52-1");   // the program reads it
//   auto keyOut = midi->addOutput("Varelo TK37/TK52-5");  // the program writes it
//   keyIn->sendShort(0x90, 0x3C, 0x40);                  // the peer plays a note
//   keyIn->sendSysEx({0xF0, 0x7D, ..., 0xF7});           // split into the added buffers
//   keyOut->waitForSent(1, 1000); keyOut->sent();         // what the program sent
//
// Failures: setRefuseOpen, setFailSends, setStallLongMessages (long buffers
// are taken but never finished until releaseStalled or a reset), and
// removeInput/removeOutput (the device disappears: it leaves the list, an
// open handle receives nothing more and its sends fail).

#include "platform/midi/MidiDevice.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pmidi {

class VirtualMidiBackend;
class VirtualOutDevice;

struct SentMessage {
    bool isLong = false;
    std::vector<uint8_t> bytes;
};

// What both kinds of virtual device have: a name, at most one open handle,
// refusal to open, and disappearance.
template <typename Device> class VirtualPortBase {
public:
    explicit VirtualPortBase(std::string name) : m_name(std::move(name)) {}

    const std::string& name() const { return m_name; }
    void setRefuseOpen(bool refuse)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refuseOpen = refuse;
    }
    bool isOpen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_device != nullptr;
    }
    bool isGone() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_gone;
    }

    // Used by the backend and its devices.
    bool attach(Device* device, Result& error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        error = m_gone ? ErrBadDevice : m_refuseOpen ? ErrRefused : m_device ? ErrAllocated : Ok;
        if (error == Ok)
            m_device = device;
        return error == Ok;
    }
    void detach(Device* device)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_device == device)
            m_device = nullptr;
    }
    void markGone()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gone = true;
    }

protected:
    const std::string m_name;
    mutable std::mutex m_mutex;
    Device* m_device = nullptr;
    bool m_refuseOpen = false;
    bool m_gone = false;
};

// The far side of an input device: what a keyboard would send.
class VirtualInputPort : public VirtualPortBase<InDevice> {
public:
    using VirtualPortBase::VirtualPortBase;

    // Each returns false when no open and started device took the bytes.
    bool sendShort(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0);
    // A complete SysEx (F0 .. F7) or any slice of one; bytes go into the
    // buffers the program added, a new buffer whenever one is full.
    bool sendSysEx(const std::vector<uint8_t>& bytes);
    // Raw bytes as on a cable: running status, real-time bytes anywhere.
    bool sendBytes(const uint8_t* bytes, size_t count);
    bool sendBytes(const std::vector<uint8_t>& bytes) { return sendBytes(bytes.data(), bytes.size()); }

    bool isStarted() const;
    // SysEx bytes the open device dropped for want of a buffer.
    uint64_t droppedSysExBytes() const;
};

// The far side of an output device: listens to what the program sends.
class VirtualOutputPort : public VirtualPortBase<VirtualOutDevice> {
public:
    using VirtualPortBase::VirtualPortBase;

    std::vector<SentMessage> sent() const;
    size_t sentCount() const;
    void clearSent();
    // Waits until at least `count` messages were sent in all.
    bool waitForSent(size_t count, int timeoutMs) const;
    // Called on the sending thread for each message, after it was recorded.
    void setListener(std::function<void(const SentMessage&)> listener);

    void setFailSends(bool fail);
    void setStallLongMessages(bool stall);
    // Finishes the long buffers a stalled device holds.
    void releaseStalled();

    // Used by the device.
    Result record(bool isLong, const uint8_t* bytes, size_t count);
    bool stalls() const;

private:
    mutable std::condition_variable m_sentCond;
    std::vector<SentMessage> m_sent;
    size_t m_total = 0;
    std::function<void(const SentMessage&)> m_listener;
    bool m_failSends = false;
    bool m_stall = false;
};

class VirtualMidiBackend : public Backend {
public:
    std::shared_ptr<VirtualInputPort> addInput(const std::string& name);
    std::shared_ptr<VirtualOutputPort> addOutput(const std::string& name);
    // The device disappears from the system.
    void removeInput(const std::shared_ptr<VirtualInputPort>& port);
    void removeOutput(const std::shared_ptr<VirtualOutputPort>& port);
    // Two input devices trade places in the list (as after re-plugging).
    void swapInputs(unsigned a, unsigned b);

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    Result openInput(unsigned index, InCallback callback, uintptr_t instance, InDevice** device) override;
    Result openOutput(unsigned index, OutCallback callback, uintptr_t instance, OutDevice** device) override;

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<VirtualInputPort>> m_inputs;
    std::vector<std::shared_ptr<VirtualOutputPort>> m_outputs;
};

} // namespace pmidi
