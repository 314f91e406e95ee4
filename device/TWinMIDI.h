#pragma once
// The transport over the system's MIDI devices: 640 input buffers of 4096
// bytes recycled through the device, a ring buffer between the device's
// callback and the push thread, and 8 output buffers for long messages.

#include "device/CircularBuffer.h"
#include "device/TMIDITransport.h"
#include "platform/midi/MidiApi.h"

#include <atomic>
#include <memory>
#include <vector>

class TWinMIDI : public TMIDITransport {
    Q_OBJECT
public:
    static constexpr int InputBuffers = 640;
    static constexpr int OutputBuffers = 8;
    static constexpr int BufferBytes = 4096;
    static constexpr int RingBytes = 11520;
    static constexpr int RecordBytes = 12;
    // Short messages need this much free ring so that the records of all 640
    // long buffers always fit and every buffer goes back to the device.
    static constexpr int ShortMessageReserve = 7704;
    static constexpr int ChunkPauseMs = 100;
    // How long one output wait (a free buffer, a chunk's completion) may
    // take before the send fails; a stalled device must not freeze the
    // callers, which hold the port and encoder locks.
    static constexpr int DefaultOutputWaitMs = 2000;

    static TWinMIDI* create();
    ~TWinMIDI() override;

    bool openInput(int portId, TMIDIReaderRefConInterface* receiver, int filterType) override;
    void closeInput() override;
    bool openOutput(int portId) override;
    void closeOutput() override;
    bool send(int count, const uint8_t* bytes, uint8_t status) override;
    int processInput(int count, const uint8_t* bytes) override;

    // The device an open input or output was opened on went away (it left
    // the system, or the device of that name is another one now).
    bool isDeviceGone() const { return pmidi::inIsGone(m_in) || pmidi::outIsGone(m_out); }

    // The output wait limit for every transport (tests shorten it).
    static void setOutputWaitLimit(int ms);
    static int outputWaitLimit();

private:
    TWinMIDI();

    static void inputCallback(pmidi::InHandle handle, pmidi::InMsg msg, uintptr_t instance, uintptr_t param1,
                              uintptr_t param2);
    static void outputCallback(pmidi::OutHandle handle, pmidi::OutMsg msg, uintptr_t instance, uintptr_t param1,
                               uintptr_t param2);
    void storeRecord(uint32_t code, uint64_t param, int freeNeeded);
    void returnBuffer(pmidi::Header* header);
    bool sendChunk(const uint8_t* bytes, int count, uint8_t status, bool wait);

    pmidi::InHandle m_in = nullptr;
    pmidi::OutHandle m_out = nullptr;
    pmidi::Header* m_inHeaders = nullptr;
    uint8_t* m_inBlocks = nullptr;
    pmidi::Header* m_outHeaders = nullptr;
    uint8_t* m_outBlocks = nullptr;
    std::atomic<bool> m_running {false};
    std::unique_ptr<CircularBuffer> m_ring;
    std::unique_ptr<psys::AutoResetEvent> m_outDone;
    std::vector<uint8_t> m_scratch;
};
