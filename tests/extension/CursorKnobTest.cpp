// The cursor knob: mode switching with its lamps, the flywheel on the test
// host's clock, buttons held back during a jog. First through a device of the
// loaded library, then the manager's rules one by one.

#include "extension/CursorKnobManager.h"
#include "extension/interfaces/ClassIds.h"
#include "tests/extension/testhost/TestHost.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace testhost;
using Quendor::CCursorKnobManager;
using Quendor::KnobEvent;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

class CursorKnob : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(host.startService(), ResultOk);
        TestHost::AttachedDevice& attached = host.attachDevice();
        ASSERT_TRUE(attached.attached);
        device = attached.device.get();
        deviceHost = attached.host;
        // The first idle asks for the starting page.
        deviceHost->calls.clear();
        device->onIdle();
        ASSERT_THAT(deviceHost->calls, ElementsAre("activateByName Cursor Knob Mode"));
        deviceHost->calls.clear();
    }

    // The host shows a page: it calls the device's function of that name.
    void hostSelects(const char* mode)
    {
        deviceHost->calls.clear();
        device->onFunction(mode);
    }
    // One idle call of the device; what it handed to the host.
    std::vector<std::string> idle()
    {
        deviceHost->calls.clear();
        device->onIdle();
        return deviceHost->calls;
    }
    std::vector<std::string> turn(int32 value)
    {
        deviceHost->calls.clear();
        device->onControlValue(12, value);
        return deviceHost->calls;
    }
    void advance(uint32 ms) { host.idleRegistry().advance(ms); }

    TestHost host;
    IHWRemote2* device = nullptr;
    FakeRemoteDeviceHost* deviceHost = nullptr;
};

std::string dial(int32 value)
{
    return "onControlValue 12 " + std::to_string(value);
}

} // namespace

TEST_F(CursorKnob, JogAndLockSwitchModesAndLamps)
{
    // Cursor Knob Mode: the Jog press is the manager's and asks for the
    // jog page; the release reaches the host.
    EXPECT_TRUE(device->onControlValue(29, 127));
    EXPECT_THAT(deviceHost->calls, IsEmpty());
    device->onControlValue(29, 0);
    EXPECT_THAT(deviceHost->calls, ElementsAre("onControlValue 29 0"));
    EXPECT_THAT(idle(), ElementsAre("activateByName Jog Mode"));

    hostSelects("Jog Mode");
    EXPECT_THAT(deviceHost->calls, ElementsAre("writeControl 29 127", "writeControl 30 0"));

    // In the jog modes Lock and Jog belong to the host's page bindings.
    deviceHost->calls.clear();
    device->onControlValue(30, 127);
    EXPECT_THAT(deviceHost->calls, ElementsAre("onControlValue 30 127"));
    hostSelects("Restless Mode");
    EXPECT_THAT(deviceHost->calls, ElementsAre("writeControl 29 127", "writeControl 30 127"));

    deviceHost->calls.clear();
    device->onControlValue(29, 127);
    EXPECT_THAT(deviceHost->calls, ElementsAre("onControlValue 29 127"));
    hostSelects("Cursor Knob Mode");
    // The Lock lamp is left as it is in Cursor Knob Mode.
    EXPECT_THAT(deviceHost->calls, ElementsAre("writeControl 29 0"));

    // The next Jog press returns to the last jog mode.
    device->onControlValue(29, 127);
    EXPECT_THAT(idle(), ElementsAre("activateByName Restless Mode"));

    // Names are exact: no mode, no lamps.
    hostSelects("jog mode");
    EXPECT_THAT(deviceHost->calls, IsEmpty());
    hostSelects("SF1");
    EXPECT_THAT(deviceHost->calls, IsEmpty());
}

TEST_F(CursorKnob, TheFlywheelSlowsDownOneStepPerTick)
{
    hostSelects("Jog Mode");
    EXPECT_THAT(turn(3), ElementsAre(dial(3)));
    EXPECT_THAT(turn(5), ElementsAre(dial(5)));

    // The first tick comes at once, every further one 50 ms later.
    EXPECT_THAT(idle(), ElementsAre(dial(5)));
    EXPECT_THAT(idle(), IsEmpty());
    advance(49);
    EXPECT_THAT(idle(), IsEmpty());
    for (int32 speed : {4, 3, 2, 1}) {
        advance(1);
        EXPECT_THAT(idle(), ElementsAre(dial(speed)));
        advance(49);
    }
    advance(1);
    EXPECT_THAT(idle(), IsEmpty());
    advance(500);
    EXPECT_THAT(idle(), IsEmpty());
}

TEST_F(CursorKnob, AFastFlywheelSlowsDownInLargerSteps)
{
    hostSelects("Jog Mode");
    EXPECT_THAT(turn(40), ElementsAre(dial(40)));
    std::vector<int32> sent;
    for (int i = 0; i < 40; ++i) {
        for (const std::string& call : idle())
            sent.push_back(std::stoi(call.substr(call.rfind(' ') + 1)));
        advance(50);
    }
    EXPECT_THAT(sent, ElementsAreArray({40, 34, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(CursorKnob, TurningDownwardsSendsTheDialsOwnCoding)
{
    hostSelects("Jog Mode");
    // 127 is fixed up to 65: a step of -63.
    EXPECT_THAT(turn(127), ElementsAre(dial(65)));
    EXPECT_THAT(idle(), ElementsAre(dial(65)));
    advance(50);
    EXPECT_THAT(idle(), ElementsAre(dial(128 - 57)));
}

TEST_F(CursorKnob, PlayDuringAJogIsReplayedAfter200ms)
{
    hostSelects("Jog Mode");
    turn(5);
    EXPECT_THAT(idle(), ElementsAre(dial(5)));

    deviceHost->calls.clear();
    EXPECT_TRUE(device->onControlValue(14, 127)); // held back, and the jog stops
    EXPECT_THAT(deviceHost->calls, IsEmpty());
    // The real release comes after the jog stopped: it passes at once.
    device->onControlValue(14, 0);
    EXPECT_THAT(deviceHost->calls, ElementsAre("onControlValue 14 0"));

    advance(199);
    EXPECT_THAT(idle(), IsEmpty());
    advance(1);
    EXPECT_THAT(idle(), ElementsAre("onControlValue 14 127"));
    EXPECT_THAT(idle(), ElementsAre("onControlValue 14 0"));
    advance(50);
    EXPECT_THAT(idle(), IsEmpty());
}

TEST_F(CursorKnob, StopDuringAJogStopsItAndStillReachesTheHost)
{
    hostSelects("Jog Mode");
    turn(8);
    EXPECT_THAT(idle(), ElementsAre(dial(8)));
    deviceHost->calls.clear();
    device->onControlValue(13, 127);
    EXPECT_THAT(deviceHost->calls, ElementsAre("onControlValue 13 127"));
    advance(50);
    EXPECT_THAT(idle(), IsEmpty());
}

TEST_F(CursorKnob, ControlValuesFromTheMidiThreadWhileTheDeviceIdles)
{
    // The host hands control values to the device on its MIDI thread while
    // its idle thread calls the device's idle: presses and turns by the
    // hundred thousand meet the idle calls that take the manager's events.
    // ThreadSanitizer sees unordered accesses without their meeting, and
    // runs slowly: a tenth will do there.
    constexpr int Scale = testsupport::UnderThreadSanitizer ? 10 : 1;
    struct Flood {
        const char* name;
        const char* page; // the page the host shows during the flood
        int count;
        std::function<void(int)> press;
    };
    const Flood floods[] = {
        // Jog presses in Cursor Knob Mode: each asks for the jog page.
        {"jog presses", "Cursor Knob Mode", 200000 / Scale, [this](int) { device->onControlValue(29, 127); }},
        // Fast turns with Play pressed and let go in between: the flywheel
        // runs, and every press is held back and stops it.
        {"turns and Play", "Jog Mode", 60000 / Scale,
         [this](int i) {
             device->onControlValue(12, 20);
             device->onControlValue(14, i % 2 == 0 ? 127 : 0);
         }},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        hostSelects(flood.page);
        std::atomic<bool> done {false};
        std::thread midi([&] {
            for (int i = 0; i < flood.count; ++i)
                flood.press(i);
            done.store(true);
        });
        while (!done.load()) {
            advance(1);
            device->onIdle();
        }
        midi.join();

        // Back in Cursor Knob Mode (no flywheel), what waits reaches the
        // host within a bounded number of idle calls, after the time the
        // held-back presses wait.
        hostSelects("Cursor Knob Mode");
        advance(200);
        for (int i = 0; i < 200; ++i)
            device->onIdle();
        EXPECT_THAT(idle(), IsEmpty());
        deviceHost->calls.clear();
    }
}

// ---------------------------------------------------------------------------
// The manager on its own, on the test host's clock.

namespace {

class Manager : public ::testing::Test {
protected:
    void SetUp() override
    {
        mapping = host.make<FakeRemoteMapping>(host.pool());
        descriptor.dialName = "DataDial";
        descriptor.jogName = "Jog";
        descriptor.lockName = "Lock";
        descriptor.dial = 12;
        descriptor.jog = 29;
        descriptor.lock = 30;
        descriptor.heldDuringJog1 = 14;
        descriptor.stop = 13;
        manager.setupPages(mapping, &descriptor);
        manager.setHold(false);
        drain();
    }

    std::vector<std::pair<int32, int32>> drain()
    {
        std::vector<std::pair<int32, int32>> events;
        KnobEvent event;
        while (manager.takeEvent(&event))
            events.emplace_back(event.control, event.value);
        return events;
    }
    // Offers a dial value; true when it passes to the host.
    bool passes(int32 value) { return !manager.onControlValue(12, value, true); }
    void advance(uint32 ms) { host.idleRegistry().advance(ms); }

    TestHost host;
    FakeRemoteMapping* mapping = nullptr;
    Quendor::ControlDescriptor descriptor;
    CCursorKnobManager manager {&host.application(), true};
};

} // namespace

TEST_F(Manager, TheDialsSignIsFixedUp)
{
    struct Case {
        int32 value;
        int32 fixed;
    };
    const Case cases[] = {{65, 127}, {127, 65}, {64, 64}, {1, 1}, {63, 63}, {100, 92}, {0, 0}};
    for (const Case& c : cases) {
        int32 value = c.value;
        EXPECT_FALSE(manager.onControlValue(12, value, true));
        EXPECT_EQ(value, c.fixed) << c.value;
        value = c.value;
        manager.onControlValue(12, value, false);
        EXPECT_EQ(value, c.value) << "unfixed " << c.value;
    }
}

TEST_F(Manager, SingleStepsNeverStartTheFlywheelInJogModeButDoWhenRestless)
{
    ASSERT_TRUE(manager.selectMode("Jog Mode"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(passes(1));
        EXPECT_EQ(manager.speed(), 0);
        advance(20);
    }
    ASSERT_TRUE(manager.selectMode("Restless Mode"));
    EXPECT_TRUE(passes(65)); // one step down
    EXPECT_EQ(manager.speed(), -1);
    // Restless: the speed stays; without a position source it never stalls.
    for (int i = 0; i < 30; ++i) {
        advance(50);
        manager.onIdle();
    }
    EXPECT_EQ(manager.speed(), -1);
    EXPECT_EQ(drain().size(), 30u);
}

TEST_F(Manager, ARestlessFlywheelStopsWhenThePositionStalls)
{
    auto* position = host.make<FakePositionSource>();
    host.application().provide(Brannik::IPositionSource::iid, static_cast<Brannik::IPositionSource*>(position));
    ASSERT_TRUE(manager.selectMode("Restless Mode"));
    EXPECT_TRUE(passes(6));
    int ticks = 0;
    for (; ticks < 40 && manager.speed() != 0; ++ticks) {
        if (ticks < 5)
            position->position += 1.0;
        manager.onIdle();
        advance(50);
    }
    // Position 1..5, then 5 (unchanged) on ten ticks: the tenth stops it.
    EXPECT_EQ(manager.speed(), 0);
    EXPECT_EQ(ticks, 15);
}

TEST_F(Manager, AReversalStopsTheJogAndHoldsSingleStepsFor200ms)
{
    ASSERT_TRUE(manager.selectMode("Jog Mode"));
    EXPECT_TRUE(passes(6));
    EXPECT_EQ(manager.speed(), 6);
    // One step back: stops, is not passed, and holds single steps.
    EXPECT_FALSE(passes(127 - 62)); // 65 -> step -1
    EXPECT_EQ(manager.speed(), 0);
    EXPECT_FALSE(passes(1));
    EXPECT_FALSE(passes(65));
    advance(200);
    manager.onIdle();
    EXPECT_TRUE(passes(1));

    // A larger step against a running jog passes and starts a flywheel the
    // other way.
    advance(600);
    EXPECT_TRUE(passes(7));
    EXPECT_EQ(manager.speed(), 7);
    EXPECT_TRUE(passes(124)); // 192 - 124 = 68: step -60
    EXPECT_EQ(manager.speed(), -60);
}

TEST_F(Manager, APauseOf500msStartsAFreshHistory)
{
    ASSERT_TRUE(manager.selectMode("Jog Mode"));
    EXPECT_TRUE(passes(9));
    advance(100);
    EXPECT_TRUE(passes(2)); // within 500 ms: the 9 is still in the history
    EXPECT_EQ(manager.speed(), 9);
    manager.selectMode("Jog Mode"); // resets
    EXPECT_TRUE(passes(9));
    advance(500);
    EXPECT_TRUE(passes(2));
    EXPECT_EQ(manager.speed(), 2);
}

TEST_F(Manager, WithoutAClockNothingIsTimed)
{
    host.application().withdraw(Brannik::IIdleRegistry::iid);
    ASSERT_TRUE(manager.selectMode("Jog Mode"));
    EXPECT_TRUE(passes(9));
    EXPECT_EQ(manager.speed(), 0);
    manager.onIdle();
    EXPECT_THAT(drain(), IsEmpty());
}

TEST_F(Manager, NamesLampsAndPages)
{
    EXPECT_EQ(manager.modeName(-1), "Cursor Knob Mode");
    EXPECT_EQ(manager.modeName(2), "Restless Mode");
    EXPECT_EQ(manager.modeName(3), "");
    EXPECT_FALSE(manager.selectMode(nullptr));
    EXPECT_FALSE(manager.selectMode("jog mode"));
    EXPECT_TRUE(manager.isCursorMode());

    int32 jog = 5;
    int32 lock = 5;
    EXPECT_FALSE(manager.ledStates(nullptr, &lock));
    EXPECT_TRUE(manager.ledStates(&jog, nullptr));
    EXPECT_EQ(jog, 0);
    EXPECT_TRUE(manager.ledStates(&jog, &lock));
    EXPECT_EQ(lock, -1);
    manager.selectMode("Jog Mode");
    EXPECT_FALSE(manager.ledStates(&jog, nullptr));
    EXPECT_TRUE(manager.ledStates(&jog, &lock));
    EXPECT_EQ(jog, 127);
    EXPECT_EQ(lock, 0);
    manager.selectMode("Restless Mode");
    EXPECT_TRUE(manager.ledStates(&jog, &lock));
    EXPECT_EQ(lock, 127);
    EXPECT_EQ(manager.modeName(-1), "Restless Mode");

    // Without a mapping or descriptor nothing is set up and no control is
    // recognised.
    CCursorKnobManager bare(&host.application(), false);
    EXPECT_THAT(std::vector<int> {bare.mode()}, ElementsAre(1));
    bare.setupPages(nullptr, &descriptor);
    bare.setupPages(mapping, nullptr);
    int32 value = 65;
    EXPECT_FALSE(bare.onControlValue(12, value, true));
    EXPECT_EQ(value, 65);
    KnobEvent event;
    EXPECT_FALSE(bare.takeEvent(nullptr));
    EXPECT_TRUE(bare.takeEvent(&event));
    EXPECT_EQ(event.control, -1);
    EXPECT_EQ(event.value, 1);
}

TEST_F(Manager, BeforeThePagesAreSetUpJogModeTicksOnce)
{
    CCursorKnobManager held(&host.application(), false);
    held.setupPages(mapping, &descriptor); // the hold stays set
    int32 value = 9;
    EXPECT_FALSE(held.onControlValue(12, value, true));
    EXPECT_EQ(held.speed(), 9);
    held.onIdle();
    EXPECT_EQ(held.speed(), 0);
}

TEST(TimeStamps, ElapsedTimeOnTheHostClockAndWithout)
{
    TestHost host;
    host.idleRegistry().setTime(1000);
    Quendor::TimeStamp stamp;
    EXPECT_TRUE(stamp.isEmpty());
    EXPECT_TRUE(stamp.touch(&host.application()));
    EXPECT_EQ(stamp.value(), 1000u);
    EXPECT_FALSE(stamp.hasElapsed(&host.application(), 0, 50, true));
    host.idleRegistry().advance(50);
    EXPECT_FALSE(stamp.hasElapsed(&host.application(), 0, -1, true));
    EXPECT_TRUE(stamp.hasElapsed(&host.application(), 0, 50, true));
    EXPECT_EQ(stamp.value(), 1050u);
    // Without a host the given time counts; a clock that went back counts
    // as elapsed.
    EXPECT_FALSE(stamp.hasElapsed(nullptr, 1060, 50, false));
    EXPECT_TRUE(stamp.hasElapsed(nullptr, 1040, 50, true));
    EXPECT_EQ(stamp.value(), 1040u);
    // Across the wrap of the 32-bit clock.
    stamp.set(0xFFFFFFF0u);
    EXPECT_TRUE(stamp.hasElapsed(nullptr, 0x30, 50, false));
    EXPECT_FALSE(stamp.hasElapsed(nullptr, 0x10, 50, false));
    // The clock reads 0 once every 49.7 days: a stamp taken then is a stamp.
    host.idleRegistry().setTime(0);
    EXPECT_TRUE(stamp.touch(&host.application()));
    EXPECT_FALSE(stamp.isEmpty());
    EXPECT_EQ(stamp.value(), 0u);
    EXPECT_FALSE(stamp.hasElapsed(&host.application(), 0, 50, false));
    host.idleRegistry().advance(50);
    EXPECT_TRUE(stamp.hasElapsed(&host.application(), 0, 50, false));
    stamp.clear();
    EXPECT_TRUE(stamp.isEmpty());
    stamp.set(0);
    EXPECT_FALSE(stamp.isEmpty());
    host.application().withdraw(Brannik::IIdleRegistry::iid);
    EXPECT_FALSE(stamp.touch(&host.application()));
    EXPECT_FALSE(stamp.hasElapsed(&host.application(), 0, 0, false));
    uint32 now = 7;
    EXPECT_FALSE(Quendor::hostTimeMs(nullptr, &now));
    EXPECT_EQ(now, 7u);
}

TEST_F(Manager, AFloodOfEventsStaysBounded)
{
    // Jog presses in Cursor Knob Mode: one request for the jog page waits,
    // however many came.
    for (int i = 0; i < 1000; ++i) {
        int32 press = 127;
        EXPECT_TRUE(manager.onControlValue(29, press, true));
    }
    EXPECT_THAT(drain(), ElementsAre(Pair(-1, 1)));

    // Play pressed during jog after jog: the first presses are held back,
    // each replayed as a press and a release.
    ASSERT_TRUE(manager.selectMode("Jog Mode"));
    const auto pressPlayDuringJogs = [&](int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(passes(20));
            int32 press = 127;
            ASSERT_TRUE(manager.onControlValue(14, press, true));
        }
        advance(200);
        manager.onIdle();
    };
    pressPlayDuringJogs(100);
    std::vector<std::pair<int32, int32>> events = drain();
    ASSERT_EQ(events.size(), CCursorKnobManager::MaxEvents);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], std::make_pair(14, i % 2 == 0 ? 127 : 0)) << i;

    // The queue is full and nobody takes from it: the flywheel's next step
    // pushes the oldest press out together with its release.
    pressPlayDuringJogs(100);
    ASSERT_TRUE(passes(20));
    advance(50);
    manager.onIdle();
    events = drain();
    ASSERT_EQ(events.size(), CCursorKnobManager::MaxEvents - 1);
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i], std::make_pair(14, i % 2 == 0 ? 127 : 0)) << i;
    EXPECT_EQ(events.back(), std::make_pair(12, 20));
}

// The host takes one event per idle call. Presses held back during jogs are
// replayed while the previous replay still waits: whatever the bound on the
// waiting events leaves out, the host never gets a press without its release
// (nor a release without its press), and a request to show a page waits
// until the host takes it.
TEST_F(Manager, TheBoundKeepsPressesWithTheirReleasesAndPageRequests)
{
    std::vector<std::pair<int32, int32>> taken;
    const auto take = [&](int count) {
        KnobEvent event;
        for (int i = 0; i < count && manager.takeEvent(&event); ++i)
            taken.emplace_back(event.control, event.value);
    };
    const auto holdPlayDuringJogs = [&](int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(passes(20));
            int32 press = 127;
            ASSERT_TRUE(manager.onControlValue(14, press, true));
        }
    };
    const auto expectWholePresses = [&] {
        int presses = 0;
        int releases = 0;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (taken[i].first != 14)
                continue;
            if (taken[i].second == 127) {
                ++presses;
                EXPECT_TRUE(i + 1 < taken.size() && taken[i + 1] == std::make_pair(14, 0)) << i;
            } else {
                ++releases;
                EXPECT_TRUE(i > 0 && taken[i - 1] == std::make_pair(14, 127)) << i;
            }
        }
        EXPECT_EQ(presses, releases);
        EXPECT_GT(presses, 0);
    };

    // The host has taken the first press of a replay of 32 when 32 more are
    // replayed behind it.
    ASSERT_TRUE(manager.selectMode("Jog Mode"));
    holdPlayDuringJogs(32);
    advance(200);
    manager.onIdle();
    take(1);
    holdPlayDuringJogs(32);
    advance(200);
    manager.onIdle();
    take(1000);
    expectWholePresses();

    // A page asked for, then a replay of 32 presses behind it.
    taken.clear();
    holdPlayDuringJogs(32);
    ASSERT_TRUE(manager.selectMode("Cursor Knob Mode"));
    int32 press = 127;
    ASSERT_TRUE(manager.onControlValue(29, press, true));
    advance(200);
    manager.onIdle();
    take(1000);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), std::make_pair(-1, 1));
    EXPECT_LE(taken.size(), CCursorKnobManager::MaxEvents);
    expectWholePresses();
}
