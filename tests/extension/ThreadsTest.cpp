// Locks, events and threads.

#include "extension/base/Threads.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Brannik;

namespace {

// A thread that records the nice value it runs with and can be held in run
// until the test lets it go.
class ProbeThread : public FThread {
public:
    ProbeThread() : FThread("probe") {}
    // The thread has to end before this part of the object goes away, because run uses the atomics
    // declared here.
    ~ProbeThread() override { finish(); }

    uint32 run() override
    {
        errno = 0;
        // On Linux the id 0 means the calling thread, so this reads the nice value of the probe
        // and not that of the test's thread.
        niceValue = getpriority(PRIO_PROCESS, 0);
        // Set after niceValue, so a test that has seen running may read the nice value.
        running = true;
        while (!released.load())
            std::this_thread::yield();
        return 0;
    }
    void finish()
    {
        // The flag has to come before the wait, which has no time limit: run spins until it sees
        // it. Tests may call finish themselves, and the destructor then calls it again.
        released = true;
        waitForExit(-1);
    }

    // -100 lies outside the nice range of -20 to 19, so a value that was not written cannot pass
    // for a real one.
    std::atomic<int> niceValue {-100};
    std::atomic<bool> running {false};
    std::atomic<bool> released {false};
};

int processNice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
}

} // namespace

TEST(Events, ASignalBeforeTheWaitIsKeptAndConsumedOnce)
{
    FEvent event("Test-Flag");
    EXPECT_EQ(event.name(), "Test-Flag");
    // A timeout of 0 polls: it reports the state and does not block.
    EXPECT_FALSE(event.waitTimeout(0));
    event.signal();
    event.signal(); // a second signal does not queue up
    EXPECT_TRUE(event.waitTimeout(0));
    EXPECT_FALSE(event.waitTimeout(0));
    event.signal();
    // A reset drops a signal that nobody has consumed yet.
    event.reset();
    EXPECT_FALSE(event.waitTimeout(0));
}

TEST(Events, OneSignalWakesOneWaiter)
{
    FEvent event;
    std::atomic<int> woken {0};
    std::vector<std::thread> waiters;
    // Either thread may take the first signal, so the test counts wake-ups and does not ask which
    // one woke. A signal sent before a thread reaches its wait is kept for it.
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            event.waitTimeout(-5); // negative: no time limit
            ++woken;
        });
    }
    event.signal();
    ASSERT_TRUE(testsupport::waitUntil([&] { return woken.load() == 1; }, 10000));
    // The second waiter stays asleep until the next signal.
    EXPECT_FALSE(testsupport::waitUntil([&] { return woken.load() == 2; }, 100));
    // The joins below would hang without this second signal.
    event.signal();
    ASSERT_TRUE(testsupport::waitUntil([&] { return woken.load() == 2; }, 10000));
    for (std::thread& waiter : waiters)
        waiter.join();
}

TEST(Events, EventsOfTheSameNameAreSeparate)
{
    // The name is a label and does not link two events to shared state.
    FEvent first("SysExSending_TK_1-Flag");
    FEvent second("SysExSending_TK_1-Flag");
    first.signal();
    EXPECT_FALSE(second.waitTimeout(0));
    EXPECT_TRUE(first.waitTimeout(0));
}

TEST(Locks, LockIsReentrantForItsOwnerOnly)
{
    FLock lock("FLock");
    lock.lock();
    EXPECT_TRUE(lock.trylock());
    bool takenElsewhere = true;
    // Joining at once lets the plain bool be read here without further synchronisation.
    std::thread([&] { takenElsewhere = lock.trylock(); }).join();
    EXPECT_FALSE(takenElsewhere);
    // Two acquisitions need two releases before another thread can get the lock.
    lock.unlock();
    lock.unlock();
    std::thread([&] {
        takenElsewhere = lock.trylock();
        if (takenElsewhere)
            lock.unlock();
    }).join();
    EXPECT_TRUE(takenElsewhere);
}

TEST(Locks, GuardHoldsTheLockForItsScope)
{
    FLock lock;
    std::atomic<int> shared {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                FLockGuard guard(&lock);
                // Load and store are two separate steps, so threads without the guard would
                // overwrite each other's increments. Holding it gives 4 * 2000 = 8000.
                const int value = shared.load(std::memory_order_relaxed);
                shared.store(value + 1, std::memory_order_relaxed);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.load(), 8000);
}

TEST(Threads, PriorityScaleFollowsTheProcessClass)
{
    // The two scales share their ends, and the four middle values of the normal row are one higher
    // than in the other.
    const int32 normal[6] = {-15, -1, 0, 1, 2, 15};
    const int32 other[6] = {-15, -2, -1, 0, 1, 15};
    for (int32 index = 0; index < 6; ++index) {
        EXPECT_EQ(FThread::priorityValue(index, true), normal[index]) << index;
        EXPECT_EQ(FThread::priorityValue(index, false), other[index]) << index;
    }
    EXPECT_EQ(FThread::niceForPriority(-15, 0), 19);
    EXPECT_EQ(FThread::niceForPriority(15, 0), -20);
    // Priority -1 adds 2 to the base nice value, and 0 leaves the base alone. In the last case the
    // sum would pass the end of the range and stops at 19.
    EXPECT_EQ(FThread::niceForPriority(-1, 0), 2);
    EXPECT_EQ(FThread::niceForPriority(0, 5), 5);
    EXPECT_EQ(FThread::niceForPriority(-2, 18), 19);
}

TEST(Threads, PriorityGivenBeforeStartIsAppliedByStart)
{
    ProbeThread thread;
    EXPECT_EQ(thread.priorityIndex(), 2);
    EXPECT_TRUE(thread.setPriority(1)); // only stored: there is no thread yet
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(testsupport::waitUntil([&] { return thread.running.load(); }, 10000));
    const int own = processNice();
    // With a process nice value of 0, index 1 means priority -1 and the probe must run at nice 2.
    EXPECT_EQ(thread.niceValue.load(), FThread::niceForPriority(FThread::priorityValue(1, own == 0), own));
    thread.finish();
}

TEST(Threads, PriorityOutsideTheScaleIsRefusedOnARunningThread)
{
    ProbeThread thread;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(testsupport::waitUntil([&] { return thread.running.load(); }, 10000));
    // The scale ends at 5. The refused index is still stored, as the next check shows.
    EXPECT_FALSE(thread.setPriority(6));
    EXPECT_EQ(thread.priorityIndex(), 6);
    EXPECT_TRUE(thread.setPriority(0)); // lowering needs no privilege
    thread.finish();
}

TEST(Threads, WaitForExitOfANeverStartedThreadReturnsAtOnce)
{
    FThread thread("idle");
    EXPECT_TRUE(thread.waitForExit(0));
    EXPECT_TRUE(thread.waitForExit(-1));
    EXPECT_FALSE(thread.isRunning());
}

TEST(Threads, WaitForExitTimesOutWhileTheThreadRuns)
{
    ProbeThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start()); // a thread starts once
    EXPECT_FALSE(thread.waitForExit(20));
    EXPECT_TRUE(thread.isRunning());
    // Sets the flag directly instead of calling finish, so that the result of the wait can be
    // checked.
    thread.released = true;
    EXPECT_TRUE(thread.waitForExit(-1));
    EXPECT_FALSE(thread.isRunning());
}

TEST(Threads, AFailedStartIsReported)
{
    // Arms a single failure, which the next start uses up.
    simulateThreadStartFailures(1);
    ProbeThread thread;
    EXPECT_FALSE(thread.start());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(thread.waitForExit(0));
    // The failure was a one-off: the next start works.
    EXPECT_TRUE(thread.start());
    thread.finish();
}
