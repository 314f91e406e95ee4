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

void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string how = argc > 1 ? argv[1] : "";
    if (how != "exit" && how != "unload" && how != "turning") {
        std::fprintf(stderr, "usage: %s exit|unload|turning\n", argv[0]);
        return 2;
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
