#pragma once
// Turns parameters of the editor's memory into the keyboard's SysEx messages
// and sends them, strictly in the order queued, on the keyboard's output
// port.
//
// Messages are grouped into packets. A template's bulk dump (header, 13 data
// blocks, end) is one packet that waits for the keyboard's acknowledge; a
// dump request is a packet that waits for the requested bulk; every other
// message is a packet of its own that waits for nothing. `flush` sends
// packets from the head of the queue and stops behind one that waits. At
// most one such packet is ever under way: until its answer has come
// (`takeAnswer`, called by the decoder through the memory API) no flush
// sends anything, whoever asks for it, because a keyboard that is still
// writing a template loses whatever arrives meanwhile. An answer that is
// not the awaited one (an acknowledge while none is owed, a dump nobody
// asked for) is ignored.
//
// A keyboard that never answers stalls the queue; the synchronisation that
// started a transfer gives up after its own time-out and clears the queue.
// A packet queued when the awaited answer is more than AnswerLimitMs
// overdue finds the queue cleared first, so that edits reach the keyboard
// again after an answer was lost outside a transfer.
//
// A template's bulk is built from the memory when it is queued. The keyboard
// may change a template (the decoder writes the change into the edit
// buffer) while a bulk of it still waits in the queue or is on its way; that
// bulk then overwrites the change on the keyboard. So the template is queued
// once more, behind the rest, and this bulk's data blocks are filled from
// the memory when it is sent: both sides end with the change.
//
// Message buffers hold the bytes from the maker byte 0x7D through the final
// F7; the transport adds the leading F0.
//
// Threads: the queueing operations run on the GUI thread inside the memory
// API's lock; flushes also come from the decoder's input thread (again under
// the API lock, which a flush and takeAnswer take themselves before the
// encoder lock, as they read the memory). The encoder lock (recursive)
// guards the queue; inside it the decoder's counter locks, the output port's
// locks or the transfer-flag lock may be taken.

#include "device/KeyboardProtocol.h"
#include "device/MPEvent.h"
#include "memory/DeviceLink.h"
#include "memory/MemAddress.h"

#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <memory>
#include <vector>

class ComuController;
class RemoteMemAPI;
class SysExAddressMap;

// Frees an outgoing message: its data array and the event itself.
struct OutgoingMessageDeleter {
    void operator()(MPEVENT* event) const;
};
using OutgoingMessage = std::unique_ptr<MPEVENT, OutgoingMessageDeleter>;

class MessageEncoder : public QObject {
    Q_OBJECT
public:
    static constexpr quint8 MakerByte = keyboard::MakerByte;
    static constexpr quint8 StoredMemoryCode = keyboard::StoredMemoryCode;
    static constexpr quint8 EditMemoryCode = keyboard::EditMemoryCode;
    // Address high bytes of bulk messages.
    static constexpr quint8 BulkHeaderAddress = keyboard::BulkHeaderAddress;
    static constexpr quint8 BulkEndAddress = keyboard::BulkEndAddress;
    static constexpr quint8 BlockAddress = keyboard::BlockAddress;
    static constexpr quint8 EmptyBulkAddress = keyboard::EmptyBulkAddress;
    // Data blocks of one template: the common block and one per knob.
    static constexpr int BlockCount = 13;
    // How long an answer may be overdue before a newly queued packet gives
    // up on it (see above).
    static constexpr quint32 AnswerLimitMs = 10000;
    static constexpr int CommonBlockBytes = 27;
    static constexpr int KnobBlockBytes = 26;
    // Kinds of buildBulkFrame.
    enum FrameKind { HeaderFrame = 0, EndFrame = 2 };

    // modelBytes: the two model bytes of messages to the keyboard (7F 17).
    MessageEncoder(const quint8* modelBytes, SysExAddressMap* addressMap, ComuController* dispatcher, int portId,
                   RemoteMemAPI* memoryApi, QObject* parent = nullptr);
    // Drops whatever is still queued.
    ~MessageEncoder() override;

    int portId() const { return m_portId; }

    // --- Builders: a fresh message, or null when refused -----------------

    // Parameter change at 01 mid low with `count` data bytes.
    OutgoingMessage buildParameterChange(int mid, int low, const quint8* data, int count) const;
    // Parameter request at 01 mid 00.
    OutgoingMessage buildParameterRequest(int mid) const;
    // memory 0: the stored templates (60), 1: the edit buffer (6F); template 0..49.
    OutgoingMessage buildDumpRequest(int memory, int templ) const;
    // Bulk header (kind 0) or bulk end (kind 2) of a template of the edit
    // buffer (6F) or of the stored templates (60).
    OutgoingMessage buildBulkFrame(bool editBuffer, int kind, int templ) const;
    // Data block 0 (common block) or 1..12 (knob block-1) of template `templ`
    // of memory area 0 or 1, filled from the memory now.
    OutgoingMessage buildTemplateBlock(int block, int area, int templ) const;
    // The empty bulk at 11 00 00, built and queued at once.
    bool queueEmptyBulk();
    // The checksum of a bulk message built up to the byte before its
    // checksum (`length` bytes): the 7-bit two's complement of the sum of the
    // low 7 bits of every byte from byte 4 on.
    static quint8 bulkChecksum(const quint8* message, int length);
    // The byte sent for a text character: its code when it is plain ASCII
    // (below 0x80), '?' otherwise, since a byte of 0x80 or above would be a
    // status byte inside the SysEx message. Texts go through
    // keyboard::fieldBytes, which takes a surrogate pair as one character.
    static quint8 textByte(QChar character);

    // --- Queue core (each under the encoder lock) -----------------------

    // Files the message into the queue by its kind; false when refused (the
    // message is then freed).
    bool enqueue(OutgoingMessage message);
    // Sends packets from the head of the queue until one awaits an answer;
    // sends nothing while the packet sent last still awaits its answer.
    // queueWasEmpty (when given) tells whether the queue was empty when the
    // flush began. False when a dispatch failed (the queue is then cleared).
    bool flush(bool* queueWasEmpty = nullptr);
    // Frees every queued packet, forgets the open packet and stops waiting
    // for the answer to the packet sent last. The answers the dropped
    // packets (and that one) were counted for are taken off the decoder's
    // counters again, so that an aborted transfer leaves nothing behind.
    void clearQueue();
    // What the packet sent last still awaits (nothing once answered).
    AwaitedAnswer awaitedAnswer() const;
    // The keyboard's answer: when it is the awaited one, the wait ends and
    // the queue is flushed (the out flags as `flush` gives them); true.
    // Otherwise nothing happens: false.
    bool takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty = nullptr, bool* flushed = nullptr);

    // --- Queueing operations (GUI thread, under the API lock) ------------

    // One parameter change with the value at the address's SysEx address.
    bool queueValue(const MemAddress& address, int value);
    // A name: one change per character over the field's full width, padded
    // with spaces; a remote parameter id: one change with 9 data bytes.
    bool queueText(const MemAddress& address, const QString& text);
    // One parameter change at the SysEx address (mid, low) with the data.
    bool queueParameterBytes(const quint8* sysexAddress, const quint8* data, int count);
    // The bulk dump of a template of area 0 (sent as 6F) or 1 (60).
    bool queueTemplate(int area, int templ);
    bool sendTemplate(int area, int templ);
    // A knob's display name, control-change number, display format and
    // remote parameter id as parameter changes; flushes.
    bool sendKnob(int area, int templ, int knob);
    // A template's items as parameter changes, flushing after each knob.
    bool sendTemplateItems(int area, int templ);
    // The template's bulk once more, behind what is queued and filled when
    // it is sent, when a bulk of it is queued or awaits its acknowledge (see
    // above); nothing more when such a resend is queued already. False when
    // no bulk of it is queued or under way (nothing queued).
    bool resendTemplateIfQueued(int area, int templ);
    // Area 0's current template number as a parameter change.
    bool queueCurrentTemplateNumber();
    // Area 0's templates and current template number (and, unless
    // editOnly, area 1's templates) as bulk dumps; flushes.
    bool sendAll(bool editOnly);
    // Dump requests for the stored templates and the bank-edited flag
    // request (withEdit: also the current template number request and dump
    // requests for the edit buffer); flushes.
    bool requestAll(bool withEdit);
    bool queueCurrentTemplateNumberRequest();
    bool queueBankEditFlagRequest();
    // The store command; flushes.
    bool sendStoreCommand();

private:
    struct SendPacket {
        // What sending stops behind until the keyboard gives it; the
        // decoder's counter of that kind was raised when it was queued.
        AwaitedAnswer answer;
        std::vector<OutgoingMessage> messages;
        // A template's bulk (queueTemplate): its area and template; area -1
        // for any other packet.
        int templateArea = -1;
        int templateIndex = -1;
        // A resend: its data blocks are filled from the memory when it is
        // sent.
        bool fillWhenSent = false;
        bool awaitsReply() const { return !answer.isNothing(); }
    };
    using PacketPtr = std::unique_ptr<SendPacket>;

    OutgoingMessage newMessage(int length) const;
    void writeHeader(quint8* bytes, int command) const;
    // Queues a single-message operation's result; clears the queue on failure.
    bool queueOrClear(OutgoingMessage message);
    // Takes the counted answers off the decoder's counters.
    void forgetCounted(int acknowledges, int bulks);
    static void count(const AwaitedAnswer& answer, int* acknowledges, int* bulks);
    // Gives up on an answer overdue by more than AnswerLimitMs: the queue is
    // dropped as by an abort.
    void giveUpOnOverdueAnswer();
    bool failAndClear();
    // Fills a template bulk's data blocks from the memory as it is now.
    void refillTemplateBlocks(SendPacket& packet) const;
    // Drops every queued packet (as clearQueue); returns how many.
    int dropQueue();
    // An aborted send: drops the queue and, when anything was dropped (the
    // queue's packets plus `alreadyDropped` taken off before), writes one
    // line "send aborted: <reason>, N packets dropped" to the debug sink.
    void abortQueue(const char* reason, int alreadyDropped);

    const quint8 m_modelBytes[2];
    SysExAddressMap* m_addressMap;
    ComuController* m_dispatcher;
    int m_portId;
    RemoteMemAPI* m_memoryApi;

    mutable QRecursiveMutex m_lock;
    std::deque<PacketPtr> m_queue;
    // The bulk packet whose header is queued and whose end is not; it
    // already stands in the queue.
    SendPacket* m_openPacket = nullptr;
    // What the packet sent last awaits, and since when (tick count); for a
    // template's bulk, its area and template (area -1 otherwise).
    AwaitedAnswer m_awaited;
    quint32 m_awaitedSinceMs = 0;
    int m_awaitedTemplateArea = -1;
    int m_awaitedTemplateIndex = -1;
};
