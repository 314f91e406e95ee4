// The service's side of the SysEx exchange with the keyboard: sorting the
// messages that arrive through the receiving queue, the handlers of
// assignments and the hello, and the senders of knob names, knob values, the
// track name and the channel kind to every attached device.

#include "ExtensionService.h"

#include "RemoteDevice.h"
#include "TextHelpers.h"

#include <cstring>

namespace Quendor {

using namespace Brannik;

namespace {

const uint8 kHeaderFromKeyboard[] = {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01};
const uint8 kHeaderToKeyboard[] = {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01};
constexpr int32 kAddressHigh = 6;
constexpr int32 kAddressLow = 7;
constexpr int32 kFirstDataByte = 8;
constexpr int32 kAllAssignmentsEnd = 116;
constexpr int32 kOneAssignmentEnd = 17;
constexpr int32 kKnobNameLength = 24;
constexpr int32 kValueTextLength = 8;
constexpr int32 kTrackNameLength = 12;

bool isKnobAddress(uint8 address)
{
    return address >= '0' && address <= '<';
}

// A buffer of the given length with the header towards the keyboard, the
// address and F7 at its end; null when it cannot be allocated.
uint8* newMessage(int32 length, uint8 high, uint8 low)
{
    uint8* buffer = allocateSysExBuffer(static_cast<std::size_t>(length));
    if (!buffer)
        return nullptr;
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    std::memcpy(buffer, kHeaderToKeyboard, sizeof(kHeaderToKeyboard));
    buffer[kAddressHigh] = high;
    buffer[kAddressLow] = low;
    buffer[length - 1] = 0xF7;
    return buffer;
}

// Builds one message per attached device with fill (which answers false
// when a field writer failed) and queues it.
template <class Fill>
void sendToEveryDevice(int32 length, uint8 high, uint8 low, Fill fill)
{
    const int32 devices = sendingQueueCount();
    for (int32 i = 0; i < devices; ++i) {
        if (!isSendingQueueAttached(i))
            continue;
        uint8* buffer = newMessage(length, high, low);
        if (!buffer)
            return;
        if (!fill(buffer)) {
            freeSysExBuffer(buffer);
            return;
        }
        TK_BRX::postToDevice(i, buffer);
    }
}

} // namespace

void TK_BRX::dispatchSysEx(uint8* buffer)
{
    // Keyboard buffers hold 512 bytes, internal ones exactly their message:
    // the length stops at the first F7 either way, and no handler reads
    // beyond it.
    const int32 length = sysExLength(buffer, kMaxIncomingSysEx);
    if (length < kFirstDataByte + 1 || std::memcmp(buffer, kHeaderFromKeyboard, sizeof(kHeaderFromKeyboard)) != 0)
        return;
    const uint8 high = buffer[kAddressHigh];
    const uint8 low = buffer[kAddressLow];
    if (high == 'P' && low == 0x00)
        onTrackName(buffer, length);
    else if (high == 'Q' && low == 0x00)
        onAllAssignments(buffer, length);
    else if (high == 'V' && low == 0x00) {
        if (length > kFirstDataByte + 1)
            onHello(buffer[kFirstDataByte]);
    } else if (high == 'd' && low == 0x00)
        onKnobValues4(buffer, length);
    else if (isKnobAddress(high) && low == 0x00)
        onKnobAssignment(buffer, length);
    else if (isKnobAddress(high) && low == 'A')
        onKnobValue(buffer, length);
    else if (high == 'V' && low == 0x01)
        m_deviceReady = true;
}

void CommonBase_BRX::onAllAssignments(const uint8* message, int32 length)
{
    int32 position = kFirstDataByte;
    for (int32 knob = 0; knob < kKnobCount && position >= 0; ++knob)
        position = parseAssignment(message, length, position, knob);
    if (position != kAllAssignmentsEnd || position >= length || message[position] != 0xF7)
        return;
    bindAllKnobs();
    sendAllKnobNames();
    m_dirtyKnobMask = 0xFFF;
    if (!allKnobsEmpty())
        m_displayCleared = false;
}

void CommonBase_BRX::onKnobAssignment(const uint8* message, int32 length)
{
    if (!message || length <= kOneAssignmentEnd)
        return;
    const int32 knob = message[kAddressHigh] - '0';
    const int32 position = parseAssignment(message, length, kFirstDataByte, knob);
    if (position < 0 || knob < 0 || knob >= kKnobCount || message[kOneAssignmentEnd] != 0xF7)
        return;
    bindAllKnobs();
    sendKnobName(knob);
    m_dirtyKnobMask |= 1u << knob;
    if (!allKnobsEmpty())
        m_displayCleared = false;
}

void TK_BRX::onHello(uint8 data)
{
    if (data != 1)
        return;
    sendChannelKind();
    m_helloReceived = true;
}

// ---------------------------------------------------------------------------
// Senders

void TK_BRX::postToDevice(int32 device, uint8* buffer)
{
    if (!buffer)
        return;
    postToSendingQueue(device, buffer);
}

void TK_BRX::sendKnobName(int32 knob)
{
    if (knob < 0 || knob >= kKnobCount)
        return;
    const std::string name = m_knobs[m_knobs[knob].leader].name;
    sendToEveryDevice(9 + kKnobNameLength, static_cast<uint8>('0' + knob), 0x09, [&](uint8* buffer) {
        return writeDisplayText(name, buffer, kFirstDataByte, kKnobNameLength) >= 0;
    });
}

void TK_BRX::sendKnobValue(int32 knob)
{
    if (knob < 0 || knob >= kKnobCount)
        return;
    sendToEveryDevice(11 + kValueTextLength, static_cast<uint8>('0' + knob), '!', [&](uint8* buffer) {
        return writeKnobValueText(knob, buffer, kFirstDataByte) >= 0 &&
               writeKnobState(knob, buffer, kFirstDataByte + kValueTextLength) >= 0;
    });
}

void TK_BRX::sendAllKnobNames()
{
    for (int32 k = 0; k < kKnobCount; ++k)
        sendKnobName(k);
}

void TK_BRX::sendAllKnobValues()
{
    for (int32 k = 0; k < kKnobCount; ++k)
        sendKnobValue(k);
}

void TK_BRX::sendTrackName(const std::string& text)
{
    if (text.empty())
        return;
    // The description is 7-bit; the display rule keeps any other text so.
    sendToEveryDevice(9 + kTrackNameLength, 'P', 0x00, [&](uint8* buffer) {
        return writeDisplayText(text, buffer, kFirstDataByte, kTrackNameLength) >= 0;
    });
}

void TK_BRX::sendChannelKind()
{
    const uint8 midiWithoutInstrument = isMidiChannel(m_channel) && !m_instrument ? 1 : 0;
    sendToEveryDevice(10, 'c', 0x00, [&](uint8* buffer) {
        buffer[kFirstDataByte] = midiWithoutInstrument;
        return true;
    });
}

} // namespace Quendor
