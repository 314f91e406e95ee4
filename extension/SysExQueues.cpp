#include "SysExQueues.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Quendor {

using namespace Brannik;

namespace {

std::string labelOf(const char* name, const char* suffix)
{
    char label[64];
    std::snprintf(label, sizeof(label), "%s-%s", name ? name : "", suffix);
    return label;
}

// The list of sending queues. Devices attach and detach on host threads while
// the service posts from its own; the list lock makes a post and a detach
// exclude each other, so a queue is never posted to once it left the list.
class SendingQueueList {
public:
    std::mutex mutex;
    std::vector<SysExQueue*> queues;
};

// How long the library's teardown waits for the workers still running.
constexpr int TeardownMs = 2000;

// Set when the teardown below begins: from then on posts are dropped and no
// worker is started.
std::atomic<bool> g_closing {false};
// Set once the teardown has run: what is left of the library (objects the
// host never released) must then touch neither the queues nor the list of
// workers.
std::atomic<bool> g_tornDown {false};
// Calls that use the queues, the list or the registry of workers, counted
// while they do.
std::atomic<int> g_openAccesses {0};
// Receiving workers started and not known to have ended.
std::atomic<int> g_receivingWorkers {0};

// Holds the teardown off while a call uses the queues. Posts come from the
// host's threads (its MIDI thread among them), which may still run while the
// process exits: a post must either end before the teardown frees anything,
// or see that the teardown began and use nothing. Both sides use sequentially
// consistent atomics (the count is raised before the flag is read, the flag
// set before the count is read), so one of them always sees the other. Both
// are plain atomics that need no destruction: they stay usable after the
// library's other objects are gone.
class HomeAccess {
public:
    HomeAccess()
    {
        g_openAccesses.fetch_add(1);
        m_open = !g_closing.load();
        if (!m_open)
            g_openAccesses.fetch_sub(1);
    }
    ~HomeAccess()
    {
        if (m_open)
            g_openAccesses.fetch_sub(1);
    }
    HomeAccess(const HomeAccess&) = delete;
    HomeAccess& operator=(const HomeAccess&) = delete;

    // False once the teardown has begun: nothing may be used.
    explicit operator bool() const { return m_open; }

private:
    bool m_open = false;
};

// The queues and workers of the library. The host may exit or unload the
// library without terminating the service or detaching the devices, or
// after a stop gave up on its worker: workers may then still wait on their
// queues. Destroying a queue's event under a waiting worker hangs the
// process, and a worker left running in an unloaded library crashes it, so
// the teardown at unload or exit first stops and joins every worker still
// running, and only then frees the queues.
//
// The home lives on the heap, apart from the static object whose end runs
// the teardown: when the teardown gives up (calls or workers that do not end
// in time), everything a late call can still reach (the queues, the list of
// sending queues and its lock, the registry of workers and its lock) is left
// as it is, never freed.
class WorkerHome {
public:
    WorkerHome() : receiving(new SysExQueue("SysExReceiving_TK", MaxWaitingReceived)) {}
    ~WorkerHome()
    {
        for (SysExQueue* queue : sending.queues)
            delete queue;
        delete receiving;
    }
    WorkerHome(const WorkerHome&) = delete;
    WorkerHome& operator=(const WorkerHome&) = delete;

    std::mutex workersMutex;
    std::vector<ExtensionThread*> workers;
    SysExQueue* receiving;
    SendingQueueList sending;
};

// Set once, at the first use; freed only by a teardown that has stopped
// every worker and seen every call end.
std::atomic<WorkerHome*> g_home {nullptr};

// Stops every worker still running and says whether the home may be freed;
// see WorkerHome.
bool tearDown(WorkerHome& home)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TeardownMs);
    const auto timeLeft = [&deadline] {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int32>(std::max<std::int64_t>(left.count(), 0));
    };
    // No call starts using the queues any more; the calls still at it end
    // first (a post takes no longer than a queue lock, which a worker holds
    // for one delivery pass).
    g_closing.store(true);
    while (g_openAccesses.load() != 0 && timeLeft() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (g_openAccesses.load() != 0) {
        // Calls still inside the queues (or a stop still waiting for its
        // worker): nothing is touched under them.
        g_tornDown.store(true);
        std::fprintf(stderr, "quendor: calls still use the SysEx queues at unload; the queues are left\n");
        return false;
    }
    std::vector<ExtensionThread*> running;
    {
        std::lock_guard<std::mutex> guard(home.workersMutex);
        running = home.workers;
    }
    for (ExtensionThread* worker : running)
        worker->requestStop();
    bool allEnded = true;
    for (ExtensionThread* worker : running) {
        if (!worker->waitForExit(timeLeft()))
            allEnded = false;
    }
    g_tornDown.store(true);
    if (!allEnded) {
        // The queues stay (with their events) for the workers still in a
        // sink: a leak rather than a hang.
        std::fprintf(stderr, "quendor: SysEx workers still running at unload; their queues are left\n");
        return false;
    }
    // The workers have ended and no call uses the queues: nothing can reach
    // them any more (buffers still queued go with them).
    return true;
}

// Its end, when the library is unloaded or the process exits, tears the
// home down.
class HomeKeeper {
public:
    HomeKeeper() { g_home.store(new WorkerHome); }
    ~HomeKeeper()
    {
        if (tearDown(*g_home.load()))
            delete g_home.exchange(nullptr);
    }
    HomeKeeper(const HomeKeeper&) = delete;
    HomeKeeper& operator=(const HomeKeeper&) = delete;
};

// Only inside a HomeAccess, or before the teardown (a worker's construction
// within a start that holds one).
WorkerHome& home()
{
    static HomeKeeper keeper;
    return *g_home.load();
}

SendingQueueList& sendingQueues()
{
    return home().sending;
}

} // namespace

uint8* allocateSysExBuffer(std::size_t size)
{
    return static_cast<uint8*>(std::malloc(size));
}

void freeSysExBuffer(uint8* buffer)
{
    std::free(buffer);
}

int32 sysExLength(const uint8* buffer, int32 limit)
{
    if (!buffer)
        return 0;
    for (int32 i = 0; i < limit; ++i) {
        if (buffer[i] == 0xF7)
            return i + 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// SysExQueue

SysExQueue::SysExQueue(const char* name, int32 capacity)
    : m_event(labelOf(name, "Flag").c_str())
    , m_lockName(labelOf(name, "Lock"))
    , m_lock(m_lockName.c_str())
    , m_capacity(capacity)
{
    m_event.reset();
}

SysExQueue::~SysExQueue()
{
    for (int32 i = 0; i < m_buffers.count(); ++i)
        freeSysExBuffer(m_buffers.at(i));
}

bool SysExQueue::push(uint8* buffer)
{
    if (m_buffers.add(buffer))
        return true;
    freeSysExBuffer(buffer);
    return false;
}

bool SysExQueue::post(uint8* buffer)
{
    lock();
    while (m_capacity > 0 && m_buffers.count() >= m_capacity) {
        freeSysExBuffer(m_buffers.at(0));
        m_buffers.removeAt(0);
    }
    const bool queued = push(buffer);
    unlock();
    signal();
    return queued;
}

// ---------------------------------------------------------------------------
// ExtensionThread

ExtensionThread::ExtensionThread() : FThread("FThread")
{
    WorkerHome& workers = home();
    std::lock_guard<std::mutex> guard(workers.workersMutex);
    workers.workers.push_back(this);
}

ExtensionThread::~ExtensionThread()
{
    if (g_tornDown.load())
        return;
    WorkerHome& workers = home();
    std::lock_guard<std::mutex> guard(workers.workersMutex);
    workers.workers.erase(std::remove(workers.workers.begin(), workers.workers.end(), this), workers.workers.end());
}

void ExtensionThread::bindSender(ISender* sender, SysExQueue* queue)
{
    m_sender = sender;
    m_queue = queue;
}

void ExtensionThread::bindReceiver(IReceiver* receiver, SysExQueue* queue)
{
    m_receiver = receiver;
    m_queue = queue;
}

uint32 ExtensionThread::run()
{
    if (!m_queue)
        return 0;
    // The stop flags are tested before every wait as well: a stop signalled
    // while a pass was delivering is consumed by the pass's reset, and the
    // flag is then all that is left of it. The ticket is taken before the
    // test, so a stop that comes between the test and the wait still wakes
    // this worker.
    for (;;) {
        const Brannik::uint64 ticket = m_queue->ticket();
        if (stopRequested())
            break;
        m_queue->waitSince(ticket);
        if (stopRequested())
            break;
        m_queue->lock();
        while (m_queue->count() != 0) {
            uint8* buffer = m_queue->at(0);
            if (buffer) {
                if (m_receiver)
                    m_receiver->receive(buffer);
                if (m_sender)
                    m_sender->send(buffer);
            }
            m_queue->removeAt(0);
        }
        m_queue->resetEvent();
        m_queue->unlock();
    }
    return 0;
}

bool ExtensionThread::stopRequested() const
{
    return m_stop.load() || (m_queue && m_queue->stopRequested());
}

void ExtensionThread::requestStop()
{
    m_stop.store(true);
    // A worker that has ended waits on its queue no more (and the queue may
    // have gone with the library's teardown).
    if (m_queue && isRunning())
        m_queue->broadcast();
}

bool ExtensionThread::stop(int32 timeoutMs)
{
    requestStop();
    if (waitForExit(timeoutMs))
        return true;
    std::fprintf(stderr, "quendor: a SysEx worker of %s did not end within %d ms and is left running\n",
                 m_queue ? m_queue->eventName().c_str() : "(no queue)", timeoutMs);
    return false;
}

namespace {

// How long a stop refused by the teardown waits for the teardown's end,
// beyond the teardown's own limit.
constexpr int TeardownGraceMs = 1000;

// Once the teardown has begun it stops the workers itself (their queues may
// be gone afterwards): the owner forgets its worker, but the worker may
// still be delivering to the owner's sink. So the owner waits for the
// teardown to end (it takes TeardownMs at most), and frees the worker when
// it has ended. True then: nothing calls the sink any more. False for a
// worker the teardown could not stop: it is left running, and its sink must
// be kept.
bool forgetAfterTeardown(ExtensionThread*& worker)
{
    ExtensionThread* stopping = std::exchange(worker, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TeardownMs + TeardownGraceMs);
    while (!g_tornDown.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!g_tornDown.load() || stopping->isRunning()) {
        std::fprintf(stderr, "quendor: a SysEx worker outlived the library's teardown and is left running\n");
        return false;
    }
    delete stopping;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Receiving queue

SysExQueue& receivingQueue()
{
    return *home().receiving;
}

bool postToReceivingQueue(uint8* buffer)
{
    HomeAccess access;
    if (!access) {
        freeSysExBuffer(buffer);
        return false;
    }
    return receivingQueue().post(buffer);
}

void dropUnattendedReceived()
{
    HomeAccess access;
    if (!access || g_receivingWorkers.load() != 0)
        return;
    SysExQueue& queue = receivingQueue();
    queue.lock();
    while (queue.count() != 0) {
        freeSysExBuffer(queue.at(0));
        queue.removeAt(0);
    }
    queue.unlock();
}

ExtensionThread* startReceivingThread(IReceiver* receiver)
{
    HomeAccess access;
    if (!access)
        return nullptr;
    SysExQueue& queue = receivingQueue();
    queue.clearStop();
    auto* worker = new ExtensionThread;
    worker->bindReceiver(receiver, &queue);
    if (!worker->start()) {
        delete worker;
        return nullptr;
    }
    g_receivingWorkers.fetch_add(1);
    return worker;
}

bool stopReceivingThread(ExtensionThread*& worker, int32 timeoutMs)
{
    if (!worker)
        return true;
    HomeAccess access;
    if (!access)
        return forgetAfterTeardown(worker);
    const bool ended = worker->stop(timeoutMs);
    if (ended) {
        delete worker;
        g_receivingWorkers.fetch_sub(1);
    }
    worker = nullptr;
    return ended;
}

// ---------------------------------------------------------------------------
// Sending queues

bool startSendingThread(SendingWorker& device, ISender* sender)
{
    HomeAccess access;
    if (!access)
        return false;
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    device.number = static_cast<int32>(list.queues.size());
    char name[64];
    std::snprintf(name, sizeof(name), "SysExSending_TK_%d", device.number + 1);
    auto* queue = new SysExQueue(name);
    queue->clearStop();
    auto* worker = new ExtensionThread;
    worker->bindSender(sender, queue);
    if (!worker->start()) {
        // Without a consumer the queue would only grow: it does not enter the
        // list, so nothing is ever posted to it.
        delete worker;
        delete queue;
        return false;
    }
    list.queues.push_back(queue);
    device.worker = worker;
    return true;
}

bool stopSendingThread(SendingWorker& device, int32 timeoutMs)
{
    if (!device.worker || device.number < 0)
        return true;
    HomeAccess access;
    if (!access)
        return forgetAfterTeardown(device.worker);
    SysExQueue* queue = nullptr;
    {
        SendingQueueList& list = sendingQueues();
        std::lock_guard<std::mutex> guard(list.mutex);
        if (device.number >= static_cast<int32>(list.queues.size()))
            return true;
        queue = list.queues[static_cast<std::size_t>(device.number)];
        if (!queue)
            return true;
        list.queues[static_cast<std::size_t>(device.number)] = nullptr;
    }
    const bool ended = device.worker->stop(timeoutMs);
    if (ended) {
        delete device.worker;
        delete queue;
    }
    device.worker = nullptr;
    return ended;
}

int32 sendingQueueCount()
{
    HomeAccess access;
    if (!access)
        return 0;
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    return static_cast<int32>(list.queues.size());
}

bool isSendingQueueAttached(int32 index)
{
    HomeAccess access;
    if (!access)
        return false;
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    return index >= 0 && index < static_cast<int32>(list.queues.size())
        && list.queues[static_cast<std::size_t>(index)] != nullptr;
}

bool postToSendingQueue(int32 index, uint8* buffer)
{
    if (!buffer)
        return false;
    HomeAccess access;
    if (!access) {
        freeSysExBuffer(buffer);
        return false;
    }
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    if (index < 0 || index >= static_cast<int32>(list.queues.size()) || !list.queues[static_cast<std::size_t>(index)]) {
        freeSysExBuffer(buffer);
        return false;
    }
    return list.queues[static_cast<std::size_t>(index)]->post(buffer);
}

std::string sendingQueueEventName(int32 index)
{
    HomeAccess access;
    if (!access)
        return {};
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    if (index < 0 || index >= static_cast<int32>(list.queues.size()) || !list.queues[static_cast<std::size_t>(index)])
        return {};
    return list.queues[static_cast<std::size_t>(index)]->eventName();
}

} // namespace Quendor
