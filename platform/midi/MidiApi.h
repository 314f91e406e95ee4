#pragma once
// The editor's MIDI device calls: device counts and names, open and close,
// input buffers, short and long output, start/stop/reset. They go to the
// current backend: the system's (RtMidi) unless a test installed another.

#include "platform/midi/MidiDevice.h"

#include <memory>
#include <string>

namespace pmidi {

unsigned inDeviceCount();
// ErrBadDevice for an index past the end.
Result inDeviceName(unsigned index, std::string& name);
Result inOpen(InHandle* handle, unsigned index, InCallback callback, uintptr_t instance);
Result inPrepareHeader(InHandle handle, Header* header);
Result inUnprepareHeader(InHandle handle, Header* header);
Result inAddBuffer(InHandle handle, Header* header);
Result inStart(InHandle handle);
Result inStop(InHandle handle);
Result inReset(InHandle handle);
// On success the handle is gone.
Result inClose(InHandle handle);
// The device the handle was opened on went away (see InDevice::isGone);
// false for a null handle.
bool inIsGone(InHandle handle);

unsigned outDeviceCount();
Result outDeviceName(unsigned index, std::string& name);
Result outOpen(OutHandle* handle, unsigned index, OutCallback callback, uintptr_t instance);
Result outShortMsg(OutHandle handle, uint32_t packed);
Result outPrepareHeader(OutHandle handle, Header* header);
Result outUnprepareHeader(OutHandle handle, Header* header);
Result outLongMsg(OutHandle handle, Header* header);
Result outReset(OutHandle handle);
Result outClose(OutHandle handle);
bool outIsGone(OutHandle handle);

// Installs the backend that every later call uses (devices already open stay
// with the backend that opened them). nullptr goes back to the system's.
// Returns the one installed before (nullptr when it was the system's).
std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> backend);
// The backend in use (the system's one is created on first use).
std::shared_ptr<Backend> currentBackend();

// Installs a backend for the lifetime of the object (tests, benchmarks).
class ScopedBackend {
public:
    explicit ScopedBackend(std::shared_ptr<Backend> backend) : m_previous(setBackend(std::move(backend))) {}
    ~ScopedBackend() { setBackend(m_previous); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

private:
    std::shared_ptr<Backend> m_previous;
};

} // namespace pmidi
