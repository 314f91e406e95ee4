// The extension's life in the host when the host plays unusual but legal call
// orders: a device attached twice, a device deactivated while the service is
// sending, a service terminated and initialised again, and a host that exits
// or unloads the library while the extension's workers still wait or while
// its MIDI thread still turns knobs.

#include "tests/extension/testhost/KeyboardModel.h"
#include "tests/extension/testhost/Studio.h"
#include "tests/extension/testhost/TestHost.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testhost;
using ::testing::HasSubstr;

namespace {

int countOf(const std::vector<std::string>& log, const std::string& entry)
{
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// Idles the host and lets the keyboard read what arrived, until done holds.
bool idleUntil(TestHost& host, KeyboardModel& keyboard, const std::function<bool()>& done, int timeoutMs = 10000)
{
    return testsupport::waitUntil(
        [&] {
            host.runIdle();
            keyboard.pump();
            return done();
        },
        timeoutMs);
}

// The program quendor_leaving_host, started in one of its ways ("exit",
// "unload", "turning"); finish waits for its end.
struct LeavingHost {
    explicit LeavingHost(const char* how)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The host leaves with everything in use: nothing is given back.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QUENDOR_LEAVING_HOST), {QString::fromLatin1(how)});
    }
    void finish()
    {
        started = process.waitForStarted(10000);
        ended = started && process.waitForFinished(30000);
        if (!ended) {
            process.kill();
            process.waitForFinished(10000);
        }
        output = process.readAllStandardOutput().toStdString();
    }

    QProcess process;
    bool started = false;
    bool ended = false;
    std::string output;
};

// Idles until nothing more reaches the keyboard for a while.
void settle(TestHost& host, KeyboardModel& keyboard)
{
    std::size_t seen = keyboard.log.size();
    for (int quiet = 0; quiet < 40;) {
        testsupport::spinFor(3);
        host.runIdle();
        keyboard.pump();
        if (keyboard.log.size() == seen) {
            ++quiet;
        } else {
            seen = keyboard.log.size();
            quiet = 0;
        }
    }
}

} // namespace

TEST(Lifetime, ADeviceAttachedTwiceKeepsOneWorkerThatEndsWithTheDevice)
{
    TestHost host;
    ASSERT_EQ(host.startService(), ResultOk);
    TestHost::AttachedDevice& first = host.attachDevice();
    ASSERT_TRUE(first.attached);
    // The host attaches the same device again, without detaching it.
    ASSERT_TRUE(first.device->attachHost(first.host));
    ASSERT_TRUE(first.device->activate());
    KeyboardModel keyboard(first.device.get(), first.host);

    // The device's hello is answered with the channel kind, once.
    ASSERT_TRUE(idleUntil(host, keyboard, [&] { return keyboard.channelKind == 0; }));
    settle(host, keyboard);
    EXPECT_EQ(countOf(keyboard.log, "kind 0"), 1);
    keyboard.sendHello();
    settle(host, keyboard);
    EXPECT_EQ(countOf(keyboard.log, "kind 0"), 2);

    // The host detaches and releases the device and attaches another one:
    // what the service sends to every device reaches the new one only (a
    // worker left behind would hand it to the freed device).
    ASSERT_TRUE(first.device->detachHost());
    first.attached = false;
    first.device.reset();
    TestHost::AttachedDevice& second = host.attachDevice();
    ASSERT_TRUE(second.attached);
    ASSERT_TRUE(second.device->activate());
    KeyboardModel other(second.device.get(), second.host);
    ASSERT_TRUE(idleUntil(host, other, [&] { return other.channelKind == 0; }));
    for (int i = 0; i < 3; ++i)
        other.sendHello();
    settle(host, other);
    EXPECT_EQ(countOf(other.log, "kind 0"), 4);
    EXPECT_TRUE(other.faults.empty());
}

TEST(Lifetime, NothingIsSentAfterDeactivate)
{
    TestHost host;
    ASSERT_EQ(host.startService(), ResultOk);
    TestHost::AttachedDevice& attached = host.attachDevice();
    ASSERT_TRUE(attached.attached);
    IHWRemote2* device = attached.device.get();
    FakeRemoteDeviceHost* deviceHost = attached.host;
    ASSERT_TRUE(device->activate());
    KeyboardModel keyboard(device, deviceHost);
    ASSERT_TRUE(idleUntil(host, keyboard, [&] { return keyboard.channelKind == 0; }));

    // Each round: the keyboard greets the service many times, so that its
    // answers stream through the device's sending worker while the host
    // deactivates the device. Whatever the worker hands over after that
    // must never reach the keyboard.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(device->activate());
        const std::size_t sentBefore = deviceHost->sentMidi.size();
        for (int i = 0; i < 20; ++i)
            keyboard.sendHello();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                host.runIdle();
                return deviceHost->sentMidi.size() > sentBefore;
            },
            10000));
        ASSERT_TRUE(device->deactivate());
        const std::size_t sentAtDeactivate = deviceHost->calls.size();
        // Whatever the worker still delivers, and the idle calls after it.
        testsupport::spinFor(2);
        for (int i = 0; i < 6; ++i)
            device->onIdle();
        const std::vector<std::string> after(deviceHost->calls.begin() + static_cast<std::ptrdiff_t>(sentAtDeactivate),
                                             deviceHost->calls.end());
        EXPECT_EQ(countOf(after, "sendMidi"), 0);
        keyboard.pump();
    }
    // The service's remaining answers are drained while the device is off.
    host.runIdle();
    testsupport::spinFor(20);
    for (int i = 0; i < 6; ++i)
        host.runIdle();
    keyboard.pump();
    EXPECT_TRUE(keyboard.faults.empty());
}

TEST(Lifetime, AServiceInitialisedAgainAfterTerminateWorksAgain)
{
    TestHost host;
    ASSERT_EQ(host.startService(), ResultOk);
    TestHost::AttachedDevice& attached = host.attachDevice();
    ASSERT_TRUE(attached.attached);
    ASSERT_TRUE(attached.device->activate());
    KeyboardModel keyboard(attached.device.get(), attached.host);
    keyboard.addTemplate("Stratus", {});
    Studio studio(host);
    host.projectRegistry().activate(host.addProject("song"));
    ASSERT_TRUE(idleUntil(host, keyboard, [&] { return keyboard.trackName == "Stratus     "; }));
    settle(host, keyboard);
    ASSERT_EQ(countOf(host.commandManager().calls, "addAction TK37/TK52|Open Browser"), 1);

    // The host terminates the service and initialises it again.
    ASSERT_EQ(host.service()->terminate(), ResultOk);
    EXPECT_TRUE(host.commandManager().handlers.empty());
    EXPECT_TRUE(host.updateRegistry().watches.empty());
    ASSERT_EQ(host.service()->initialize(static_cast<IHostApplication*>(&host.application())), ResultOk);

    // Receiving runs again and the action is there again: the keyboard's
    // hello is answered.
    const int kinds = countOf(keyboard.log, "kind 0");
    keyboard.sendHello();
    EXPECT_TRUE(idleUntil(host, keyboard, [&] { return countOf(keyboard.log, "kind 0") > kinds; }));
    EXPECT_EQ(countOf(host.commandManager().calls, "addAction TK37/TK52|Open Browser"), 2);
    EXPECT_EQ(host.commandManager().handlers.size(), 1u);
    // The open project is followed again: its mixer is watched and a
    // change of the selection reaches the keyboard.
    EXPECT_TRUE(idleUntil(host, keyboard,
                          [&] { return host.updateRegistry().isWatched(static_cast<IHostObject*>(host.mixer())); }));
    host.addChannel("AudioChannel");
    host.mixerSelected()->value = 1;
    host.updateRegistry().notify(static_cast<IHostValue*>(host.mixerSelected()), IDependent::Changed);
    EXPECT_TRUE(idleUntil(host, keyboard, [&] { return keyboard.trackName == "Audio Track "; }));

    // And it terminates cleanly again.
    EXPECT_EQ(host.stopService(), ResultOk);
    EXPECT_TRUE(host.updateRegistry().watches.empty());
    EXPECT_TRUE(host.idleRegistry().handlers().empty());
}

TEST(Lifetime, ExitOrUnloadWhileTheWorkersWaitEndsTheProcess)
{
    for (const char* how : {"exit", "unload"}) {
        SCOPED_TRACE(how);
        LeavingHost child(how);
        child.finish();
        ASSERT_TRUE(child.started);
        EXPECT_TRUE(child.ended) << "the host process hangs; it printed: " << child.output;
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.process.exitCode(), 0);
        EXPECT_THAT(child.output, HasSubstr("ready"));
        if (std::string(how) == "unload") {
            EXPECT_THAT(child.output, HasSubstr("unloaded"));
        }
    }
}

// Plays the host's exit (quendor_leaving_host in the given way) runs times,
// atOnce children at a time; the number of exits that went wrong (a crash, a
// sanitizer's report, a hang, no "ready"). The first few are described.
int exitsGoneWrong(const char* how, int runs, int atOnce)
{
    int failures = 0;
    for (int first = 0; first < runs; first += atOnce) {
        std::vector<std::unique_ptr<LeavingHost>> children;
        for (int i = 0; i < atOnce && first + i < runs; ++i)
            children.push_back(std::make_unique<LeavingHost>(how));
        for (std::unique_ptr<LeavingHost>& child : children) {
            child->finish();
            const bool clean = child->ended && child->process.exitStatus() == QProcess::NormalExit
                && child->process.exitCode() == 0 && child->output.find("ready") != std::string::npos;
            if (!clean && ++failures <= 3) {
                ADD_FAILURE() << "a host exit went wrong: "
                              << (!child->started ? "it did not start; " : (child->ended ? "" : "it hangs; "))
                              << "exit status " << child->process.exitStatus() << ", code " << child->process.exitCode()
                              << "; it printed: " << child->output;
            }
        }
    }
    return failures;
}

TEST(Lifetime, KnobsTurnedWhileTheHostExitsNeitherCrashNorHangTheExit)
{
    // The host's MIDI thread goes on turning knobs and passing the
    // keyboard's SysEx while the host exits; whether a post meets the
    // library's teardown is a matter of timing, so the exit is played many
    // times, a few children at once. ThreadSanitizer sees a post that is not
    // ordered with the teardown in every run (and runs slowly): fewer do.
    constexpr int Runs = testsupport::UnderThreadSanitizer ? 12 : 120;
    EXPECT_EQ(exitsGoneWrong("turning", Runs, 6), 0) << "of " << Runs << " exits";
}

TEST(Lifetime, CallsStuckAtExitStillFindWhatTheyUseAfterTheTeardownGivesUp)
{
    // The service's send to a device waits behind the device's worker, which
    // waits for the device the host holds; another device's attach waits
    // behind that send. The library's teardown gives up on them after 2 s;
    // they go on 0.5 s later, while the host's clean-up keeps the process
    // alive, and must find the queues, their list and its lock, and the
    // registry of workers as they were. (About 5 s a child.)
    constexpr int Runs = 4;
    EXPECT_EQ(exitsGoneWrong("stuck", Runs, 2), 0) << "of " << Runs << " exits";
}

TEST(Lifetime, ADeviceOrServiceReleasedDuringTheExitIsFreedOnlyOnceItsWorkerHasEnded)
{
    // While the library's teardown runs, the host's threads release a device
    // whose worker is still delivering to it, and terminate and release the
    // service while its receiving worker still hands it hundreds of
    // messages. The workers' last deliveries and the frees are a race that
    // one exit may miss: the exit is played several times, a few children
    // at once.
    constexpr int Runs = testsupport::UnderThreadSanitizer ? 12 : 24;
    EXPECT_EQ(exitsGoneWrong("releasing", Runs, 6), 0) << "of " << Runs << " exits";
}
