#include "platform/midi/MidiApi.h"

#include "platform/midi/RtMidiBackend.h"

#include <mutex>

namespace pmidi {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<Backend> g_installed;
std::shared_ptr<Backend> g_system;

Result nameAt(const std::vector<std::string>& names, unsigned index, std::string& name)
{
    if (index >= names.size()) {
        name.clear();
        return kErrBadDevice;
    }
    name = names[index];
    return kOk;
}

} // namespace

std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    std::shared_ptr<Backend> previous = std::move(g_installed);
    g_installed = std::move(backend);
    return previous;
}

std::shared_ptr<Backend> currentBackend()
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (g_installed)
        return g_installed;
    if (!g_system)
        g_system = std::make_shared<RtMidiBackend>();
    return g_system;
}

namespace {

// Runs a device operation on a handle, or reports the missing handle.
template <typename Device, typename Method, typename... Args>
Result call(Device* handle, Method method, Args... args)
{
    return handle ? (handle->*method)(args...) : kErrInvalidHandle;
}

// Closes a device and, when it agreed, frees the handle.
template <typename Device>
Result closeHandle(Device* handle)
{
    const Result result = call(handle, &Device::close);
    if (result == kOk)
        delete handle;
    return result;
}

template <typename Device, typename Callback, typename Open>
Result openHandle(Device** handle, unsigned index, Callback callback, uintptr_t instance, Open open)
{
    if (!handle)
        return kErrInvalidParam;
    *handle = nullptr;
    return (currentBackend().get()->*open)(index, callback, instance, handle);
}

} // namespace

unsigned inDeviceCount() { return unsigned(currentBackend()->inputNames().size()); }
Result inDeviceName(unsigned index, std::string& name) { return nameAt(currentBackend()->inputNames(), index, name); }
Result inOpen(InHandle* handle, unsigned index, InCallback callback, uintptr_t instance)
{
    return openHandle(handle, index, callback, instance, &Backend::openInput);
}
Result inPrepareHeader(InHandle handle, Header* header) { return call(handle, &InDevice::prepareHeader, header); }
Result inUnprepareHeader(InHandle handle, Header* header) { return call(handle, &InDevice::unprepareHeader, header); }
Result inAddBuffer(InHandle handle, Header* header) { return call(handle, &InDevice::addBuffer, header); }
Result inStart(InHandle handle) { return call(handle, &InDevice::start); }
Result inStop(InHandle handle) { return call(handle, &InDevice::stop); }
Result inReset(InHandle handle) { return call(handle, &InDevice::reset); }
Result inClose(InHandle handle) { return closeHandle(handle); }
bool inIsGone(InHandle handle) { return handle && handle->isGone(); }

unsigned outDeviceCount() { return unsigned(currentBackend()->outputNames().size()); }
Result outDeviceName(unsigned index, std::string& name) { return nameAt(currentBackend()->outputNames(), index, name); }
Result outOpen(OutHandle* handle, unsigned index, OutCallback callback, uintptr_t instance)
{
    return openHandle(handle, index, callback, instance, &Backend::openOutput);
}
Result outShortMsg(OutHandle handle, uint32_t packed) { return call(handle, &OutDevice::shortMsg, packed); }
Result outPrepareHeader(OutHandle handle, Header* header) { return call(handle, &OutDevice::prepareHeader, header); }
Result outUnprepareHeader(OutHandle handle, Header* header) { return call(handle, &OutDevice::unprepareHeader, header); }
Result outLongMsg(OutHandle handle, Header* header) { return call(handle, &OutDevice::longMsg, header); }
Result outReset(OutHandle handle) { return call(handle, &OutDevice::reset); }
Result outClose(OutHandle handle) { return closeHandle(handle); }
bool outIsGone(OutHandle handle) { return handle && handle->isGone(); }

} // namespace pmidi
