// The bulk synchronisation of the real main window with the keyboard
// emulator, on the in-process virtual MIDI system and over a JACK server.
//   BM_StartUpReceive        the window is built with the keyboard present
//                            and receives its 100 templates (50 stored, 50
//                            edit)
//   BM_SendWholeBank         an opened bank's 100 templates and the empty
//                            bulk sent to the keyboard
//   BM_IdleOnline            the window shown, the keyboard online, nothing
//                            done
//   BM_StartUpReceiveOverJack, BM_SendWholeBankOverJack
//                            the same two transfers with the emulator
//                            program on a JACK server (scripts/run-bench.sh
//                            starts one; without a server they are skipped)
//
// Counters: cpu_us_per_template is the editor's CPU time per template over
// all its threads (the main thread queues and sends, the input thread
// decodes and answers); in process the keyboard's own answering thread is
// left out, but its parsing of what the editor sends runs on the editor's
// sending thread and is counted. main_cpu_us_per_template is the main
// thread's share. cable_ms is the time the same SysEx bytes take on a
// 31,250-baud MIDI cable (10 bits a byte) and cpu_of_cable_pct the CPU time
// as a share of it; wall_ms is the whole transfer as the user waits for it.
// flow_violations counts the messages that reached the keyboard while it
// still owed an acknowledge or a dump; a bank send with any is reported as
// an error, since it would measure a burst rather than the acknowledged
// send. The idle case gives the main thread's
// and the whole process's CPU as a share of one core.

#include "bench/support/WindowStartUp.h"
#include "device/KeyboardLink.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "shell/EditorMainWindow.h"
#include "shell/overlays/AutoSync.h"
#include "tests/support/memory/TemplateHelpers.h"
#include "tools/emulator/KeyboardBank.h"
#include "tools/emulator/VirtualKeyboard.h"

#include "platform/midi/MidiApi.h"
#include "platform/midi/RtMidiBackend.h"
#include "platform/midi/VirtualMidiBackend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <random>
#include <string>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double threadCpu()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}
double processCpu()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Runs the event loop (waiting, not spinning) until the object is gone.
bool waitGone(QObject* object, int timeoutMs)
{
    QPointer<QObject> guard(object);
    if (!guard)
        return true;
    QEventLoop loop;
    QObject::connect(object, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return guard.isNull();
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// SysEx bytes both ways since the keyboard's log was last cleared.
size_t sysExBytes(const kbemu::KeyboardEmulator& keyboard)
{
    size_t bytes = 0;
    for (const kbemu::Received& r : keyboard.received())
        if (!r.bytes.empty() && r.bytes.front() == 0xF0)
            bytes += r.bytes.size();
    for (const kbemu::Sent& s : keyboard.sent())
        if (!s.bytes.empty() && s.bytes.front() == 0xF0)
            bytes += s.bytes.size();
    return bytes;
}

double cableSeconds(size_t bytes)
{
    return double(bytes) * 10.0 / 31250.0;
}

// The SysEx bytes of a whole-bank transfer, as the protocol fixes them:
// 100 dumps of 15 messages (header and end 12 bytes, the common block 39,
// each knob block 38, each with its F0), each with its dump request (9
// bytes) or acknowledge (5). Used over JACK, where the keyboard's log is in
// another process.
size_t bankTransferBytes(size_t perTemplateAnswer)
{
    return size_t(100) * (2 * 12 + 39 + 12 * 38 + perTemplateAnswer);
}

// Random templates in both of the keyboard's memories.
void fillKeyboard(kbemu::KeyboardEmulator& keyboard, unsigned seed)
{
    std::mt19937 random(seed);
    for (kbemu::Memory m : {kbemu::Memory::Stored, kbemu::Memory::Edit})
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            keyboard.setTemplate(m, t, prototest::randomTemplate(random));
}

// The editor's main window on whatever MIDI system is installed.
class EditorRig {
public:
    ~EditorRig() { closeWindow(); }

    // The window and the memory API go (the ports close) while the MIDI
    // system of the derived rig is still there.
    void closeWindow()
    {
        m_window.reset();
        m_api.reset();
    }

    // Builds and shows the window and waits for its start-up, which opens the
    // keyboard's ports after the first paint; the start-up synchronisation
    // has begun then. False if the start-up did not complete.
    [[nodiscard]] bool buildWindow()
    {
        m_api = std::make_unique<RemoteMemAPI>();
        installDeviceLink(*m_api);
        m_window = std::make_unique<EditorMainWindow>(m_api.get(), true);
        m_window->show();
        return waitStartUp(m_window.get(), 30000);
    }
    // Waits for the open synchronisation overlay to end with the keyboard
    // online.
    bool overlayDone(int timeoutMs = 30000)
    {
        AutoSync* overlay = m_window->autoSyncOverlay();
        return overlay && waitGone(overlay, timeoutMs) && m_api->isOnline();
    }
    // As opening a bank while online does: new templates in both areas, the
    // send-mode overlay with the empty bulk to follow, started as the user's
    // Start does (by the caller).
    AutoSync* openSend(unsigned seed)
    {
        m_api->setOnline(0);
        std::mt19937 random(seed);
        for (int area : {0, 1})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                prototest::writeTemplate(*m_api, area, t, prototest::randomTemplate(random));
        m_window->showAutoSync(true, false);
        m_api->setEmptyBulkPending(true);
        return m_window->autoSyncOverlay();
    }

private:
    std::unique_ptr<RemoteMemAPI> m_api;
    std::unique_ptr<EditorMainWindow> m_window;
};

// The keyboard on the virtual MIDI system, filled with random templates.
class SyncRig : public EditorRig {
public:
    explicit SyncRig(unsigned seed) { fillKeyboard(m_keyboard, seed); }
    ~SyncRig() { closeWindow(); }

    // The overlay ended, every answer is given and the keyboard saw no
    // protocol fault.
    bool synchronised() { return overlayDone() && m_keyboard.waitIdle() && m_keyboard.errors().empty(); }

    kbemu::VirtualKeyboard& keyboard() { return m_keyboard; }

private:
    std::shared_ptr<pmidi::VirtualMidiBackend> m_midi = std::make_shared<pmidi::VirtualMidiBackend>();
    pmidi::ScopedBackend m_use {m_midi};
    kbemu::VirtualKeyboard m_keyboard {m_midi};
};

// The emulator program on the JACK server, loaded with random templates,
// driven by its command lines; the editor reaches it through the RtMidi
// backend on JACK.
class JackRig : public EditorRig {
public:
    explicit JackRig(unsigned seed)
    {
        kbemu::KeyboardEmulator bank;
        fillKeyboard(bank, seed);
        const QString path = m_folder.filePath(QStringLiteral("keyboard.Q7M"));
        QString error;
        if (!m_folder.isValid() || !kbemu::saveBank(bank, path, &error))
            return;
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(CORVANE_KEYBOARD_EMULATOR), {QStringLiteral("--bank"), path});
        m_ready = m_program.waitForStarted(10000) && !answer(QString(), "ready", 70000).isEmpty();
    }
    ~JackRig()
    {
        closeWindow();
        if (m_program.state() != QProcess::NotRunning) {
            m_program.write("quit\n");
            if (!m_program.waitForFinished(5000)) {
                m_program.kill();
                m_program.waitForFinished(5000);
            }
        }
    }

    // The program runs on a JACK server that the editor's backend reaches.
    bool ready() const { return m_ready && m_backend->api() == pmidi::RtMidiBackend::Api::Jack; }
    // Sends a command (unless empty) and returns the first line that starts
    // with `prefix`; empty at the time-out.
    QString answer(const QString& command, const char* prefix, int timeoutMs = 20000)
    {
        if (!command.isEmpty())
            m_program.write((command + QLatin1Char('\n')).toUtf8());
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            while (m_program.canReadLine()) {
                const QString line = QString::fromUtf8(m_program.readLine()).trimmed();
                if (line.startsWith(QLatin1String(prefix)))
                    return line;
            }
            if (!m_program.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - waited.elapsed()))))
                break;
        }
        return QString();
    }
    // A field of the program's status line; -1 when missing.
    int status(const char* field)
    {
        const QString line = answer(QStringLiteral("status"), "status");
        const QString key = QStringLiteral(" %1=").arg(QLatin1String(field));
        const int at = line.indexOf(key);
        return at < 0 ? -1 : line.mid(at + key.size()).section(QLatin1Char(' '), 0, 0).toInt();
    }
    bool synchronised()
    {
        return overlayDone(60000) && answer(QStringLiteral("wait-idle 10000"), "idle").startsWith("idle")
            && status("errors") == 0;
    }

private:
    QTemporaryDir m_folder;
    QProcess m_program;
    bool m_ready = false;
    std::shared_ptr<pmidi::RtMidiBackend> m_backend = std::make_shared<pmidi::RtMidiBackend>("jack");
    pmidi::ScopedBackend m_use {m_backend};
};

struct Totals {
    double cpu = 0;
    double mainCpu = 0;
    double wall = 0;
    size_t bytes = 0;
    int templates = 0;
    int violations = 0;

    // One transfer of both template areas.
    void addTransfer(double editorCpu, double mainThreadCpu, double seconds, size_t transferBytes,
                     int flowViolations = 0)
    {
        cpu += editorCpu;
        mainCpu += mainThreadCpu;
        wall += seconds;
        bytes += transferBytes;
        templates += 2 * MemAddress::TemplateCount;
        violations += flowViolations;
    }

    void report(benchmark::State& state) const
    {
        if (templates == 0)
            return;
        state.counters["cpu_us_per_template"] = cpu / templates * 1e6;
        state.counters["main_cpu_us_per_template"] = mainCpu / templates * 1e6;
        state.counters["cable_ms"] = cableSeconds(bytes) * 1000.0 / state.iterations();
        state.counters["cpu_of_cable_pct"] = 100.0 * cpu / cableSeconds(bytes);
        state.counters["wall_ms"] = wall * 1000.0 / state.iterations();
        state.counters["wall_ms_per_template"] = wall * 1000.0 / templates;
        state.counters["sysex_bytes"] = double(bytes) / state.iterations();
        state.counters["flow_violations"] = double(violations) / state.iterations();
    }
};

// CPU of the editor: every thread of the process but the in-process
// keyboard's answering thread (none over JACK).
class CpuWatch {
public:
    explicit CpuWatch(const kbemu::KeyboardEmulator* keyboard = nullptr)
        : m_keyboard(keyboard)
        , m_process(processCpu())
        , m_main(threadCpu())
        , m_worker(workerCpu())
    {
    }
    double editor() const { return processCpu() - m_process - (workerCpu() - m_worker); }
    double main() const { return threadCpu() - m_main; }

private:
    double workerCpu() const { return m_keyboard ? m_keyboard->workerCpuSeconds() : 0.0; }

    const kbemu::KeyboardEmulator* m_keyboard;
    double m_process;
    double m_main;
    double m_worker;
};

void BM_StartUpReceive(benchmark::State& state)
{
    Totals totals;
    unsigned seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<SyncRig>(seed++);
        state.ResumeTiming();
        // From the window's building (the start-up synchronisation starts
        // with it) until the keyboard is online with everything received.
        QElapsedTimer wall;
        wall.start();
        const CpuWatch cpu(&rig->keyboard());
        if (!rig->buildWindow()) {
            state.SkipWithError("the window's start-up did not complete within 30 s");
            return;
        }
        const bool ok = rig->synchronised();
        const double editorCpu = cpu.editor();
        const double mainCpu = cpu.main();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (!ok || rig->keyboard().counters().dumpsSent != 2 * MemAddress::TemplateCount
            || !rig->keyboard().violations().empty()) {
            state.SkipWithError("the start-up synchronisation did not receive every template");
            return;
        }
        totals.addTransfer(editorCpu, mainCpu, seconds, sysExBytes(rig->keyboard()));
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    totals.report(state);
}
BENCHMARK(BM_StartUpReceive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SendWholeBank(benchmark::State& state)
{
    SyncRig rig(7);
    if (!rig.buildWindow()) {
        state.SkipWithError("the window's start-up did not complete within 30 s");
        return;
    }
    if (!rig.synchronised()) {
        state.SkipWithError("the start-up synchronisation failed");
        return;
    }
    Totals totals;
    unsigned seed = 100;
    for (auto _ : state) {
        rig.keyboard().clearLog();
        AutoSync* overlay = rig.openSend(seed++);
        if (!overlay) {
            state.SkipWithError("no send overlay");
            return;
        }
        QElapsedTimer wall;
        wall.start();
        const CpuWatch cpu(&rig.keyboard());
        QMetaObject::invokeMethod(overlay, "start");
        const bool ok = rig.synchronised();
        const double editorCpu = cpu.editor();
        const double mainCpu = cpu.main();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        const kbemu::Counters c = rig.keyboard().counters();
        const size_t violations = rig.keyboard().violations().size();
        if (!ok || c.bulksReceived != 2 * MemAddress::TemplateCount || c.emptyBulks != 1 || violations != 0) {
            const std::string why = "the bank did not arrive whole: ok=" + std::to_string(ok)
                + " bulks=" + std::to_string(c.bulksReceived) + " empty=" + std::to_string(c.emptyBulks)
                + " errors=" + std::to_string(rig.keyboard().errors().size())
                + " violations=" + std::to_string(rig.keyboard().violations().size());
            state.SkipWithError(why.c_str());
            return;
        }
        totals.addTransfer(editorCpu, mainCpu, seconds, sysExBytes(rig.keyboard()), int(violations));
    }
    totals.report(state);
}
BENCHMARK(BM_SendWholeBank)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartUpReceiveOverJack(benchmark::State& state)
{
    Totals totals;
    unsigned seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<JackRig>(seed++);
        if (!rig->ready()) {
            state.SkipWithError("no JACK server, or the emulator program did not start");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        const CpuWatch cpu;
        if (!rig->buildWindow()) {
            state.SkipWithError("the window's start-up did not complete within 30 s");
            return;
        }
        const bool ok = rig->synchronised();
        const double editorCpu = cpu.editor();
        const double mainCpu = cpu.main();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        const int dumps = rig->status("dumps");
        const int violations = rig->status("violations");
        if (!ok || dumps != 2 * MemAddress::TemplateCount) {
            const std::string why = "the start-up receive over JACK failed: ok=" + std::to_string(ok)
                + " dumps=" + std::to_string(dumps) + " (see the JACK log for xruns)";
            state.SkipWithError(why.c_str());
            return;
        }
        totals.addTransfer(editorCpu, mainCpu, seconds, bankTransferBytes(9), violations);
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    totals.report(state);
}
BENCHMARK(BM_StartUpReceiveOverJack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SendWholeBankOverJack(benchmark::State& state)
{
    JackRig rig(7);
    if (!rig.ready()) {
        state.SkipWithError("no JACK server, or the emulator program did not start");
        return;
    }
    if (!rig.buildWindow()) {
        state.SkipWithError("the window's start-up did not complete within 30 s");
        return;
    }
    if (!rig.synchronised()) {
        state.SkipWithError("the start-up synchronisation over JACK failed");
        return;
    }
    Totals totals;
    unsigned seed = 100;
    for (auto _ : state) {
        const int bulksBefore = rig.status("bulks");
        const int emptyBefore = rig.status("empty-bulks");
        const int violationsBefore = rig.status("violations");
        AutoSync* overlay = rig.openSend(seed++);
        if (!overlay) {
            state.SkipWithError("no send overlay");
            return;
        }
        QElapsedTimer wall;
        wall.start();
        const CpuWatch cpu;
        QMetaObject::invokeMethod(overlay, "start");
        const bool ok = rig.synchronised();
        const double editorCpu = cpu.editor();
        const double mainCpu = cpu.main();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        // The keyboard takes the empty bulk a JACK cycle after the editor
        // sent it.
        int empty = 0;
        for (int wait = 0; wait < 40 && ok && (empty = rig.status("empty-bulks") - emptyBefore) < 1; ++wait)
            runEventLoopFor(50);
        const int bulks = rig.status("bulks") - bulksBefore;
        const int violations = rig.status("violations") - violationsBefore;
        if (!ok || bulks != 2 * MemAddress::TemplateCount || empty != 1 || violations != 0) {
            const std::string why = "the bank did not arrive whole over JACK: ok=" + std::to_string(ok)
                + " bulks=" + std::to_string(bulks) + " empty=" + std::to_string(empty)
                + " violations=" + std::to_string(violations);
            state.SkipWithError(why.c_str());
            return;
        }
        totals.addTransfer(editorCpu, mainCpu, seconds, bankTransferBytes(5), violations);
    }
    totals.report(state);
}
BENCHMARK(BM_SendWholeBankOverJack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IdleOnline(benchmark::State& state)
{
    SyncRig rig(3);
    if (!rig.buildWindow()) {
        state.SkipWithError("the window's start-up did not complete within 30 s");
        return;
    }
    if (!rig.synchronised()) {
        state.SkipWithError("the start-up synchronisation failed");
        return;
    }
    runEventLoopFor(500);
    const int idleMs = 3000;
    double thread = 0;
    double process = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double t0 = threadCpu();
        const double p0 = processCpu();
        runEventLoopFor(idleMs);
        thread += threadCpu() - t0;
        process += processCpu() - p0;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        wallSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    if (wallSeconds <= 0)
        return;
    state.counters["main_thread_pct_of_core"] = 100.0 * thread / wallSeconds;
    state.counters["process_pct_of_core"] = 100.0 * process / wallSeconds;
}
BENCHMARK(BM_IdleOnline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
