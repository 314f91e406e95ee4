#pragma once
// A TK37/TK52 keyboard for tests: it holds the keyboard's two template
// memories (50 stored and 50 edit-buffer templates), its current template
// number and its bank-edited flag, and answers the editor's SysEx on port 5
// the way the keyboard does:
//
//   dump request 0E aa tt       -> the bulk dump of that template (15 messages)
//   bulk header, 13 blocks, end -> the template is written, then one acknowledge
//   parameter change 01 mm ll   -> written into the current edit template
//   current template 01 20 00   -> taken and echoed back
//   parameter request 20 / 23   -> the current template number / bank-edited flag
//   store command 01 22 00      -> the edit buffer becomes the stored templates
//   empty bulk 11 00 00         -> logged; changes nothing
//
// Every bulk message's checksum and byte count is checked; whatever the
// keyboard cannot take is logged as a protocol error and ignored. A bulk
// is written only when it arrived whole (header, each of the 13 blocks once,
// the matching end); only then is it acknowledged.
//
// Flow control: the editor promises to send nothing more after a template's
// bulk until the keyboard has acknowledged it, and nothing after a dump
// request until the requested dump has been sent whole. Any message that
// arrives while such an answer is still owed is recorded as a violation
// (also one the keyboard drops because it is busy writing). An answer that a
// fault suppresses is not owed.
//
// Faults, each switched on by a call (and by a command of the JACK program):
// a keyboard that is deaf while it writes a template, answers late (all of
// them, or one), a lost acknowledge, a corrupted checksum, stray bulk ends
// and acknowledges, no answers at all, silence, and (in the front ends) a
// keyboard that goes away and comes back under the same port names.
//
// The class is the transport-free core; VirtualKeyboard (in-process) and the
// JACK program are its front ends. They hand every received byte to
// receive() and give start() the function that puts bytes on a port.
// Received messages are handled at once on the thread that hands them in;
// everything the keyboard sends goes out in order from one worker thread,
// which also sends Active Sensing on port 1. All public operations are
// thread-safe.

#include "memory/TemplateRecord.h"
#include "tools/emulator/KeyboardLayout.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kbemu {

struct Options {
    // Port names are "<portName>-1" .. "-5".
    std::string portName = "Varelo TK37/TK52";
    // Period of Active Sensing on port 1; 0 sends none.
    int activeSensingMs = 300;
};

enum class MessageKind {
    BulkHeader,
    DataBlock,
    BulkEnd,
    EmptyBulk,
    ParameterChange, // a template parameter
    CurrentTemplate, // parameter change 01 20 00
    BankEditedFlag, // parameter change 01 23 00
    StoreCommand, // parameter change 01 22 00
    DumpRequest,
    ParameterRequest,
    ShortMessage, // anything that is not SysEx
    BrokenSysEx, // a SysEx cut short by a status byte
    Unknown, // a SysEx the keyboard does not know
};
const char* kindName(MessageKind kind);

// One message (or a broken piece of one) the keyboard received.
struct Received {
    uint64_t sequence = 0; // 1-based, over all ports
    int port = 0; // 1..5
    double atMs = 0; // since the emulator was created
    Bytes bytes; // as received; F0 .. F7 for SysEx
    MessageKind kind = MessageKind::Unknown;
    std::string problem; // why it was not taken; empty when it was
    bool accepted() const { return problem.empty(); }
};

// One message the keyboard sent (Active Sensing is only counted).
struct Sent {
    int port = 0;
    double atMs = 0;
    Bytes bytes;
    bool delivered = true; // the port took it (an unopened port drops it)
};

struct Counters {
    int bulksReceived = 0; // complete bulks written into memory
    int acknowledgesSent = 0;
    int acknowledgesDropped = 0;
    int droppedWhileWriting = 0; // messages lost because they came while a template was written
    int strays = 0; // stray bulk ends and acknowledges sent
    int dumpRequests = 0; // well-formed dump requests from the editor, answered or not
    int dumpsSent = 0; // complete bulk dumps answered
    int parameterChanges = 0; // applied from the editor (current template and flag included)
    int stores = 0; // store commands from the editor
    int emptyBulks = 0;
    int activeSensing = 0;
    int undelivered = 0; // sends no open port took
};

class KeyboardEmulator {
public:
    // Puts one message on a keyboard output port (1..5); false when nobody took it.
    using Sender = std::function<bool(int port, const Bytes& bytes)>;

    explicit KeyboardEmulator(Options options = Options());
    virtual ~KeyboardEmulator();
    KeyboardEmulator(const KeyboardEmulator&) = delete;
    KeyboardEmulator& operator=(const KeyboardEmulator&) = delete;

    const Options& options() const { return m_options; }
    std::string portName(int port) const;

    // --- Front end ---------------------------------------------------------

    // Starts the worker that sends answers and Active Sensing.
    void start(Sender sender);
    // Stops it, as when the keyboard is switched off: answers still queued,
    // a bulk under way, partly received messages and a write in progress are
    // lost (the template memory, the logs and the counters stay).
    // Idempotent.
    void stop();
    // Bytes that arrived on keyboard input port 1..5: whole messages or any
    // slice of a byte stream (real-time bytes may sit inside a SysEx).
    void receive(int port, const uint8_t* bytes, size_t count);
    void receive(int port, const Bytes& bytes) { receive(port, bytes.data(), bytes.size()); }

    // --- Memory (read and set quietly: nothing is sent) ---------------------

    TemplateRecord templateAt(Memory memory, int index) const;
    // False for an index outside 0..49. Texts are cut to their fields.
    bool setTemplate(Memory memory, int index, const TemplateRecord& record);
    TemplateBytes templateBytes(Memory memory, int index) const;
    bool setTemplateBytes(Memory memory, int index, const TemplateBytes& bytes);
    int currentTemplate() const;
    bool setCurrentTemplate(int index);
    int bankEditedFlag() const;
    void setBankEditedFlag(int flag);

    // --- Edits made on the keyboard: applied, then reported to the editor --

    // Sets a number field of the current edit template and sends its
    // parameter change; false (nothing sent) for a value out of range.
    bool userSetValue(Field field, int knob, int value);
    // Sets a text field of the current edit template; a name sends one
    // parameter change per character that changed, a remote id one 9-byte
    // change. False when nothing changed.
    bool userSetText(Field field, int knob, const QString& text);
    // Selects a template: current template number and its parameter change.
    bool userSelectTemplate(int index);
    // The user pressed Store: the edit buffer becomes the stored templates,
    // the bank-edited flag clears, the store command is sent.
    void userStore();
    // Any parameter change of the keyboard's (01 mm ll data), applied like a
    // received one and sent as it is.
    bool userParameterChange(uint8_t mid, uint8_t low, const Bytes& data);

    // --- Faults ---------------------------------------------------------------

    // The nth acknowledge due from now on (1 = the next) is not sent.
    void dropAcknowledge(int nth);
    // The nth bulk message (header, block or end) sent from now on carries a
    // wrong checksum.
    void corruptChecksum(int nth);
    // Answers (acknowledges, dumps, parameter answers, echoes) go out this
    // long after the message that asked for them.
    void setAnswerDelay(int ms);
    // false: received messages are still applied but nothing is answered
    // (Active Sensing and the keyboard's own edits go on).
    void setAnswering(bool on);
    // true: nothing at all is sent, Active Sensing included.
    void setSilent(bool on);
    // Writing a received template takes this long (0: no time). While it
    // writes the keyboard is deaf: whatever arrives on any input is dropped
    // (logged, and counted in droppedWhileWriting), and the template's
    // acknowledge goes out only after the write.
    void setWriteTime(int ms);
    // The nth answer given from now on (1 = the next; an acknowledge, a whole
    // dump, a parameter answer or an echo) goes out `ms` later than it
    // would; whatever is queued behind it waits for it.
    void delayAnswer(int nth, int ms);
    enum class Stray {
        Acknowledge, // an acknowledge nobody asked for
        BulkEnd, // the end of the last dump sent once more (60 00 before any)
    };
    // A stray message: queued now (afterAnswer 0, behind whatever is queued
    // already), or right behind the nth answer given from now on.
    void sendStray(Stray kind, int afterAnswer = 0);

    // --- What happened ---------------------------------------------------------

    // Everything received since the start or the last clearLog().
    std::vector<Received> received() const;
    size_t receivedCount() const;
    // Waits until receivedCount() is at least `count`.
    bool waitReceived(size_t count, int timeoutMs = 5000) const;
    std::vector<Sent> sent() const;
    // "#12 data block: checksum wrong [F0 7D ...]" per message not taken.
    std::vector<std::string> errors() const;
    // Messages that arrived while an acknowledge or a dump was owed.
    std::vector<std::string> violations() const;
    Counters counters() const;
    // Forgets the logs (received, sent, errors, violations) and counters.
    void clearLog();
    // Waits until every answer due has gone out (or was dropped).
    bool waitIdle(int timeoutMs = 5000) const;
    // CPU time of the worker thread that sends the answers so far, so that
    // a measurement in the same process can leave the keyboard's own out.
    double workerCpuSeconds() const { return m_workerCpuNs.load() / 1e9; }

private:
    using Clock = std::chrono::steady_clock;

    struct Outgoing {
        Clock::time_point due;
        int port = SysExPort;
        Bytes bytes;
        bool answer = true; // subject to setAnswering
        bool settlesOwed = false; // the last message of an owed answer
        bool acknowledge = false;
        bool dumpEnd = false;
        bool stray = false;
    };

    struct BulkInProgress {
        bool open = false;
        Memory memory = Memory::Stored;
        int templ = 0;
        TemplateBytes staged {};
        std::set<int> blocks;
        bool failed = false;
    };

    // All below with m_mutex held.
    double nowMs() const;
    // take false: the message is only logged (and checked against the flow
    // control), not looked at.
    void handleMessage(int port, const Bytes& bytes, MessageKind kind, const std::string& problem, bool take = true);
    void classifyAndApply(const Bytes& message, Received& entry);
    void handleBulk(const Bytes& message, Received& entry);
    void handleBulkBlock(const Bytes& message, Received& entry);
    void handleBulkEnd(const Bytes& message, Received& entry);
    void handleParameterChange(const Bytes& message, Received& entry);
    void handleDumpRequest(const Bytes& message, Received& entry);
    void handleParameterRequest(const Bytes& message, Received& entry);
    // Writes data at mid/low of the current edit template; empty on success,
    // else why not.
    std::string writeParameter(uint8_t mid, uint8_t low, const Bytes& data, bool dryRun);
    void storeEditBuffer();
    // An answer, due after the answer delay (and `extraMs` more).
    Outgoing answer(Bytes bytes, int extraMs = 0) const;
    // Queues the messages of one answer (its faults applied: a late answer,
    // a stray behind it).
    void pushAnswer(std::vector<Outgoing> messages);
    Bytes strayMessage(Stray kind) const;
    void queueOwn(Bytes bytes);
    void push(Outgoing outgoing);
    // Drops what arrived while the keyboard was writing a template.
    void dropWhileWriting(int port, const uint8_t* bytes, size_t count);
    bool idleLocked() const { return m_queue.empty() && !m_inFlight; }
    void workerLoop();

    // Stream assembly per port.
    struct Assembler {
        Bytes pending;
        bool inSysEx = false;
        bool skipping = false; // after a broken SysEx, up to its F7
        int need = 0; // data bytes still missing for a short message
        uint8_t running = 0;
    };
    void feed(int port, uint8_t byte);

    const Options m_options;
    const Clock::time_point m_created = Clock::now();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;

    TemplateBytes m_memory[2][TemplateCount];
    int m_current = 0;
    int m_bankEdited = 0;
    BulkInProgress m_bulk;
    Assembler m_assemblers[PortCount];

    // Answers owed under the flow-control rule, oldest first.
    std::deque<std::string> m_owed;

    std::vector<Received> m_received;
    uint64_t m_receivedTotal = 0;
    std::vector<Sent> m_sent;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_violations;
    Counters m_counters;

    // Faults.
    std::set<long> m_dropAcks;
    long m_acksDue = 0;
    std::set<long> m_corruptBulkMessages;
    long m_bulkMessagesQueued = 0;
    int m_answerDelayMs = 0;
    bool m_answering = true;
    bool m_silent = false;
    int m_writeMs = 0;
    // Deaf until then (a template is being written), and which one.
    Clock::time_point m_deafUntil {};
    std::string m_writing;
    // Answers given so far, for the faults that name the nth answer.
    long m_answersGiven = 0;
    std::map<long, int> m_lateAnswers; // answer number -> extra ms
    std::multimap<long, Stray> m_straysAfter; // answer number -> stray behind it
    // The end of the last dump sent, for a stray bulk end.
    Bytes m_lastDumpEnd;

    // Worker.
    Sender m_sender;
    std::thread m_worker;
    bool m_stopping = false;
    std::deque<Outgoing> m_queue;
    bool m_inFlight = false;
    std::atomic<int64_t> m_workerCpuNs {0};
};

} // namespace kbemu
