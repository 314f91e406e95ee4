// A host program that loads quendor through the test host, lets the
// extension's worker threads run, and then leaves the way a host may: it
// exits, or unloads the library, without terminating the service, detaching
// the device or releasing anything. The test that starts it checks that the
// process ends on its own.
//
//   quendor_leaving_host exit    prints "ready", then exits with 0
//   quendor_leaving_host unload  prints "ready", unloads the library, prints
//                                "unloaded" and ends with 0 (at once: the
//                                objects of the unloaded library can no
//                                longer be given back)

#include "tests/extension/testhost/TestHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
    if (how != "exit" && how != "unload") {
        std::fprintf(stderr, "usage: %s exit|unload\n", argv[0]);
        return 2;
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
    host->module().unload();
    say("unloaded");
    std::_Exit(0);
}
