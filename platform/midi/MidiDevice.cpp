/*
 * Turns incoming MIDI bytes into callbacks and keeps track of the buffers lent to input and output
 * devices. On input, receiveBytes feeds a byte parser that emits short messages and copies SysEx
 * into buffers queued by addBuffer; on output, a long buffer is sent and then finished at once or
 * held until completeHeld. The header flags record who has a buffer, and a device refuses to close
 * while it still has one, so reset comes before close. Where both input mutexes are needed, the
 * feed mutex is taken first.
 */
#include "platform/midi/MidiDevice.h"

namespace pmidi {

int shortMessageLength(uint8_t status)
{
    if (status < 0x80)
        return 0;
    if (status < 0xF0) {
        // The low nibble is the channel and does not affect the length: 0xC5 gives kind 0xC0 and 2
        // bytes, 0x93 gives 0x90 and 3.
        const uint8_t kind = status & 0xF0;
        return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    }
    switch (status) {
    case 0xF0:
    case 0xF7:
    case 0xF4:
    case 0xF5:
        return 0;
    case 0xF2:
        return 3;
    case 0xF1:
    case 0xF3:
        return 2;
    default:
        return 1; // F6 and the real-time bytes F8..FF
    }
}

// ---------------------------------------------------------------- input

InDevice::InDevice(InCallback callback, uintptr_t instance) : m_callback(callback), m_instance(instance) {}

// The derived part is already destroyed here, so a virtual detachSource could not reach the
// backend; the derived destructor has to detach.
InDevice::~InDevice() = default;

void InDevice::notifyOpened()
{
    std::lock_guard<std::mutex> feed(m_feedMutex);
    callback(InMsg::Open, 0);
}

namespace {

Result prepare(Header* header)
{
    if (!header || !header->data)
        return ErrInvalidParam;
    header->flags.fetch_or(HeaderPrepared);
    return Ok;
}

Result unprepare(Header* header)
{
    if (!header)
        return ErrInvalidParam;
    // Refusing here keeps the program from releasing memory the device may still use.
    if (header->flags.load() & HeaderInQueue)
        return ErrStillPlaying;
    header->flags.fetch_and(~HeaderPrepared);
    return Ok;
}

// A prepared header that is not with the device yet goes to it.
Result handOver(Header* header)
{
    if (!header || !header->data || header->bufferLength == 0)
        return ErrInvalidParam;
    const uint32_t flags = header->flags.load();
    if (!(flags & HeaderPrepared))
        return ErrUnprepared;
    if (flags & HeaderInQueue)
        return ErrStillPlaying;
    // A reused header with flags prepared and done (3) becomes prepared and in queue (6); giveBack
    // turns 6 into 3 again.
    header->flags.store((flags | HeaderInQueue) & ~HeaderDone);
    return Ok;
}

// The device is finished with a header.
void giveBack(Header* header)
{
    header->flags.store((header->flags.load() & ~HeaderInQueue) | HeaderDone);
}

} // namespace

Result InDevice::prepareHeader(Header* header)
{
    return prepare(header);
}

Result InDevice::unprepareHeader(Header* header)
{
    return unprepare(header);
}

Result InDevice::addBuffer(Header* header)
{
    const Result result = handOver(header);
    if (result != Ok)
        return result;
    // Must precede the push: once queued, the header can be filled by the feeding thread at any
    // moment. Only the queue mutex is taken, so a callback, which runs under the feed mutex, can
    // add buffers without deadlock.
    header->bytesRecorded = 0;
    std::lock_guard<std::mutex> queue(m_queueMutex);
    m_queue.push_back(header);
    return Ok;
}

Result InDevice::start()
{
    std::lock_guard<std::mutex> feed(m_feedMutex);
    if (m_closed)
        return ErrInvalidHandle;
    m_started = true;
    return Ok;
}

void InDevice::stopLocked()
{
    m_started = false;
    // A partial buffer comes back as LongData, not LongError; bytesRecorded tells how much of it
    // is filled.
    if (m_current)
        returnCurrent(InMsg::LongData);
    m_inSysEx = false;
    m_have = 0;
    m_running = 0;
}

Result InDevice::stop()
{
    std::lock_guard<std::mutex> feed(m_feedMutex);
    // Untouched buffers stay queued for the next start; reset is what returns them.
    stopLocked();
    return Ok;
}

Result InDevice::reset()
{
    std::lock_guard<std::mutex> feed(m_feedMutex);
    stopLocked();
    // The queue mutex is released before each callback. The loop runs until the queue is empty, so
    // a callback that adds its buffer again during a reset would keep it going.
    for (;;) {
        Header* header = nullptr;
        {
            std::lock_guard<std::mutex> queue(m_queueMutex);
            if (m_queue.empty())
                break;
            header = m_queue.front();
            m_queue.pop_front();
        }
        giveBack(header);
        callback(InMsg::LongData, reinterpret_cast<uintptr_t>(header));
    }
    return Ok;
}

Result InDevice::close()
{
    {
        std::lock_guard<std::mutex> feed(m_feedMutex);
        std::lock_guard<std::mutex> queue(m_queueMutex);
        if (m_current || !m_queue.empty())
            return ErrStillPlaying;
        m_started = false;
    }
    // Called with no lock held, because a backend may wait here for its thread, and that thread
    // may itself be waiting for the feed mutex in receiveBytes.
    detachSource();
    std::lock_guard<std::mutex> feed(m_feedMutex);
    m_closed = true;
    callback(InMsg::Close, 0);
    return Ok;
}

uint64_t InDevice::droppedSysExBytes() const
{
    // The count includes the F0 and F7 bytes and runs on across stop and reset.
    std::lock_guard<std::mutex> feed(m_feedMutex);
    return m_dropped;
}

bool InDevice::isStarted() const
{
    std::lock_guard<std::mutex> feed(m_feedMutex);
    return m_started;
}

void InDevice::receiveBytes(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> feed(m_feedMutex);
    if (m_closed || !m_started)
        return;
    // Parser state lives in members, so a message may be split between calls: 90 3C, then 64,
    // yields one Data callback in the second call.
    for (size_t i = 0; i < count; ++i)
        feedByte(bytes[i]);
}

void InDevice::receiveShort(uint32_t packed)
{
    std::lock_guard<std::mutex> feed(m_feedMutex);
    if (m_closed || !m_started)
        return;
    const uint8_t status = packed & 0xFF;
    if (status >= 0xF8) {
        deliverShort(packed);
        return;
    }
    if (shortMessageLength(status) == 0)
        return;
    if (m_inSysEx)
        endSysExInterrupted();
    // A channel status also becomes the running status for later stream bytes; a system common
    // message cancels it.
    m_running = status < 0xF0 ? status : 0;
    m_have = 0;
    deliverShort(packed);
}

void InDevice::feedByte(uint8_t byte)
{
    // Tested first so that a pending message is left alone: 90 3C F8 64 delivers F8, then the
    // complete 90 3C 64.
    if (byte >= 0xF8) { // real-time: passes through, even inside a SysEx
        deliverShort(packShort(byte));
        return;
    }
    if (byte == 0xF0) {
        if (m_inSysEx)
            endSysExInterrupted();
        m_inSysEx = true;
        m_running = 0;
        m_have = 0;
        appendSysEx(byte);
        return;
    }
    if (byte == 0xF7) {
        if (m_inSysEx) {
            appendSysEx(byte);
            m_inSysEx = false;
        }
        return;
    }
    if (byte & 0x80) {
        if (m_inSysEx)
            endSysExInterrupted();
        const int length = shortMessageLength(byte);
        m_have = 0;
        // F4 and F5 end up here; with the running status cleared, data bytes after them are
        // discarded.
        if (length == 0) {
            m_running = 0;
            return;
        }
        m_running = byte < 0xF0 ? byte : 0;
        m_pending[0] = byte;
        m_have = 1;
        m_need = length;
        if (m_have == m_need) {
            deliverShort(packShort(byte));
            m_have = 0;
        }
        return;
    }
    // Data byte.
    if (m_inSysEx) {
        appendSysEx(byte);
        return;
    }
    if (m_have == 0) {
        if (!m_running)
            return; // stray data byte
        // Running status: after 90 3C 64, the bytes 40 64 reuse 90 and deliver 90 40 64.
        m_pending[0] = m_running;
        m_have = 1;
        m_need = shortMessageLength(m_running);
    }
    m_pending[m_have++] = byte;
    if (m_have == m_need) {
        // For a two-byte message m_pending[2] may hold a byte from an earlier one, so 0 is passed
        // instead.
        deliverShort(packShort(m_pending[0], m_pending[1], m_need > 2 ? m_pending[2] : 0));
        m_have = 0;
    }
}

void InDevice::deliverShort(uint32_t packed)
{
    callback(InMsg::Data, packed);
}

void InDevice::appendSysEx(uint8_t byte)
{
    if (!m_current) {
        std::lock_guard<std::mutex> queue(m_queueMutex);
        // Bytes are counted as dropped until a buffer is queued, so one added in mid-message can
        // begin without F0.
        if (m_queue.empty()) {
            ++m_dropped;
            return;
        }
        m_current = m_queue.front();
        m_queue.pop_front();
    }
    // There is room for this byte, since handOver rejects zero-length buffers and full ones leave
    // at once. With length 4, F0 01 02 03 04 F7 comes back as F0 01 02 03 and 04 F7, both
    // LongData.
    m_current->data[m_current->bytesRecorded++] = byte;
    if (byte == 0xF7 || m_current->bytesRecorded >= m_current->bufferLength)
        returnCurrent(InMsg::LongData);
}

void InDevice::returnCurrent(InMsg kind)
{
    Header* header = m_current;
    // Cleared and flagged before the callback, which can therefore add the same header again.
    m_current = nullptr;
    giveBack(header);
    callback(kind, reinterpret_cast<uintptr_t>(header));
}

void InDevice::endSysExInterrupted()
{
    // Without a current buffer, because the bytes were dropped or the last buffer had just filled,
    // no LongError is sent.
    if (m_current)
        returnCurrent(InMsg::LongError);
    m_inSysEx = false;
}

void InDevice::callback(InMsg msg, uintptr_t p1)
{
    if (m_callback)
        m_callback(this, msg, m_instance, p1, 0);
}

// ---------------------------------------------------------------- output

OutDevice::OutDevice(OutCallback callback, uintptr_t instance) : m_callback(callback), m_instance(instance) {}

OutDevice::~OutDevice() = default;

void OutDevice::notifyOpened()
{
    if (m_callback)
        m_callback(this, OutMsg::Open, m_instance, 0, 0);
}

Result OutDevice::shortMsg(uint32_t packed)
{
    // 0x643C90 unpacks to 90 3C 64. Data bytes are cut to 7 bits, and those beyond the message's
    // length are not sent.
    const uint8_t bytes[3] = {uint8_t(packed & 0xFF), uint8_t((packed >> 8) & 0x7F), uint8_t((packed >> 16) & 0x7F)};
    const int length = shortMessageLength(bytes[0]);
    if (length == 0)
        return ErrInvalidParam;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return ErrInvalidHandle;
    }
    return sendShort(bytes, size_t(length));
}

Result OutDevice::prepareHeader(Header* header)
{
    return prepare(header);
}

Result OutDevice::unprepareHeader(Header* header)
{
    return unprepare(header);
}

Result OutDevice::longMsg(Header* header)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return ErrInvalidHandle;
    }
    const Result handed = handOver(header);
    if (handed != Ok)
        return handed;
    const Result result = sendLong(header->data, header->bufferLength);
    if (result != Ok) {
        // A failed send sets no done flag and makes no Done callback; the returned error is the
        // program's sign that the buffer is its own again.
        header->flags.fetch_and(~HeaderInQueue);
        return result;
    }
    if (holdsLongBuffers()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.push_back(header);
        return Ok;
    }
    finish(header);
    return Ok;
}

void OutDevice::completeHeld()
{
    std::vector<Header*> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping the list out lets the Done callbacks run without the mutex, so they can send on
        // this device again.
        held.swap(m_held);
    }
    for (Header* header : held)
        finish(header);
}

Result OutDevice::reset()
{
    completeHeld();
    return Ok;
}

Result OutDevice::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_held.empty())
            return ErrStillPlaying;
        // Set under the same lock as the check above, before the sink is detached, so later sends
        // are refused.
        m_closed = true;
    }
    detachSink();
    if (m_callback)
        m_callback(this, OutMsg::Close, m_instance, 0, 0);
    return Ok;
}

void OutDevice::finish(Header* header)
{
    giveBack(header);
    if (m_callback)
        m_callback(this, OutMsg::Done, m_instance, reinterpret_cast<uintptr_t>(header), 0);
}

Backend::~Backend() = default;

} // namespace pmidi
