#pragma once

// In-process queues of SysEx byte buffers between the remote devices and the
// extension service, each drained by a worker thread of its own:
// - one process-wide receiving queue "SysExReceiving_TK" (devices to the
//   service);
// - one sending queue per attached device, "SysExSending_TK_<number + 1>"
//   (the service to that device), kept in a process-wide list whose entry i
//   belongs to the device with number i.
//
// A buffer is a C heap block (allocateSysExBuffer) of bytes from F0 to F7.
// Ownership passes with it: the producer gives it to the queue, the worker
// gives it to the sink, which frees it. Buffers still queued when a queue is
// destroyed are freed with it.
//
// Locks, outer to inner: the receiving queue's lock, the service's lock, the
// lock of the list of sending queues, a sending queue's lock, the device's
// lock. A worker holds its queue's lock while it calls the sink.
//
// The receiving queue and the list live until the library is unloaded (or the
// process exits). The host's threads may still post meanwhile (a knob turned
// or SysEx arriving while the host quits). The teardown first refuses every
// further post (its buffer is freed) and waits for the calls still using the
// queues, then stops and joins every worker still running (the host may leave
// without terminating the service or detaching its devices), then frees the
// queues; a stop refused meanwhile waits for the teardown to end, so that
// its worker no longer calls the sink when the stop returns. Calls or
// workers that do not end within a short time keep the queues, the list and
// the registry of workers, which are then never freed: exit and unload never
// wait for them.

#include "extension/base/Strings.h"
#include "extension/base/TArray.h"
#include "extension/base/Threads.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace Quendor {

using Brannik::int32;
using Brannik::uint32;
using Brannik::uint8;

// Sink of a device's sending queue; takes ownership of every buffer.
class ISender {
public:
    virtual ~ISender() = default;
    virtual void send(uint8* buffer) = 0;
};

// Sink of the receiving queue (the service); takes ownership of every buffer.
class IReceiver {
public:
    virtual ~IReceiver() = default;
    virtual void receive(uint8* buffer) = 0;
};

// C heap blocks for SysEx messages; null when the allocation fails.
uint8* allocateSysExBuffer(std::size_t size);
void freeSysExBuffer(uint8* buffer);

// The length of the message in a queue buffer: the bytes up to and including
// its first F7, looking at no more than limit bytes; 0 when there is no F7
// within them (or no buffer). A buffer ends at its F7, so the scan never
// leaves the block.
int32 sysExLength(const uint8* buffer, int32 limit = 512);

class SysExQueue {
public:
    // The event is labelled "<name>-Flag" and the lock "<name>-Lock" (both
    // cut to 63 characters). A capacity above 0 bounds what post keeps
    // waiting (see post).
    explicit SysExQueue(const char* name, int32 capacity = 0);
    // Frees the buffers still queued.
    ~SysExQueue();

    SysExQueue(const SysExQueue&) = delete;
    SysExQueue& operator=(const SysExQueue&) = delete;

    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    // The caller holds the lock. push takes ownership: a buffer that cannot
    // be queued is freed and false returned.
    bool push(uint8* buffer);
    int32 count() const { return m_buffers.count(); }
    // The buffer at i, or null when i is out of range.
    uint8* at(int32 index) const { return m_buffers.at(index); }
    void removeAt(int32 index) { m_buffers.removeAt(index); }

    void signal() { m_event.signal(); }
    void resetEvent() { m_event.reset(); }
    void wait() { m_event.wait(); }
    // Wakes every worker of the queue once (see FEvent::broadcast).
    void broadcast() { m_event.broadcast(); }
    Brannik::uint64 ticket() { return m_event.ticket(); }
    void waitSince(Brannik::uint64 ticket) { m_event.waitSince(ticket); }

    // The queue-wide stop: every worker of the queue leaves at its next
    // wake-up (the request wakes them all).
    void requestStop()
    {
        m_stop.store(true);
        m_event.broadcast();
    }
    void clearStop() { m_stop.store(false); }
    bool stopRequested() const { return m_stop.load(); }

    // The producer protocol: lock, push, unlock, then signal. A queue with a
    // capacity that already holds that many buffers first frees the oldest
    // one waiting.
    bool post(uint8* buffer);

    const std::string& eventName() const { return m_event.name(); }
    const std::string& lockName() const { return m_lockName; }

private:
    std::atomic<bool> m_stop {false};
    Brannik::FEvent m_event;
    std::string m_lockName;
    Brannik::FLock m_lock;
    Brannik::TArray<uint8*> m_buffers {0, 10};
    int32 m_capacity = 0;
};

// The worker that hands every buffer of one queue to one sink.
class ExtensionThread : public Brannik::FThread {
public:
    // Every worker is known to the library until it is destroyed, so that
    // unloading the library (or exiting) stops and joins the workers their
    // owners left running before it frees the queues.
    ExtensionThread();
    ~ExtensionThread() override;

    void bindSender(ISender* sender, SysExQueue* queue);
    void bindReceiver(IReceiver* receiver, SysExQueue* queue);

    // Waits for the queue's event and delivers everything queued in one pass,
    // oldest first, until a stop is requested (of this worker or of the whole
    // queue); buffers still queued then stay in the queue. Returns 0.
    uint32 run() override;

    // How long stop waits for the worker to end.
    static constexpr int32 StopTimeoutMs = 30000;

    // Stops this worker and no other: sets its own stop flag and wakes every
    // worker of the queue (the others find their flags clear and wait
    // again), then joins it for at most timeoutMs. Nothing is ever killed.
    // False when the worker did not end in time (it is reported on stderr);
    // the worker then still runs, and its owner must keep it, its queue and
    // its sink alive.
    bool stop(int32 timeoutMs = StopTimeoutMs);
    // The first half of stop: sets the stop flag and wakes the queue's
    // workers; does not wait.
    void requestStop();
    bool stopRequested() const;

private:
    std::atomic<bool> m_stop {false};
    IReceiver* m_receiver = nullptr;
    ISender* m_sender = nullptr;
    SysExQueue* m_queue = nullptr;
};

// ---------------------------------------------------------------------------
// The receiving queue (devices to the service).

SysExQueue& receivingQueue();
// The most buffers the receiving queue holds: a post to a full queue drops
// the oldest one waiting. Its worker takes them at once; only while no
// service receives (none initialised, or before its first idle call) do they
// pile up.
constexpr int32 MaxWaitingReceived = 1024;
// Posts a buffer to the receiving queue (the queue takes ownership).
bool postToReceivingQueue(uint8* buffer);
// Frees every buffer waiting in the receiving queue, unless a receiving
// worker runs: what was posted while no service received is stale for a
// service that starts now.
void dropUnattendedReceived();
// Clears the queue's stop flag and starts a worker that hands its buffers to
// receiver. Null when the worker could not be started (the caller may try
// again later).
ExtensionThread* startReceivingThread(IReceiver* receiver);
// Stops and joins the worker (only this one: another worker of the queue goes
// on), destroys it and sets the pointer to null. The receiving queue stays
// (with any buffers left in it) for the next start. During the library's
// teardown the teardown stops the worker: this waits for the teardown's end.
// False when the worker did not end in time: it is then left running and not
// destroyed (a reported leak rather than a hang or a freed thread still at
// work), and may still call its receiver, which must then be kept.
bool stopReceivingThread(ExtensionThread*& worker, int32 timeoutMs = ExtensionThread::StopTimeoutMs);

// ---------------------------------------------------------------------------
// The sending queues (the service to each device).

// What a device holds of its sending side: its worker and its number (the
// index of its queue in the list), -1 until started.
struct SendingWorker {
    ExtensionThread* worker = nullptr;
    int32 number = -1;
};

// Gives the device the next number, creates its queue and starts its worker
// with sender as the sink. False when the queue or the worker could not be
// made; the device then has its number but no worker and no queue in the list.
bool startSendingThread(SendingWorker& device, ISender* sender);
// Takes the device's queue out of the list (its entry stays, null), stops and
// joins the worker, then destroys worker and queue (freeing what was still
// queued). Nothing when the device has no worker. During the library's
// teardown the teardown stops the worker: this waits for the teardown's end.
// False when the worker did not end in time: worker and queue are then left
// alive (reported), the device forgets them, and the worker may still call
// the device's send: the device must then be kept.
bool stopSendingThread(SendingWorker& device, int32 timeoutMs = ExtensionThread::StopTimeoutMs);

// Length of the list (entries of detached devices included).
int32 sendingQueueCount();
// Whether entry i holds a queue.
bool isSendingQueueAttached(int32 index);
// Posts a buffer to the queue of entry i; takes ownership in every case: the
// buffer is freed when there is no queue at i. False when it was not queued.
bool postToSendingQueue(int32 index, uint8* buffer);
// The event label of the queue at i ("" when none), to tell the queues apart.
std::string sendingQueueEventName(int32 index);

} // namespace Quendor
