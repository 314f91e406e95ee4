/*
 * Parses incoming MIDI bytes into events for the receiver. processInput delivers short messages at
 * once, while a SysEx message may span several calls: it is gathered in m_sysex with its kind in
 * m_event.type, or skipped under m_discarding when too long. m_event is thus both the outgoing
 * event and parser state, and returns to ParserIdle after a delivery. An optional push thread
 * waits for the input event and then calls processInput.
 */
#include "device/TMIDITransport.h"

#include <algorithm>

TMIDIReaderRefConInterface::~TMIDIReaderRefConInterface() = default;

TMIDIEventPushThread::TMIDIEventPushThread(TMIDITransport* transport) : m_transport(transport) {}

void TMIDIEventPushThread::run()
{
    for (;;) {
        m_transport->inputEvent().wait();
        if (m_stop || m_transport->processInput(0, nullptr) != 0)
            break;
    }
    m_finished.store(true, std::memory_order_release);
}

void TMIDIEventPushThread::finish()
{
    wait();
    // QThread::wait has already ordered everything; the flag states it in a
    // form thread checkers see as well.
    while (!m_finished.load(std::memory_order_acquire))
        psys::yieldThread();
}

TMIDITransport::TMIDITransport(QObject* parent) : QObject(parent)
{
    m_event.type = ParserIdle;
}

TMIDITransport::~TMIDITransport()
{
    if (m_pushThread) {
        // The stop is requested before the event is set: a thread woken first could find m_stop
        // still false and go back to waiting, and finish would not return.
        m_pushThread->requestStop();
        m_inputEvent.set();
        m_pushThread->finish();
        delete m_pushThread;
        m_pushThread = nullptr;
    }
}

void TMIDITransport::startPushThread()
{
    m_pushThread = new TMIDIEventPushThread(this);
    m_pushThread->start(QThread::TimeCriticalPriority);
}

void TMIDITransport::stopPushThread()
{
    if (!m_pushThread)
        return;
    // No stop is requested here, so the woken thread leaves when processInput returns a value
    // other than 0, and finish waits for that.
    m_inputEvent.set();
    m_pushThread->finish();
    delete m_pushThread;
    m_pushThread = nullptr;
}

void TMIDITransport::resetParser()
{
    m_event = MPEVENT();
    m_event.type = ParserIdle;
    std::vector<uint8_t>().swap(m_sysex);
    m_discarding = false;
}

int TMIDITransport::processInput(int count, const uint8_t* bytes)
{
    int pos = 0;
    while (pos < count) {
        const uint8_t byte = bytes[pos];
        if (insideSysEx()) {
            if (byte < 0x80) {
                // A continuation run: all of it belongs to the message.
                appendSysEx(bytes + pos, count - pos);
                return 0;
            }
            if (byte >= 0xF8)
                return 0; // real-time record inside a SysEx: dropped with its record
            endSysExAtStatus();
            // An F7 is used up as the end of the message; left in place, it would start a
            // continuation message in the idle state.
            if (byte == 0xF7)
                ++pos;
            continue; // any other status byte is parsed again in the idle state
        }
        if (byte == 0xF0 || byte == 0xF7) {
            startSysEx(bytes + pos, count - pos);
            return 0;
        }
        if (byte >= 0xF1 && byte <= 0xF6) {
            ++pos;
            continue;
        }
        if (byte >= 0x80) {
            pos += parseShort(bytes + pos, count - pos);
            continue;
        }
        // Data bytes without a status byte (no running status here).
        while (pos < count && bytes[pos] < 0x80)
            ++pos;
    }
    return 0;
}

int TMIDITransport::parseShort(const uint8_t* bytes, int count)
{
    const uint8_t status = bytes[0];
    int needed = 1;
    if (status < 0xF0) {
        const uint8_t kind = status & 0xF0;
        needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    } else if (status == 0xF2) {
        needed = 3;
    } else if (status == 0xF3) {
        needed = 2;
    }
    if (count < needed)
        return count; // too short: the rest is dropped

    if (status < 0xF0) {
        m_event = MPEVENT();
        // Gives each kind of message its own bit: status 0x93 becomes 0x20 << (9 - 8) = 0x40, with
        // channel 3.
        m_event.type = 0x20 << ((status >> 4) - 8);
        m_event.channel = status & 0x0F;
        m_event.data1 = bytes[1];
        m_event.data2 = needed == 3 ? bytes[2] : 0;
        deliver();
    } else if (status == 0xFE) {
        m_event = MPEVENT();
        m_event.type = MPEVENT_ACTIVE_SENSING;
        m_event.data2 = 0xFE;
        deliver();
    }
    m_event.type = ParserIdle;
    return std::min(count, 4);
}

void TMIDITransport::startSysEx(const uint8_t* bytes, int count)
{
    const int kind = bytes[0] == 0xF0 ? MPEVENT_SYSEX : MPEVENT_SYSEX_CONTINUE;
    const bool complete = bytes[count - 1] == 0xF7;
    if (count > MaxSysExBytes) {
        m_discarding = !complete;
        return;
    }
    if (complete) {
        // The leading status byte is left out and the closing F7 kept: F0 7D 01 F7 is delivered as
        // 7D 01 F7 with length 3.
        deliverSysEx(kind, const_cast<uint8_t*>(bytes) + 1, count - 1);
        return;
    }
    m_sysex.assign(bytes, bytes + count);
    m_event.type = kind;
}

void TMIDITransport::appendSysEx(const uint8_t* bytes, int count)
{
    const bool complete = bytes[count - 1] == 0xF7;
    if (m_discarding) {
        m_discarding = !complete;
        return;
    }
    // A message of exactly MaxSysExBytes, leading status byte included, still fits. Beyond that
    // the gathered part is freed and the rest skipped until the message ends.
    if (m_sysex.size() + size_t(count) > size_t(MaxSysExBytes)) {
        std::vector<uint8_t>().swap(m_sysex);
        m_event.type = ParserIdle;
        m_discarding = !complete;
        return;
    }
    m_sysex.insert(m_sysex.end(), bytes, bytes + count);
    if (complete) {
        const int kind = m_event.type;
        // The event points into m_sysex, which is freed right after, so a receiver that needs the
        // bytes later must copy them.
        deliverSysEx(kind, m_sysex.data() + 1, int(m_sysex.size()) - 1);
        std::vector<uint8_t>().swap(m_sysex);
    }
}

void TMIDITransport::endSysExAtStatus()
{
    if (m_discarding) {
        m_discarding = false;
        return;
    }
    // A message cut off by another status byte is closed here and delivered: F0 7D 01 followed by
    // 90 3C 40 gives 7D 01 F7, then the note.
    const uint8_t end = 0xF7;
    appendSysEx(&end, 1);
    m_discarding = false;
}

void TMIDITransport::deliverSysEx(int kind, uint8_t* data, int length)
{
    m_event = MPEVENT();
    m_event.type = kind;
    m_event.sysexData = data;
    m_event.length = length;
    deliver();
    m_event = MPEVENT();
    m_event.type = ParserIdle;
}

void TMIDITransport::deliver()
{
    if (m_receiver)
        m_receiver->deliver(m_event);
}
