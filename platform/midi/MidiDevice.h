#pragma once
// Device objects behind the handles, and the backend interface.
//
// InDevice holds what every input device does the same way: the queue of
// buffers the program added, filling them with SysEx bytes (a buffer goes
// back when it is full or at F7 and never holds bytes of the next message),
// running status, real-time bytes inside a SysEx, start/stop/reset and the
// callbacks. A backend only hands it the bytes it receives.
//
// OutDevice likewise keeps the header bookkeeping and the "done" callbacks;
// a backend only puts bytes on the wire.

#include "platform/midi/MidiTypes.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace pmidi {

class InDevice {
public:
    virtual ~InDevice();
    InDevice(const InDevice&) = delete;
    InDevice& operator=(const InDevice&) = delete;

    // Program side (reached through the inXxx functions).
    Result prepareHeader(Header* header);
    Result unprepareHeader(Header* header);
    Result addBuffer(Header* header);
    Result start();
    Result stop();
    Result reset();
    // Fails with ErrStillPlaying while buffers are queued; on success the
    // caller deletes the object. No callback runs after it returns.
    Result close();

    // Driver side: bytes as they arrive from the system, in order. Complete
    // messages and arbitrary slices of a byte stream are both fine.
    void receiveBytes(const uint8_t* bytes, size_t count);
    // A complete short or real-time message, already packed.
    void receiveShort(uint32_t packed);

    // SysEx bytes that found no buffer to go into.
    uint64_t droppedSysExBytes() const;
    bool isStarted() const;
    // The device this object was opened on went away: it left the system,
    // or the system's device of that name is another one now (a keyboard
    // switched off and on, a peer program restarted). Nothing arrives on
    // such an object any more; the program closes it and opens the device
    // of the system's list anew.
    virtual bool isGone() const { return false; }

protected:
    InDevice(InCallback callback, uintptr_t instance);
    // Sends the Open callback; backends call it once the device is set up.
    void notifyOpened();
    // The backend stops delivering bytes; called by close() before the
    // Close callback. After it returns no receiveXxx call may start.
    virtual void detachSource() {}

private:
    // Stops input and hands back a partly filled buffer; feed mutex held.
    void stopLocked();
    void feedByte(uint8_t byte);
    void deliverShort(uint32_t packed);
    void appendSysEx(uint8_t byte);
    void returnCurrent(InMsg kind);
    void endSysExInterrupted();
    void callback(InMsg msg, uintptr_t p1);

    InCallback m_callback;
    uintptr_t m_instance;

    // Guards feeding, the parser state, the current buffer and every callback
    // (so close/reset/stop never race a delivery).
    mutable std::mutex m_feedMutex;
    // Guards only the queue of added buffers (added from another thread while
    // a delivery is running).
    mutable std::mutex m_queueMutex;
    std::deque<Header*> m_queue;
    Header* m_current = nullptr;
    bool m_started = false;
    bool m_closed = false;
    uint64_t m_dropped = 0;

    // Stream parser.
    bool m_inSysEx = false;
    uint8_t m_running = 0;
    uint8_t m_pending[3] = {0, 0, 0};
    int m_have = 0;
    int m_need = 0;
};

class OutDevice {
public:
    virtual ~OutDevice();
    OutDevice(const OutDevice&) = delete;
    OutDevice& operator=(const OutDevice&) = delete;

    Result shortMsg(uint32_t packed);
    // As InDevice::isGone: nothing sent on this object reaches the device
    // of that name any more.
    virtual bool isGone() const { return false; }
    Result prepareHeader(Header* header);
    Result unprepareHeader(Header* header);
    Result longMsg(Header* header);
    // Hands back every buffer the device still holds (done callbacks).
    Result reset();
    // Fails with ErrStillPlaying while the device holds buffers.
    Result close();

protected:
    OutDevice(OutCallback callback, uintptr_t instance);
    void notifyOpened();

    // Put bytes on the wire. Called with no lock of ours held.
    virtual Result sendShort(const uint8_t* bytes, size_t count) = 0;
    virtual Result sendLong(const uint8_t* bytes, size_t count) = 0;
    // True when the device keeps this long buffer for now instead of
    // finishing it at once (a stalled device); finish later with complete().
    virtual bool holdsLongBuffers() const { return false; }
    virtual void detachSink() {}

    // The device has finished with a held header: done flag, Done callback.
    void completeHeld();

private:
    void finish(Header* header);

    OutCallback m_callback;
    uintptr_t m_instance;
    std::mutex m_mutex;
    std::vector<Header*> m_held;
    bool m_closed = false;
};

// One MIDI system: lists devices and opens them by index.
class Backend {
public:
    virtual ~Backend();
    virtual std::vector<std::string> inputNames() = 0;
    virtual std::vector<std::string> outputNames() = 0;
    virtual Result openInput(unsigned index, InCallback callback, uintptr_t instance, InDevice** device) = 0;
    virtual Result openOutput(unsigned index, OutCallback callback, uintptr_t instance, OutDevice** device) = 0;
};

} // namespace pmidi
