#pragma once
// Plain equivalents of the few system calls around the MIDI buffers and the
// push threads: auto-reset events, heap blocks, sleeping, a millisecond tick,
// GUID creation and the debugger text sink.

#include <QString>
#include <QUuid>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace psys {

// An event that wakes one waiter and then resets itself; a set() with no
// waiter is remembered until the next wait.
class AutoResetEvent {
public:
    void set();
    // Waits until the event is set; timeoutMs < 0 waits without limit.
    // Returns false when the time ran out.
    bool wait(int timeoutMs = -1);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
};

// Heap blocks (nullptr when the memory is not there).
void* heapAlloc(size_t bytes);
void heapFree(void* block);

// Sleeps; while the test clock is set it only advances that clock.
void sleepMs(unsigned ms);
// Gives up the rest of the time slice.
void yieldThread();
// Milliseconds since an arbitrary start; wraps like a 32-bit counter. A test
// may set the clock: it then stands still at the set time and moves only
// by advanceTickCountMs (and sleepMs), so that time-outs and periods are
// tested without waiting.
uint32_t tickCountMs();
void setTickCountMs(uint32_t now);
void advanceTickCountMs(uint32_t ms);
// Back to the real clock.
void useRealTickCount();
bool isTickCountSet();

// A new random identity.
QUuid createGuid();

// The debugger text sink. The default writes through qDebug(); a test may
// route it elsewhere (nullptr restores the default).
void outputDebugString(const QString& text);
void setDebugStringSink(std::function<void(const QString&)> sink);

} // namespace psys
