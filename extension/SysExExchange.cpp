#include "SysExExchange.h"

#include "RemoteDevice.h"

namespace Quendor {

using namespace Brannik;

namespace {

const uint8 HeaderFromKeyboard[] = {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01};
const uint8 HeaderToKeyboard[] = {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01};

} // namespace

SysExExchange::~SysExExchange()
{
    // The worker is stopped before the service is taken apart; buffers still
    // here are never dispatched.
    stopReceiving();
    dropReceived();
}

void SysExExchange::dropReceived()
{
    FLockGuard guard(&m_lock);
    for (uint8* buffer : m_received)
        freeSysExBuffer(buffer);
    m_received.clear();
    m_receivedPending.store(false);
}

void SysExExchange::startReceiving(IReceiver* receiver)
{
    if (m_receivingThread)
        return;
    m_receivingThread = startReceivingThread(receiver);
}

void SysExExchange::stopReceiving()
{
    if (!stopReceivingThread(m_receivingThread))
        m_workerLeftRunning = true;
}

void SysExExchange::receive(uint8* buffer)
{
    if (!buffer)
        return;
    FLockGuard guard(&m_lock);
    m_received.push_back(buffer);
    m_receivedPending.store(true);
}

void SysExExchange::drain(const std::function<void(uint8*)>& dispatch)
{
    FLockGuard guard(&m_lock);
    while (!m_received.empty()) {
        // Taken out before it is dispatched: a drain nested in the dispatch
        // (the host running its idle handlers again from a call the handler
        // makes; the lock is recursive) goes on with the next message and
        // never sees this one again.
        uint8* buffer = m_received.front();
        m_received.pop_front();
        dispatch(buffer);
        freeSysExBuffer(buffer);
    }
    m_receivedPending.store(false);
}

SysExExchange::Incoming SysExExchange::classify(const uint8* buffer, int32* length)
{
    *length = sysExLength(buffer, MaxIncomingSysEx);
    if (*length < FirstDataByte + 1 || std::memcmp(buffer, HeaderFromKeyboard, sizeof(HeaderFromKeyboard)) != 0)
        return Incoming::Ignored;
    const uint8 high = buffer[AddressHigh];
    const uint8 low = buffer[AddressLow];
    if (high == 'P' && low == 0x00)
        return Incoming::TrackName;
    if (high == 'Q' && low == 0x00)
        return Incoming::AllAssignments;
    if (high == 'V' && low == 0x00)
        return *length > FirstDataByte + 1 ? Incoming::Hello : Incoming::Ignored;
    if (high == 'd' && low == 0x00)
        return Incoming::KnobValues4;
    if (isKnobAddress(high) && low == 0x00)
        return Incoming::KnobAssignment;
    if (isKnobAddress(high) && low == 'A')
        return Incoming::KnobValue;
    if (high == 'V' && low == 0x01)
        return Incoming::DeviceReady;
    return Incoming::Ignored;
}

uint8* SysExExchange::newMessage(int32 length, uint8 high, uint8 low)
{
    uint8* buffer = allocateSysExBuffer(static_cast<std::size_t>(length));
    if (!buffer)
        return nullptr;
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    std::memcpy(buffer, HeaderToKeyboard, sizeof(HeaderToKeyboard));
    buffer[AddressHigh] = high;
    buffer[AddressLow] = low;
    buffer[length - 1] = 0xF7;
    return buffer;
}

void SysExExchange::postToDevice(int32 device, uint8* buffer)
{
    if (!buffer)
        return;
    postToSendingQueue(device, buffer);
}

} // namespace Quendor
