/*
 * Backs events, sleeping and the millisecond tick with the standard library, and ids and debug
 * text with Qt. Sleeping and the tick share one pair of atomics: once a test sets the clock,
 * sleepMs() moves the same time that tickCountMs() reads, until useRealTickCount(). The debug sink
 * has a mutex of its own.
 */
#include "platform/midi/SysCalls.h"

#include <QDebug>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace psys {

void AutoResetEvent::set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_one();
}

// The flag, not the notification, carries the event: a set() made before the wait lets it return
// at once, and two set() calls before one wait release it only once.
bool AutoResetEvent::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs < 0) {
        m_cond.wait(lock, [this] { return m_signalled; });
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; })) {
        return false;
    }
    m_signalled = false;
    return true;
}

void* heapAlloc(size_t bytes)
{
    return std::malloc(bytes);
}

void heapFree(void* block)
{
    std::free(block);
}

namespace {
std::atomic<bool> g_clockSet {false};
std::atomic<uint32_t> g_clockNow {0};
} // namespace

void sleepMs(unsigned ms)
{
    if (g_clockSet.load()) {
        g_clockNow.fetch_add(ms);
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void yieldThread()
{
    std::this_thread::yield();
}

uint32_t tickCountMs()
{
    if (g_clockSet.load())
        return g_clockNow.load();
    using namespace std::chrono;
    // The cast keeps the low 32 bits: 4294967300 ms reads as 4.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void setTickCountMs(uint32_t now)
{
    g_clockNow.store(now);
    // The time is stored first, so a thread that finds the clock newly set reads this time.
    g_clockSet.store(true);
}

void advanceTickCountMs(uint32_t ms)
{
    g_clockNow.fetch_add(ms);
}

void useRealTickCount()
{
    g_clockSet.store(false);
}

bool isTickCountSet()
{
    return g_clockSet.load();
}

QUuid createGuid()
{
    return QUuid::createUuid();
}

namespace {
std::mutex g_sinkMutex;
std::function<void(const QString&)> g_sink;
} // namespace

void outputDebugString(const QString& text)
{
    std::function<void(const QString&)> sink;
    {
        // Copied out so that the sink runs unlocked and may itself call setDebugStringSink().
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        qDebug().noquote() << text;
}

void setDebugStringSink(std::function<void(const QString&)> sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace psys
