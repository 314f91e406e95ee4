/*
 * Moves MIDI data between the system's devices and the base class's parser. On input the device
 * callback stores 12-byte records in a ring; the push thread's processInput takes them out, parses
 * their bytes and hands long buffers back to the device. On output send makes one short message or
 * a row of chunks, and sendChunk finds a free buffer by its flags. Closing has a fixed order: end
 * the push thread, close the device, then free the memory both of them used.
 */
#include "device/TWinMIDI.h"

#include <algorithm>
#include <cstring>

namespace {

std::atomic<int> g_outputWaitMs {TWinMIDI::DefaultOutputWaitMs};

enum RecordCode : uint32_t {
    RecordData = uint32_t(pmidi::InMsg::Data),
    RecordLongData = uint32_t(pmidi::InMsg::LongData),
    RecordLongError = uint32_t(pmidi::InMsg::LongError),
    RecordClose = uint32_t(pmidi::InMsg::Close),
};

// Milliseconds left until `deadline` (a tick value), 0 when it has passed.
int remainingMs(uint32_t deadline)
{
    // The signed difference stays right when the tick counter wraps: deadline 5 with the clock at
    // 0xFFFFFFFB gives 10 ms left. It holds for waits shorter than 2^31 ms.
    const int32_t left = int32_t(deadline - psys::tickCountMs());
    return left > 0 ? left : 0;
}

} // namespace

TWinMIDI::TWinMIDI() = default;

TWinMIDI* TWinMIDI::create()
{
    return new TWinMIDI();
}

TWinMIDI::~TWinMIDI()
{
    closeInput();
    closeOutput();
}

void TWinMIDI::setOutputWaitLimit(int ms)
{
    g_outputWaitMs = std::max(ms, 1);
}

int TWinMIDI::outputWaitLimit()
{
    return g_outputWaitMs.load();
}

// ---------------------------------------------------------------- input

bool TWinMIDI::openInput(int portId, TMIDIReaderRefConInterface* receiver, int filterType)
{
    if (m_in || m_ring)
        closeInput();
    m_receiver = receiver;
    m_ring = std::make_unique<CircularBuffer>(RingBytes);
    m_inHeaders = new (std::nothrow) pmidi::Header[InputBuffers];
    m_inBlocks = static_cast<uint8_t*>(psys::heapAlloc(size_t(InputBuffers) * BufferBytes));
    m_scratch.assign(BufferBytes, 0);
    // Failures are checked together, since closeInput frees whatever part exists. Ports count from
    // 1, so port 1 opens device 0 and port 0 is refused.
    if (!m_inHeaders || !m_inBlocks || m_ring->capacity() != RingBytes || portId <= 0) {
        closeInput();
        return false;
    }
    for (int i = 0; i < InputBuffers; ++i)
        m_inHeaders[i].data = m_inBlocks + size_t(i) * BufferBytes;

    // Set before the device opens, because inputCallback reads the filter and storeRecord drops
    // everything while m_running is false.
    m_running = true;
    m_filterType = filterType;
    if (pmidi::inOpen(&m_in, unsigned(portId - 1), &TWinMIDI::inputCallback, reinterpret_cast<uintptr_t>(this))
        != pmidi::Ok) {
        m_in = nullptr;
        closeInput();
        return false;
    }
    for (int i = 0; i < InputBuffers; ++i) {
        pmidi::Header& header = m_inHeaders[i];
        header.bufferLength = BufferBytes;
        if (pmidi::inPrepareHeader(m_in, &header) != pmidi::Ok || pmidi::inAddBuffer(m_in, &header) != pmidi::Ok) {
            closeInput();
            return false;
        }
    }
    startPushThread();
    if (pmidi::inStart(m_in) != pmidi::Ok) {
        closeInput();
        return false;
    }
    return true;
}

void TWinMIDI::closeInput()
{
    if (m_ring) {
        std::unique_lock<std::recursive_mutex> lock(m_ring->mutex());
        // Cleared under the mutex that storeRecord checks it under, so no device record can land
        // behind the close record.
        m_running = false;
        if (m_pushThread) {
            // The push thread frees the room for the close record.
            while (m_ring->freeSpace() < RecordBytes) {
                // processInput needs this mutex to read, so holding it while waiting would keep
                // the ring full for good.
                lock.unlock();
                psys::sleepMs(1);
                lock.lock();
            }
            uint8_t record[RecordBytes] = {};
            const uint32_t code = RecordClose;
            std::memcpy(record, &code, sizeof code);
            m_ring->write(record, RecordBytes);
        }
    }
    // The thread must end while m_in, the headers and the ring still exist, because processInput
    // uses all of them on it.
    stopPushThread();

    if (m_in) {
        pmidi::inStop(m_in);
        pmidi::inReset(m_in);
        for (int i = 0; i < InputBuffers; ++i)
            pmidi::inUnprepareHeader(m_in, &m_inHeaders[i]);
        pmidi::inClose(m_in);
        m_in = nullptr;
    }
    delete[] m_inHeaders;
    m_inHeaders = nullptr;
    psys::heapFree(m_inBlocks);
    m_inBlocks = nullptr;
    // Freed only after inClose, because a late callback locks this ring's mutex before it sees
    // that m_running is false.
    m_ring.reset();
    std::vector<uint8_t>().swap(m_scratch);
    m_receiver = nullptr;
    resetParser();
}

void TWinMIDI::inputCallback(pmidi::InHandle, pmidi::InMsg msg, uintptr_t instance, uintptr_t param1, uintptr_t)
{
    auto* self = reinterpret_cast<TWinMIDI*>(instance);
    switch (msg) {
    case pmidi::InMsg::Data:
        // Short messages are filtered here and so cost no ring space. Long ones are filtered in
        // processInput, because their buffer must go back to the device either way.
        if (self->m_filterType & 0x6)
            return;
        // 640 long records need 640 * 12 = 7680 bytes. A short record is taken only with 7704 free
        // and leaves 7692, so it never eats into that share.
        self->storeRecord(RecordData, param1, ShortMessageReserve);
        break;
    case pmidi::InMsg::LongData:
        self->storeRecord(RecordLongData, param1, RecordBytes);
        break;
    case pmidi::InMsg::LongError:
        self->storeRecord(RecordLongError, param1, RecordBytes);
        break;
    default:
        break;
    }
}

void TWinMIDI::storeRecord(uint32_t code, uint64_t param, int freeNeeded)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_ring->mutex());
        if (!m_running || m_ring->freeSpace() < freeNeeded)
            return;
        uint8_t record[RecordBytes];
        std::memcpy(record, &code, sizeof code);
        std::memcpy(record + sizeof code, &param, sizeof param);
        m_ring->write(record, RecordBytes);
    }
    if (m_running)
        inputEvent().set();
}

int TWinMIDI::processInput(int, const uint8_t*)
{
    // Reads until less than a record is left, because an auto-reset event keeps no count: several
    // records may stand behind one wake-up.
    for (;;) {
        uint8_t record[RecordBytes];
        {
            std::lock_guard<std::recursive_mutex> lock(m_ring->mutex());
            if (m_ring->used() < RecordBytes)
                return 0;
            m_ring->read(record, RecordBytes);
        }
        uint32_t code;
        uint64_t param;
        std::memcpy(&code, record, sizeof code);
        std::memcpy(&param, record + sizeof code, sizeof param);

        switch (code) {
        case RecordClose:
            return 1;
        case RecordData: {
            // The message is packed low byte first: 0x643C90 becomes 90 3C 64, and the fourth byte
            // is always 0.
            const uint8_t bytes[4]
                = {uint8_t(param & 0xFF), uint8_t((param >> 8) & 0xFF), uint8_t((param >> 16) & 0xFF), 0};
            TMIDITransport::processInput(4, bytes);
            break;
        }
        case RecordLongData: {
            auto* header = reinterpret_cast<pmidi::Header*>(uintptr_t(param));
            const int count = int(std::min<uint32_t>(header->bytesRecorded, BufferBytes));
            // The bytes are copied out before the buffer goes back, as the device may overwrite it
            // from then on. Parsing the copy lets delivery take its time without keeping the
            // buffer.
            std::memcpy(m_scratch.data(), header->data, size_t(count));
            returnBuffer(header);
            if (!(m_filterType & 0x1) && count > 0)
                TMIDITransport::processInput(count, m_scratch.data());
            break;
        }
        case RecordLongError:
            returnBuffer(reinterpret_cast<pmidi::Header*>(uintptr_t(param)));
            break;
        default:
            break;
        }
    }
}

void TWinMIDI::returnBuffer(pmidi::Header* header)
{
    while (pmidi::inUnprepareHeader(m_in, header) == pmidi::ErrStillPlaying)
        psys::yieldThread();
    header->flags = 0;
    header->bytesRecorded = 0;
    header->bufferLength = BufferBytes;
    pmidi::inPrepareHeader(m_in, header);
    pmidi::inAddBuffer(m_in, header);
}

// ---------------------------------------------------------------- output

bool TWinMIDI::openOutput(int portId)
{
    if (m_out || m_outHeaders)
        closeOutput();
    m_outDone = std::make_unique<psys::AutoResetEvent>();
    m_outHeaders = new (std::nothrow) pmidi::Header[OutputBuffers];
    m_outBlocks = static_cast<uint8_t*>(psys::heapAlloc(size_t(OutputBuffers) * BufferBytes));
    if (!m_outHeaders || !m_outBlocks || portId <= 0) {
        closeOutput();
        return false;
    }
    for (int i = 0; i < OutputBuffers; ++i)
        m_outHeaders[i].data = m_outBlocks + size_t(i) * BufferBytes;
    if (pmidi::outOpen(&m_out, unsigned(portId - 1), &TWinMIDI::outputCallback, reinterpret_cast<uintptr_t>(this))
        != pmidi::Ok) {
        m_out = nullptr;
        closeOutput();
        return false;
    }
    return true;
}

void TWinMIDI::closeOutput()
{
    if (m_out) {
        pmidi::outReset(m_out);
        for (int i = 0; i < OutputBuffers; ++i)
            pmidi::outUnprepareHeader(m_out, &m_outHeaders[i]);
        pmidi::outClose(m_out);
        m_out = nullptr;
    }
    delete[] m_outHeaders;
    m_outHeaders = nullptr;
    psys::heapFree(m_outBlocks);
    m_outBlocks = nullptr;
    // Goes last, because outputCallback reaches this event through a header's user field as long
    // as the device is open.
    m_outDone.reset();
}

void TWinMIDI::outputCallback(pmidi::OutHandle, pmidi::OutMsg msg, uintptr_t, uintptr_t param1, uintptr_t)
{
    if (msg != pmidi::OutMsg::Done)
        return;
    auto* header = reinterpret_cast<pmidi::Header*>(param1);
    if (header && header->user)
        reinterpret_cast<psys::AutoResetEvent*>(header->user)->set();
}

bool TWinMIDI::send(int count, const uint8_t* bytes, uint8_t status)
{
    if (!m_out || count < 0 || (count > 0 && !bytes))
        return false;
    // Channel messages fit one word, status lowest: status 0x90 with bytes 3C 64 gives 0x643C90.
    // Bytes after the second are ignored.
    if (status >= 0x80 && status <= 0xEF) {
        uint32_t message = status;
        if (count >= 1)
            message |= uint32_t(bytes[0]) << 8;
        if (count >= 2)
            message |= uint32_t(bytes[1]) << 16;
        return pmidi::outShortMsg(m_out, message) == pmidi::Ok;
    }

    if (count == 0 && status == 0)
        return false;
    int offset = 0;
    bool first = true;
    for (;;) {
        // The status byte takes a place in the first chunk. With status 0xF0 and 5000 bytes, the
        // first chunk carries 1 + 4095 and the second the remaining 905.
        const int room = (first && status) ? BufferBytes - 1 : BufferBytes;
        const int take = std::min(room, count - offset);
        const bool last = offset + take >= count;
        const uint32_t started = psys::tickCountMs();
        // Each chunk but the last is waited for. True therefore means that the device accepted the
        // last chunk, not that it has played it, and false may come after earlier chunks went out.
        if (!sendChunk(bytes ? bytes + offset : nullptr, take, first ? status : 0, !last))
            return false;
        if (last)
            return true;
        const uint32_t elapsed = psys::tickCountMs() - started;
        if (elapsed < uint32_t(ChunkPauseMs))
            psys::sleepMs(ChunkPauseMs - elapsed);
        offset += take;
        first = false;
    }
}

bool TWinMIDI::sendChunk(const uint8_t* bytes, int count, uint8_t status, bool wait)
{
    const uint32_t deadline = psys::tickCountMs() + uint32_t(outputWaitLimit());
    pmidi::Header* header = nullptr;
    for (int tries = 0;; ++tries) {
        for (int i = 0; i < OutputBuffers && !header; ++i) {
            // Flags of 0 mark a buffer not in use, HeaderDone one the device has finished;
            // anything else is still with the device and is passed over.
            const uint32_t flags = m_outHeaders[i].flags.load();
            if (flags == 0) {
                header = &m_outHeaders[i];
            } else if (flags & pmidi::HeaderDone) {
                pmidi::outUnprepareHeader(m_out, &m_outHeaders[i]);
                header = &m_outHeaders[i];
            }
        }
        if (header)
            break;
        if (remainingMs(deadline) == 0)
            return false; // the device holds all 8 buffers
        if (tries < 100)
            psys::yieldThread();
        else
            psys::sleepMs(1);
    }

    int length = 0;
    if (status)
        header->data[length++] = status;
    if (count > 0)
        std::memcpy(header->data + length, bytes, size_t(count));
    length += count;
    header->bufferLength = uint32_t(length);
    header->flags = 0;
    header->user = wait ? reinterpret_cast<uintptr_t>(m_outDone.get()) : 0;
    pmidi::outPrepareHeader(m_out, header);
    if (pmidi::outLongMsg(m_out, header) != pmidi::Ok) {
        pmidi::outUnprepareHeader(m_out, header);
        header->flags = 0;
        return false;
    }
    if (wait) {
        const uint32_t waitDeadline = psys::tickCountMs() + uint32_t(outputWaitLimit());
        // The flag decides, not the event: a chunk that timed out earlier may set the shared event
        // late and end this wait too soon. The loop then waits on for what is left of the limit.
        while (!(header->flags.load() & pmidi::HeaderDone)) {
            const int left = remainingMs(waitDeadline);
            if (left == 0)
                return false; // the device did not finish the chunk in time
            if (psys::isTickCountSet()) {
                // A test's clock: the time passes by the clock, not by waiting.
                if (!m_outDone->wait(0))
                    psys::sleepMs(1);
            } else if (!m_outDone->wait(left)) {
                return false;
            }
        }
    }
    return true;
}
