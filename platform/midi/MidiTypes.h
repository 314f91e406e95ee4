#pragma once
// Small types of the editor's MIDI device layer: results, buffer headers,
// message kinds and callbacks. The transport above is written against these;
// the backends below (RtMidi, virtual) implement them.

#include <atomic>
#include <cstdint>

namespace pmidi {

// Result of every device call; 0 means success.
using Result = unsigned int;
enum : Result {
    Ok = 0,
    ErrGeneric = 1,
    ErrBadDevice = 2, // no device with that index (or it went away)
    ErrAllocated = 4, // the device is open already
    ErrInvalidHandle = 5,
    ErrNoMem = 7,
    ErrInvalidParam = 11,
    ErrUnprepared = 64, // header not prepared
    ErrStillPlaying = 65, // the device still holds the buffer
    ErrNotReady = 67,
    ErrRefused = 68, // the system refused to open the device
};

// Header flags. DONE is written by the device thread and read by the
// program's threads, hence the atomic field below.
enum : uint32_t {
    HeaderDone = 0x1,
    HeaderPrepared = 0x2,
    HeaderInQueue = 0x4,
};

// One buffer handed to a device: input buffers come back filled with their
// recorded byte count; output buffers carry a long message.
struct Header {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0; // free for the program (the transport keeps an event here)
    std::atomic<uint32_t> flags {0};
};

// Message kinds the input callback receives.
enum class InMsg : uint32_t {
    Open = 1,
    Close = 2,
    Data = 3, // param1: packed short message status | d1 << 8 | d2 << 16
    LongData = 4, // param1: the Header* that came back
    Error = 5, // param1: packed invalid short message
    LongError = 6, // param1: the Header* that came back with an incomplete message
};

// Message kinds the output callback receives.
enum class OutMsg : uint32_t {
    Open = 1,
    Close = 2,
    Done = 3, // param1: the Header* the device has finished with
};

class InDevice;
class OutDevice;
using InHandle = InDevice*;
using OutHandle = OutDevice*;

// Callbacks run on the device's own thread; they must not call back into the
// same device except for adding buffers.
using InCallback = void (*)(InHandle, InMsg, uintptr_t instance, uintptr_t param1, uintptr_t param2);
using OutCallback = void (*)(OutHandle, OutMsg, uintptr_t instance, uintptr_t param1, uintptr_t param2);

// Packs a short message the way the callbacks and outShortMsg carry it.
constexpr uint32_t packShort(uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0)
{
    return uint32_t(status) | (uint32_t(d1) << 8) | (uint32_t(d2) << 16);
}

// Number of bytes a MIDI message with this status byte has (status included);
// 0 for bytes that start no short message (F0, F7, F4, F5, data bytes).
int shortMessageLength(uint8_t status);

} // namespace pmidi
