/*
 * Ties the editor to a TWinMIDI object for input or output, which both classes create on open and
 * delete themselves. Incoming events arrive through deliver, which stamps them under the receiver
 * lock and runs the processor on the calling thread. Outgoing events go through send, which splits
 * them into a status byte and data bytes. All receivers share one sequence counter, so the numbers
 * order events across ports.
 */
#include "device/TAppMIDI.h"

#include "device/MessageProcessor.h"
#include "device/TWinMIDI.h"

#include <QMutexLocker>

#include <atomic>

namespace {
// Running number over every input event the process delivers.
std::atomic<uint64_t> g_sequence {0};
} // namespace

TAppMIDIIn::TAppMIDIIn(MessageProcessor* processor) : m_processor(processor) {}

TAppMIDIIn::~TAppMIDIIn()
{
    delete m_midi;
}

bool TAppMIDIIn::open(int portId, int filterType)
{
    // Set before the port opens, because deliver stamps m_portId on events as soon as they arrive.
    m_portId = portId;
    m_filterType = filterType;
    delete m_midi;
    m_midi = TWinMIDI::create();
    return m_midi->openInput(portId, this, filterType);
}

bool TAppMIDIIn::isDeviceGone() const
{
    return m_midi && m_midi->isDeviceGone();
}

void TAppMIDIIn::deliver(MPEVENT& event)
{
    QMutexLocker lock(&m_lock);
    event.portId = m_portId;
    event.sequence = ++g_sequence;
    event.received = 1;
    if (m_processor)
        m_processor->process(event);
}

TAppMIDIOut::TAppMIDIOut() = default;

TAppMIDIOut::~TAppMIDIOut()
{
    close();
}

bool TAppMIDIOut::open(int portId)
{
    close();
    m_midi = TWinMIDI::create();
    return m_midi->openOutput(portId);
}

void TAppMIDIOut::close()
{
    delete m_midi;
    // Cleared so that a second close, or the destructor's, does nothing and a later send returns
    // E_FAIL.
    m_midi = nullptr;
}

bool TAppMIDIOut::isDeviceGone() const
{
    return m_midi && m_midi->isDeviceGone();
}

bool TAppMIDIOut::shortMessage(uint8_t status, uint8_t data1, uint8_t data2, int dataCount)
{
    const uint8_t bytes[2] = {data1, data2};
    return m_midi->send(dataCount, bytes, status);
}

HRESULT TAppMIDIOut::send(const MPEVENT& event)
{
    if (!m_midi)
        return E_FAIL;
    // The low four bits are the channel: a control change on channel 2 gets the status 0xB0 | 2 =
    // 0xB2.
    const uint8_t n = uint8_t(event.channel & 0x0F);
    bool ok = false;
    switch (event.type) {
    case MPEVENT_SYSEX:
    case MPEVENT_SYSEX_CONTINUE:
        // A length of 0 passes even without a data pointer. The status byte is handed over
        // separately, so sysexData starts after it.
        if (event.length < 0 || (event.length > 0 && !event.sysexData))
            return E_FAIL;
        ok = m_midi->send(event.length, event.sysexData, event.type == MPEVENT_SYSEX ? 0xF0 : 0xF7);
        break;
    case MPEVENT_NRPN:
        // The parameter number (0x63, 0x62) must go before the value (0x06, 0x26), as data entry
        // applies to the parameter selected last. The chain stops at the first failed message.
        ok = shortMessage(0xB0 | n, 0x63, event.data1, 2) && shortMessage(0xB0 | n, 0x62, event.data2, 2)
            && shortMessage(0xB0 | n, 0x06, event.data3, 2) && shortMessage(0xB0 | n, 0x26, event.data4, 2);
        break;
    case MPEVENT_RPN:
        ok = shortMessage(0xB0 | n, 0x65, event.data1, 2) && shortMessage(0xB0 | n, 0x64, event.data2, 2)
            && shortMessage(0xB0 | n, 0x06, event.data3, 2) && shortMessage(0xB0 | n, 0x26, event.data4, 2);
        break;
    case MPEVENT_BANK_PROGRAM:
        // The bank goes first because a receiver applies it at the program change that follows.
        ok = shortMessage(0xB0 | n, 0x00, event.data1, 2) && shortMessage(0xB0 | n, 0x20, event.data2, 2)
            && shortMessage(0xC0 | n, event.data3, 0, 1);
        break;
    case MPEVENT_NOTE_OFF:
        ok = shortMessage(0x80 | n, event.data1, event.data2, 2);
        break;
    case MPEVENT_NOTE_ON:
        if (event.length != 0)
            return E_FAIL;
        ok = shortMessage(0x90 | n, event.data1, event.data2, 2);
        break;
    case MPEVENT_POLY_PRESSURE:
        ok = shortMessage(0xA0 | n, event.data1, event.data2, 2);
        break;
    case MPEVENT_CONTROL_CHANGE:
        ok = shortMessage(0xB0 | n, event.data1, event.data2, 2);
        break;
    case MPEVENT_PROGRAM_CHANGE:
        ok = shortMessage(0xC0 | n, event.data1, 0, 1);
        break;
    case MPEVENT_CHANNEL_PRESSURE:
        ok = shortMessage(0xD0 | n, event.data1, 0, 1);
        break;
    case MPEVENT_PITCH_BEND:
        ok = shortMessage(0xE0 | n, event.data1, event.data2, 2);
        break;
    default:
        return E_FAIL;
    }
    return ok ? S_OK : E_FAIL;
}
