#include "MidiApi.h"

#include "RtMidiBackend.h"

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

unsigned inDeviceCount() { return unsigned(currentBackend()->inputNames().size()); }

Result inDeviceName(unsigned index, std::string& name)
{
    return nameAt(currentBackend()->inputNames(), index, name);
}

Result inOpen(InHandle* handle, unsigned index, InCallback callback, uintptr_t instance)
{
    if (!handle)
        return kErrInvalidParam;
    *handle = nullptr;
    return currentBackend()->openInput(index, callback, instance, handle);
}

Result inPrepareHeader(InHandle handle, Header* header)
{
    return handle ? handle->prepareHeader(header) : kErrInvalidHandle;
}

Result inUnprepareHeader(InHandle handle, Header* header)
{
    return handle ? handle->unprepareHeader(header) : kErrInvalidHandle;
}

Result inAddBuffer(InHandle handle, Header* header)
{
    return handle ? handle->addBuffer(header) : kErrInvalidHandle;
}

Result inStart(InHandle handle) { return handle ? handle->start() : kErrInvalidHandle; }
Result inStop(InHandle handle) { return handle ? handle->stop() : kErrInvalidHandle; }
Result inReset(InHandle handle) { return handle ? handle->reset() : kErrInvalidHandle; }

Result inClose(InHandle handle)
{
    if (!handle)
        return kErrInvalidHandle;
    const Result result = handle->close();
    if (result == kOk)
        delete handle;
    return result;
}

unsigned outDeviceCount() { return unsigned(currentBackend()->outputNames().size()); }

Result outDeviceName(unsigned index, std::string& name)
{
    return nameAt(currentBackend()->outputNames(), index, name);
}

Result outOpen(OutHandle* handle, unsigned index, OutCallback callback, uintptr_t instance)
{
    if (!handle)
        return kErrInvalidParam;
    *handle = nullptr;
    return currentBackend()->openOutput(index, callback, instance, handle);
}

Result outShortMsg(OutHandle handle, uint32_t packed)
{
    return handle ? handle->shortMsg(packed) : kErrInvalidHandle;
}

Result outPrepareHeader(OutHandle handle, Header* header)
{
    return handle ? handle->prepareHeader(header) : kErrInvalidHandle;
}

Result outUnprepareHeader(OutHandle handle, Header* header)
{
    return handle ? handle->unprepareHeader(header) : kErrInvalidHandle;
}

Result outLongMsg(OutHandle handle, Header* header)
{
    return handle ? handle->longMsg(header) : kErrInvalidHandle;
}

Result outReset(OutHandle handle) { return handle ? handle->reset() : kErrInvalidHandle; }

Result outClose(OutHandle handle)
{
    if (!handle)
        return kErrInvalidHandle;
    const Result result = handle->close();
    if (result == kOk)
        delete handle;
    return result;
}

} // namespace pmidi
