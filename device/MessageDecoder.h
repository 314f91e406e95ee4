#pragma once
// Applies the keyboard's SysEx messages of its fifth input port to the
// memory: requested bulk dumps land in areas 2 (stored templates) and 3
// (edit buffer), parameter changes made on the keyboard in the edit buffer
// (area 0), and the keyboard's acknowledges and bulk ends resume the send
// queue. Every write goes through the memory API with transmission switched
// off and restored afterwards, so nothing received is sent back.
//
// It also holds the two counters that tell when a transmission or a
// reception is complete: acknowledges still pending and bulk dumps still
// expected. They never go below 0.
//
// Only the keyboard's answers to what the editor is waiting for count: an
// acknowledge while the send queue awaits one, and a template's dump that
// arrived whole (its header, each of its 13 data blocks and its own end)
// for the template whose dump request is under way. Anything else (a stray
// acknowledge, a stray or repeated bulk end, a dump nobody asked for or one
// with a block missing) resumes nothing and counts for nothing.
//
// Threads: `process` runs on the port's push thread under the receiver
// lock; the counters are also raised from the GUI thread (through the
// memory API while the encoder queues) and have their own locks.
//
// Every message is checked before any field is read: it must end in F7 and
// carry only data bytes (below 0x80) before it, and it must be long enough
// for what its kind reads; anything else is ignored. The decoder keeps the
// reason of the last message it ignored and counts the ignored messages.

#include "device/MessageProcessor.h"

#include "memory/MemAddress.h"

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>

class SysExAddressMap;

class MessageDecoder : public MessageProcessor {
public:
    static constexpr int SysExFilter = 6;

    // Why a message was ignored.
    enum class Refusal {
        None,
        NotSysEx, // not a SysEx message of the keyboard's
        NoFinalF7, // the last byte is not F7
        DataByteHigh, // a byte of 0x80 or above before the F7
        TooShort, // shorter than what its kind reads
        BadChecksum, // a bulk message whose checksum does not add up
        NoTransfer, // a bulk message while no transfer (or no bulk) is under way
        UnknownAddress, // an address that names nothing
        OutOfRange, // a template, knob, memory or value outside its range
        NotAwaited, // an answer to nothing the editor waits for
        Incomplete, // a bulk end whose bulk lacked data blocks
    };
    static const char* refusalText(Refusal refusal);

    // modelBytes: the two model bytes of messages from the keyboard (7F 19).
    MessageDecoder(SysExAddressMap* addressMap, const quint8* modelBytes, int portId, RemoteMemAPI* memoryApi,
                   int filterType = SysExFilter);
    ~MessageDecoder() override;

    bool process(MPEVENT& event) override;

    // Counter operations, each under its counter's lock.
    void incrementPendingAcks() { m_pendingAcks.add(1); }
    void decrementPendingAcks(int count = 1) { m_pendingAcks.add(-count); }
    void resetPendingAcks() { m_pendingAcks.reset(); }
    int pendingAcks() const { return m_pendingAcks.value(); }
    void incrementExpectedBulks() { m_expectedBulks.add(1); }
    void decrementExpectedBulks(int count = 1) { m_expectedBulks.add(-count); }
    void resetExpectedBulks() { m_expectedBulks.reset(); }
    int expectedBulks() const { return m_expectedBulks.value(); }

    // The reason of the last ignored message (None before any), and how many
    // messages were ignored.
    Refusal lastRefusal() const { return m_lastRefusal.load(); }
    int ignoredCount() const { return m_ignored.load(); }

private:
    struct Message {
        const quint8* bytes;
        int length;
    };

    // Records the reason; false, for `return ignore(...)`.
    bool ignore(Refusal reason);
    bool dispatch(const Message& message);
    bool handleAcknowledge();
    bool handleBulk(const Message& message);
    void beginBulk(int area, int templ);
    bool handleBulkBlock(const Message& message);
    bool storeBulkField(const MemAddress& address, const Message& message);
    bool endBulk(int area, int templ);
    bool handleParameterChange(const Message& message);
    bool storeValue(const MemAddress& address, int value);
    QString loadTextField(const MemAddress& address) const;
    bool storeTextChars(const quint8* characters, int index, const MemAddress& address, int count);
    bool storeText(const MemAddress& address, const QString& text);
    static bool checksumOk(const Message& message);
    // The area code (60 or 6F) and template (0..49) of a bulk header or end.
    bool bulkTarget(const Message& message, int* area, int* templ);

    SysExAddressMap* m_addressMap;
    const quint8 m_modelBytes[2];

    // Bulk reception (push thread only): the bulk whose header came last,
    // and which of its 13 data blocks (bit 0 the common block, bit k knob
    // k-1) arrived whole.
    bool m_bulkActive = false;
    int m_bulkArea = 0;
    int m_bulkTemplate = 0;
    unsigned m_bulkBlocks = 0;

    // A count of awaited answers under a lock of its own; never below 0.
    class AnswerCount {
    public:
        // Adds (or with a negative count takes off) answers, stopping at 0.
        void add(int count);
        void reset();
        int value() const;

    private:
        mutable QMutex m_lock;
        int m_value = 0;
    };

    AnswerCount m_pendingAcks;
    AnswerCount m_expectedBulks;

    std::atomic<Refusal> m_lastRefusal {Refusal::None};
    std::atomic<int> m_ignored {0};
    // A reason was recorded for the message being processed.
    bool m_refusedNow = false;
    // The parameter change being processed changed the memory.
    bool m_wroteChange = false;
};
