/*
 * Turns editor memory into the keyboard's SysEx messages and sends them from a queue of packets.
 * The build methods return a finished message or null; enqueue sorts messages into packets by
 * command and bulk address, so that a bulk header, its data blocks and its end travel together.
 * flush sends packets until one needs an answer, and takeAnswer accepts that answer and flushes
 * again. Answers are counted in the memory API when their packet is queued and taken off again
 * when it is dropped. Public operations call each other with m_lock held, so it has to be lockable
 * again by its own thread; where the API lock is also taken, it comes first.
 */
#include "device/MessageEncoder.h"

#include "device/ComuController.h"
#include "device/KeyboardProtocol.h"
#include "device/TransferEnd.h"
#include "memory/RemoteMemAPI.h"
#include "memory/SysExAddressMap.h"
#include "platform/midi/SysCalls.h"

#include <QMutexLocker>

#include <algorithm>

namespace {
// The value becomes the high half of the second message byte, and enqueue reads it back by
// shifting right by 4: a dump request is written as 0x20 and recognised as 2.
enum Command { BulkCommand = 0, ParameterChangeCommand = 1, DumpRequestCommand = 2, ParameterRequestCommand = 3 };

using keyboard::BankEditFlagMid;
using keyboard::CurrentTemplateMid;
using keyboard::EndOfExclusive;
using keyboard::StoreCommandMid;
// Bytes before the data of a parameter change: maker, command, model (2),
// address (3).
constexpr int ParameterChangeHead = 7;
// Bytes before the data of a bulk message: maker, command, model (2), byte
// count (2), address (3).
constexpr int BulkHead = 9;
constexpr int TemplateCount = MemAddress::TemplateCount;

bool isTemplateIndex(int templ)
{
    return templ >= 0 && templ < TemplateCount;
}

// The memory code of an editor memory area: only the edit buffer and the
// stored templates have one.
bool memoryCodeOfArea(int area, quint8* code)
{
    // On false, code keeps whatever the caller put there, so the result must be tested before it
    // is used.
    if (!MemAddress::isEditOrStoredArea(area))
        return false;
    *code = area == MemAddress::EditArea ? MessageEncoder::EditMemoryCode : MessageEncoder::StoredMemoryCode;
    return true;
}
} // namespace

// The byte array goes first because its pointer is stored in the event. It must come from new[],
// as in newMessage.
void OutgoingMessageDeleter::operator()(MPEVENT* event) const
{
    if (!event)
        return;
    delete[] event->sysexData;
    delete event;
}

// The two model bytes are copied, so the caller's array need not outlive this call.
MessageEncoder::MessageEncoder(const quint8* modelBytes, SysExAddressMap* addressMap, ComuController* dispatcher,
                               int portId, RemoteMemAPI* memoryApi, QObject* parent)
    : QObject(parent)
    , m_modelBytes {modelBytes[0], modelBytes[1]}
    , m_addressMap(addressMap)
    , m_dispatcher(dispatcher)
    , m_portId(portId)
    , m_memoryApi(memoryApi)
{
}

MessageEncoder::~MessageEncoder()
{
    // Also withdraws the answers still counted in the memory API, so that API must still exist
    // when the encoder is destroyed.
    abortQueue("the output port closed", 0);
}

// --- Builders ---------------------------------------------------------------

quint8 MessageEncoder::textByte(QChar character)
{
    // A QChar is one UTF-16 unit, so a character beyond U+FFFF arrives as two surrogates. Neither
    // half is a character by itself, and each is mapped as U+FFFD.
    return keyboard::textByte(character.isSurrogate() ? 0xFFFD : character.unicode());
}

// Callers pass the length up to, but without, the checksum byte: 9 for a frame, the head plus the
// data for a template block.
quint8 MessageEncoder::bulkChecksum(const quint8* message, int length)
{
    return keyboard::bulkChecksum(message, length);
}

OutgoingMessage MessageEncoder::newMessage(int length) const
{
    OutgoingMessage message(new MPEVENT);
    message->type = MPEVENT_SYSEX;
    message->portId = m_portId;
    message->channel = 0;
    message->length = length;
    // The trailing parentheses zero the array. Builders rely on this for bytes they leave
    // unwritten, such as the address bytes of the empty bulk and template item 16.
    message->sysexData = new uint8_t[size_t(length)]();
    return message;
}

void MessageEncoder::writeHeader(quint8* bytes, int command) const
{
    bytes[0] = MakerByte;
    bytes[1] = quint8(command << 4);
    bytes[2] = m_modelBytes[0];
    bytes[3] = m_modelBytes[1];
}

// A count of 0 with null data is valid and gives the 8-byte message that the store command uses.
// One data byte gives length 9, with the data at index 7 and the end byte at index 8.
OutgoingMessage MessageEncoder::buildParameterChange(int mid, int low, const quint8* data, int count) const
{
    if (mid < 0 || mid > 0x7F || low < 0 || low > 0x7F || count < 0 || (count > 0 && !data))
        return nullptr;
    OutgoingMessage message = newMessage(ParameterChangeHead + count + 1);
    quint8* bytes = message->sysexData;
    writeHeader(bytes, ParameterChangeCommand);
    bytes[4] = BlockAddress;
    bytes[5] = quint8(mid);
    bytes[6] = quint8(low);
    // Inside a SysEx message only values below 0x80 are data, so the top bit is cleared.
    for (int i = 0; i < count; ++i)
        bytes[ParameterChangeHead + i] = data[i] & 0x7F;
    bytes[ParameterChangeHead + count] = EndOfExclusive;
    return message;
}

OutgoingMessage MessageEncoder::buildParameterRequest(int mid) const
{
    if (mid != CurrentTemplateMid && mid != BankEditFlagMid)
        return nullptr;
    OutgoingMessage message = newMessage(8);
    quint8* bytes = message->sysexData;
    writeHeader(bytes, ParameterRequestCommand);
    bytes[4] = BlockAddress;
    bytes[5] = quint8(mid);
    bytes[6] = 0x00;
    bytes[7] = EndOfExclusive;
    return message;
}

// Here memory is 0 for stored and 1 for edit, which is not the editor's area number. enqueue reads
// bytes 5 and 6 back to know which dump to wait for.
OutgoingMessage MessageEncoder::buildDumpRequest(int memory, int templ) const
{
    if ((memory != 0 && memory != 1) || !isTemplateIndex(templ))
        return nullptr;
    OutgoingMessage message = newMessage(8);
    quint8* bytes = message->sysexData;
    writeHeader(bytes, DumpRequestCommand);
    bytes[4] = BulkHeaderAddress;
    bytes[5] = memory == 0 ? StoredMemoryCode : EditMemoryCode;
    bytes[6] = quint8(templ);
    bytes[7] = EndOfExclusive;
    return message;
}

// Header and end differ in byte 6 alone. Both carry a byte count of 0, so the checksum follows
// directly after the nine head bytes and the length is 11.
OutgoingMessage MessageEncoder::buildBulkFrame(bool editBuffer, int kind, int templ) const
{
    if ((kind != HeaderFrame && kind != EndFrame) || !isTemplateIndex(templ))
        return nullptr;
    OutgoingMessage message = newMessage(11);
    quint8* bytes = message->sysexData;
    writeHeader(bytes, BulkCommand);
    bytes[4] = 0x00;
    bytes[5] = 0x00;
    bytes[6] = kind == HeaderFrame ? BulkHeaderAddress : BulkEndAddress;
    bytes[7] = editBuffer ? EditMemoryCode : StoredMemoryCode;
    bytes[8] = quint8(templ);
    bytes[9] = bulkChecksum(bytes, 9);
    bytes[10] = EndOfExclusive;
    return message;
}

// Block 0 holds the template's common fields, and block k holds knob k-1: block 1 is addressed as
// 0x10 and block 12, knob 11, as 0x1B. Values are read from the memory at the time of the call, so
// a block shows the memory as it was when built.
OutgoingMessage MessageEncoder::buildTemplateBlock(int block, int area, int templ) const
{
    quint8 memoryCode = 0;
    if (block < 0 || block >= BlockCount || !memoryCodeOfArea(area, &memoryCode) || !isTemplateIndex(templ)
        || !m_memoryApi || !m_addressMap)
        return nullptr;

    const int count = block == 0 ? CommonBlockBytes : KnobBlockBytes;
    const int knob = block - 1;
    OutgoingMessage message = newMessage(BulkHead + count + 2);
    quint8* bytes = message->sysexData;
    writeHeader(bytes, BulkCommand);
    // The byte count is split into two 7-bit halves, high half first: 130 would be sent as 1 and
    // 2.
    bytes[4] = quint8((count >> 7) & 0x7F);
    bytes[5] = quint8(count & 0x7F);
    bytes[6] = BlockAddress;
    bytes[7] = quint8(block == 0 ? 0x00 : 0x10 + knob);
    bytes[8] = 0x00;

    // Each field lies at 9 plus its low address byte and is exactly as wide
    // as the keyboard's field: a longer text (the memory sets no limit on the
    // two template names) is cut at the width, a shorter one padded.
    auto field = [&](const MemAddress& address) {
        quint8 position[4];
        if (!m_addressMap->toSysEx(address, position))
            return false;
        const int offset = BulkHead + position[1];
        const int width = position[3];
        // A field that would run past the data area is refused before anything is written, which
        // protects the checksum and end bytes and the end of the array.
        if (offset + width > BulkHead + count)
            return false;
        if (address.isTextParameter()) {
            const std::vector<quint8> text = keyboard::fieldBytes(m_memoryApi->string(address), width);
            std::copy(text.begin(), text.end(), bytes + offset);
        } else {
            bytes[offset] = quint8(m_memoryApi->valueRange(address).value() & 0x7F);
        }
        return true;
    };

    bool filled = true;
    if (block == 0) {
        filled = field(MemAddress(area, templ, MemAddress::TemplateName))
            && field(MemAddress(area, templ, MemAddress::ZpxiName))
            && field(MemAddress(area, templ, MemAddress::ControlType));
        // Template item 16 stays 0.
    } else {
        for (int sub :
             {MemAddress::RemoteNumber, MemAddress::DisplayName, MemAddress::CcNumber, MemAddress::DisplayFormat})
            filled = filled && field(MemAddress(area, templ, knob, sub));
    }
    // One unmapped or misplaced field discards the whole block, so a partly filled one is never
    // returned.
    if (!filled)
        return nullptr;
    // Must follow the field writes, since the checksum covers the data as well as the head.
    bytes[BulkHead + count] = bulkChecksum(bytes, BulkHead + count);
    bytes[BulkHead + count + 1] = EndOfExclusive;
    return message;
}

// Bytes 4, 5, 7 and 8 stay 0 from newMessage, and enqueue accepts this address only with zeros in
// 7 and 8. No answer is awaited for it.
bool MessageEncoder::queueEmptyBulk()
{
    OutgoingMessage message = newMessage(11);
    quint8* bytes = message->sysexData;
    writeHeader(bytes, BulkCommand);
    bytes[6] = EmptyBulkAddress;
    bytes[9] = bulkChecksum(bytes, 9);
    bytes[10] = EndOfExclusive;
    return queueOrClear(std::move(message));
}

// --- Queue core ---------------------------------------------------------------

bool MessageEncoder::enqueue(OutgoingMessage message)
{
    // The message is owned here from the call on: it is either moved into a packet or freed on
    // return, also when refused. A refusal leaves clearing the queue to the caller, usually
    // queueOrClear.
    QMutexLocker locker(&m_lock);
    if (!message || !message->sysexData || message->length < 8)
        return false;
    // Moving the message later hands over only its pointer, so bytes stays valid once the packet
    // owns it.
    const quint8* bytes = message->sysexData;
    const int command = bytes[1] >> 4;
    // Done before the new message is added, so that only the old packets are dropped and the new
    // one survives.
    giveUpOnOverdueAnswer();

    auto append = [this](const AwaitedAnswer& answer, OutgoingMessage first) {
        auto packet = std::make_unique<SendPacket>();
        packet->answer = answer;
        packet->messages.push_back(std::move(first));
        // Packets live on the heap and the queue holds just their pointers, so this address stays
        // good while the queue grows, until the packet is taken out or dropped.
        SendPacket* raw = packet.get();
        m_queue.push_back(std::move(packet));
        return raw;
    };

    switch (command) {
    case ParameterChangeCommand:
    case ParameterRequestCommand:
        append(AwaitedAnswer(), std::move(message));
        // A parameter message closes an open bulk: further data blocks are refused until another
        // header arrives.
        m_openPacket = nullptr;
        return true;
    case DumpRequestCommand:
        if (m_openPacket)
            return false;
        // Built by buildDumpRequest: memory code at byte 5, template at 6.
        append(AwaitedAnswer::dump(bytes[5], bytes[6]), std::move(message));
        // Counted once per queued request, not when it is sent. dropQueue and a failed flush take
        // it off again through forgetCounted.
        if (m_memoryApi)
            m_memoryApi->noteExpectedBulk();
        return true;
    case BulkCommand:
        break;
    default:
        return false;
    }

    // The shortest bulk is nine head bytes, the checksum and the end byte.
    if (message->length < 11)
        return false;
    const quint8 address = bytes[6];
    if (address == BulkHeaderAddress) {
        if (m_openPacket)
            return false;
        // The header alone opens a packet and sets the answer. Blocks and end join it below, so a
        // whole template waits for a single acknowledge.
        m_openPacket = append(AwaitedAnswer::acknowledge(), std::move(message));
        if (m_memoryApi)
            m_memoryApi->notePendingAcknowledge();
        return true;
    }
    if (address == EmptyBulkAddress && bytes[7] == 0x00 && bytes[8] == 0x00) {
        if (m_openPacket)
            return false;
        append(AwaitedAnswer(), std::move(message));
        return true;
    }
    // A data block or an end without a preceding header has no packet to join.
    if (!m_openPacket)
        return false;
    m_openPacket->messages.push_back(std::move(message));
    if (address == BulkEndAddress)
        m_openPacket = nullptr;
    return true;
}

// Adds to the caller's tallies without clearing them, so that dropQueue can sum over many packets.
// An answer of kind nothing changes neither.
void MessageEncoder::count(const AwaitedAnswer& answer, int* acknowledges, int* bulks)
{
    if (answer.kind == AwaitedAnswer::Acknowledge)
        ++*acknowledges;
    else if (answer.kind == AwaitedAnswer::Dump)
        ++*bulks;
}

// The counterpart of notePendingAcknowledge and noteExpectedBulk in enqueue: what was counted
// there for a packet that will not be answered is withdrawn here.
void MessageEncoder::forgetCounted(int acknowledges, int bulks)
{
    if (m_memoryApi && (acknowledges || bulks))
        m_memoryApi->forgetAwaitedAnswers(acknowledges, bulks);
}

// No timer runs here; the wait is checked when something new is queued. With a packet still open
// nothing is dropped, because queueTemplate is filling it and keeps a pointer to it.
void MessageEncoder::giveUpOnOverdueAnswer()
{
    if (m_awaited.isNothing() || m_openPacket)
        return;
    // The unsigned difference stays right when a 32-bit tick counter wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms. A wait of exactly the limit is not yet overdue.
    if (quint32(psys::tickCountMs() - m_awaitedSinceMs) <= AnswerLimitMs)
        return;
    const int dropped = dropQueue();
    psys::outputDebugString(
        QStringLiteral("send aborted: the keyboard did not answer, %1 packets dropped").arg(dropped));
}

AwaitedAnswer MessageEncoder::awaitedAnswer() const
{
    QMutexLocker locker(&m_lock);
    return m_awaited;
}

// The result says whether the answer was the awaited one; whether sending went on without error is
// reported in flushed. An unexpected answer returns false and leaves the queue and both output
// values untouched.
bool MessageEncoder::takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty, bool* flushed)
{
    // The flush reads the memory: the API lock comes first.
    QMutexLocker memoryLock(m_memoryApi ? m_memoryApi->apiLock() : nullptr);
    QMutexLocker locker(&m_lock);
    if (m_awaited.isNothing() || answer != m_awaited)
        return false;
    // Must be cleared before flush, which sends nothing while an answer is awaited.
    m_awaited = AwaitedAnswer();
    const bool result = flush(queueWasEmpty);
    if (flushed)
        *flushed = result;
    return true;
}

// True means that nothing failed, not that the queue is empty: it is also returned while an answer
// is awaited. With three parameter changes and two templates queued, one call sends the changes
// and the first template, and the second template goes out after the acknowledge. queueWasEmpty
// describes the queue before this call sent anything.
bool MessageEncoder::flush(bool* queueWasEmpty)
{
    // A resent template's data blocks are read from the memory: the API
    // lock comes first (its holder may already have it).
    QMutexLocker memoryLock(m_memoryApi ? m_memoryApi->apiLock() : nullptr);
    QMutexLocker locker(&m_lock);
    if (queueWasEmpty)
        *queueWasEmpty = m_queue.empty();
    // The keyboard may still be taking in (or writing) what it was sent:
    // nothing more goes out before its answer.
    if (!m_awaited.isNothing())
        return true;
    while (!m_queue.empty()) {
        PacketPtr packet = std::move(m_queue.front());
        m_queue.pop_front();
        // The packet is about to be destroyed, so an open one must be forgotten or the next data
        // block would be added through a dangling pointer.
        if (m_openPacket == packet.get())
            m_openPacket = nullptr;
        if (packet->fillWhenSent)
            refillTemplateBlocks(*packet);

        // Without a dispatcher the packet counts as failed. After the first failed message the
        // rest of its packet is not sent.
        bool failed = !m_dispatcher;
        for (const OutgoingMessage& message : packet->messages) {
            if (failed)
                break;
            failed = m_dispatcher->midiOutDispatch(*message, MPASYNC_SEND_NOW) != S_OK;
        }
        // Copied out because the packet is destroyed before these values are needed.
        const AwaitedAnswer answer = packet->answer;
        const int templateArea = packet->templateArea;
        const int templateIndex = packet->templateIndex;
        packet.reset();
        if (failed) {
            // The failed packet will never be answered either.
            int acknowledges = 0;
            // The packet has already left the queue, so dropQueue cannot see it. Its own answer is
            // withdrawn here, and the 1 passed to abortQueue adds it to the logged number: with
            // two more queued, 3 are reported.
            int bulks = 0;
            count(answer, &acknowledges, &bulks);
            forgetCounted(acknowledges, bulks);
            abortQueue("a message could not be sent", 1);
            return false;
        }
        // m_lock has been held since the packet was dispatched, so a very quick answer on another
        // thread waits in takeAnswer until it is recorded as awaited.
        if (!answer.isNothing()) {
            m_awaited = answer;
            m_awaitedSinceMs = psys::tickCountMs();
            // Lets resendTemplateIfQueued recognise a template that has left the queue but is not
            // acknowledged yet.
            m_awaitedTemplateArea = templateArea;
            m_awaitedTemplateIndex = templateIndex;
            return true;
        }
        // Reached when the last packet needs no answer. If the last one needs an answer, the loop
        // has returned above, and the caller of takeAnswer learns from queueWasEmpty that nothing
        // was left.
        if (m_queue.empty() && m_memoryApi)
            keyboard::endTransmission(*m_memoryApi);
    }
    return true;
}

void MessageEncoder::clearQueue()
{
    abortQueue("the queue was cleared", 0);
}

// Returns the number of queued packets, without the one under way, though its answer is withdrawn
// too. With a template awaiting its acknowledge and two dump requests queued, it takes off one
// acknowledge and two bulks and returns 2.
int MessageEncoder::dropQueue()
{
    QMutexLocker locker(&m_lock);
    int acknowledges = 0;
    int bulks = 0;
    const int dropped = int(m_queue.size());
    for (const PacketPtr& packet : m_queue)
        count(packet->answer, &acknowledges, &bulks);
    m_queue.clear();
    m_openPacket = nullptr;
    // An answer to the packet under way is no longer waited for: if it
    // comes, it is nobody's.
    count(m_awaited, &acknowledges, &bulks);
    m_awaited = AwaitedAnswer();
    forgetCounted(acknowledges, bulks);
    return dropped;
}

void MessageEncoder::abortQueue(const char* reason, int alreadyDropped)
{
    // alreadyDropped stands for packets the caller took out of the queue itself. An abort that
    // drops nothing is not logged.
    const int dropped = dropQueue() + alreadyDropped;
    if (dropped > 0)
        psys::outputDebugString(
            QStringLiteral("send aborted: %1, %2 packets dropped").arg(QLatin1String(reason)).arg(dropped));
}

// Returns false in every case, so callers can clear and report failure in one statement.
bool MessageEncoder::failAndClear()
{
    abortQueue("a message could not be built or queued", 0);
    return false;
}

// A null message from a builder and a refusal by enqueue are treated alike: the whole queue goes,
// including unrelated packets, so no half-built bulk remains in it.
bool MessageEncoder::queueOrClear(OutgoingMessage message)
{
    if (!message || !enqueue(std::move(message)))
        return failAndClear();
    return true;
}

// --- Queueing operations --------------------------------------------------------

bool MessageEncoder::queueParameterBytes(const quint8* sysexAddress, const quint8* data, int count)
{
    if (!sysexAddress)
        return failAndClear();
    // The first two address bytes are the middle and low address; the high one is fixed in
    // buildParameterChange.
    return queueOrClear(buildParameterChange(sysexAddress[0], sysexAddress[1], data, count));
}

bool MessageEncoder::queueValue(const MemAddress& address, int value)
{
    quint8 position[4];
    // An address without a SysEx position returns false and leaves the queue alone, whereas a
    // failure in building or queueing below clears it.
    if (!m_addressMap || !m_addressMap->toSysEx(address, position))
        return false;
    const quint8 data = quint8(value & 0x7F);
    return queueParameterBytes(position, &data, 1);
}

// Takes the template names, and a knob's display name or remote number; other addresses return
// false with the queue unchanged. A remote number goes out as one message, a name as one message
// per character.
bool MessageEncoder::queueText(const MemAddress& address, const QString& text)
{
    quint8 position[4];
    const bool name
        = address.isTemplateName() || address.isZpxiName() || (address.hasKnobIndex() && address.isDisplayName());
    const bool remoteNumber = address.hasKnobIndex() && address.isRemoteNumber();
    if ((!name && !remoteNumber) || !m_addressMap || !m_addressMap->toSysEx(address, position))
        return false;

    // The field's width, not the text's length, decides how much is sent, so the padding
    // overwrites the rest of a longer earlier text.
    const int width = position[3];
    std::vector<quint8> characters = keyboard::fieldBytes(text, width);

    if (remoteNumber)
        return queueParameterBytes(position, characters.data(), width);
    // Each character has its own low address: a field of width 3 starting at 5 gives three
    // messages, for 5, 6 and 7.
    for (int i = 0; i < width; ++i) {
        const quint8 at[2] = {position[0], quint8(position[1] + i)};
        if (!queueParameterBytes(at, &characters[size_t(i)], 1))
            return false;
    }
    return true;
}

// Queues header, data blocks and end as one packet without sending it; callers flush. An invalid
// area or template leaves the queue as it was, while a later failure clears it.
bool MessageEncoder::queueTemplate(int area, int templ)
{
    quint8 memoryCode = 0;
    if (!memoryCodeOfArea(area, &memoryCode) || !isTemplateIndex(templ))
        return false;
    // One step: the packet stays where it is queued until it is marked
    // with its template.
    QMutexLocker memoryLock(m_memoryApi ? m_memoryApi->apiLock() : nullptr);
    QMutexLocker locker(&m_lock);
    const bool editBuffer = area == MemAddress::EditArea;
    if (!queueOrClear(buildBulkFrame(editBuffer, HeaderFrame, templ)))
        return false;
    // Kept now because queueing the end frame resets m_openPacket. The held lock stops other
    // threads from sending or dropping the packet meanwhile, and each failure returns before the
    // pointer is used again.
    SendPacket* packet = m_openPacket;
    for (int block = 0; block < BlockCount; ++block)
        if (!queueOrClear(buildTemplateBlock(block, area, templ)))
            return false;
    if (!queueOrClear(buildBulkFrame(editBuffer, EndFrame, templ)))
        return false;
    // This mark is what resendTemplateIfQueued searches for and what refillTemplateBlocks reads
    // from.
    packet->templateArea = area;
    packet->templateIndex = templ;
    return true;
}

void MessageEncoder::refillTemplateBlocks(SendPacket& packet) const
{
    // Header, the data blocks, end.
    if (packet.messages.size() != size_t(BlockCount + 2))
        return;
    // Index 0 is the header, so block b is message b + 1. A block that cannot be rebuilt keeps the
    // bytes it had when it was queued.
    for (int block = 0; block < BlockCount; ++block) {
        if (OutgoingMessage refilled = buildTemplateBlock(block, packet.templateArea, packet.templateIndex))
            packet.messages[size_t(1 + block)] = std::move(refilled);
    }
}

bool MessageEncoder::sendTemplate(int area, int templ)
{
    if (!queueTemplate(area, templ))
        return failAndClear();
    return flush();
}

// Sends one knob as separate parameter changes, which need no acknowledge. They still go behind
// the packets already queued, and stay there if an answer is awaited.
bool MessageEncoder::sendKnob(int area, int templ, int knob)
{
    if (knob < 0 || knob >= MemAddress::KnobCount)
        return failAndClear();
    const bool queued = queueText(MemAddress(area, templ, knob, MemAddress::DisplayName),
                                  m_memoryApi->string(MemAddress(area, templ, knob, MemAddress::DisplayName)))
        && queueValue(MemAddress(area, templ, knob, MemAddress::CcNumber),
                      m_memoryApi->valueRange(MemAddress(area, templ, knob, MemAddress::CcNumber)).value())
        && queueValue(MemAddress(area, templ, knob, MemAddress::DisplayFormat),
                      m_memoryApi->valueRange(MemAddress(area, templ, knob, MemAddress::DisplayFormat)).value())
        && queueText(MemAddress(area, templ, knob, MemAddress::RemoteNumber),
                     m_memoryApi->string(MemAddress(area, templ, knob, MemAddress::RemoteNumber)));
    if (!queued)
        return failAndClear();
    return flush();
}

// Sends the template as single parameter changes instead of a bulk. Item 16 is sent as 0, the same
// value the bulk's common block carries.
bool MessageEncoder::sendTemplateItems(int area, int templ)
{
    const MemAddress name(area, templ, MemAddress::TemplateName);
    const MemAddress instrument(area, templ, MemAddress::ZpxiName);
    const MemAddress controlType(area, templ, MemAddress::ControlType);
    const MemAddress item16(area, templ, SysExAddressMap::TemplateItem16);
    const bool queued = queueText(name, m_memoryApi->string(name))
        && queueText(instrument, m_memoryApi->string(instrument))
        && queueValue(controlType, m_memoryApi->valueRange(controlType).value()) && queueValue(item16, 0);
    if (!queued)
        return failAndClear();
    // There is no flush before this loop: the first sendKnob also sends the template's own items
    // queued above.
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob)
        if (!sendKnob(area, templ, knob))
            return failAndClear();
    return true;
}

// For a template changed while its bulk is queued or unanswered: those blocks were built before
// the change, so another bulk is appended. If template 4 changes twice during one wait, the first
// call adds a resend and the second finds it and adds nothing. False means that no resend was
// queued, either because none was due or because queueing failed. Nothing is flushed here.
bool MessageEncoder::resendTemplateIfQueued(int area, int templ)
{
    QMutexLocker memoryLock(m_memoryApi ? m_memoryApi->apiLock() : nullptr);
    QMutexLocker locker(&m_lock);
    // The kind has to be tested too, since the remembered area and index are not reset when the
    // answer arrives.
    bool queued = m_awaited.kind == AwaitedAnswer::Acknowledge && m_awaitedTemplateArea == area
        && m_awaitedTemplateIndex == templ;
    for (const PacketPtr& packet : m_queue) {
        if (packet->templateArea != area || packet->templateIndex != templ)
            continue;
        // A resend still in the queue is filled when it is sent: it will
        // carry this change too.
        if (packet->fillWhenSent)
            return true;
        queued = true;
    }
    if (!queued || !queueTemplate(area, templ))
        return false;
    // With the lock still held, the last packet is the one queueTemplate has just appended.
    m_queue.back()->fillWhenSent = true;
    return true;
}

bool MessageEncoder::queueCurrentTemplateNumber()
{
    const MemAddress current(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
    return queueValue(current, m_memoryApi->valueRange(current).value());
}

// The order is edit buffer, current template number, then stored templates. With 50 templates a
// full send is 101 packets, of which 100 wait for an acknowledge, so flush only starts the series
// and each answer releases the next part.
bool MessageEncoder::sendAll(bool editOnly)
{
    for (int templ = 0; templ < TemplateCount; ++templ)
        if (!queueTemplate(MemAddress::EditArea, templ))
            return failAndClear();
    if (!queueCurrentTemplateNumber())
        return failAndClear();
    if (!editOnly)
        for (int templ = 0; templ < TemplateCount; ++templ)
            if (!queueTemplate(MemAddress::StoredArea, templ))
                return failAndClear();
    return flush();
}

bool MessageEncoder::queueCurrentTemplateNumberRequest()
{
    return queueOrClear(buildParameterRequest(CurrentTemplateMid));
}

bool MessageEncoder::queueBankEditFlagRequest()
{
    return queueOrClear(buildParameterRequest(BankEditFlagMid));
}

// Asks for the stored templates, the bank edit flag and, with withEdit, the current template
// number and the edit buffer: 102 packets for 50 templates, 100 of them awaiting a dump. The two
// parameter requests await nothing, so they go out in the same flush as the first edit buffer
// request.
bool MessageEncoder::requestAll(bool withEdit)
{
    for (int templ = 0; templ < TemplateCount; ++templ)
        if (!queueOrClear(buildDumpRequest(0, templ)))
            return false;
    if (!queueBankEditFlagRequest())
        return failAndClear();
    if (withEdit) {
        if (!queueCurrentTemplateNumberRequest())
            return failAndClear();
        for (int templ = 0; templ < TemplateCount; ++templ)
            if (!queueOrClear(buildDumpRequest(1, templ)))
                return false;
    }
    return flush();
}

// Carries no data, only its address. It queues behind earlier packets, so bulks queued before it
// are answered before it goes out.
bool MessageEncoder::sendStoreCommand()
{
    if (!queueOrClear(buildParameterChange(StoreCommandMid, 0x00, nullptr, 0)))
        return false;
    return flush();
}
