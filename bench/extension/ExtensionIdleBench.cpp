// The cost of the host's idle round for the extension: the built
// libquendor.so loaded with dlopen by the test host, one remote device with
// the keyboard model on its MIDI, and a project of the given number of tracks
// whose synth channel's knobs are bound to the keyboard's template. One round
// is what the host does between two idle calls: it delivers the change
// notifications it posted, calls the service's idle handler and the device's
// idle call. The host's clock (the idle registry's) runs in real time during
// the measured rounds, as a host's does.
//   BM_IdleNoTrackSelected  nothing happens; no track is selected, the
//                           mixer selects the synth channel
//   BM_IdleTrackSelected    nothing happens; a track in the middle of the
//                           project is selected
//                           (track_walks_per_round: how often a round asks
//                           the project for its list of tracks, to search it
//                           or to follow the path to the selected track;
//                           track_walks_per_s: the same per second)
//   BM_IdleKnobTurning      knob A1 turns to a new position each iteration
//                           (no track selected, as in the first case); the
//                           time is that of the idle rounds until the
//                           parameter is written and its value went back to
//                           the keyboard (idle_rounds counts them; waits for
//                           the SysEx worker threads are not timed)

#include "tests/extension/testhost/KeyboardModel.h"
#include "tests/extension/testhost/Studio.h"
#include "tests/extension/testhost/TestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace testhost;

namespace {

using Clock = std::chrono::steady_clock;

// Cutoff on A1, volume on B1, pan on C1.
KeyboardModel::Assignments stratusTemplate()
{
    KeyboardModel::Assignments assignments {};
    assignments[0] = {0, 100};
    assignments[1] = {1, 1025};
    assignments[2] = {1, 4201};
    return assignments;
}

class Rig {
public:
    Rig(int trackCount, bool selectTrack)
    {
        ok = host.startService() == ResultOk;
        TestHost::AttachedDevice& attached = host.attachDevice();
        ok = ok && attached.attached && attached.device->activate();
        if (!ok)
            return;
        device = attached.device.get();
        deviceHost = attached.host;
        keyboard = std::make_unique<KeyboardModel>(device, deviceHost);
        keyboard->addTemplate("Stratus", stratusTemplate());
        studio = std::make_unique<Studio>(host);
        project = host.addProject("song");
        for (int i = 0; i < trackCount; ++i) {
            FakeTrackNode* track = host.addTrack(project->tracks, "track " + std::to_string(i));
            // Every track has a channel of its own; only the selected one is
            // the synth channel.
            track->channel = host.make<FakeHostObject>(std::string("AudioChannel"));
            tracks.push_back(track);
        }
        if (selectTrack && trackCount > 0) {
            FakeTrackNode* selected = tracks[static_cast<std::size_t>(trackCount / 2)];
            selected->channel = studio->channel;
            selected->state = 1;
        }
        host.projectRegistry().activate(project);
        // The track name goes to the keyboard, which answers with its
        // template; the knobs are bound 100 ms later.
        ok = idleUntil([&] { return keyboard->trackName == "Stratus     "; });
        host.idleRegistry().advance(150);
        ok = ok
            && idleUntil([&] { return keyboard->knobs[0].nameMessages > 0 && keyboard->knobs[0].valueMessages > 0; });
        settle();
        // The knob's first position only picks the parameter up.
        keyboard->turnKnob(0, 64);
        settle();
    }

    void round()
    {
        host.runIdle();
        keyboard->pump();
    }
    bool idleUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            round();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    // Idles until nothing more reaches the keyboard for a while.
    void settle()
    {
        std::size_t seen = keyboard->log.size();
        for (int quiet = 0; quiet < 30;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            round();
            if (keyboard->log.size() == seen) {
                ++quiet;
            } else {
                seen = keyboard->log.size();
                quiet = 0;
            }
        }
    }

    bool ok = false;
    TestHost host;
    IHWRemote2* device = nullptr;
    FakeRemoteDeviceHost* deviceHost = nullptr;
    std::unique_ptr<KeyboardModel> keyboard;
    std::unique_ptr<Studio> studio;
    FakeProject* project = nullptr;
    std::vector<FakeTrackNode*> tracks;
};

void idleNothingHappening(benchmark::State& state, bool selectTrack)
{
    Rig rig(static_cast<int>(state.range(0)), selectTrack);
    if (!rig.ok) {
        state.SkipWithError("the knobs were not bound");
        return;
    }
    const int walksBefore = rig.project->tracks->childListCalls;
    FakeIdleRegistry& clock = rig.host.idleRegistry();
    const uint32 clockAtStart = clock.getTime();
    const auto start = Clock::now();
    for (auto _ : state) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        clock.setTime(clockAtStart + static_cast<uint32>(elapsed.count()));
        rig.host.runIdle();
    }
    const double walks = static_cast<double>(rig.project->tracks->childListCalls - walksBefore);
    state.counters["track_walks_per_round"] = benchmark::Counter(walks, benchmark::Counter::kAvgIterations);
    state.counters["track_walks_per_s"] = benchmark::Counter(walks, benchmark::Counter::kIsRate);
}

void BM_IdleNoTrackSelected(benchmark::State& state)
{
    idleNothingHappening(state, false);
}
BENCHMARK(BM_IdleNoTrackSelected)->Arg(65)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_IdleTrackSelected(benchmark::State& state)
{
    idleNothingHappening(state, true);
}
BENCHMARK(BM_IdleTrackSelected)->Arg(65)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_IdleKnobTurning(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)), false);
    if (!rig.ok) {
        state.SkipWithError("the knobs were not bound");
        return;
    }
    FakeParameter* cutoff = rig.studio->cutoff;
    KeyboardModel::Knob& knob = rig.keyboard->knobs[0];
    std::int64_t rounds = 0;
    std::int64_t turns = 0;
    int position = 64;
    bool failed = false;
    std::chrono::nanoseconds spent {0};
    // Timed idle rounds until done holds. The SysEx workers hand messages
    // over on threads of their own: a pause (not timed) before every round
    // gives them the time a host leaves between its idle calls, so that the
    // rounds timed are mostly those of the turn itself. A late worker shows
    // as more idle rounds per turn.
    FakeIdleRegistry& clock = rig.host.idleRegistry();
    const uint32 clockAtStart = clock.getTime();
    const auto benchStart = Clock::now();
    const auto roundsUntil = [&](const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - benchStart);
            clock.setTime(clockAtStart + static_cast<uint32>(elapsed.count()));
            const auto start = Clock::now();
            rig.host.runIdle();
            spent += Clock::now() - start;
            rig.keyboard->pump();
            ++rounds;
            if (Clock::now() > deadline) {
                failed = true;
                return;
            }
        }
    };
    for (auto _ : state) {
        position = position >= 100 ? 30 : position + 1;
        const int writes = cutoff->setCalls;
        const int values = knob.valueMessages;
        spent = std::chrono::nanoseconds {0};
        // The position reaches the service, which writes the parameter ...
        rig.keyboard->turnKnob(0, position);
        roundsUntil([&] { return cutoff->setCalls != writes; });
        // ... the host reports the change, and the value goes back to the
        // keyboard through the device.
        const std::int64_t before = rounds;
        roundsUntil([&] { return rounds > before; });
        roundsUntil([&] { return knob.valueMessages != values; });
        if (failed) {
            state.SkipWithError("the knob's value did not come back");
            return;
        }
        ++turns;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    state.counters["idle_rounds"] = benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kAvgIterations);
    state.counters["turns"] = static_cast<double>(turns);
}
BENCHMARK(BM_IdleKnobTurning)->Arg(65)->Arg(512)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
