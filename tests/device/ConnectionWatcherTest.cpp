// The connection watcher on a real memory API, fed through a virtual input
// port: offline at the first silent tick, Active Sensing reported while
// offline and armed. The tests call the watch's tick themselves.

#include "tests/support/device/DeviceTestSupport.h"

#include "device/ComuController.h"
#include "device/ConnectionWatcher.h"
#include "memory/RemoteMemAPI.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace devicetest;

namespace {

// Counts what went through process(), so a test knows an event was handled.
class CountingWatcher : public ConnectionWatcher {
public:
    using ConnectionWatcher::ConnectionWatcher;
    bool process(MPEVENT& event) override
    {
        const bool result = ConnectionWatcher::process(event);
        ++processed;
        return result;
    }
    std::atomic<int> processed {0};
};

class ConnectionWatcherTest : public VirtualMidiTest {
protected:
    ConnectionWatcherTest()
    {
        keys = midi->addInput("Keys-1");
        api = std::make_unique<RemoteMemAPI>();
        QObject::connect(
            api.get(), &RemoteMemAPI::portActivated, api.get(), [this] { ++activations; }, Qt::DirectConnection);
    }

    // The port closes (its push thread ends) before the watcher goes.
    ~ConnectionWatcherTest() override { controller.CloseAllOpendPortAndDeleteAllTransporters(); }

    // A watcher with the given period, on the keyboard's open port.
    CountingWatcher& watch(int periodMs)
    {
        watcher = std::make_unique<CountingWatcher>(1, api.get(), 0, periodMs);
        EXPECT_TRUE(controller.setMessageProcessorAndOpenPort(watcher.get()));
        return *watcher;
    }

    std::shared_ptr<pmidi::VirtualInputPort> keys;
    std::unique_ptr<RemoteMemAPI> api;
    ComuController controller;
    std::unique_ptr<CountingWatcher> watcher;
    std::atomic<int> activations {0};
};

// The ticks are called directly: no test waits for the watch period.
TEST_F(ConnectionWatcherTest, GoesOfflineAtTheFirstSilentTick)
{
    api->setOnline(1);
    CountingWatcher& watcher = watch(60000);
    EXPECT_EQ(watcher.periodMs(), 60000);
    watcher.checkActivity();
    EXPECT_FALSE(api->isOnline());
    EXPECT_EQ(activations.load(), 0);
}

TEST_F(ConnectionWatcherTest, StaysOnlineWhileSensingArrivesAndDropsAtTheSecondTickAfterIt)
{
    api->setOnline(1);
    CountingWatcher& watcher = watch(60000);
    for (int tick = 1; tick <= 5; ++tick) {
        keys->sendShort(0xFE);
        ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.processed.load() == tick; }, 5000));
        watcher.checkActivity();
        EXPECT_TRUE(api->isOnline()) << "tick " << tick;
    }
    EXPECT_EQ(activations.load(), 0) << "Active Sensing while online reports nothing";

    // The cable is pulled: the next tick still saw input, the one after none.
    watcher.checkActivity();
    EXPECT_FALSE(api->isOnline());
}

TEST_F(ConnectionWatcherTest, AnyInputCountsAsActivity)
{
    api->setOnline(1);
    CountingWatcher& watcher = watch(60000);
    keys->sendShort(0x90, 0x3C, 0x40);
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.processed.load() == 1; }, 5000));
    watcher.checkActivity();
    EXPECT_TRUE(api->isOnline());
    watcher.checkActivity();
    EXPECT_FALSE(api->isOnline());
}

// The timer drives the ticks: the one test that lets the event loop run a
// (short) period.
TEST_F(ConnectionWatcherTest, TheTimerTicksEveryPeriod)
{
    api->setOnline(1);
    QElapsedTimer clock;
    clock.start();
    watch(50);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !api->isOnline(); }, 5000));
    EXPECT_GE(clock.elapsed(), 40);
}

struct ActivationCase {
    const char* name;
    bool online;
    bool armed;
    uint8_t status;
    int expectedActivations;
};

void PrintTo(const ActivationCase& value, std::ostream* out)
{
    *out << value.name;
}

class WatcherActivation : public ConnectionWatcherTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(WatcherActivation, ReportsActiveSensingOnlyWhileOfflineAndArmed)
{
    api->setOnline(GetParam().online ? 1 : 0);
    api->setActivationWatch(GetParam().armed);
    CountingWatcher& watcher = watch(60000);
    keys->sendShort(GetParam().status, 0x3C, 0x40);
    keys->sendShort(GetParam().status, 0x3C, 0x40);
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.processed.load() == 2; }, 5000));
    EXPECT_EQ(activations.load(), GetParam().expectedActivations);
}

INSTANTIATE_TEST_SUITE_P(Table, WatcherActivation,
                         ::testing::Values(ActivationCase {"OfflineArmed", false, true, 0xFE, 2},
                                           ActivationCase {"Online", true, true, 0xFE, 0},
                                           ActivationCase {"Disarmed", false, false, 0xFE, 0},
                                           ActivationCase {"OtherMessage", false, true, 0x90, 0}),
                         [](const ::testing::TestParamInfo<ActivationCase>& info) { return info.param.name; });

TEST_F(ConnectionWatcherTest, ActivationReachesTheGuiThroughTheEventQueue)
{
    int queued = 0;
    QObject::connect(
        api.get(), &RemoteMemAPI::portActivated, api.get(), [&] { ++queued; }, Qt::QueuedConnection);
    watch(60000);
    keys->sendShort(0xFE);
    EXPECT_TRUE(testsupport::waitUntil([&] { return queued == 1; }, 5000));
}

} // namespace
