/*
 * Routes device calls in two ways: listing and opening go through the current backend, while calls
 * on a handle go straight to the device object it points to. An installed backend takes precedence
 * over the system one, which is loaded from a shared module when first needed. Both sit behind one
 * mutex, and callers receive a shared_ptr copy, so a backend swapped out during a call lives until
 * that call ends. A handle is the raw device pointer, so it is dangling after a successful close.
 */
#include "platform/midi/MidiApi.h"

#include "platform/midi/SysCalls.h"
#include "platform/midi/SystemMidiModule.h"

#include <QString>

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace pmidi {

namespace {

// Guards both pointers below, and is held while the system backend loads.
std::mutex g_backendMutex;
std::shared_ptr<Backend> g_installed;
std::shared_ptr<Backend> g_system;

// No system MIDI: nothing to list, nothing to open.
class NoSystemBackend : public Backend {
public:
    std::vector<std::string> inputNames() override { return {}; }
    std::vector<std::string> outputNames() override { return {}; }
    Result openInput(unsigned, InCallback, uintptr_t, InDevice** device) override
    {
        *device = nullptr;
        return ErrBadDevice;
    }
    Result openOutput(unsigned, OutCallback, uintptr_t, OutDevice** device) override
    {
        *device = nullptr;
        return ErrBadDevice;
    }
};

// The folder of the running program's file, with its final '/'.
std::string programFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string file(path, size_t(length));
    const size_t slash = file.rfind('/');
    // The slash stays in: "/opt/app/bin/editor" has its last one at 12, so 13 characters remain,
    // "/opt/app/bin/".
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// The system's backend from the module beside the program, loaded now and
// kept for the life of the process. "none" in CORVANE_MIDI_API reaches no
// system, so nothing is loaded for it.
std::shared_ptr<Backend> loadSystemBackend()
{
    if (qgetenv("CORVANE_MIDI_API") == "none")
        return std::make_shared<NoSystemBackend>();
    const std::string module = programFolder() + SystemMidiModuleFile;
    // RTLD_NOW resolves the module's functions here, so a missing dependency ends in the fallback
    // below instead of failing at a later call. The handle is not closed, because the backend's
    // code and virtual table live in the module.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        psys::outputDebugString(QStringLiteral("MIDI: no system MIDI, ") + QString::fromLocal8Bit(::dlerror()));
        return std::make_shared<NoSystemBackend>();
    }
    using Create = Backend* (*)();
    // A module without the entry point is treated like one whose entry returns null.
    const auto create = reinterpret_cast<Create>(::dlsym(handle, SystemMidiModuleEntry));
    Backend* backend = create ? create() : nullptr;
    if (!backend) {
        psys::outputDebugString(QStringLiteral("MIDI: no system MIDI in ") + QString::fromStdString(module));
        return std::make_shared<NoSystemBackend>();
    }
    return std::shared_ptr<Backend>(backend);
}

Result nameAt(const std::vector<std::string>& names, unsigned index, std::string& name)
{
    // The list is fetched anew for each lookup, so an index from an earlier count can be past the
    // end, or mean another device, once devices have changed. With two names, index 1 is the last
    // valid one.
    if (index >= names.size()) {
        name.clear();
        return ErrBadDevice;
    }
    name = names[index];
    return Ok;
}

} // namespace

std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    std::shared_ptr<Backend> previous = std::move(g_installed);
    g_installed = std::move(backend);
    // Handing the old backend back also means that its destructor, if this was the last reference,
    // runs in the caller and not under the mutex.
    return previous;
}

std::shared_ptr<Backend> currentBackend()
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (g_installed)
        return g_installed;
    // Loading under the lock makes concurrent first callers wait instead of loading twice. A
    // failed load is kept as well, as a NoSystemBackend, so it is not tried again.
    if (!g_system)
        g_system = loadSystemBackend();
    return g_system;
}

namespace {

// Runs a device operation on a handle, or reports the missing handle.
template <typename Device, typename Method, typename... Args> Result call(Device* handle, Method method, Args... args)
{
    return handle ? (handle->*method)(args...) : ErrInvalidHandle;
}

// Closes a device and, when it agreed, frees the handle.
template <typename Device> Result closeHandle(Device* handle)
{
    // A refused close, such as ErrStillPlaying, leaves the handle valid; the program can reset the
    // device and close it again.
    const Result result = call(handle, &Device::close);
    if (result == Ok)
        delete handle;
    return result;
}

template <typename Device, typename Callback, typename Open>
Result openHandle(Device** handle, unsigned index, Callback callback, uintptr_t instance, Open open)
{
    if (!handle)
        return ErrInvalidParam;
    *handle = nullptr;
    // The temporary shared_ptr lasts to the end of this statement, which keeps the backend alive
    // during the open even if setBackend replaces it meanwhile.
    return (currentBackend().get()->*open)(index, callback, instance, handle);
}

} // namespace

unsigned inDeviceCount()
{
    return unsigned(currentBackend()->inputNames().size());
}
Result inDeviceName(unsigned index, std::string& name)
{
    return nameAt(currentBackend()->inputNames(), index, name);
}
Result inOpen(InHandle* handle, unsigned index, InCallback callback, uintptr_t instance)
{
    return openHandle(handle, index, callback, instance, &Backend::openInput);
}
Result inPrepareHeader(InHandle handle, Header* header)
{
    return call(handle, &InDevice::prepareHeader, header);
}
Result inUnprepareHeader(InHandle handle, Header* header)
{
    return call(handle, &InDevice::unprepareHeader, header);
}
Result inAddBuffer(InHandle handle, Header* header)
{
    return call(handle, &InDevice::addBuffer, header);
}
Result inStart(InHandle handle)
{
    return call(handle, &InDevice::start);
}
Result inStop(InHandle handle)
{
    return call(handle, &InDevice::stop);
}
Result inReset(InHandle handle)
{
    return call(handle, &InDevice::reset);
}
Result inClose(InHandle handle)
{
    return closeHandle(handle);
}
bool inIsGone(InHandle handle)
{
    return handle && handle->isGone();
}

unsigned outDeviceCount()
{
    return unsigned(currentBackend()->outputNames().size());
}
Result outDeviceName(unsigned index, std::string& name)
{
    return nameAt(currentBackend()->outputNames(), index, name);
}
Result outOpen(OutHandle* handle, unsigned index, OutCallback callback, uintptr_t instance)
{
    return openHandle(handle, index, callback, instance, &Backend::openOutput);
}
Result outShortMsg(OutHandle handle, uint32_t packed)
{
    return call(handle, &OutDevice::shortMsg, packed);
}
Result outPrepareHeader(OutHandle handle, Header* header)
{
    return call(handle, &OutDevice::prepareHeader, header);
}
Result outUnprepareHeader(OutHandle handle, Header* header)
{
    return call(handle, &OutDevice::unprepareHeader, header);
}
Result outLongMsg(OutHandle handle, Header* header)
{
    return call(handle, &OutDevice::longMsg, header);
}
Result outReset(OutHandle handle)
{
    return call(handle, &OutDevice::reset);
}
Result outClose(OutHandle handle)
{
    return closeHandle(handle);
}
bool outIsGone(OutHandle handle)
{
    return handle && handle->isGone();
}

} // namespace pmidi
