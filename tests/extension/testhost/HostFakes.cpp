#include "HostFakes.h"

#include <algorithm>

namespace testhost {

namespace {

std::vector<uint8> idKey(const uint8* iid)
{
    return std::vector<uint8>(iid, iid + 16);
}

std::string text(const char* value)
{
    return value ? value : "(null)";
}

} // namespace

void FakePool::releaseAll()
{
    for (FakeCounter* fake : m_fakes)
        fake->releaseHostReference();
    m_fakes.clear();
}

// ---------------------------------------------------------------------------

FakeHostInfo::FakeHostInfo(std::optional<std::u16string> name, std::optional<std::u16string> version,
                           std::optional<std::u16string> build)
    : Fake("host information"), m_name(std::move(name)), m_version(std::move(version)),
      m_build(std::move(build))
{
}

void FakeHostInfo::set(std::optional<std::u16string> name, std::optional<std::u16string> version,
                       std::optional<std::u16string> build)
{
    m_name = std::move(name);
    m_version = std::move(version);
    m_build = std::move(build);
}

// ---------------------------------------------------------------------------

void FakeHostApplication::provide(const uint8* iid, FUnknown* service)
{
    m_services[idKey(iid)] = service;
}

void FakeHostApplication::withdraw(const uint8* iid)
{
    m_services.erase(idKey(iid));
}

int FakeHostApplication::lookups(const uint8* iid) const
{
    const auto found = m_lookups.find(idKey(iid));
    return found == m_lookups.end() ? 0 : found->second;
}

tresult FakeHostApplication::lookup(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!iid)
        return kInvalidArgument;
    ++m_lookups[idKey(iid)];
    const auto found = m_services.find(idKey(iid));
    if (found == m_services.end() || !found->second)
        return kNoInterface;
    // The service answers for its own interface: the reference goes with it.
    return found->second->queryInterface(iid, obj);
}

bool FakeHostApplication::answers(const uint8* iid) const
{
    return m_answersApplication || !uidEquals(iid, IHostApplication::iid);
}

tresult FakeHostApplication::queryOther(const TUID iid, void** obj)
{
    if (m_hostInfo && uidEquals(iid, IHostInfo::iid))
        return m_hostInfo->queryInterface(iid, obj);
    *obj = nullptr;
    return kNoInterface;
}

// ---------------------------------------------------------------------------

FakeMidiPort::FakeMidiPort(std::optional<std::u16string> name, bool input, std::set<std::string> attributes)
    : Fake(std::string(input ? "input" : "output") + " port " +
           (name ? std::string(name->begin(), name->end()) : std::string("(no name)"))),
      m_name(std::move(name)), m_input(input), m_attributes(std::move(attributes))
{
}

bool FakeMidiPort::hasAttribute(const char* attribute)
{
    return attribute && m_attributes.count(attribute) > 0;
}

IMidiPort* FakeMidiPortList::getPort(int32 index)
{
    if (index < 0 || index >= countPorts())
        return nullptr;
    return m_ports[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------

bool FakeRemoteDeviceHost::answers(const uint8* iid) const
{
    return answersExtension || !uidEquals(iid, IRemoteDeviceHostExtension::iid);
}


tresult FakeRemoteDeviceHost::setProperty(int32 code, int32 value)
{
    return record("setProperty", code, value);
}

tresult FakeRemoteDeviceHost::hostOperation4(intptr_t a)
{
    return record("op4", a);
}

tresult FakeRemoteDeviceHost::hostOperation5(intptr_t a)
{
    return record("op5", a);
}

bool FakeRemoteDeviceHost::activate()
{
    record("activate");
    return activateResult;
}

bool FakeRemoteDeviceHost::deactivate()
{
    record("deactivate");
    return deactivateResult;
}

void FakeRemoteDeviceHost::passThrough()
{
    record("passThrough");
}

tresult FakeRemoteDeviceHost::registerFunctions(const void*, int32 count)
{
    return record("registerFunctions", count);
}

IRemoteMapping* FakeRemoteDeviceHost::createMapping(const char* name)
{
    record("createMapping " + text(name));
    return nullptr;
}

tresult FakeRemoteDeviceHost::hostOperation11(intptr_t a)
{
    return record("op11", a);
}

void FakeRemoteDeviceHost::onMidiInput(void* midiEvent)
{
    record("onMidiInput", reinterpret_cast<intptr_t>(midiEvent));
}

const uint8* FakeRemoteDeviceHost::getMidiBytes(void*)
{
    record("getMidiBytes");
    return nullptr;
}

tresult FakeRemoteDeviceHost::hostOperation14(intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    return record("op14", a, b, c, d);
}

bool FakeRemoteDeviceHost::onControlValue(int32 controlIndex, int32 value)
{
    record("onControlValue", controlIndex, value);
    return controlValueResult;
}

void FakeRemoteDeviceHost::writeControl(void*, int32 controlIndex, int32 value)
{
    record("writeControl", controlIndex, value);
}

tresult FakeRemoteDeviceHost::hostOperation17(int32 a, int32 b, int32 c)
{
    return record("op17", a, b, c);
}

tresult FakeRemoteDeviceHost::sendMidi(const uint8*)
{
    return record("sendMidi");
}

tresult FakeRemoteDeviceHost::hostOperation19(intptr_t a)
{
    return record("op19", a);
}

tresult FakeRemoteDeviceHost::activateByName(const char* functionName)
{
    return record("activateByName " + text(functionName));
}

tresult FakeRemoteDeviceHost::hostOperation21()
{
    return record("op21");
}

tresult FakeRemoteDeviceHost::addControl(const void*)
{
    return record("addControl");
}

tresult FakeRemoteDeviceHost::hostOperation23(int32 a, intptr_t b)
{
    return record("op23", a, b);
}

tresult FakeRemoteDeviceHost::hostOperation24(intptr_t a)
{
    return record("op24", a);
}

tresult FakeRemoteDeviceHost::hostOperation25(int32 a)
{
    return record("op25", a);
}

tresult FakeRemoteDeviceHost::hostOperation26(int32 a, intptr_t b)
{
    return record("op26", a, b);
}

tresult FakeRemoteDeviceHost::hostOperation27(int32 a, intptr_t b, int32 c)
{
    return record("op27", a, b, c);
}

tresult FakeRemoteDeviceHost::hostOperation28(int32 a, intptr_t b, int32 c)
{
    return record("op28", a, b, c);
}

tresult FakeRemoteDeviceHost::hostOperation29(int32 a, int32 b, int32 c, int32 d, int32 e, int32 f)
{
    return record("op29", a, b, c, d, e, f);
}

tresult FakeRemoteDeviceHost::hostOperation30(int32 a, int32 b, int32 c, intptr_t d, int32 e)
{
    return record("op30", a, b, c, d, e);
}

tresult FakeRemoteDeviceHost::hostOperation31(int32 a, int32 b, int32 c, intptr_t d)
{
    return record("op31", a, b, c, d);
}

tresult FakeRemoteDeviceHost::hostOperation32(int32 a, int32 b, intptr_t c, int32 d)
{
    return record("op32", a, b, c, d);
}

tresult FakeRemoteDeviceHost::hostOperation33(int32 a, int32 b, intptr_t c)
{
    return record("op33", a, b, c);
}

tresult FakeRemoteDeviceHost::hostOperation34(int32 a, int32 b)
{
    return record("op34", a, b);
}

bool FakeRemoteDeviceHost::extensionCall(int32 a, intptr_t b)
{
    record("extensionCall", a, b);
    return extensionResult;
}

// ---------------------------------------------------------------------------

FakeHostDevice::FakeHostDevice(int32 index, Ref<IHWRemote2> device, FakeRemoteDeviceHost* deviceHost,
                               bool answersPortLink)
    : Fake("host device " + std::to_string(index)), m_index(index), m_device(std::move(device)),
      m_deviceHost(deviceHost), m_answersPortLink(answersPortLink)
{
}

bool FakeHostDevice::attach()
{
    m_attached = m_device && m_device->attachHost(m_deviceHost);
    return m_attached;
}

bool FakeHostDevice::detach()
{
    if (!m_device)
        return false;
    m_attached = false;
    return m_device->detachHost();
}

void FakeHostDevice::releaseDevice()
{
    if (m_attached)
        detach();
    m_device.reset();
}

bool FakeHostDevice::answers(const uint8* iid) const
{
    return m_answersPortLink || !uidEquals(iid, IPortAssignment::iid);
}

tresult FakeHostDevice::assignPort(IMidiPort* port)
{
    m_ports.push_back(port);
    return kResultOk;
}

// ---------------------------------------------------------------------------

void FakeRemoteDeviceManager::releaseDevices()
{
    for (FakeHostDevice* device : m_devices)
        device->releaseDevice();
}

FUnknown* FakeRemoteDeviceManager::findDevice(const char* name, int32)
{
    m_findCalls.push_back(text(name));
    const auto found = m_registered.find(text(name));
    return found == m_registered.end() ? nullptr : found->second;
}

FUnknown* FakeRemoteDeviceManager::createDevice(const TUID cid, int32 index, bool flag)
{
    m_createCalls.push_back({idKey(cid), index, flag});
    if (m_createMode == CreateMode::Null)
        return nullptr;
    Ref<IHWRemote2> device;
    if (m_factory)
        m_factory->createInstance(cid, IHWRemote2::iid, device.out());
    auto* deviceHost = m_pool.make<FakeRemoteDeviceHost>();
    auto* hostDevice = m_pool.make<FakeHostDevice>(index, std::move(device), deviceHost,
                                                   m_createMode == CreateMode::PortLink);
    m_devices.push_back(hostDevice);
    return static_cast<IPortAssignment*>(hostDevice);
}

// ---------------------------------------------------------------------------

void FakeIdleRegistry::runIdle()
{
    const std::vector<IIdleHandler*> handlers = m_handlers;
    for (IIdleHandler* handler : handlers)
        handler->onIdle();
}

tresult FakeIdleRegistry::addIdleHandler(IIdleHandler* handler)
{
    if (!handler)
        return kInvalidArgument;
    handler->addRef();
    m_handlers.push_back(handler);
    return kResultOk;
}

tresult FakeIdleRegistry::removeIdleHandler(IIdleHandler* handler)
{
    const auto found = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (found == m_handlers.end())
        return kResultFalse;
    m_handlers.erase(found);
    handler->release();
    return kResultOk;
}

// ---------------------------------------------------------------------------

FakeHostObject::FakeHostObject(std::optional<std::string> className, std::u16string name,
                               std::u16string text)
    : Fake("host object " + className.value_or("(no class)")), m_className(std::move(className)),
      m_name(std::move(name)), m_text(std::move(text))
{
}

tresult FakeHostObject::getText(char16* buffer, int32* size)
{
    ++textCalls;
    offeredTextSize = size ? *size : -1;
    if (!buffer || !size || *size <= 0)
        return kInvalidArgument;
    const std::size_t capacity = static_cast<std::size_t>(*size);
    const std::size_t n = std::min(m_text.size(), capacity - 1);
    std::copy(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return kResultOk;
}

} // namespace testhost
