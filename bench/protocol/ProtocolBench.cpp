// A full send-all of both areas followed by a request-all of both, against
// the keyboard emulator on the in-process virtual MIDI system with no answer
// delay. Reported per template moved (100 out, 100 back per round):
//   cpu_ms_per_template    CPU time of the whole process per template: the
//                          editor, the emulator and the virtual MIDI system
//                          together, so an upper bound of the editor's own
//   cable_ms_per_template  the time the round's bytes (both directions, F0
//                          to F7, Active Sensing left out) take on a MIDI
//                          cable at 31,250 baud (3,125 bytes per second)
//   cpu_percent_of_cable   the first as a share of the second

#include "device/KeyboardLink.h"
#include "memory/RemoteMemAPI.h"
#include "tests/support/memory/TemplateHelpers.h"
#include "tools/emulator/VirtualKeyboard.h"

#include "platform/midi/MidiApi.h"
#include "platform/midi/VirtualMidiBackend.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <ctime>
#include <mutex>

namespace {

constexpr double CableBytesPerSecond = 3125.0;
constexpr int TemplatesPerRound = 200;

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The editor's memory wired to the emulated keyboard, settings kept in a
// temporary folder.
class Rig {
public:
    Rig()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
        while (m_api.areaCount() < MemAddress::AreaCount)
            m_api.appendArea();
        std::mt19937 random(7);
        prototest::fillEditAndStoredAreas(m_api, random);
        QObject::connect(
            &m_api, &RemoteMemAPI::completeBulkTransmit, &m_context, [this] { done(); }, Qt::DirectConnection);
        QObject::connect(
            &m_api, &RemoteMemAPI::completeBulkReceive, &m_context, [this] { done(); }, Qt::DirectConnection);
        const QStringList inputs = m_api.inputPortNames();
        const QStringList outputs = m_api.outputPortNames();
        m_open = m_api.openPorts(idOf(inputs, "Varelo TK37/TK52-1"), idOf(inputs, "Varelo TK37/TK52-5"),
                                 idOf(outputs, "Varelo TK37/TK52-5"));
    }
    ~Rig() { m_api.closePorts(); }

    bool isOpen() const { return m_open; }
    kbemu::VirtualKeyboard& keyboard() { return m_keyboard; }

    // One send-all and one request-all, each waited for without spinning.
    bool roundTrip()
    {
        m_api.setBulkTransmitting(true);
        if (!m_api.sendAll(false) || !waitDone())
            return false;
        m_api.setBulkReceiving(true);
        return m_api.requestAll(true) && waitDone();
    }

private:
    static int idOf(const QStringList& entries, const QString& name)
    {
        for (const QString& entry : entries)
            if (entry.section(';', 1) == name)
                return entry.section(';', 0, 0).toInt();
        return 0;
    }
    void done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_completions;
        m_cond.notify_all();
    }
    bool waitDone()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool completed = m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return m_completions > 0; });
        m_completions = 0;
        return completed;
    }

    QTemporaryDir m_settings;
    std::shared_ptr<pmidi::VirtualMidiBackend> m_midi = std::make_shared<pmidi::VirtualMidiBackend>();
    pmidi::ScopedBackend m_use {m_midi};
    kbemu::VirtualKeyboard m_keyboard {m_midi};
    RemoteMemAPI m_api;
    KeyboardLink& m_link = installDeviceLink(m_api);
    QObject m_context;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_completions = 0;
    bool m_open = false;
};

size_t bytesOnTheCable(const kbemu::KeyboardEmulator& keyboard)
{
    size_t bytes = 0;
    for (const kbemu::Received& message : keyboard.received())
        bytes += message.bytes.size();
    for (const kbemu::Sent& message : keyboard.sent())
        bytes += message.bytes.size();
    return bytes;
}

void BM_SendAllThenRequestAll(benchmark::State& state)
{
    qputenv("CORVANE_MIDI_API", "none");
    Rig rig;
    if (!rig.isOpen() || !rig.roundTrip()) {
        state.SkipWithError("the keyboard's ports did not open or the first round failed");
        return;
    }
    rig.keyboard().waitIdle();
    rig.keyboard().clearLog();
    if (!rig.roundTrip()) {
        state.SkipWithError("a round failed");
        return;
    }
    rig.keyboard().waitIdle();
    const double cableSeconds = double(bytesOnTheCable(rig.keyboard())) / CableBytesPerSecond;

    double cpuSeconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        rig.keyboard().clearLog();
        const double before = processCpuSeconds();
        if (!rig.roundTrip()) {
            state.SkipWithError("a round failed");
            return;
        }
        cpuSeconds += processCpuSeconds() - before;
        ++rounds;
    }
    const double cpuPerTemplate = cpuSeconds / rounds / TemplatesPerRound;
    const double cablePerTemplate = cableSeconds / TemplatesPerRound;
    state.counters["cpu_ms_per_template"] = cpuPerTemplate * 1e3;
    state.counters["cable_ms_per_template"] = cablePerTemplate * 1e3;
    state.counters["cpu_percent_of_cable"] = 100.0 * cpuPerTemplate / cablePerTemplate;
    state.counters["bytes_per_round"] = cableSeconds * CableBytesPerSecond;
}
BENCHMARK(BM_SendAllThenRequestAll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
