/*
 * Plays a MIDI keyboard: it takes bytes per port, assembles them into messages, applies SysEx to a
 * stored and an edit memory of templates, and answers as the device would. Bytes run from receive
 * through feed and handleMessage to a handler, which changes memory and queues answers with a due
 * time; a worker thread sends them through the caller's sender. One mutex guards the shared state
 * and is released while the sender runs. Private helpers expect it to be held, while public
 * methods take it themselves. Faults such as lost acknowledges, late answers and strays are set
 * beforehand by counting ahead to a later event.
 */
#include "tools/emulator/KeyboardEmulator.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kbemu {

namespace {

std::string hexByte(uint8_t byte)
{
    return hex(&byte, 1);
}

std::string memoryText(Memory memory, int templ)
{
    char text[16];
    // Both numbers are in hex, so template 10 reads 0A here, while the range errors below give
    // template numbers in decimal.
    std::snprintf(text, sizeof text, "%02X %02X", memoryCode(memory), unsigned(templ));
    return text;
}

// Data bytes that follow a status byte outside SysEx; -1 for bytes that start
// no message of their own (F0, F7, undefined F4/F5 count as complete).
int dataBytesAfter(uint8_t status)
{
    // Channel messages carry the channel in the low nibble, so only the high one decides: C5 is a
    // program change with one data byte, B3 a control change with two.
    if (status < 0xF0) {
        const uint8_t high = status & 0xF0;
        return (high == 0xC0 || high == 0xD0) ? 1 : 2;
    }
    // F1 (time code quarter frame) and F3 (song select) take one data byte, F2 (song position)
    // two.
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

} // namespace

// The result is a string literal, so callers may keep the pointer. Unknown, and any value outside
// the enum, ends at the last return.
const char* kindName(MessageKind kind)
{
    switch (kind) {
    case MessageKind::BulkHeader:
        return "bulk header";
    case MessageKind::DataBlock:
        return "data block";
    case MessageKind::BulkEnd:
        return "bulk end";
    case MessageKind::EmptyBulk:
        return "empty bulk";
    case MessageKind::ParameterChange:
        return "parameter change";
    case MessageKind::CurrentTemplate:
        return "current template";
    case MessageKind::BankEditedFlag:
        return "bank-edited flag";
    case MessageKind::StoreCommand:
        return "store command";
    case MessageKind::DumpRequest:
        return "dump request";
    case MessageKind::ParameterRequest:
        return "parameter request";
    case MessageKind::ShortMessage:
        return "short message";
    case MessageKind::BrokenSysEx:
        return "broken SysEx";
    case MessageKind::Unknown:
        break;
    }
    return "unknown";
}

// Both memories start with the same blank templates. No thread runs until start is called.
KeyboardEmulator::KeyboardEmulator(Options options) : m_options(std::move(options))
{
    const TemplateBytes blank = defaultTemplateBytes();
    for (auto& memory : m_memory)
        for (TemplateBytes& templ : memory)
            templ = blank;
}

// The worker must be joined before the members go: destroying a std::thread that is still joinable
// ends the program.
KeyboardEmulator::~KeyboardEmulator()
{
    stop();
}

std::string KeyboardEmulator::portName(int port) const
{
    return m_options.portName + "-" + std::to_string(port);
}

// Milliseconds with fractions since m_created, used as the time stamp of both logs.
double KeyboardEmulator::nowMs() const
{
    return std::chrono::duration<double, std::milli>(Clock::now() - m_created).count();
}

// ------------------------------------------------------------------ worker

void KeyboardEmulator::start(Sender sender)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second start while the worker runs changes nothing; the first sender stays in use.
    if (m_worker.joinable())
        return;
    m_sender = std::move(sender);
    m_stopping = false;
    // The new thread first locks m_mutex, which is still held here, so it cannot look at the state
    // before this method returns.
    m_worker = std::thread([this] { workerLoop(); });
}

// Ends the worker and drops whatever is half done: queued messages, owed answers, an open bulk,
// partly received messages and a running write. Template memory, logs, counters and planned faults
// survive, so a later start goes on with them. It must not be called from within the sender,
// because that runs on the worker and a thread cannot join itself.
void KeyboardEmulator::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_worker.joinable())
            return;
        m_stopping = true;
    }
    m_changed.notify_all();
    // The lock is free here because the worker needs it to see m_stopping and to come back from a
    // send. A sender call under way is waited for.
    m_worker.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_owed.clear();
    m_bulk = BulkInProgress();
    for (Assembler& in : m_assemblers)
        in = Assembler();
    m_deafUntil = Clock::time_point();
    m_writing.clear();
    m_sender = nullptr;
    // The queue was emptied without being sent, so callers of waitIdle have to look again.
    m_changed.notify_all();
}

// Each pass does at most one thing: send active sensing, send or drop one due message, or sleep.
// After each of them the loop looks at m_stopping again, so messages still queued at that moment
// are not sent.
void KeyboardEmulator::workerLoop()
{
    const auto period = std::chrono::milliseconds(m_options.activeSensingMs);
    const bool sensing = m_options.activeSensingMs > 0;
    auto nextSensing = Clock::now() + period;

    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        timespec cpu {};
        // This clock measures the calling thread, so the worker has to read its own time. The
        // figure is renewed once per pass and stands still while the worker sleeps. 2 s and 5 ns
        // become 2000000005.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        m_workerCpuNs.store(int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec);
        const auto now = Clock::now();
        if (sensing && now >= nextSensing) {
            // The next time is counted from the planned one, so small delays do not add up. After
            // a longer gap the missed beats are skipped: with a period of 300 and a beat planned
            // for 1000, waking at 1050 plans 1300, but waking at 1700 plans 2000.
            nextSensing += period;
            if (nextSensing <= now)
                nextSensing = now + period;
            // While silent the beat is still planned ahead, so there is no burst when silence
            // ends.
            if (!m_silent) {
                ++m_counters.activeSensing;
                const Sender sender = m_sender;
                // The sender may bring about a call to receive, on this thread or another, and
                // that needs the mutex. Holding it across the call could deadlock.
                lock.unlock();
                const bool delivered = sender(SensingPort, Bytes {0xFE});
                lock.lock();
                if (!delivered)
                    ++m_counters.undelivered;
            }
            continue;
        }
        // Only the front is looked at, so messages leave in the order they were queued. One that
        // is due now waits behind an earlier one that is due later.
        if (!m_queue.empty() && m_queue.front().due <= now) {
            Outgoing out = std::move(m_queue.front());
            m_queue.pop_front();
            // The owed answer counts as given before its last byte leaves, so
            // that the editor's reaction, which may arrive on another thread
            // before the send returns, finds nothing owed.
            if (out.settlesOwed && !m_owed.empty())
                m_owed.pop_front();
            // These switches are read when the message is due, not when it was queued, so turning
            // one on or off also affects what already waits. A message dropped here is gone and
            // does not enter the sent log.
            if (m_silent || (out.answer && !m_answering)) {
                m_changed.notify_all();
                continue;
            }
            // The message has left the queue but is not yet logged. This flag marks that gap while
            // the mutex is open.
            m_inFlight = true;
            const Sender sender = m_sender;
            lock.unlock();
            const bool delivered = sender(out.port, out.bytes);
            lock.lock();
            m_inFlight = false;
            Sent record;
            record.port = out.port;
            // Taken after the sender has returned, so the stamp is the end of the send, not the
            // due time.
            record.atMs = nowMs();
            record.bytes = std::move(out.bytes);
            record.delivered = delivered;
            m_sent.push_back(std::move(record));
            if (!delivered)
                ++m_counters.undelivered;
            // The counters below go by what was handed to the sender; they rise for an undelivered
            // message too.
            if (out.acknowledge)
                ++m_counters.acknowledgesSent;
            if (out.stray)
                ++m_counters.strays;
            if (out.dumpEnd)
                ++m_counters.dumpsSent;
            m_changed.notify_all();
            continue;
        }
        // The maximum stands for "nothing planned". The worker then waits without a deadline until
        // push or stop notifies it. A wake-up without cause does no harm, since the loop works out
        // everything afresh.
        auto wakeAt = Clock::time_point::max();
        if (sensing)
            wakeAt = nextSensing;
        if (!m_queue.empty())
            wakeAt = std::min(wakeAt, m_queue.front().due);
        if (wakeAt == Clock::time_point::max())
            m_changed.wait(lock);
        else
            m_changed.wait_until(lock, wakeAt);
    }
}

// The way into the queue for answers, strays and the keyboard's own messages alike. The caller
// holds m_mutex.
void KeyboardEmulator::push(Outgoing outgoing)
{
    // Bulk messages of the keyboard (command nibble 0) are counted for the
    // checksum fault.
    if (outgoing.bytes.size() >= 12 && (outgoing.bytes[2] >> 4) == 0) {
        ++m_bulkMessagesQueued;
        // erase tells whether this number was marked and removes the mark, so the fault strikes
        // once.
        if (m_corruptBulkMessages.erase(m_bulkMessagesQueued)) {
            // The checksum stands just before F7. Adding one makes it wrong, and the mask keeps it
            // a data byte: 7F becomes 00, not 80, which would break the SysEx itself.
            uint8_t& sum = outgoing.bytes[outgoing.bytes.size() - 2];
            sum = uint8_t((sum + 1) & 0x7F);
        }
    }
    m_queue.push_back(std::move(outgoing));
    m_changed.notify_all();
}

// Builds a message due after the answer delay plus extraMs, but does not queue it; the handlers
// collect such messages and give them to pushAnswer.
KeyboardEmulator::Outgoing KeyboardEmulator::answer(Bytes bytes, int extraMs) const
{
    Outgoing out;
    out.due = Clock::now() + std::chrono::milliseconds(m_answerDelayMs + extraMs);
    out.bytes = std::move(bytes);
    return out;
}

// Queues the messages of one answer and applies the faults planned for it. A whole dump counts as
// one answer, just as a single acknowledge does, and that is the count delayAnswer and sendStray
// refer to.
void KeyboardEmulator::pushAnswer(std::vector<Outgoing> messages)
{
    const long number = ++m_answersGiven;
    const auto late = m_lateAnswers.find(number);
    if (late != m_lateAnswers.end()) {
        // The whole answer moves back by the same time, so its messages keep their distances.
        for (Outgoing& out : messages)
            out.due += std::chrono::milliseconds(late->second);
        m_lateAnswers.erase(late);
    }
    // Strays take the due time of the last message, delay included. As they are queued behind it,
    // they follow directly after the answer.
    const Clock::time_point due = messages.empty() ? Clock::now() : messages.back().due;
    for (Outgoing& out : messages)
        push(std::move(out));
    const auto strays = m_straysAfter.equal_range(number);
    for (auto it = strays.first; it != strays.second; ++it) {
        Outgoing out;
        out.due = due;
        out.bytes = strayMessage(it->second);
        out.answer = false;
        out.stray = true;
        push(std::move(out));
    }
    m_straysAfter.erase(strays.first, strays.second);
}

// A stray bulk end repeats the end of the latest dump. Before any dump there is none to repeat, so
// one for stored template 0 is built.
Bytes KeyboardEmulator::strayMessage(Stray kind) const
{
    if (kind == Stray::Acknowledge)
        return acknowledge();
    return m_lastDumpEnd.empty() ? bulkFrame(0x0F, Memory::Stored, 0) : m_lastDumpEnd;
}

// For what the keyboard sends of its own accord. It skips the answer delay, and since it is no
// answer it still goes out when answering is switched off. The caller holds m_mutex.
void KeyboardEmulator::queueOwn(Bytes bytes)
{
    Outgoing out;
    out.due = Clock::now();
    out.bytes = std::move(bytes);
    out.answer = false;
    push(std::move(out));
}

// ------------------------------------------------------------------ input

void KeyboardEmulator::receive(int port, const uint8_t* bytes, size_t count)
{
    // Ports count from 1; feed and dropWhileWriting use port - 1 as an index and rely on this
    // check.
    if (port < 1 || port > PortCount || !bytes)
        return;
    // Held for the whole buffer, so bytes from two threads mix only between calls, never inside
    // one.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < count; ++i) {
        // A write may begin with any message taken here; from then on, and
        // for as long as it lasts, the rest is lost.
        if (m_deafUntil != Clock::time_point()) {
            // Looked at before each byte, because a bulk end inside this very buffer can start a
            // write. A request that follows it in the same buffer is then lost.
            if (Clock::now() < m_deafUntil) {
                dropWhileWriting(port, bytes + i, count - i);
                return;
            }
            // The default time point stands for "not writing". The write time is over, so this
            // byte is taken as usual.
            m_deafUntil = Clock::time_point();
            m_writing.clear();
        }
        feed(port, bytes[i]);
    }
}

namespace {

// What a message the keyboard did not look at seems to be, for its log.
MessageKind apparentKind(const uint8_t* bytes, size_t count)
{
    if (count == 0 || bytes[0] != 0xF0)
        return count > 0 && bytes[0] >= 0x80 ? MessageKind::ShortMessage : MessageKind::Unknown;
    // The shortest dump request has 9 bytes with F0 and F7. This check also covers the reads of
    // bytes 6 and 7 below, which count from F0.
    if (count < 9 || bytes[1] != Maker)
        return MessageKind::Unknown;
    switch (bytes[2] >> 4) {
    case 0:
        switch (bytes[7]) {
        case 0x0E:
            return MessageKind::BulkHeader;
        case 0x0F:
            return MessageKind::BulkEnd;
        case 0x11:
            return MessageKind::EmptyBulk;
        case 0x01:
            return MessageKind::DataBlock;
        default:
            return MessageKind::Unknown;
        }
    case 1:
        // Bytes 6 and 7 are the middle and low address. 20 00, 22 00 and 23 00 have meanings of
        // their own; other addresses are plain parameters.
        if (bytes[7] == 0x00 && (bytes[6] == 0x20 || bytes[6] == 0x22 || bytes[6] == 0x23))
            return bytes[6] == 0x20 ? MessageKind::CurrentTemplate
                : bytes[6] == 0x22  ? MessageKind::StoreCommand
                                    : MessageKind::BankEditedFlag;
        return MessageKind::ParameterChange;
    case 2:
        return MessageKind::DumpRequest;
    case 3:
        return MessageKind::ParameterRequest;
    default:
        return MessageKind::Unknown;
    }
}

} // namespace

// Logs the rest of a buffer as a single entry, even if it holds several messages or starts in the
// middle of one. Its kind is therefore a guess from the first bytes.
void KeyboardEmulator::dropWhileWriting(int port, const uint8_t* bytes, size_t count)
{
    // Whatever of a message had arrived before goes with it.
    m_assemblers[port - 1] = Assembler();
    ++m_counters.droppedWhileWriting;
    // The last argument keeps the bytes from being applied. They still appear in the received log
    // and, through the problem text, among the errors.
    handleMessage(port, Bytes(bytes, bytes + count), apparentKind(bytes, count),
                  "dropped: it came while the keyboard was writing " + m_writing, false);
}

// Takes one byte further in its port's assembler, and passes a message on as soon as it is whole.
// A SysEx is collected up to F7; a short message counts down the data bytes it still needs.
void KeyboardEmulator::feed(int port, uint8_t byte)
{
    Assembler& in = m_assemblers[port - 1];
    if (byte >= 0xF8) {
        // Real-time bytes may stand anywhere, also inside a SysEx.
        handleMessage(port, Bytes {byte}, MessageKind::ShortMessage, std::string());
        return;
    }
    if (in.inSysEx || in.skipping) {
        if (byte == 0xF7) {
            in.pending.push_back(byte);
            Bytes message;
            // The swap empties the assembler before the message is handled, so the next byte
            // starts afresh.
            message.swap(in.pending);
            const bool broken = in.skipping;
            in.inSysEx = in.skipping = false;
            if (broken) {
                handleMessage(port, message, MessageKind::BrokenSysEx,
                              "a status byte stands among the data bytes; the SysEx is broken");
            } else {
                // Kind Unknown without a problem is how handleMessage recognises a whole SysEx
                // that is still to be classified.
                handleMessage(port, message, MessageKind::Unknown, std::string());
            }
            return;
        }
        if (byte == 0xF0) {
            Bytes message;
            message.swap(in.pending);
            handleMessage(port, message, MessageKind::BrokenSysEx, "a new SysEx began before F7");
            // The F0 that broke off the old message is itself the start of the next one, which can
            // still arrive whole.
            in.pending.push_back(byte);
            in.inSysEx = true;
            in.skipping = false;
            return;
        }
        if (byte >= 0x80) {
            // A byte with bit 7 set cannot travel inside a SysEx: on a cable
            // it ends the message. What follows up to F7 is kept with it so
            // that the log shows the whole broken message.
            in.inSysEx = false;
            in.skipping = true;
        }
        in.pending.push_back(byte);
        return;
    }
    if (byte == 0xF0) {
        // An unfinished short message is overwritten here without a log entry.
        in.pending.assign(1, byte);
        in.inSysEx = true;
        in.need = 0;
        // SysEx ends running status, so data bytes after it need a new status byte.
        in.running = 0;
        return;
    }
    if (byte >= 0x80) {
        in.pending.assign(1, byte);
        in.need = byte == 0xF7 ? 0 : dataBytesAfter(byte);
        // Only channel messages leave a running status; F1 to F7 clear it.
        in.running = byte < 0xF0 ? byte : 0;
    } else if (in.need > 0) {
        in.pending.push_back(byte);
        --in.need;
    } else if (in.running) {
        // Running status: the last status byte is put in front again, and this byte already counts
        // as the first data byte. After 90 3C 40, the bytes 3C 00 give 90 3C 00; after C0 05, a
        // single 06 is complete at once.
        in.pending.assign({in.running, byte});
        in.need = dataBytesAfter(in.running) - 1;
    } else {
        handleMessage(port, Bytes {byte}, MessageKind::Unknown, "a data byte without a status byte");
        return;
    }
    if (in.need == 0) {
        Bytes message;
        message.swap(in.pending);
        handleMessage(port, message, MessageKind::ShortMessage,
                      message[0] == 0xF7 ? "an F7 without a SysEx" : std::string());
    }
}

// Every message ends up here, good or bad. It gets a sequence number, is applied if it is a whole
// SysEx on the SysEx port and take is set, and is then logged. Waiting callers are notified last.
void KeyboardEmulator::handleMessage(int port, const Bytes& bytes, MessageKind kind, const std::string& problem,
                                     bool take)
{
    Received entry;
    entry.sequence = ++m_receivedTotal;
    entry.port = port;
    entry.atMs = nowMs();
    entry.bytes = bytes;
    entry.kind = kind;
    entry.problem = problem;

    // Read before the message is applied, because its handler may add an owed answer, and a
    // request must not count as a violation against its own answer.
    const std::string owed = m_owed.empty() ? std::string() : m_owed.front();
    const bool sysex = kind == MessageKind::Unknown && problem.empty() && !bytes.empty() && bytes[0] == 0xF0;
    if (take && sysex) {
        if (port == SysExPort)
            classifyAndApply(bytes, entry);
        else
            entry.problem = "SysEx on port " + std::to_string(port) + "; the keyboard takes SysEx on port 5";
    }

    // Whatever arrives on this port while an answer is owed is noted, real-time bytes and dropped
    // buffers included. The note does not hold the message back; it has already been applied.
    if (port == SysExPort && !owed.empty()) {
        m_violations.push_back("#" + std::to_string(entry.sequence) + " " + kindName(entry.kind) + " [" + hex(bytes)
                               + "] arrived while the " + owed + " was still owed");
    }
    if (!entry.problem.empty()) {
        m_errors.push_back("#" + std::to_string(entry.sequence) + " " + kindName(entry.kind) + ": " + entry.problem
                           + " [" + hex(bytes) + "]");
    }
    // The entry is moved away here, so the violation and error texts that read it have to be made
    // before.
    m_received.push_back(std::move(entry));
    m_changed.notify_all();
}

// ------------------------------------------------------------------ messages

void KeyboardEmulator::classifyAndApply(const Bytes& message, Received& entry)
{
    // b(i): byte i counted from the maker byte.
    const size_t length = message.size() - 1;
    auto b = [&message](size_t i) { return message[i + 1]; };

    // length leaves out F0 but includes F7, so b(length - 1) is the F7.
    if (length < 4) {
        entry.problem = "too short";
        return;
    }
    if (b(0) != Maker) {
        entry.problem = "maker byte " + hexByte(b(0)) + " is not 7D";
        return;
    }
    // Eight bytes from maker to F7 is the shortest form, as in the store command 7D 10 7F 17 01 22
    // 00 F7. From here on the handlers may read up to b(6) without a check of their own.
    if (length < 8) {
        entry.problem = "too short for a message to the keyboard";
        return;
    }
    if (b(2) != ModelToKeyboard[0] || b(3) != ModelToKeyboard[1]) {
        entry.problem = "model bytes " + hexByte(b(2)) + " " + hexByte(b(3)) + " are not 7F 17";
        return;
    }
    // One byte holds the command in its high nibble and the device number in its low one: 20 is
    // command 2 for device 0.
    if ((b(1) & 0x0F) != 0) {
        entry.problem = "device number " + std::to_string(b(1) & 0x0F) + " is not the keyboard's (0)";
        return;
    }
    // Noted as an error, but the bulk stays open and the message is still carried out.
    if (m_bulk.open && (b(1) >> 4) != 0) {
        m_errors.push_back("#" + std::to_string(entry.sequence) + " arrived inside the bulk of "
                           + memoryText(m_bulk.memory, m_bulk.templ));
    }
    switch (b(1) >> 4) {
    case 0:
        handleBulk(message, entry);
        return;
    case 1:
        handleParameterChange(message, entry);
        return;
    case 2:
        handleDumpRequest(message, entry);
        return;
    case 3:
        handleParameterRequest(message, entry);
        return;
    default:
        entry.problem = "command " + std::to_string(b(1) >> 4) + " is not one the keyboard takes";
        return;
    }
}

// Checks the frame first (length, byte count, checksum) and only then what it carries. A data
// block refused for its frame does not mark the bulk as failed, but it is missing at the end, and
// handleBulkEnd discards the bulk for that.
void KeyboardEmulator::handleBulk(const Bytes& message, Received& entry)
{
    const size_t length = message.size() - 1;
    auto b = [&message](size_t i) { return message[i + 1]; };
    // The kind is set before the other checks, so the log names a faulty message by its kind too.
    switch (b(6)) {
    case 0x0E:
        entry.kind = MessageKind::BulkHeader;
        break;
    case 0x0F:
        entry.kind = MessageKind::BulkEnd;
        break;
    case 0x11:
        entry.kind = MessageKind::EmptyBulk;
        break;
    case 0x01:
        entry.kind = MessageKind::DataBlock;
        break;
    default:
        entry.problem = "no bulk message has address " + hexByte(b(6));
        return;
    }
    // Without data a bulk message has 11 bytes from the maker: maker, command, two model, two
    // count and three address bytes, checksum and F7.
    if (length < 11) {
        entry.problem = "too short for a bulk message";
        return;
    }
    // The count is split into two 7-bit halves: 01 02 means 128 + 2 = 130 data bytes.
    const size_t count = size_t(b(4)) << 7 | b(5);
    if (count != length - 11) {
        entry.problem = "byte count " + std::to_string(count) + " but " + std::to_string(length - 11) + " data bytes";
        return;
    }
    if (!checksumValid(message)) {
        const uint8_t expected = checksum(message.data() + 5, message.data() + message.size() - 2);
        entry.problem = "checksum " + hexByte(b(length - 2)) + " is wrong (" + hexByte(expected) + ")";
        return;
    }

    if (entry.kind == MessageKind::DataBlock) {
        handleBulkBlock(message, entry);
        return;
    }
    if (length != 11) {
        entry.problem = "carries data";
        return;
    }
    if (entry.kind == MessageKind::EmptyBulk) {
        if (b(7) != 0 || b(8) != 0) {
            entry.problem = "address 11 " + hexByte(b(7)) + " " + hexByte(b(8)) + " is not 11 00 00";
            return;
        }
        // An empty bulk is counted and otherwise ignored; it neither changes memory nor gets an
        // acknowledge.
        ++m_counters.emptyBulks;
        return;
    }
    Memory memory;
    if (!memoryFromCode(b(7), &memory)) {
        entry.problem = "memory " + hexByte(b(7)) + " is neither 60 nor 6F";
        return;
    }
    // The number later indexes m_memory, so it has to be checked before a bulk is opened with it.
    if (b(8) >= TemplateCount) {
        entry.problem = "template " + std::to_string(b(8)) + " is not 0..49";
        return;
    }
    if (entry.kind == MessageKind::BulkEnd) {
        handleBulkEnd(message, entry);
        return;
    }
    if (m_bulk.open) {
        m_errors.push_back("#" + std::to_string(entry.sequence) + " bulk " + memoryText(m_bulk.memory, m_bulk.templ)
                           + " abandoned: a new bulk header came before its end");
    }
    m_bulk = BulkInProgress();
    m_bulk.open = true;
    m_bulk.memory = memory;
    m_bulk.templ = b(8);
    // Blocks are written into this copy. The real template stays as it is until a matching,
    // complete bulk end arrives, so a bulk that breaks off leaves no trace in memory.
    m_bulk.staged = m_memory[int(memory)][b(8)];
}

void KeyboardEmulator::handleBulkBlock(const Bytes& message, Received& entry)
{
    const size_t length = message.size() - 1;
    auto b = [&message](size_t i) { return message[i + 1]; };
    const uint8_t mid = b(7);
    // Block 0 holds the template's common fields, and each knob has a block after it: middle byte
    // 10 is block 1, 12 is block 3. Other values give -1.
    const int block = mid == 0x00 ? 0 : (mid >= 0x10 && mid < 0x10 + KnobCount) ? mid - 0x10 + 1 : -1;
    if (block < 0 || b(8) != 0x00) {
        entry.problem = "no data block at 01 " + hexByte(mid) + " " + hexByte(b(8));
        return;
    }
    if (length - 11 != size_t(blockBytes(block))) {
        entry.problem = "block 01 " + hexByte(mid) + " 00 holds " + std::to_string(blockBytes(block)) + " bytes, not "
            + std::to_string(length - 11);
        return;
    }
    if (!m_bulk.open) {
        entry.problem = "data block without a bulk header";
        return;
    }
    // The data starts after F0 and the nine bytes from maker to low address.
    const uint8_t* data = message.data() + 10;
    for (int low = 0; low < blockBytes(block); ++low) {
        FieldInfo info;
        int knob = -1;
        // Numbers are held to their maximum; text bytes and offsets that belong to no field pass
        // unchecked.
        if (fieldAt(mid, uint8_t(low), &info, &knob) && !info.text && data[low] > info.maximum) {
            entry.problem = std::string(info.name) + " " + std::to_string(data[low]) + " is out of range";
            // The bulk stays open so that its remaining blocks are still checked and logged, but
            // handleBulkEnd will refuse it as a whole.
            m_bulk.failed = true;
            return;
        }
    }
    // insert reports false for a block number already present. Even an identical repeat spoils the
    // bulk.
    if (!m_bulk.blocks.insert(block).second) {
        entry.problem = "block 01 " + hexByte(mid) + " 00 came twice in one bulk";
        m_bulk.failed = true;
        return;
    }
    const int offset = templateOffset(mid, 0);
    std::copy(data, data + blockBytes(block), m_bulk.staged.begin() + offset);
}

void KeyboardEmulator::handleBulkEnd(const Bytes& message, Received& entry)
{
    auto b = [&message](size_t i) { return message[i + 1]; };
    if (!m_bulk.open) {
        entry.problem = "bulk end without a bulk header";
        return;
    }
    BulkInProgress bulk = m_bulk;
    // The bulk is closed whatever comes next, so after a refused end the editor has to begin again
    // with a header.
    m_bulk = BulkInProgress();
    Memory memory;
    // The result needs no check: handleBulk has already refused any other memory code in this
    // byte.
    memoryFromCode(b(7), &memory);
    if (memory != bulk.memory || b(8) != bulk.templ) {
        entry.problem = "bulk end " + memoryText(memory, b(8)) + " does not match its header "
            + memoryText(bulk.memory, bulk.templ) + "; bulk discarded";
        return;
    }
    if (bulk.failed || int(bulk.blocks.size()) != BlockCount) {
        entry.problem = "bulk " + memoryText(bulk.memory, bulk.templ) + " discarded: "
            + (bulk.failed ? std::string("a block was refused")
                           : std::to_string(BlockCount - int(bulk.blocks.size())) + " blocks missing");
        return;
    }
    TemplateBytes& target = m_memory[int(bulk.memory)][bulk.templ];
    // Compared before the assignment below, which would make both sides equal. A bulk that brings
    // the same content leaves the flag alone.
    if (bulk.memory == Memory::Edit && target != bulk.staged)
        m_bankEdited = 1;
    target = bulk.staged;
    ++m_counters.bulksReceived;
    if (m_writeMs > 0) {
        // The deaf time starts at once, while the acknowledge below is due after the write time
        // plus the answer delay. With a write of 30 ms and a delay of 5 ms, input is lost for 30
        // ms and the acknowledge is due at 35 ms.
        m_deafUntil = Clock::now() + std::chrono::milliseconds(m_writeMs);
        m_writing = "bulk " + memoryText(bulk.memory, bulk.templ);
    }

    // Counted for each accepted bulk, also when no answer will be given, so dropAcknowledge counts
    // accepted bulks and not acknowledges sent.
    ++m_acksDue;
    if (m_dropAcks.erase(m_acksDue)) {
        ++m_counters.acknowledgesDropped;
        // A dropped acknowledge is not entered as owed; otherwise each later message on the SysEx
        // port would count as a violation.
        return;
    }
    if (m_silent || !m_answering)
        return;
    m_owed.push_back("acknowledge of bulk " + memoryText(bulk.memory, bulk.templ));
    Outgoing out = answer(acknowledge(), m_writeMs);
    out.settlesOwed = true;
    out.acknowledge = true;
    std::vector<Outgoing> messages;
    messages.push_back(std::move(out));
    pushAnswer(std::move(messages));
}

// Writes into the current template of the edit memory and returns the problem, or an empty text on
// success. Nothing is written unless the checks pass, and dryRun stops after them. Changes from
// the editor and from the keyboard's user both come through here. The caller holds m_mutex.
std::string KeyboardEmulator::writeParameter(uint8_t mid, uint8_t low, const Bytes& data, bool dryRun)
{
    const std::string address = "01 " + hexByte(mid) + " " + hexByte(low);
    FieldInfo info;
    int knob = -1;
    if (!fieldAt(mid, low, &info, &knob))
        return "no parameter at " + address;
    if (data.empty())
        return "no data";
    // A write may start inside a field and cover part of it, but must end within it. For a field
    // at 00 with width 10, three bytes at 08 would reach 11 and are refused.
    if (low + data.size() > size_t(info.low + info.width))
        return std::to_string(data.size()) + " bytes at " + address + " run past the " + info.name;
    if (!info.text && data[0] > info.maximum)
        return std::string(info.name) + " " + std::to_string(data[0]) + " is out of range";
    if (dryRun)
        return std::string();
    TemplateBytes& target = m_memory[int(Memory::Edit)][m_current];
    const int offset = templateOffset(mid, low);
    // The flag marks real changes; writing the value that is already there does not set it.
    if (!std::equal(data.begin(), data.end(), target.begin() + offset)) {
        std::copy(data.begin(), data.end(), target.begin() + offset);
        m_bankEdited = 1;
    }
    return std::string();
}

void KeyboardEmulator::handleParameterChange(const Bytes& message, Received& entry)
{
    auto b = [&message](size_t i) { return message[i + 1]; };
    entry.kind = MessageKind::ParameterChange;
    if (b(4) != 0x01) {
        entry.problem = "address high byte " + hexByte(b(4)) + " is not 01";
        return;
    }
    const uint8_t mid = b(5);
    const uint8_t low = b(6);
    // Everything between the low address byte and F7. The length check in classifyAndApply ensures
    // at least 9 bytes, so the range can be empty but never reversed.
    const Bytes data(message.begin() + 8, message.end() - 1);

    if (mid == 0x22 && low == 0x00) {
        entry.kind = MessageKind::StoreCommand;
        if (!data.empty()) {
            entry.problem = "the store command carries data";
            return;
        }
        storeEditBuffer();
        ++m_counters.stores;
        return;
    }
    if (mid == 0x20 && low == 0x00) {
        entry.kind = MessageKind::CurrentTemplate;
        if (data.size() != 1 || data[0] >= TemplateCount) {
            entry.problem = "the current template number must be one byte 0..49";
            return;
        }
        m_current = data[0];
        ++m_counters.parameterChanges;
        // The keyboard repeats the new number back. This echo counts as an answer for the planned
        // faults but is not owed, so the editor may send on without waiting for it.
        if (!m_silent && m_answering) {
            std::vector<Outgoing> echo;
            echo.push_back(answer(parameterChange(0x20, 0x00, data)));
            pushAnswer(std::move(echo));
        }
        return;
    }
    if (mid == 0x23 && low == 0x00) {
        entry.kind = MessageKind::BankEditedFlag;
        if (data.size() != 1 || data[0] > 1) {
            entry.problem = "the bank-edited flag must be one byte 0..1";
            return;
        }
        m_bankEdited = data[0];
        ++m_counters.parameterChanges;
        return;
    }
    entry.problem = writeParameter(mid, low, data, false);
    if (entry.problem.empty())
        ++m_counters.parameterChanges;
}

void KeyboardEmulator::handleDumpRequest(const Bytes& message, Received& entry)
{
    const size_t length = message.size() - 1;
    auto b = [&message](size_t i) { return message[i + 1]; };
    entry.kind = MessageKind::DumpRequest;
    Memory memory;
    if (length != 8 || b(4) != 0x0E) {
        entry.problem = "a dump request is 7D 20 7F 17 0E aa tt F7";
        return;
    }
    if (!memoryFromCode(b(5), &memory)) {
        entry.problem = "memory " + hexByte(b(5)) + " is neither 60 nor 6F";
        return;
    }
    if (b(6) >= TemplateCount) {
        entry.problem = "template " + std::to_string(b(6)) + " is not 0..49";
        return;
    }
    // Counted even when the keyboard will stay mute.
    ++m_counters.dumpRequests;
    if (m_silent || !m_answering)
        return;
    const int templ = b(6);
    m_owed.push_back("dump of " + memoryText(memory, templ));
    // The dump is taken now, so changes made while it waits in the queue do not show in it.
    std::vector<Bytes> dump = bulkDump(memory, templ, m_memory[int(memory)][templ]);
    // Kept for strayMessage. It must be copied before the loop moves the messages out, and before
    // pushAnswer, which may already ask for it.
    m_lastDumpEnd = dump.back();
    std::vector<Outgoing> messages;
    for (size_t i = 0; i < dump.size(); ++i) {
        Outgoing out = answer(std::move(dump[i]));
        // Only the last message settles the debt, so the dump is owed until its bulk end is about
        // to leave.
        out.settlesOwed = out.dumpEnd = i + 1 == dump.size();
        messages.push_back(std::move(out));
    }
    pushAnswer(std::move(messages));
}

void KeyboardEmulator::handleParameterRequest(const Bytes& message, Received& entry)
{
    const size_t length = message.size() - 1;
    auto b = [&message](size_t i) { return message[i + 1]; };
    entry.kind = MessageKind::ParameterRequest;
    if (length != 8 || b(4) != 0x01 || b(6) != 0x00 || (b(5) != 0x20 && b(5) != 0x23)) {
        entry.problem = "the keyboard answers parameter requests for 01 20 00 and 01 23 00 only";
        return;
    }
    if (m_silent || !m_answering)
        return;
    // Read at the time of the request. The reply has the form of a parameter change and, like the
    // echo, is not entered as owed.
    const uint8_t value = uint8_t(b(5) == 0x20 ? m_current : m_bankEdited);
    std::vector<Outgoing> reply;
    reply.push_back(answer(parameterChange(b(5), 0x00, Bytes {value})));
    pushAnswer(std::move(reply));
}

// Copies the whole edit memory, not just the current template, so nothing is left unsaved and the
// flag goes back to 0. It starts no write time; that follows accepted bulks only. The caller holds
// m_mutex.
void KeyboardEmulator::storeEditBuffer()
{
    for (int t = 0; t < TemplateCount; ++t)
        m_memory[int(Memory::Stored)][t] = m_memory[int(Memory::Edit)][t];
    m_bankEdited = 0;
}

// ------------------------------------------------------------------ memory

TemplateRecord KeyboardEmulator::templateAt(Memory memory, int index) const
{
    // templateBytes takes the lock and returns a copy, so the conversion runs without it. An index
    // out of range gives the default template.
    return toTemplateRecord(templateBytes(memory, index));
}

bool KeyboardEmulator::setTemplate(Memory memory, int index, const TemplateRecord& record)
{
    return setTemplateBytes(memory, index, toTemplateBytes(record));
}

TemplateBytes KeyboardEmulator::templateBytes(Memory memory, int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= TemplateCount)
        return defaultTemplateBytes();
    return m_memory[int(memory)][index];
}

// Sets memory directly: no message is sent and the bank-edited flag does not change.
bool KeyboardEmulator::setTemplateBytes(Memory memory, int index, const TemplateBytes& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= TemplateCount)
        return false;
    TemplateBytes clean = bytes;
    // Bit 7 is cleared because these bytes later travel inside SysEx, where it would break the
    // message: 85 becomes 05.
    for (uint8_t& byte : clean)
        byte &= 0x7F;
    m_memory[int(memory)][index] = clean;
    return true;
}

int KeyboardEmulator::currentTemplate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

// Changes the selection without telling the editor; userSelectTemplate does the same and sends a
// message.
bool KeyboardEmulator::setCurrentTemplate(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= TemplateCount)
        return false;
    m_current = index;
    return true;
}

int KeyboardEmulator::bankEditedFlag() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bankEdited;
}

void KeyboardEmulator::setBankEditedFlag(int flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bankEdited = flag ? 1 : 0;
}

// ------------------------------------------------------------------ keyboard-side edits

bool KeyboardEmulator::userSetValue(Field field, int knob, int value)
{
    const FieldInfo& info = fieldInfo(field);
    // A negative offset means that the field does not exist for this knob.
    if (info.text || value < 0 || value > info.maximum || fieldOffset(field, knob) < 0)
        return false;
    // Knob fields have middle byte 10 plus the knob index, so knob 3 is 13; fields of the template
    // itself have 00.
    const uint8_t mid = info.knobField ? uint8_t(0x10 + knob) : 0x00;
    return userParameterChange(mid, info.low, Bytes {uint8_t(value)});
}

// Changes a text of the current edit template and sends the change. It returns false both for a
// request that does not fit the field and for a text that is already there; in either case nothing
// is sent.
bool KeyboardEmulator::userSetText(Field field, int knob, const QString& text)
{
    const FieldInfo& info = fieldInfo(field);
    const int offset = fieldOffset(field, knob);
    if (!info.text || offset < 0)
        return false;
    const uint8_t mid = info.knobField ? uint8_t(0x10 + knob) : 0x00;
    const Bytes wanted = textBytes(text, info.width);

    std::lock_guard<std::mutex> lock(m_mutex);
    TemplateBytes& target = m_memory[int(Memory::Edit)][m_current];
    if (std::equal(wanted.begin(), wanted.end(), target.begin() + offset))
        return false;
    // This field goes out whole in a single message; the other texts are sent character by
    // character.
    if (field == Field::RemoteId) {
        writeParameter(mid, info.low, wanted, false);
        queueOwn(parameterChange(mid, info.low, wanted));
        return true;
    }
    // Only positions that differ are written and sent, each in a message with its own address.
    // Changing "Cut" to "Cup" sends one byte, at the field's low address plus 2.
    for (int i = 0; i < info.width; ++i) {
        if (target[size_t(offset + i)] == wanted[size_t(i)])
            continue;
        const Bytes one {wanted[size_t(i)]};
        writeParameter(mid, uint8_t(info.low + i), one, false);
        queueOwn(parameterChange(mid, uint8_t(info.low + i), one));
    }
    return true;
}

bool KeyboardEmulator::userSelectTemplate(int index)
{
    if (index < 0 || index >= TemplateCount)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = index;
    // Sent even if this template was already the current one.
    queueOwn(parameterChange(0x20, 0x00, Bytes {uint8_t(index)}));
    return true;
}

void KeyboardEmulator::userStore()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    storeEditBuffer();
    queueOwn(parameterChange(0x22, 0x00, Bytes()));
}

// Holds an edit at the keyboard to the same ranges as a message from the editor. The change is
// applied first and sent afterwards, so a refused one leaves neither a change nor a message.
bool KeyboardEmulator::userParameterChange(uint8_t mid, uint8_t low, const Bytes& data)
{
    // Bytes with bit 7 set cannot stand inside a SysEx.
    for (uint8_t byte : data)
        if (byte >= 0x80)
            return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (mid == 0x20 && low == 0x00) {
        if (data.size() != 1 || data[0] >= TemplateCount)
            return false;
        m_current = data[0];
    } else if (mid == 0x22 && low == 0x00) {
        if (!data.empty())
            return false;
        storeEditBuffer();
    } else if (mid == 0x23 && low == 0x00) {
        if (data.size() != 1 || data[0] > 1)
            return false;
        m_bankEdited = data[0];
    } else if (!writeParameter(mid, low, data, false).empty()) {
        return false;
    }
    queueOwn(parameterChange(mid, low, data));
    return true;
}

// ------------------------------------------------------------------ faults

void KeyboardEmulator::dropAcknowledge(int nth)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // nth counts from now: after four accepted bulks, 1 marks the fifth. Zero and negative numbers
    // are ignored.
    if (nth > 0)
        m_dropAcks.insert(m_acksDue + nth);
}

// nth counts single bulk messages queued from now on, not whole dumps, so any message within a
// dump can be hit.
void KeyboardEmulator::corruptChecksum(int nth)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nth > 0)
        m_corruptBulkMessages.insert(m_bulkMessagesQueued + nth);
}

// Holds for answers built from now on; those already queued keep their due time.
void KeyboardEmulator::setAnswerDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerDelayMs = std::max(0, ms);
}

// Switched off, the keyboard still takes and applies input but gives no answers, and queued
// answers are dropped when their time comes. Its own edits, strays and active sensing still go
// out.
void KeyboardEmulator::setAnswering(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answering = on;
}

// Stops all sending, active sensing included, while input is still applied. Queued messages are
// dropped as they fall due, not kept for later.
void KeyboardEmulator::setSilent(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = on;
}

// Applies from the next accepted bulk; a write already running keeps its end.
void KeyboardEmulator::setWriteTime(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeMs = std::max(0, ms);
}

void KeyboardEmulator::delayAnswer(int nth, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Repeated calls for the same answer add up: 100 ms twice gives 200 ms.
    if (nth > 0 && ms > 0)
        m_lateAnswers[m_answersGiven + nth] += ms;
}

void KeyboardEmulator::sendStray(Stray kind, int afterAnswer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A positive count ties the stray to that answer and waits for it; otherwise the stray is
    // queued at once, behind what already waits.
    if (afterAnswer > 0) {
        m_straysAfter.emplace(m_answersGiven + afterAnswer, kind);
        return;
    }
    Outgoing out;
    out.due = Clock::now();
    out.bytes = strayMessage(kind);
    out.answer = false;
    out.stray = true;
    push(std::move(out));
}

// ------------------------------------------------------------------ observation

std::vector<Received> KeyboardEmulator::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

size_t KeyboardEmulator::receivedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.size();
}

bool KeyboardEmulator::waitReceived(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once if enough messages are there, and false on timeout. The count is that of the
    // log, so after clearLog it starts from zero.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

std::vector<Sent> KeyboardEmulator::sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

std::vector<std::string> KeyboardEmulator::errors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

std::vector<std::string> KeyboardEmulator::violations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_violations;
}

Counters KeyboardEmulator::counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

// Empties the logs and counters alone. Sequence numbers run on, and so do the counts behind the
// planned faults, so a fault set before still strikes at its place.
void KeyboardEmulator::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_sent.clear();
    m_errors.clear();
    m_violations.clear();
    m_counters = Counters();
}

bool KeyboardEmulator::waitIdle(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is checked with the mutex held, so it must not lock it again.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return idleLocked(); });
}

} // namespace kbemu
