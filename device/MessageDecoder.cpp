#include "device/MessageDecoder.h"

#include "device/KeyboardProtocol.h"
#include "device/TransferEnd.h"
#include "memory/RemoteMemAPI.h"
#include "memory/SysExAddressMap.h"

#include <QMutexLocker>

namespace {
using namespace keyboard;
// Byte offsets: a bulk message's address, a parameter change's address and
// first data byte, a data block's first field.
constexpr int BulkAddressByte = 6;
constexpr int ParameterMidByte = 5;
constexpr int ParameterLowByte = 6;
constexpr int ParameterDataByte = 7;
constexpr int BlockDataStart = 9;
// The data blocks of a template's bulk and the data bytes of each kind.
constexpr int AllBlocks = 1 + MemAddress::KnobCount;
constexpr int CommonBlockBytes = 27;
constexpr int KnobBlockBytes = 26;

// Only the bytes before the checksum and the final F7 hold data: a field at
// `offset` with `count` bytes fits when it ends before the checksum.
bool fitsBeforeChecksum(int offset, int count, int length)
{
    return offset >= 0 && count >= 0 && offset + count <= length - 2;
}

void removeTrailingSpaces(QString& text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
}

// Transmission is switched off around a received write and restored to
// what it was (a bank file load on the GUI thread may have it off), with the
// API lock held across the three steps so that no edit of the GUI thread
// falls between them and goes unsent.
template <typename Write> bool writeReceived(RemoteMemAPI* api, Write write)
{
    QMutexLocker locker(api->apiLock());
    const bool transmitting = api->isTransmitEnabled();
    api->setTransmitEnabled(false);
    write();
    api->setTransmitEnabled(transmitting);
    return true;
}
} // namespace

MessageDecoder::MessageDecoder(SysExAddressMap* addressMap, const quint8* modelBytes, int portId,
                               RemoteMemAPI* memoryApi, int filterType)
    : MessageProcessor(portId, memoryApi, filterType)
    , m_addressMap(addressMap)
    , m_modelBytes {modelBytes[0], modelBytes[1]}
{
}

MessageDecoder::~MessageDecoder() = default;

const char* MessageDecoder::refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return "none";
    case Refusal::NotSysEx:
        return "not the keyboard's SysEx";
    case Refusal::NoFinalF7:
        return "no final F7";
    case Refusal::DataByteHigh:
        return "a data byte of 0x80 or above";
    case Refusal::TooShort:
        return "too short";
    case Refusal::BadChecksum:
        return "bad checksum";
    case Refusal::NoTransfer:
        return "no transfer under way";
    case Refusal::UnknownAddress:
        return "unknown address";
    case Refusal::OutOfRange:
        return "out of range";
    case Refusal::NotAwaited:
        return "no answer is awaited for it";
    case Refusal::Incomplete:
        return "its bulk lacked data blocks";
    }
    return "unknown";
}

bool MessageDecoder::ignore(Refusal reason)
{
    m_lastRefusal.store(reason);
    m_refusedNow = true;
    return false;
}

// --- Counters -------------------------------------------------------------------

void MessageDecoder::AnswerCount::add(int count)
{
    QMutexLocker locker(&m_lock);
    m_value = m_value + count < 0 ? 0 : m_value + count;
}

void MessageDecoder::AnswerCount::reset()
{
    QMutexLocker locker(&m_lock);
    m_value = 0;
}

int MessageDecoder::AnswerCount::value() const
{
    QMutexLocker locker(&m_lock);
    return m_value;
}

// --- Classification ---------------------------------------------------------------

bool MessageDecoder::process(MPEVENT& event)
{
    m_refusedNow = false;
    const bool result = dispatch(Message {event.type == MPEVENT_SYSEX ? event.sysexData : nullptr, event.length});
    if (m_refusedNow)
        ++m_ignored;
    return result;
}

bool MessageDecoder::dispatch(const Message& message)
{
    if (!message.bytes && message.length >= 4)
        return ignore(Refusal::NotSysEx);
    if (!message.bytes || message.length < 4)
        return ignore(Refusal::TooShort);
    if (!m_memoryApi)
        return ignore(Refusal::NoTransfer);
    const quint8* bytes = message.bytes;
    if (bytes[0] != MakerByte)
        return ignore(Refusal::NotSysEx);
    if (bytes[message.length - 1] != EndOfExclusive)
        return ignore(Refusal::NoFinalF7);
    for (int i = 1; i < message.length - 1; ++i)
        if (bytes[i] >= 0x80)
            return ignore(Refusal::DataByteHigh);

    const int command = bytes[1] >> 4;
    if (message.length >= 5 && bytes[2] == m_modelBytes[0] && bytes[3] == m_modelBytes[1]) {
        if (command == 0)
            return handleBulk(message);
        if (command == 1)
            return handleParameterChange(message);
        return ignore(Refusal::NotSysEx);
    }
    if (command == 6 && bytes[2] == 0x02)
        return handleAcknowledge();
    return ignore(Refusal::NotSysEx);
}

bool MessageDecoder::handleAcknowledge()
{
    // An acknowledge carries nothing that says what it answers: it counts
    // only while the send queue awaits one.
    bool queueWasEmpty = false;
    bool flushed = true;
    if (!m_memoryApi->takeAnswer(AwaitedAnswer::acknowledge(), &queueWasEmpty, &flushed))
        return ignore(Refusal::NotAwaited);
    decrementPendingAcks();
    if (queueWasEmpty && m_memoryApi->isBulkTransmitting() && pendingAcks() == 0)
        endTransmission(*m_memoryApi);
    return flushed;
}

// --- Bulk dumps --------------------------------------------------------------------

bool MessageDecoder::checksumOk(const Message& message)
{
    return bulkChecksumOk(message.bytes, message.length);
}

bool MessageDecoder::bulkTarget(const Message& message, int* area, int* templ)
{
    // Address high, memory code and template all lie before the checksum.
    if (!fitsBeforeChecksum(BulkAddressByte, 3, message.length))
        return ignore(Refusal::TooShort);
    const quint8 code = message.bytes[BulkAddressByte + 1];
    const quint8 number = message.bytes[BulkAddressByte + 2];
    if (code != StoredMemoryCode && code != EditMemoryCode)
        return ignore(Refusal::UnknownAddress);
    if (number >= MemAddress::TemplateCount)
        return ignore(Refusal::OutOfRange);
    // The keyboard's stored templates and its edit buffer land in areas of
    // their own, apart from the ones being edited.
    *area = code == StoredMemoryCode ? MemAddress::ReceivedStoredArea : MemAddress::ReceivedEditArea;
    *templ = number;
    return true;
}

bool MessageDecoder::handleBulk(const Message& message)
{
    if (!fitsBeforeChecksum(BulkAddressByte, 1, message.length))
        return ignore(Refusal::TooShort);
    if (!m_memoryApi->isTransferActive())
        return ignore(Refusal::NoTransfer);
    if (!checksumOk(message))
        return ignore(Refusal::BadChecksum);
    int area = 0;
    int templ = 0;
    switch (message.bytes[BulkAddressByte]) {
    case BulkHeaderAddress:
        if (!bulkTarget(message, &area, &templ))
            return false;
        beginBulk(area, templ);
        return true;
    case BulkEndAddress:
        if (!bulkTarget(message, &area, &templ))
            return false;
        return endBulk(area, templ);
    case BlockAddress:
        return handleBulkBlock(message);
    default:
        return ignore(Refusal::UnknownAddress);
    }
}

void MessageDecoder::beginBulk(int area, int templ)
{
    m_bulkActive = true;
    m_bulkArea = area;
    m_bulkTemplate = templ;
    m_bulkBlocks = 0;
}

bool MessageDecoder::handleBulkBlock(const Message& message)
{
    if (!fitsBeforeChecksum(BulkAddressByte + 1, 1, message.length))
        return ignore(Refusal::TooShort);
    if (!m_bulkActive)
        return ignore(Refusal::NoTransfer);
    const int mid = message.bytes[BulkAddressByte + 1];
    // A block arrived whole when it holds all the data bytes of its kind;
    // a value the memory refuses does not make it less whole.
    auto arrived = [&](int block, int dataBytes) {
        if (fitsBeforeChecksum(BlockDataStart, dataBytes, message.length))
            m_bulkBlocks |= 1u << block;
    };
    if (mid == 0x00) {
        const bool name = storeBulkField(MemAddress(m_bulkArea, m_bulkTemplate, MemAddress::TemplateName), message);
        const bool type = storeBulkField(MemAddress(m_bulkArea, m_bulkTemplate, MemAddress::ControlType), message);
        const bool instrument = storeBulkField(MemAddress(m_bulkArea, m_bulkTemplate, MemAddress::ZpxiName), message);
        arrived(0, CommonBlockBytes);
        return name && type && instrument;
    }
    if (mid >= 0x10 && mid <= 0x1F) {
        const int knob = mid & 0x0F;
        if (knob >= MemAddress::KnobCount)
            return ignore(Refusal::OutOfRange);
        bool stored = true;
        for (int sub :
             {MemAddress::DisplayName, MemAddress::CcNumber, MemAddress::DisplayFormat, MemAddress::RemoteNumber})
            stored = storeBulkField(MemAddress(m_bulkArea, m_bulkTemplate, knob, sub), message) && stored;
        arrived(1 + knob, KnobBlockBytes);
        return stored;
    }
    return ignore(Refusal::UnknownAddress);
}

bool MessageDecoder::storeBulkField(const MemAddress& address, const Message& message)
{
    quint8 position[4];
    if (!m_addressMap || !m_addressMap->toSysEx(address, position))
        return ignore(Refusal::UnknownAddress);
    const int offset = BlockDataStart + position[1];
    const int count = position[3];
    // A block too short for the field leaves the field as it is.
    if (!fitsBeforeChecksum(offset, count, message.length))
        return ignore(Refusal::TooShort);
    if (!address.isTextParameter())
        return storeValue(address, message.bytes[offset]);
    QString text = QString::fromLatin1(reinterpret_cast<const char*>(message.bytes + offset), count);
    removeTrailingSpaces(text);
    return storeText(address, text);
}

bool MessageDecoder::endBulk(int area, int templ)
{
    // An end without its header, or the end of another template (a stray
    // or repeated end), closes nothing: the bulk under way goes on.
    if (!m_bulkActive)
        return ignore(Refusal::NoTransfer);
    if (area != m_bulkArea || templ != m_bulkTemplate)
        return ignore(Refusal::NotAwaited);
    m_bulkActive = false;
    if (m_bulkBlocks != (1u << AllBlocks) - 1)
        return ignore(Refusal::Incomplete);
    bool flushed = true;
    const int memoryCode = area == MemAddress::ReceivedStoredArea ? StoredMemoryCode : EditMemoryCode;
    if (!m_memoryApi->takeAnswer(AwaitedAnswer::dump(memoryCode, templ), nullptr, &flushed))
        return ignore(Refusal::NotAwaited);
    decrementExpectedBulks();
    // A request that could not be sent dropped the rest of the receive and
    // forgot its dumps: the count reaching 0 then means nothing arrives any
    // more, not that everything did.
    if (flushed && expectedBulks() == 0 && m_memoryApi->isBulkReceiving())
        endReception(*m_memoryApi);
    return flushed;
}

// --- Parameter changes -------------------------------------------------------------

bool MessageDecoder::handleParameterChange(const Message& message)
{
    // The address (3 bytes) must stand before the final F7.
    if (message.length < ParameterDataByte + 1)
        return ignore(Refusal::TooShort);
    const int mid = message.bytes[ParameterMidByte];
    const int low = message.bytes[ParameterLowByte];
    if (mid == StoreCommandMid && low == 0x00) {
        m_memoryApi->storeReported();
        return true;
    }
    // Everything else carries at least one data byte.
    const int dataBytes = message.length - 1 - ParameterDataByte;
    if (dataBytes < 1)
        return ignore(Refusal::TooShort);
    if (!m_addressMap)
        return ignore(Refusal::UnknownAddress);

    MemAddress address;
    // The template a change of a template parameter lands on, else -1.
    int editedTemplate = -1;
    if (mid == CurrentTemplateMid && low == 0x00) {
        address = MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
    } else if (mid == BankEditFlagMid && low == 0x00) {
        address = MemAddress(MemAddress::BankEditFlag);
    } else {
        address = m_addressMap->toAddress(mid, low);
        if (address.item() < 0)
            return ignore(Refusal::UnknownAddress);
        // The change carries no template: it is the keyboard's current one,
        // which differs from the editor's while a number the editor sent
        // has not reached the keyboard yet (a send of a bank that has
        // another current template). Until the keyboard has named its
        // current template on this connection, the editor's is all there is.
        int current = m_memoryApi->keyboardTemplate();
        if (current < 0)
            current
                = m_memoryApi->valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value();
        address = MemAddress(MemAddress::EditArea, current, address.item(), address.subField());
        editedTemplate = current;
    }
    m_wroteChange = false;
    auto reportEdit = [&](bool stored) {
        if (stored && editedTemplate >= 0)
            m_memoryApi->editReported(editedTemplate, m_wroteChange);
        return stored;
    };

    quint8 position[2] = {0, 1};
    m_addressMap->charPosition(mid, low, position);
    const quint8* data = message.bytes + ParameterDataByte;

    if (!address.isTextParameter()) {
        const bool stored = storeValue(address, data[0]);
        if (address.isCurrentTemplateNumber()) {
            // Whether an echo of the editor's number or the keyboard's own
            // choice, the keyboard's edits from here on change this template.
            if (data[0] < MemAddress::TemplateCount)
                m_memoryApi->noteKeyboardTemplate(data[0]);
            emit m_memoryApi->notifiedCurrentTemplateNumber();
        }
        return reportEdit(stored);
    }

    const int index = position[0];
    const int width = position[1];
    // A remote parameter id comes whole (9 characters), a name one character
    // at a time; neither may run past its field.
    int count = address.isRemoteNumber() ? RemoteNumberBytes : 1;
    if (count > width - index)
        count = width - index;
    if (count < 1)
        return ignore(Refusal::OutOfRange);
    if (dataBytes < count)
        return ignore(Refusal::TooShort);
    return reportEdit(storeTextChars(data, index, address, count));
}

bool MessageDecoder::storeValue(const MemAddress& address, int value)
{
    if (address.isCurrentTemplateNumber() && m_memoryApi->consumeSentTemplateNumber(value))
        return true; // the keyboard's echo of the editor's own change
    // The memory would refuse it too; checked here so that the refusal has
    // its reason.
    if (!m_memoryApi->valueRange(address).inRange(value))
        return ignore(Refusal::OutOfRange);
    return writeReceived(m_memoryApi, [&] { m_wroteChange = m_memoryApi->setInt(address, value) || m_wroteChange; });
}

QString MessageDecoder::loadTextField(const MemAddress& address) const
{
    QString text = m_memoryApi->string(address);
    if (address.isRemoteNumber())
        return text.rightJustified(RemoteNumberBytes, QLatin1Char('0'));
    quint8 position[4] = {0, 0, 0, 0};
    if (m_addressMap)
        m_addressMap->toSysEx(address, position);
    return text.leftJustified(position[3], QLatin1Char(' '));
}

bool MessageDecoder::storeTextChars(const quint8* characters, int index, const MemAddress& address, int count)
{
    quint8 position[4] = {0, 0, 0, 0};
    if (!m_addressMap || !m_addressMap->toSysEx(address, position))
        return false;
    const int width = position[3];
    QString text = loadTextField(address);
    for (int i = 0; i < count && index + i < width; ++i)
        text[index + i] = QChar::fromLatin1(char(characters[i]));
    removeTrailingSpaces(text);
    return storeText(address, text);
}

bool MessageDecoder::storeText(const MemAddress& address, const QString& text)
{
    return writeReceived(m_memoryApi, [&] { m_wroteChange = m_memoryApi->setString(address, text) || m_wroteChange; });
}
