#include "SysExQueues.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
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

SendingQueueList& sendingQueues()
{
    // Destroying the list at unload frees only the list: a queue still in it
    // belongs to a device that was never detached.
    static SendingQueueList list;
    return list;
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

SysExQueue::SysExQueue(const char* name)
    : m_event(labelOf(name, "Flag").c_str()), m_lockName(labelOf(name, "Lock")),
      m_lock(m_lockName.c_str())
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
    const bool queued = push(buffer);
    unlock();
    signal();
    return queued;
}

// ---------------------------------------------------------------------------
// ExtensionThread

ExtensionThread::ExtensionThread() : FThread("FThread") {}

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

bool ExtensionThread::stop(int32 timeoutMs)
{
    m_stop.store(true);
    if (m_queue)
        m_queue->broadcast();
    if (waitForExit(timeoutMs))
        return true;
    std::fprintf(stderr,
                 "quendor: a SysEx worker of %s did not end within %d ms and is left running\n",
                 m_queue ? m_queue->eventName().c_str() : "(no queue)", timeoutMs);
    return false;
}

// ---------------------------------------------------------------------------
// Receiving queue

SysExQueue& receivingQueue()
{
    static SysExQueue queue("SysExReceiving_TK");
    return queue;
}

bool postToReceivingQueue(uint8* buffer)
{
    return receivingQueue().post(buffer);
}

ExtensionThread* startReceivingThread(IReceiver* receiver)
{
    SysExQueue& queue = receivingQueue();
    queue.clearStop();
    auto* worker = new ExtensionThread;
    worker->bindReceiver(receiver, &queue);
    if (!worker->start()) {
        delete worker;
        return nullptr;
    }
    return worker;
}

bool stopReceivingThread(ExtensionThread*& worker, int32 timeoutMs)
{
    if (!worker)
        return true;
    const bool ended = worker->stop(timeoutMs);
    if (ended)
        delete worker;
    worker = nullptr;
    return ended;
}

// ---------------------------------------------------------------------------
// Sending queues

bool startSendingThread(SendingWorker& device, ISender* sender)
{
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
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    return static_cast<int32>(list.queues.size());
}

bool isSendingQueueAttached(int32 index)
{
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    return index >= 0 && index < static_cast<int32>(list.queues.size()) &&
           list.queues[static_cast<std::size_t>(index)] != nullptr;
}

bool postToSendingQueue(int32 index, uint8* buffer)
{
    if (!buffer)
        return false;
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    if (index < 0 || index >= static_cast<int32>(list.queues.size()) ||
        !list.queues[static_cast<std::size_t>(index)]) {
        freeSysExBuffer(buffer);
        return false;
    }
    return list.queues[static_cast<std::size_t>(index)]->post(buffer);
}

std::string sendingQueueEventName(int32 index)
{
    SendingQueueList& list = sendingQueues();
    std::lock_guard<std::mutex> guard(list.mutex);
    if (index < 0 || index >= static_cast<int32>(list.queues.size()) ||
        !list.queues[static_cast<std::size_t>(index)])
        return {};
    return list.queues[static_cast<std::size_t>(index)]->eventName();
}

} // namespace Quendor
