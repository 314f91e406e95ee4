// MIDI input over the virtual system: time from a SysEx injected at the
// device to its delivery on the push thread, a burst of 10,000 short
// messages, and the CPU an open port pair uses while nothing arrives.

#include "bench/support/ChildProgram.h"
#include "device/MessageProcessor.h"
#include "device/TAppMIDI.h"
#include "platform/midi/MidiApi.h"
#include "platform/midi/RtMidiBackend.h"
#include "platform/midi/VirtualMidiBackend.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

class CountingProcessor : public MessageProcessor {
public:
    CountingProcessor() : MessageProcessor(1, nullptr, 0) {}
    bool process(MPEVENT& event) override
    {
        if (event.type == MPEVENT_SYSEX)
            sysexBytes.fetch_add(uint64_t(event.length), std::memory_order_relaxed);
        delivered.fetch_add(1, std::memory_order_release);
        return true;
    }
    std::atomic<uint64_t> delivered {0};
    std::atomic<uint64_t> sysexBytes {0};
};

struct Rig {
    Rig()
    {
        keyIn = midi->addInput("Keys In");
        keyOut = midi->addOutput("Keys Out");
        opened = in.open(1, 0) && out.open(1);
    }
    std::shared_ptr<pmidi::VirtualMidiBackend> midi = std::make_shared<pmidi::VirtualMidiBackend>();
    pmidi::ScopedBackend use {midi};
    std::shared_ptr<pmidi::VirtualInputPort> keyIn;
    std::shared_ptr<pmidi::VirtualOutputPort> keyOut;
    CountingProcessor processor;
    TAppMIDIIn in {&processor};
    TAppMIDIOut out;
    bool opened = false;
};

std::vector<uint8_t> sysex(size_t total)
{
    std::vector<uint8_t> bytes(total, 0x11);
    bytes.front() = 0xF0;
    bytes[1] = 0x7D;
    bytes.back() = 0xF7;
    return bytes;
}

void waitFor(const std::atomic<uint64_t>& counter, uint64_t target)
{
    while (counter.load(std::memory_order_acquire) < target)
        std::this_thread::yield();
}

void BM_SysExInjectionToDelivery(benchmark::State& state)
{
    Rig rig;
    if (!rig.opened) {
        state.SkipWithError("cannot open the virtual ports");
        return;
    }
    const auto message = sysex(size_t(state.range(0)));
    uint64_t expected = 0;
    for (auto _ : state) {
        rig.keyIn->sendSysEx(message);
        waitFor(rig.processor.delivered, ++expected);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["dropped_bytes"] = double(rig.keyIn->droppedSysExBytes());
}
BENCHMARK(BM_SysExInjectionToDelivery)->Arg(11)->Arg(300)->Arg(4096)->Arg(20000)->UseRealTime();

void BM_ShortMessageBurst10000(benchmark::State& state)
{
    Rig rig;
    if (!rig.opened) {
        state.SkipWithError("cannot open the virtual ports");
        return;
    }
    // The ring keeps room for about 300 short messages ahead of the push
    // thread; the peer keeps at most `window` in flight, as a paced sender.
    const uint64_t window = 256;
    uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            while (sent - rig.processor.delivered.load(std::memory_order_acquire) >= window)
                std::this_thread::yield();
            rig.keyIn->sendShort(uint8_t(0xB0 | (i & 0x0F)), uint8_t((i >> 4) & 0x7F), uint8_t(i & 0x7F));
            ++sent;
        }
        waitFor(rig.processor.delivered, sent);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    state.counters["delivered"] = double(rig.processor.delivered.load());
    state.counters["sent"] = double(sent);
}
BENCHMARK(BM_ShortMessageBurst10000)->UseRealTime()->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Sleeps 3 s per iteration and reports the process's CPU use meanwhile.
void measureIdleCpu(benchmark::State& state)
{
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        cpu += processCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}

void BM_IdleOpenPortPair(benchmark::State& state)
{
    Rig rig;
    if (!rig.opened) {
        state.SkipWithError("cannot open the virtual ports");
        return;
    }
    measureIdleCpu(state);
}
BENCHMARK(BM_IdleOpenPortPair)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The index (from 1) of `name` in a port list, 0 when it is not there.
int portIdOf(const std::vector<std::string>& names, const std::string& name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? 0 : int(found - names.begin()) + 1;
}

// The same over JACK, with the peer program (tools/jackpeer) holding one port
// pair under a name of this run: needs a running JACK server
// (scripts/run-bench.sh starts one); skipped otherwise. The peer runs in a
// process of its own, so that only this process's CPU is measured.
void BM_IdleOpenPortPairJack(benchmark::State& state)
{
    const std::string name = "corvane-bench-peer-" + std::to_string(QCoreApplication::applicationPid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    ChildProgram peer(
        QStringLiteral(CORVANE_JACK_PEER),
        {QStringLiteral("--name"), QString::fromStdString(name), QStringLiteral("--ports"), QStringLiteral("1")},
        environment);
    const QByteArray ready = peer.lineStartingWith("ready", 30000);
    if (ready.isEmpty()) {
        state.SkipWithError("no JACK server (scripts/run-bench.sh starts one): the peer program did not start");
        return;
    }
    {
        auto jack = std::make_shared<pmidi::RtMidiBackend>("jack");
        pmidi::ScopedBackend use(jack);
        const std::string port = ready.mid(6).toStdString() + "-1";
        const int inId = portIdOf(jack->inputNames(), port);
        const int outId = portIdOf(jack->outputNames(), port);
        CountingProcessor processor;
        TAppMIDIIn in(&processor);
        TAppMIDIOut out;
        if (inId == 0 || outId == 0 || !in.open(inId, 0) || !out.open(outId))
            state.SkipWithError("cannot open the peer program's JACK ports");
        else if (peer.ask("wait-connected in 1 10000", "connected").isEmpty()
                 || peer.ask("wait-connected out 1 10000", "connected").isEmpty())
            state.SkipWithError("the peer program's ports did not get connected");
        else
            measureIdleCpu(state);
    }
    // Our ports are closed: the peer closes its client before it ends (a
    // client that vanishes unclosed can take the server down with it).
    peer.finish("quit");
}
BENCHMARK(BM_IdleOpenPortPairJack)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
