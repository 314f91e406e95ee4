#pragma once

// The extension service's SysEx traffic with the keyboards.
//
// Receiving: the receiving queue's worker thread hands every message to the
// service (receive), which only appends it here; the service's idle call
// drains the messages, oldest first, and dispatches them. Sending: each
// message towards the keyboard is built once per attached device and queued
// to that device's sending queue. The message table (which addresses come
// from the keyboard, which go to it) is here too.
//
// Owned by the service (CommonBase_BRX), built and destroyed with it.
// Threads and locks: receive() runs on the receiving queue's worker thread;
// everything else on the host's thread that calls the service. The lock
// "CommonBase_BRX" guards the received messages: receive() holds it to
// append, drain() holds it for the whole drain, dispatch included, so the
// worker waits (and further messages wait in the receiving queue) until the
// drain ends. Lock order, outer to inner: the receiving queue's lock, this
// lock, a sending queue's lock (taken by the sends made while dispatching),
// the device's lock. The worker is stopped outside this lock.

#include "SysExQueues.h"
#include "extension/base/Threads.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>

namespace Quendor {

class SysExExchange {
public:
    // What a message from the keyboard (or a device's internal message) is.
    enum class Incoming {
        Ignored, // another header, or an address the table does not hold
        TrackName, // "P" 00
        AllAssignments, // "Q" 00
        Hello, // "V" 00 with its data byte
        KnobValues4, // "d" 00
        KnobAssignment, // '0'+k 00
        KnobValue, // '0'+k 'A'
        DeviceReady, // "V" 01
    };
    SysExExchange() = default;
    ~SysExExchange();
    SysExExchange(const SysExExchange&) = delete;
    SysExExchange& operator=(const SysExExchange&) = delete;

    // The worker that feeds the receiver; started once, stopped (waiting up
    // to its time-out) only from the host's thread.
    void startReceiving(IReceiver* receiver);
    void stopReceiving();
    bool isReceiving() const { return m_receivingThread != nullptr; }
    // A stop gave up on the worker: it may still call the receiver.
    bool isWorkerLeftRunning() const { return m_workerLeftRunning; }

    // The worker thread: takes ownership of a complete message.
    void receive(uint8* buffer);
    // Tested without the lock: a message appended after the test is handled
    // at a later drain, since receive sets it again under the lock.
    bool hasReceived() const { return m_receivedPending.load(); }
    // Frees the messages received and not yet dispatched.
    void dropReceived();
    // Hands every received message, oldest first, to dispatch and frees it;
    // each is taken out of the list before its dispatch.
    void drain(const std::function<void(uint8*)>& dispatch);

    // Sorts a message by the message table; its length (F0 to F7) goes to
    // length. Keyboard buffers hold 512 bytes, internal ones exactly their
    // message: the length stops at the first F7 either way.
    static Incoming classify(const uint8* buffer, int32* length);

    // Builds one message per attached device with fill (which answers false
    // when a field writer failed: that buffer is freed and the remaining
    // devices get nothing) and queues it to the device's sending queue.
    // The message has the header towards the keyboard, the two address
    // bytes and F7 at its end.
    template <class Fill> static void sendToEveryDevice(int32 length, uint8 high, uint8 low, Fill fill)
    {
        const int32 devices = sendingQueueCount();
        for (int32 i = 0; i < devices; ++i) {
            if (!isSendingQueueAttached(i))
                continue;
            uint8* buffer = newMessage(length, high, low);
            if (!buffer)
                return;
            if (!fill(buffer)) {
                freeSysExBuffer(buffer);
                return;
            }
            postToDevice(i, buffer);
        }
    }
    // Queues the buffer (ownership passes) to the sending queue of a device.
    static void postToDevice(int32 device, uint8* buffer);

private:
    // A buffer of the given length with the header towards the keyboard, the
    // address and F7 at its end; null when it cannot be allocated.
    static uint8* newMessage(int32 length, uint8 high, uint8 low);

    ExtensionThread* m_receivingThread = nullptr;
    bool m_workerLeftRunning = false;
    Brannik::FLock m_lock {"CommonBase_BRX"};
    std::deque<uint8*> m_received; // owned buffers, guarded by m_lock
    std::atomic<bool> m_receivedPending {false};
};

} // namespace Quendor
