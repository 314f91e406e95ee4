#pragma once

// Locks, events and threads of the extension, over std/POSIX.
//
// - FLock is a recursive mutex; its name is accepted and ignored.
// - FEvent is an auto-reset event inside this process. Its name is kept only
//   as a label: two host processes must never share (and steal) each other's
//   wake-ups, so events are not system-wide objects, and two FEvent objects
//   are always two events, whatever their names.
// - FThread runs `run` on a thread of its own with a best-effort priority
//   (a nice value, see priorityValue and niceForPriority). A thread is never
//   killed: its owner asks it to stop by its own means and joins it.

#include "Strings.h"
#include "extension/interfaces/BrannikTypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace Brannik {

class ILock {
public:
    virtual void lock() = 0; // 0
    virtual void unlock() = 0; // 1
    virtual bool trylock() = 0; // 2: true when the lock was taken
};

class FLock : public ILock {
public:
    explicit FLock(const char* name = nullptr);
    ~FLock() = default;

    FLock(const FLock&) = delete;
    FLock& operator=(const FLock&) = delete;

    void lock() override;
    void unlock() override;
    bool trylock() override;

private:
    std::recursive_mutex m_mutex;
};

// Holds a lock for a scope.
class FLockGuard {
public:
    explicit FLockGuard(ILock* lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->lock();
    }
    ~FLockGuard()
    {
        if (m_lock)
            m_lock->unlock();
    }
    FLockGuard(const FLockGuard&) = delete;
    FLockGuard& operator=(const FLockGuard&) = delete;

private:
    ILock* m_lock;
};

// Auto-reset event, not signalled at construction. One satisfied wait resets
// it, so one signal wakes at most one waiter; a signal with no waiter stays
// until the next wait.
class FEvent {
public:
    explicit FEvent(const char* name = nullptr);

    FEvent(const FEvent&) = delete;
    FEvent& operator=(const FEvent&) = delete;

    void signal();
    void reset();
    void wait();
    // Waits up to milliseconds (negative: without limit; 0: only tests the
    // event). True when the event was signalled.
    bool waitTimeout(int32 milliseconds);

    // Wakes every waiter once without signalling the event: a waiter that
    // took its ticket before the broadcast returns from waitSince. Several
    // threads sharing one event use it to reach one particular thread, which
    // then finds its own reason (a flag of its own) to act.
    void broadcast();
    // The current broadcast count: take it before testing the flags that a
    // broadcast announces, then wait with waitSince.
    uint64 ticket();
    // Waits until the event is signalled (taking the signal) or a broadcast
    // came after the ticket was taken (the event stays as it is).
    void waitSince(uint64 ticket);

    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
    uint64 m_broadcasts = 0;
};

class FThread {
public:
    // Priority index 2, not started; the name is kept and not used otherwise.
    explicit FThread(const char* name);
    // Joins the thread when it still runs: owners stop their threads before
    // they destroy them, so this only reaps a thread that is ending.
    virtual ~FThread();

    FThread(const FThread&) = delete;
    FThread& operator=(const FThread&) = delete;

    // Stores the index; before start it is applied by start. False for an
    // index outside 0..5 (the index stays stored) or when the system refuses
    // the priority (raising it needs privileges on Linux).
    virtual bool setPriority(int32 index);
    // The thread's work; the result is its exit code. The default returns 0.
    virtual uint32 run();

    // Starts the thread (once): it is created held, given its priority, then
    // released into run. False when the thread could not be created; the
    // object then counts as never started.
    bool start();
    // True when the thread was never started or has ended within the time
    // (negative: without limit); the ended thread is joined.
    bool waitForExit(int32 milliseconds);
    bool isRunning() const;

    int32 priorityIndex() const { return m_priorityIndex; }
    const char* name() { return m_name.text8(); }

    // The priority value of an index (the Windows scale -15..15) for a
    // process of normal priority or of any other priority: index 0..5 gives
    // -15, -1, 0, 1, 2, 15 in a normal process and -15, -2, -1, 0, 1, 15 in
    // any other. Outside 0..5: 0.
    static int32 priorityValue(int32 index, bool normalProcess);
    // The nice value a thread gets for a priority value in a process whose
    // own nice value is processNice: -15 (idle) gives 19, 15 (time critical)
    // gives -20, any other value v gives processNice - 2v; clamped to -20..19.
    // A process counts as normal when its nice value is 0.
    static int32 niceForPriority(int32 value, int32 processNice);

private:
    void entry();

    int32 m_priorityIndex = 2;
    bool m_started = false;
    std::thread m_thread;
    String m_name;

    // Start hand-shake and end of the thread.
    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    long m_threadId = 0; // the kernel thread id, once the thread runs
    bool m_released = false;
    bool m_finished = false;
};

// Test seam: makes the next `count` FThread::start calls fail as if the
// system could not create a thread.
void simulateThreadStartFailures(int count);

} // namespace Brannik
