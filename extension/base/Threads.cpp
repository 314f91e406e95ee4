/*
 * Implements locks, auto-reset events and joinable threads over the standard library, with Linux
 * nice values as thread priorities. An event keeps a signal flag and a broadcast counter under one
 * mutex, so a waiter can tell a signal it must consume from a broadcast it must not. A thread
 * starts through a hand-shake: the new thread publishes its kernel id and waits, the starter
 * applies the stored priority, then releases it into run. Its end is recorded under the same
 * mutex, which lets waiting with a time limit come before the join.
 */
#include "Threads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Brannik {

namespace {

std::atomic<int> g_simulatedStartFailures {0};

// Uses up one pending failure. A failed exchange reloads left, so concurrent starts each take a
// separate one and the counter never drops below zero.
bool takeSimulatedFailure()
{
    int left = g_simulatedStartFailures.load();
    while (left > 0) {
        if (g_simulatedStartFailures.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

long currentThreadId()
{
    // On Linux nice values apply per thread, and setpriority selects the thread by this kernel id,
    // not by the std::thread id.
    return static_cast<long>(syscall(SYS_gettid));
}

// The process's own nice value (that of its main thread).
int32 processNice()
{
    // -1 is a valid nice value as well as the error result, so only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno == 0 ? value : 0;
}

} // namespace

void simulateThreadStartFailures(int count)
{
    g_simulatedStartFailures.store(count);
}

// ---------------------------------------------------------------------------
// FLock

FLock::FLock(const char*) {}

void FLock::lock()
{
    // The mutex is recursive: the owner may lock again, but must unlock as many times before
    // another thread gets in.
    m_mutex.lock();
}

void FLock::unlock()
{
    m_mutex.unlock();
}

bool FLock::trylock()
{
    return m_mutex.try_lock();
}

// ---------------------------------------------------------------------------
// FEvent

FEvent::FEvent(const char* name) : m_name(name ? name : "") {}

void FEvent::signal()
{
    {
        // Changing the flag under the mutex keeps a waiter from missing the signal between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_signalled = true;
    }
    m_condition.notify_one();
}

void FEvent::reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = false;
}

void FEvent::wait()
{
    waitTimeout(-1);
}

bool FEvent::waitTimeout(int32 milliseconds)
{
    // The predicates absorb spurious wake-ups, and the flag is cleared under the same lock that
    // saw it set, so two waiters cannot both take one signal.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (milliseconds < 0) {
        m_condition.wait(lock, [this] { return m_signalled; });
    } else if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_signalled; })) {
        return false;
    }
    m_signalled = false;
    return true;
}

void FEvent::broadcast()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A counter rather than a flag, so nobody has to reset it: each waiter compares it with
        // its own ticket.
        ++m_broadcasts;
    }
    m_condition.notify_all();
}

uint64 FEvent::ticket()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_broadcasts;
}

void FEvent::waitSince(uint64 ticket)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this, ticket] { return m_signalled || m_broadcasts != ticket; });
    // With ticket 4 and a count of 5, the broadcast ended the wait, and a signal that is also
    // pending is left for another waiter.
    if (m_broadcasts == ticket)
        m_signalled = false;
}

// ---------------------------------------------------------------------------
// FThread

FThread::FThread(const char* name) : m_name(name) {}

FThread::~FThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

int32 FThread::priorityValue(int32 index, bool normalProcess)
{
    static constexpr int32 Normal[6] = {-15, -1, 0, 1, 2, 15};
    static constexpr int32 Other[6] = {-15, -2, -1, 0, 1, 15};
    if (index < 0 || index > 5)
        return 0;
    return normalProcess ? Normal[index] : Other[index];
}

// A higher priority value means a lower nice value. In a process at nice 5, index 2 has value -1
// and gives 5 + 2 = 7; at nice 0, index 4 has value 2 and gives -4.
int32 FThread::niceForPriority(int32 value, int32 processNiceValue)
{
    int32 nice = 0;
    if (value <= -15)
        nice = 19;
    else if (value >= 15)
        nice = -20;
    else
        nice = processNiceValue - 2 * value;
    return std::clamp(nice, -20, 19);
}

bool FThread::setPriority(int32 index)
{
    m_priorityIndex = index;
    long threadId = 0;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        threadId = m_threadId;
    }
    // The id is 0 before the thread has published it and after run has returned; then only the
    // stored index changes.
    if (threadId == 0)
        return true;
    if (index < 0 || index > 5)
        return false;
    const int32 ownNice = processNice();
    const int32 nice = niceForPriority(priorityValue(index, ownNice == 0), ownNice);
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0;
}

uint32 FThread::run()
{
    return 0;
}

void FThread::entry()
{
    {
        std::unique_lock<std::mutex> lock(m_stateMutex);
        m_threadId = currentThreadId();
        // Wakes start, which waits for the id. Waiting on m_released then gives up the mutex,
        // which setPriority needs to read that id.
        m_stateChanged.notify_all();
        // Held until start has applied the priority.
        m_stateChanged.wait(lock, [this] { return m_released; });
    }
    run();
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_finished = true;
        // Kernel ids can be reused, so a later setPriority must not find the old one.
        m_threadId = 0;
    }
    // This still uses the object after m_finished is visible, so owners must join, not merely see
    // the flag, before the members go away.
    m_stateChanged.notify_all();
}

bool FThread::start()
{
    // m_started is never cleared, so an object runs at most one thread, even after that thread has
    // ended. A failed creation leaves it false, and start may be tried again.
    if (m_started)
        return false;
    if (takeSimulatedFailure())
        return false;
    try {
        m_thread = std::thread(&FThread::entry, this);
    } catch (const std::system_error&) {
        return false;
    }
    m_started = true;
    {
        std::unique_lock<std::mutex> lock(m_stateMutex);
        // Without this wait setPriority could see id 0 and merely store the index again.
        m_stateChanged.wait(lock, [this] { return m_threadId != 0; });
    }
    // The result is ignored: a refused priority does not stop the thread from running.
    setPriority(m_priorityIndex);
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_released = true;
    }
    m_stateChanged.notify_all();
    return true;
}

// On a timeout nothing is joined and the call can be repeated. After m_finished only the tail of
// entry remains, so the join is short; a further call finds the thread no longer joinable and
// returns true.
bool FThread::waitForExit(int32 milliseconds)
{
    if (!m_started)
        return true;
    {
        std::unique_lock<std::mutex> lock(m_stateMutex);
        const auto finished = [this] { return m_finished; };
        if (milliseconds < 0)
            m_stateChanged.wait(lock, finished);
        else if (!m_stateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
            return false;
    }
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

bool FThread::isRunning() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    // Also true while the new thread is still held before run.
    return m_started && !m_finished;
}

} // namespace Brannik
