// SysEx queues and their worker threads. Buffers that a queue frees are
// checked by the leak check of the sanitizer build: a buffer left behind
// fails the test at exit.

#include "extension/SysExQueues.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace Quendor;

namespace {

// A message F0 <tag> <sequence> F7 in a fresh buffer.
uint8* message(uint8 tag, uint8 sequence)
{
    // Ownership travels with the pointer: whoever takes the buffer last, be it queue, sink or
    // test, has to free it exactly once.
    uint8* buffer = allocateSysExBuffer(4);
    const uint8 bytes[4] = {0xF0, tag, sequence, 0xF7};
    std::memcpy(buffer, bytes, sizeof(bytes));
    return buffer;
}

// A sink that records (tag, sequence) of every buffer and frees it; it can be
// held inside a delivery until the test lets it go.
class RecordingSink : public ISender, public IReceiver {
public:
    // Both interfaces end in take(), so the same sink serves sending and receiving workers.
    void send(uint8* buffer) override { take(buffer); }
    void receive(uint8* buffer) override { take(buffer); }

    std::vector<std::pair<int, int>> received()
    {
        // Returns a copy made under the lock, because a worker may still be appending.
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_received;
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_received.size();
    }
    // Call this before posting: a delivery that has already passed the wait in take() is not held
    // any more.
    void holdDeliveries()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_hold = true;
    }
    void releaseDeliveries()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_hold = false;
        }
        // Notifies after the lock is released, so the woken worker can take the mutex without
        // waiting for this thread.
        m_changed.notify_all();
    }
    // Another thread can see true only while a delivery is held. Without a hold, take() sets and
    // clears the flag without giving up the mutex in between.
    bool inDelivery()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_inDelivery;
    }

private:
    // Runs on the worker's thread. While a delivery is held, the wait gives up the mutex, so the
    // test can still call count(), inDelivery() and releaseDeliveries().
    void take(uint8* buffer)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_inDelivery = true;
        m_changed.wait(lock, [this] { return !m_hold; });
        m_inDelivery = false;
        // Tag and sequence are copied out before the buffer is freed; the bytes must not be read
        // after that.
        m_received.emplace_back(buffer[1], buffer[2]);
        freeSysExBuffer(buffer);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_inDelivery = false;
    std::vector<std::pair<int, int>> m_received;
};

} // namespace

TEST(SysExQueues, NamesAreFormedFromTheQueueName)
{
    SysExQueue queue("SysExReceiving_TK");
    EXPECT_EQ(queue.eventName(), "SysExReceiving_TK-Flag");
    EXPECT_EQ(queue.lockName(), "SysExReceiving_TK-Lock");
    const std::string longName(80, 'x');
    SysExQueue cut(longName.c_str());
    // The 80 characters and the suffix would make 85, but the formed name is limited to 63.
    EXPECT_EQ(cut.eventName().size(), 63u);
}

TEST(SysExQueues, QueueHandsOutBuffersByPosition)
{
    SysExQueue queue("Q");
    // The caller holds the lock around push, at and removeAt, so positions cannot shift between
    // the calls. post is called without it.
    queue.lock();
    uint8* first = message(1, 0);
    uint8* second = message(1, 1);
    queue.push(first);
    queue.push(second);
    EXPECT_EQ(queue.count(), 2);
    EXPECT_EQ(queue.at(0), first);
    // A position past the end gives null instead of failing.
    EXPECT_EQ(queue.at(5), nullptr);
    // removeAt only unlinks the buffer. The test owns `first` from here on and frees it below.
    queue.removeAt(0);
    EXPECT_EQ(queue.at(0), second);
    queue.unlock();
    freeSysExBuffer(first);
    // `second` is still queued: the queue frees it with itself.
}

TEST(SysExQueues, BuffersQueuedBeforeTheWorkerRunsArriveOnceInOrder)
{
    SysExQueue queue("SysExSending_TK_1");
    // These posts come before any worker exists, so the worker must find the buffers at its start
    // and not depend on being woken for each one.
    for (uint8 i = 0; i < 3; ++i)
        queue.post(message(7, i));
    RecordingSink sink;
    ExtensionThread worker;
    worker.bindSender(&sink, &queue);
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(testsupport::waitUntil([&] { return sink.count() == 3; }, 10000));
    worker.stop();
    EXPECT_EQ(sink.received(), (std::vector<std::pair<int, int>> {{7, 0}, {7, 1}, {7, 2}}));
    // A delivered buffer has to leave the queue, since the sink has freed it and the queue would
    // free it again.
    EXPECT_EQ(queue.count(), 0);
}

TEST(SysExQueues, ConcurrentProducersKeepTheirOwnOrder)
{
    SysExQueue queue("SysExReceiving_TK");
    RecordingSink sink;
    ExtensionThread worker;
    worker.bindReceiver(&sink, &queue);
    ASSERT_TRUE(worker.start());

    constexpr int Producers = 4;
    constexpr int Messages = 200;
    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&, p] {
            // The tag carries the producer's number, so the order can be checked per producer; how
            // the four streams interleave is left open.
            for (int i = 0; i < Messages; ++i)
                queue.post(message(static_cast<uint8>(p), static_cast<uint8>(i)));
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    // 4 producers with 200 messages each make 800 deliveries.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sink.count() == Producers * Messages; }, 20000));
    worker.stop();

    std::vector<int> next(Producers, 0);
    for (const auto& [producer, sequence] : sink.received()) {
        // The remainder mirrors the cast to a byte in the producer. With 200 messages it does not
        // wrap yet, but it would from 256 on.
        EXPECT_EQ(sequence, next[static_cast<std::size_t>(producer)] % 256);
        ++next[static_cast<std::size_t>(producer)];
    }
    // Exactly 200 per producer means that nothing was lost or delivered twice.
    for (int p = 0; p < Producers; ++p)
        EXPECT_EQ(next[static_cast<std::size_t>(p)], Messages);
}

TEST(SysExQueues, StopWithBuffersQueuedDeliversNothingAndFreesThemWithTheQueue)
{
    auto queue = std::make_unique<SysExQueue>("SysExSending_TK_1");
    RecordingSink sink;
    ExtensionThread worker;
    worker.bindSender(&sink, queue.get());
    ASSERT_TRUE(worker.start());

    // Buffers and stop request are put in under one lock, so the worker cannot see the buffers
    // without the stop. With post it could deliver the first one before the stop was set.
    queue->lock();
    queue->push(message(1, 0));
    queue->push(message(1, 1));
    queue->requestStop();
    queue->unlock();
    // Changing the queue by push and requestStop is followed by an explicit signal, so that a
    // waiting worker looks at it again.
    queue->signal();
    // The worker holds a plain pointer to the queue, so it has to end before the reset below
    // destroys the queue.
    worker.stop();

    EXPECT_EQ(sink.count(), 0u);
    EXPECT_EQ(queue->count(), 2);
    queue.reset(); // frees the two buffers
}

TEST(SysExQueues, StopSignalledDuringADeliveryEndsTheWorker)
{
    SysExQueue queue("SysExSending_TK_1");
    RecordingSink sink;
    // Set before the worker starts, so the first delivery is certain to be held.
    sink.holdDeliveries();
    ExtensionThread worker;
    worker.bindSender(&sink, &queue);
    ASSERT_TRUE(worker.start());

    queue.post(message(3, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sink.inDelivery(); }, 10000));
    // The stop's signal arrives while the worker is inside its pass, whose
    // reset then clears it again.
    queue.requestStop();
    queue.signal();
    sink.releaseDeliveries();
    // Waits without calling stop, so only the queue's own stop request can end the worker here.
    const bool ended = worker.waitForExit(20000);
    queue.signal(); // lets a worker that missed the stop end, so the test cannot hang
    EXPECT_TRUE(ended);
    // The delivery under way when the stop came is still completed.
    EXPECT_EQ(sink.count(), 1u);
}

TEST(SysExQueues, AWorkerWithoutQueueEndsAtOnce)
{
    ExtensionThread worker;
    ASSERT_TRUE(worker.start());
    EXPECT_TRUE(worker.waitForExit(20000));
}

TEST(SysExQueues, ReceivingWorkerCanBeStartedAgainOnTheSameQueue)
{
    RecordingSink sink;
    ExtensionThread* worker = startReceivingThread(&sink);
    ASSERT_NE(worker, nullptr);
    postToReceivingQueue(message(9, 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sink.count() == 1; }, 10000));
    // Takes the pointer by reference and sets it to null, so the variable can be reused for the
    // next start.
    stopReceivingThread(worker);
    EXPECT_EQ(worker, nullptr);
    // The stop was this worker's own: the queue itself stays open for any
    // other receiver.
    EXPECT_FALSE(receivingQueue().stopRequested());

    worker = startReceivingThread(&sink);
    ASSERT_NE(worker, nullptr);
    EXPECT_FALSE(receivingQueue().stopRequested());
    postToReceivingQueue(message(9, 2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sink.count() == 2; }, 10000));
    stopReceivingThread(worker);
    // The second worker sees only the new message; the first one was not left in the queue.
    EXPECT_EQ(sink.received(), (std::vector<std::pair<int, int>> {{9, 1}, {9, 2}}));
}

TEST(SysExQueues, AFailedReceivingWorkerStartIsReported)
{
    RecordingSink sink;
    // Makes one thread start fail. The failure is used up by the next start, so the attempt after
    // it succeeds.
    Brannik::simulateThreadStartFailures(1);
    ExtensionThread* worker = startReceivingThread(&sink);
    EXPECT_EQ(worker, nullptr);
    // A later attempt works.
    worker = startReceivingThread(&sink);
    ASSERT_NE(worker, nullptr);
    stopReceivingThread(worker);
}

TEST(SysExQueues, DevicesAreNumberedByTheListOfSendingQueues)
{
    RecordingSink sink;
    SendingWorker first;
    ASSERT_TRUE(startSendingThread(first, &sink));
    // Numbers count from 0 while the queue names count from 1, so device 0 has the queue ending in
    // _1. The expected numbers need a list that is empty when the test begins.
    EXPECT_EQ(first.number, 0);
    EXPECT_EQ(sendingQueueEventName(0), "SysExSending_TK_1-Flag");
    EXPECT_TRUE(isSendingQueueAttached(0));

    stopSendingThread(first);
    EXPECT_EQ(first.worker, nullptr);
    // Detaching keeps the entry in the list, so the number is not given out again and the next
    // device gets 1.
    EXPECT_EQ(sendingQueueCount(), 1);
    EXPECT_FALSE(isSendingQueueAttached(0));

    SendingWorker second;
    ASSERT_TRUE(startSendingThread(second, &sink));
    EXPECT_EQ(second.number, 1);
    EXPECT_EQ(sendingQueueEventName(1), "SysExSending_TK_2-Flag");
    EXPECT_TRUE(postToSendingQueue(1, message(2, 0)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sink.count() == 1; }, 10000));
    stopSendingThread(second);
    stopSendingThread(second); // a second stop does nothing
}

TEST(SysExQueues, PostsWithoutAQueueFreeTheBuffer)
{
    // A refused post frees the buffer itself. Callers must not touch or free it afterwards,
    // whatever the result.
    EXPECT_FALSE(postToSendingQueue(0, message(1, 0)));
    EXPECT_FALSE(postToSendingQueue(-1, message(1, 0)));
    EXPECT_FALSE(postToSendingQueue(0, nullptr));

    RecordingSink sink;
    SendingWorker device;
    ASSERT_TRUE(startSendingThread(device, &sink));
    stopSendingThread(device);
    // The number still names an entry in the list, but its queue is detached, so the post is
    // refused like one with a bad number.
    EXPECT_FALSE(postToSendingQueue(device.number, message(1, 1)));
    EXPECT_EQ(sink.count(), 0u);
}

TEST(SysExQueues, AFailedSendingWorkerStartLeavesNoQueueBehind)
{
    RecordingSink sink;
    SendingWorker device;
    Brannik::simulateThreadStartFailures(1);
    EXPECT_FALSE(startSendingThread(device, &sink));
    EXPECT_EQ(device.worker, nullptr);
    EXPECT_EQ(device.number, 0);
    // A failed start takes its entry back, unlike a stop, which leaves a detached one. That is why
    // the next device gets number 0 again.
    EXPECT_EQ(sendingQueueCount(), 0);
    EXPECT_FALSE(postToSendingQueue(device.number, message(1, 0)));
    stopSendingThread(device); // nothing to stop

    SendingWorker next;
    ASSERT_TRUE(startSendingThread(next, &sink));
    EXPECT_EQ(next.number, 0);
    stopSendingThread(next);
}

TEST(SysExQueues, DevicesAttachAndDetachWhileTheServiceSends)
{
    RecordingSink sink;
    std::atomic<bool> done {false};
    std::atomic<int> posted {0};
    std::atomic<int> refused {0};

    std::thread service([&] {
        while (!done.load()) {
            // The count may be outdated at once. Here the list only grows, so every index below it
            // stays valid and at worst names a detached queue, which counts as refused.
            const int32 count = sendingQueueCount();
            for (int32 i = 0; i < count; ++i) {
                if (postToSendingQueue(i, message(static_cast<uint8>(i % 100), 0)))
                    ++posted;
                else
                    ++refused;
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> hosts;
    for (int h = 0; h < 2; ++h) {
        hosts.emplace_back([&] {
            for (int round = 0; round < 30; ++round) {
                SendingWorker device;
                // A failed ASSERT inside the lambda ends only this thread's function; the test
                // goes on and is marked as failed.
                ASSERT_TRUE(startSendingThread(device, &sink));
                std::this_thread::yield();
                stopSendingThread(device);
            }
        });
    }
    for (std::thread& host : hosts)
        host.join();
    // Set only after both hosts have finished, so the service keeps posting through every attach
    // and detach.
    done = true;
    service.join();

    // Two hosts with 30 rounds each leave 60 detached entries.
    EXPECT_EQ(sendingQueueCount(), 60);
    for (int32 i = 0; i < 60; ++i)
        EXPECT_FALSE(isSendingQueueAttached(i));
    // Every posted buffer was delivered or freed with its queue; none was
    // posted to a queue that had already gone.
    EXPECT_LE(sink.count(), static_cast<std::size_t>(posted.load()));
    // Guards against an empty run in which the service never tried to post.
    EXPECT_GT(posted.load() + refused.load(), 0);
}

TEST(SysExQueues, StoppingOneOfTwoReceiversOfAQueueStopsThatOneOnly)
{
    // Stops each of the two in turn, so the result cannot depend on which worker was started
    // first.
    for (int stopped = 0; stopped < 2; ++stopped) {
        SCOPED_TRACE("stopping receiver " + std::to_string(stopped));
        SysExQueue queue("SysExReceiving_TK");
        RecordingSink sinks[2];
        // Declared after the queue and the sinks and therefore destroyed before them, as the
        // workers refer to both by pointer.
        ExtensionThread workers[2];
        for (int i = 0; i < 2; ++i) {
            workers[i].bindReceiver(&sinks[i], &queue);
            ASSERT_TRUE(workers[i].start());
        }
        // Each stop reaches its own worker, whichever of the two is waiting
        // on the shared event, and within the time limit.
        EXPECT_TRUE(workers[stopped].stop(20000));
        EXPECT_FALSE(workers[stopped].isRunning());
        const int other = 1 - stopped;
        EXPECT_TRUE(workers[other].isRunning());
        // The stop belongs to the worker and not to the queue; a flag set on the queue would end
        // the other receiver as well.
        EXPECT_FALSE(queue.stopRequested());

        // The other one still delivers.
        for (uint8 i = 0; i < 5; ++i)
            queue.post(message(4, i));
        ASSERT_TRUE(testsupport::waitUntil([&] { return sinks[other].count() == 5; }, 10000));
        // None of the five went to the stopped worker, so no buffer is lost to a receiver that has
        // ended.
        EXPECT_EQ(sinks[stopped].count(), 0u);
        EXPECT_TRUE(workers[other].stop(20000));
    }
}

TEST(SysExQueues, AStopThatDoesNotEndTheWorkerIsReportedInsteadOfHanging)
{
    SysExQueue queue("SysExSending_TK_1");
    RecordingSink sink;
    sink.holdDeliveries();
    ExtensionThread worker;
    worker.bindSender(&sink, &queue);
    ASSERT_TRUE(worker.start());
    queue.post(message(5, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sink.inDelivery(); }, 10000));

    // The sink never returns within the limit: stop gives up and says so.
    EXPECT_FALSE(worker.stop(100));
    // A stop that timed out leaves the thread alive, so the sink and queue it uses must stay alive
    // too.
    EXPECT_TRUE(worker.isRunning());
    // Once the sink lets go, the worker ends on the stop it was given.
    sink.releaseDeliveries();
    // No second stop is needed: the request made before the timeout remains in force.
    EXPECT_TRUE(worker.waitForExit(20000));
    EXPECT_EQ(sink.count(), 1u);
}

TEST(SysExQueues, ManyWorkersOnOneQueueAreStoppedOneByOne)
{
    SysExQueue queue("SysExReceiving_TK");
    RecordingSink sink;
    constexpr int Workers = 6;
    ExtensionThread workers[Workers];
    for (auto& worker : workers) {
        worker.bindReceiver(&sink, &queue);
        ASSERT_TRUE(worker.start());
    }
    // Goes from the last worker to the first and checks the rest after each stop. At i = 3,
    // workers 0 to 2 must still run, although all of them wait on the same queue.
    for (int i = Workers - 1; i >= 0; --i) {
        EXPECT_TRUE(workers[i].stop(20000)) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_TRUE(workers[j].isRunning()) << j;
    }
}
