// A host program that loads quendor through the test host, lets the
// extension's worker threads run, and then leaves the way a host may: it
// exits, or unloads the library, without terminating the service, detaching
// the device or releasing anything. The test that starts it checks that the
// process ends on its own.
//
//   quendor_leaving_host exit     prints "ready", then exits with 0
//   quendor_leaving_host unload   prints "ready", unloads the library, prints
//                                 "unloaded" and ends with 0 (at once: the
//                                 objects of the unloaded library can no
//                                 longer be given back)
//   quendor_leaving_host turning  prints "ready", lets two threads of its
//                                 own (the host's MIDI threads) turn knobs
//                                 and pass the keyboard's SysEx to the
//                                 device without pause, and exits with 0
//                                 while they are at it
//   quendor_leaving_host stuck    prints "ready" and exits with 0 while the
//                                 service's send to the device waits behind
//                                 the device's worker, which waits for the
//                                 device (the host holds it in deactivate
//                                 for 2.5 s after the exit began), and while
//                                 a second device's attach waits for that
//                                 send: the library's teardown gives up on
//                                 them, and they go on once the device is
//                                 let go (the host's clean-up keeps the
//                                 process alive meanwhile)
//   quendor_leaving_host releasing  the same, but the device is let go
//                                 shortly after the exit began; the host's
//                                 threads then release the device (without
//                                 detach), and terminate and release the
//                                 service, while their workers may still
//                                 deliver to them, and the process exits
//                                 with 0

#include "extension/interfaces/ClassIds.h"
#include "tests/extension/testhost/KeyboardModel.h"
#include "tests/extension/testhost/TestHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace testhost;

namespace {

using Clock = std::chrono::steady_clock;

void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Set by an exit handler that runs just before the library's teardown.
std::atomic<bool> g_exiting {false};
// When the process began to exit, in steady-clock ticks.
std::atomic<Clock::rep> g_exitStart {0};

// A device host that holds the host's thread inside the device's deactivate
// (which holds the device's lock) until told.
class HoldingDeviceHost : public FakeRemoteDeviceHost {
public:
    std::atomic<bool> holding {false};
    // How long after the exit began the hold ends.
    int releaseAfterExitMs = 0;

    bool deactivate() override
    {
        holding.store(true);
        while (!g_exiting.load())
            sleepMs(1);
        const auto start = Clock::time_point(Clock::duration(g_exitStart.load()));
        std::this_thread::sleep_until(start + std::chrono::milliseconds(releaseAfterExitMs));
        return FakeRemoteDeviceHost::deactivate();
    }
};

// The service's send to a device stuck behind the device's worker, which
// waits for the device the host holds in deactivate; the receiving worker
// waits behind the service with many messages still to hand over. Returns
// when all of that is (very probably) in place; the host's threads are never
// joined.
void sendWhileTheDeviceIsHeld(TestHost& host, const char* how)
{
    const bool releasing = std::string(how) == "releasing";
    auto* deviceHost = host.make<HoldingDeviceHost>();
    deviceHost->mapping = host.make<FakeRemoteMapping>(host.pool());
    deviceHost->releaseAfterExitMs = releasing ? 30 : 2500;
    IHWRemote2* device = nullptr;
    host.factory()->createInstance(Quendor::RemoteDeviceClassId, IHWRemote2::iid, reinterpret_cast<void**>(&device));
    if (!device || !device->attachHost(deviceHost) || !device->activate())
        std::exit(4);
    // Before the library's teardown (which the first attach set up).
    std::atexit([] {
        g_exitStart.store(Clock::now().time_since_epoch().count());
        g_exiting.store(true);
    });

    // The keyboard's one-knob assignments pile up before the service's first
    // idle call starts its receiving worker; each one the service dispatches
    // sends the knob's name to the device.
    KeyboardModel keyboard(device, deviceHost);
    for (int i = 0; i < 1000; ++i)
        keyboard.sendAssignment(i % 12, {2, 0});

    // The host's thread for the device: holds it in deactivate, then (when
    // releasing) gives back the host's reference.
    std::thread([device, releasing] {
        device->deactivate();
        if (releasing)
            device->release();
    }).detach();
    while (!deviceHost->holding.load())
        sleepMs(1);
    // The host's idle thread: the service's idle calls, until one stays in
    // a send; then (when releasing) the host terminates the service and gives
    // back its reference.
    IPluginBase* service = host.service();
    static std::atomic<int> idleCalls {0};
    std::thread([&host, service, releasing] {
        while (!g_exiting.load()) {
            host.idleRegistry().runIdle();
            idleCalls.fetch_add(1);
        }
        if (releasing) {
            service->terminate();
            service->release();
        }
    }).detach();
    // An idle call that has not come back for 300 ms stays in the send. (A
    // machine under load may let the device's worker wake only after every
    // send is made: then none stays, and after 3 s the host exits all the
    // same, with the worker still delivering to the device it holds.)
    const auto giveUp = Clock::now() + std::chrono::seconds(3);
    auto quietSince = Clock::now();
    for (int seen = -1; Clock::now() < giveUp;) {
        sleepMs(1);
        const int now = idleCalls.load();
        if (now != seen || now == 0)
            quietSince = Clock::now();
        else if (Clock::now() - quietSince >= std::chrono::milliseconds(300))
            break;
        seen = now;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string how = argc > 1 ? argv[1] : "";
    if (how != "exit" && how != "unload" && how != "turning" && how != "stuck" && how != "releasing") {
        std::fprintf(stderr, "usage: %s exit|unload|turning|stuck|releasing\n", argv[0]);
        return 2;
    }
    if (how == "stuck" || how == "releasing") {
        // The host's own clean-up at exit, after the library's: the process
        // lives on meanwhile, so that whatever its threads do after the
        // library's teardown happens.
        static const int lingerMs = how == "stuck" ? 2500 : 300;
        std::atexit([] { sleepMs(lingerMs); });
        auto* host = new TestHost;
        if (host->startService() != ResultOk)
            return 3;
        sendWhileTheDeviceIsHeld(*host, how.c_str());
        if (how == "stuck") {
            // Another device attaches meanwhile: its attach waits for the
            // list of sending queues, which the stuck send holds.
            auto* otherHost = host->make<FakeRemoteDeviceHost>();
            otherHost->mapping = host->make<FakeRemoteMapping>(host->pool());
            IHWRemote2* other = nullptr;
            host->factory()->createInstance(Quendor::RemoteDeviceClassId, IHWRemote2::iid,
                                            reinterpret_cast<void**>(&other));
            if (!other)
                return 4;
            static std::atomic<bool> attaching {false};
            std::thread([other, otherHost] {
                attaching.store(true);
                other->attachHost(otherHost);
            }).detach();
            while (!attaching.load())
                sleepMs(1);
            sleepMs(200);
        }
        say("ready");
        std::exit(0);
    }
    if (how == "turning") {
        // The host's own clean-up at exit, after the library's (registered
        // before the library is loaded, so it runs after): the MIDI thread
        // goes on meanwhile.
        std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }
    // Never destroyed: the host leaves with everything still in use.
    auto* host = new TestHost;
    if (host->startService() != ResultOk)
        return 3;
    TestHost::AttachedDevice& attached = host->attachDevice();
    if (!attached.attached || !attached.device->activate())
        return 4;
    // The idle call that registers the action also starts the service's
    // receiving worker; the device's sending worker runs since the attach.
    for (int i = 0; i < 100 && host->commandManager().handlers.empty(); ++i)
        host->runIdle();
    if (host->commandManager().handlers.empty())
        return 5;
    // A hello on its way, so that both workers have delivered and wait again.
    for (int i = 0; i < 20; ++i)
        host->runIdle();
    say("ready");

    if (how == "exit")
        std::exit(0);
    if (how == "turning") {
        // Never destroyed either: the threads are still at work when the
        // process ends.
        auto* keyboard = new KeyboardModel(attached.device.get(), attached.host);
        static std::atomic<int> posted {0};
        // Knob values and the keyboard's SysEx, each from a thread of its
        // own, so that posts keep arriving while the library is taken down.
        for (int kind = 0; kind < 2; ++kind) {
            std::thread([keyboard, kind] {
                for (unsigned i = 0;; ++i) {
                    const int position = static_cast<int>(i % 128);
                    if (kind == 0)
                        keyboard->turnKnob(static_cast<int>(i % 12), position);
                    else
                        keyboard->sendPositions(0, {position, 1, 2, 3});
                    posted.fetch_add(1);
                }
            }).detach();
        }
        while (posted.load() < 100)
            std::this_thread::yield();
        std::exit(0);
    }
    host->module().unload();
    say("unloaded");
    std::_Exit(0);
}
