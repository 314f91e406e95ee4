// The bulk synchronisation of the real main window with the keyboard
// emulator on the in-process virtual MIDI system.
//   BM_StartUpReceive  the window is built with the keyboard present and
//                      receives its 100 templates (50 stored, 50 edit)
//   BM_SendWholeBank   an opened bank's 100 templates and the empty bulk
//                      sent to the keyboard
//   BM_IdleOnline      the window shown, the keyboard online, nothing done
//
// Counters: cpu_us_per_template is the editor's own (main thread) CPU time
// per template; cable_ms is the time the same SysEx bytes take on a
// 31,250-baud MIDI cable (10 bits a byte) and cpu_of_cable_pct the CPU time
// as a share of it; wall_ms is the whole transfer as the user waits for it.
// The idle case gives the main thread's and the whole process's CPU as a
// share of one core.

#include "device/KeyboardLink.h"
#include "AutoSync.h"
#include "EditorMainWindow.h"
#include "MemAddress.h"
#include "RemoteMemAPI.h"
#include "TemplateHelpers.h"
#include "VirtualKeyboard.h"

#include "MidiApi.h"
#include "VirtualMidiBackend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <random>
#include <string>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double threadCpu() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double processCpu() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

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

double cableSeconds(size_t bytes) { return double(bytes) * 10.0 / 31250.0; }

// The keyboard on the virtual MIDI system, filled with random templates,
// and (once built) the main window that finds it at start-up.
class SyncRig {
public:
    explicit SyncRig(unsigned seed)
    {
        std::mt19937 random(seed);
        for (kbemu::Memory m : {kbemu::Memory::Stored, kbemu::Memory::Edit})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                m_keyboard.setTemplate(m, t, prototest::randomTemplate(random));
    }
    ~SyncRig()
    {
        m_window.reset();
        m_api.reset();
    }

    // Builds and shows the window; its start-up synchronisation begins.
    void buildWindow()
    {
        m_api = std::make_unique<RemoteMemAPI>();
        installDeviceLink(*m_api);
        m_window = std::make_unique<EditorMainWindow>(m_api.get(), true);
        m_window->show();
    }
    // Waits for the open synchronisation overlay to end with the keyboard
    // online and every answer given; the flow control is checked by the
    // callers that expect it kept (a send with the empty bulk pending
    // flushes without waiting for the acknowledges still owed).
    bool synchronised()
    {
        AutoSync* overlay = m_window->autoSyncOverlay();
        if (!overlay || !waitGone(overlay, 30000))
            return false;
        return m_keyboard.waitIdle() && m_api->isOnline() && m_keyboard.errors().empty();
    }
    // As opening a bank while online does: new templates in both areas, the
    // send-mode overlay, started as the user's Start does.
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

    kbemu::VirtualKeyboard& keyboard() { return m_keyboard; }

private:
    std::shared_ptr<pmidi::VirtualMidiBackend> m_midi = std::make_shared<pmidi::VirtualMidiBackend>();
    pmidi::ScopedBackend m_use{m_midi};
    kbemu::VirtualKeyboard m_keyboard{m_midi};
    std::unique_ptr<RemoteMemAPI> m_api;
    std::unique_ptr<EditorMainWindow> m_window;
};

struct Totals {
    double cpu = 0;
    double wall = 0;
    size_t bytes = 0;
    int templates = 0;

    void report(benchmark::State& state) const
    {
        if (templates == 0)
            return;
        state.counters["cpu_us_per_template"] = cpu / templates * 1e6;
        state.counters["cable_ms"] = cableSeconds(bytes) * 1000.0 / state.iterations();
        state.counters["cpu_of_cable_pct"] = 100.0 * cpu / cableSeconds(bytes);
        state.counters["wall_ms"] = wall * 1000.0 / state.iterations();
        state.counters["wall_ms_per_template"] = wall * 1000.0 / templates;
        state.counters["sysex_bytes"] = double(bytes) / state.iterations();
    }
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
        const double cpu0 = threadCpu();
        rig->buildWindow();
        const bool ok = rig->synchronised();
        const double cpu = threadCpu() - cpu0;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (!ok || rig->keyboard().counters().dumpsSent != 2 * MemAddress::TemplateCount
            || !rig->keyboard().violations().empty()) {
            state.SkipWithError("the start-up synchronisation did not receive every template");
            return;
        }
        totals.cpu += cpu;
        totals.wall += seconds;
        totals.bytes += sysExBytes(rig->keyboard());
        totals.templates += 2 * MemAddress::TemplateCount;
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
    rig.buildWindow();
    if (!rig.synchronised()) {
        state.SkipWithError("the start-up synchronisation failed");
        return;
    }
    Totals totals;
    size_t violations = 0;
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
        const double cpu0 = threadCpu();
        QMetaObject::invokeMethod(overlay, "start");
        const bool ok = rig.synchronised();
        const double cpu = threadCpu() - cpu0;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        const kbemu::Counters c = rig.keyboard().counters();
        if (!ok || c.bulksReceived != 2 * MemAddress::TemplateCount || c.emptyBulks != 1) {
            const std::string why = "the bank did not arrive whole: ok=" + std::to_string(ok) + " bulks="
                + std::to_string(c.bulksReceived) + " empty=" + std::to_string(c.emptyBulks) + " errors="
                + std::to_string(rig.keyboard().errors().size()) + " violations="
                + std::to_string(rig.keyboard().violations().size());
            state.SkipWithError(why.c_str());
            return;
        }
        totals.cpu += cpu;
        totals.wall += seconds;
        totals.bytes += sysExBytes(rig.keyboard());
        totals.templates += 2 * MemAddress::TemplateCount;
        violations += rig.keyboard().violations().size();
    }
    totals.report(state);
    // Messages that reached the keyboard while it still owed an acknowledge.
    state.counters["flow_violations"] = double(violations) / state.iterations();
}
BENCHMARK(BM_SendWholeBank)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IdleOnline(benchmark::State& state)
{
    SyncRig rig(3);
    rig.buildWindow();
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
