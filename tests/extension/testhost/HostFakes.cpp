/*
 * Plays the host's side for the extension under test: services, ports, devices, objects, projects,
 * commands and parameters. Incoming calls are mostly logged as text or counted and answered from
 * values the test has set. Fakes that a pool makes live until it gives up the host's references,
 * and many calls hand them out as plain pointers without adding one. Registries do take a
 * reference to what the extension registers and give it back on removal. Tests drive the other
 * direction by sending idle calls, project events and parameter changes to whatever is registered.
 */
#include "HostFakes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace testhost {

namespace {

// Copies the 16 bytes of an id, so that map keys compare by content and not by address.
std::vector<uint8> idKey(const uint8* iid)
{
    return std::vector<uint8>(iid, iid + 16);
}

// Makes a null visible in the logs. Building a std::string from a null pointer would be undefined.
std::string text(const char* value)
{
    return value ? value : "(null)";
}

} // namespace

// A fake at count 1 is deleted here. One that the extension still holds, say at count 2, drops to
// 1 and then looks balanced, so unbalancedFakes has to be asked before this call.
void FakePool::releaseAll()
{
    for (FakeCounter* fake : m_fakes)
        fake->releaseHostReference();
    m_fakes.clear();
}

// ---------------------------------------------------------------------------

FakeHostInfo::FakeHostInfo(std::optional<std::u16string> name, std::optional<std::u16string> version,
                           std::optional<std::u16string> build)
    : Fake("host information")
    , m_name(std::move(name))
    , m_version(std::move(version))
    , m_build(std::move(build))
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
    // The service is stored without a reference, so it must outlive its entry. A second call for
    // the same id replaces the first.
    m_services[idKey(iid)] = service;
}

void FakeHostApplication::withdraw(const uint8* iid)
{
    // The lookup count of the id stays, so a test can still see how often it was asked for.
    m_services.erase(idKey(iid));
}

int FakeHostApplication::lookups(const uint8* iid) const
{
    std::lock_guard<std::mutex> guard(m_lookupsMutex);
    // Searches instead of using operator[], which would add an entry. An id that was not asked for
    // reads as 0.
    const auto found = m_lookups.find(idKey(iid));
    return found == m_lookups.end() ? 0 : found->second;
}

tresult FakeHostApplication::lookup(const TUID iid, void** obj)
{
    if (!obj)
        return InvalidArgument;
    *obj = nullptr;
    if (!iid)
        return InvalidArgument;
    {
        // Counted before the search, so refused lookups count too. The mutex covers the counters
        // alone.
        std::lock_guard<std::mutex> guard(m_lookupsMutex);
        ++m_lookups[idKey(iid)];
    }
    const auto found = m_services.find(idKey(iid));
    // An entry with a null service is refused like a missing one.
    if (found == m_services.end() || !found->second)
        return NoInterface;
    // The service answers for its own interface: the reference goes with it.
    return found->second->queryInterface(iid, obj);
}

bool FakeHostApplication::answers(const uint8* iid) const
{
    // With the flag off, just the application id is refused and the other ids still work.
    return m_answersApplication || !uidEquals(iid, IHostApplication::iid);
}

tresult FakeHostApplication::queryOther(const TUID iid, void** obj)
{
    // The host information is an object with its own count, so the reference the caller gets
    // belongs to that object and not to the application.
    if (m_hostInfo && uidEquals(iid, IHostInfo::iid))
        return m_hostInfo->queryInterface(iid, obj);
    *obj = nullptr;
    return NoInterface;
}

// ---------------------------------------------------------------------------

FakeMidiPort::FakeMidiPort(std::optional<std::u16string> name, bool input, std::set<std::string> attributes)
    : Fake(std::string(input ? "input" : "output") + " port "
           + (name ? std::string(name->begin(), name->end()) : std::string("(no name)")))
    , m_name(std::move(name))
    , m_input(input)
    , m_attributes(std::move(attributes))
{
}

bool FakeMidiPort::hasAttribute(const char* attribute)
{
    // The null check has to come first, because the set is searched with a std::string built from
    // the pointer.
    return attribute && m_attributes.count(attribute) > 0;
}

IMidiPort* FakeMidiPortList::getPort(int32 index)
{
    // Out of range gives null. A valid port is returned without an added reference.
    if (index < 0 || index >= countPorts())
        return nullptr;
    return m_ports[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------

bool FakeRemoteDeviceHost::answers(const uint8* iid) const
{
    // Lets a test play a host without the extension interface: that one id is refused and the rest
    // stay available.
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
    // The call is logged even when the preset result makes the host refuse.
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

tresult FakeRemoteDeviceHost::registerFunctions(const void* table, int32 count)
{
    // The table is one flat array of text pointers, three for each function. Function 2 thus takes
    // the entries 6, 7 and 8. A null table stores nothing, but the call is still logged with its
    // count.
    const auto* entries = static_cast<const char* const*>(table);
    for (int32 i = 0; entries && i < count; ++i)
        functions.push_back({text(entries[3 * i]), text(entries[3 * i + 1]), text(entries[3 * i + 2])});
    return record("registerFunctions", count);
}

IRemoteMapping* FakeRemoteDeviceHost::createMapping(const char* name)
{
    record("createMapping " + text(name));
    // The same mapping comes back whatever the name, so all pages and bindings gather in one log.
    return mapping;
}

tresult FakeRemoteDeviceHost::hostOperation11(intptr_t a)
{
    return record("op11", a);
}

void FakeRemoteDeviceHost::onMidiInput(void* midiEvent)
{
    // The event is logged by its address and not read, which is enough to tell which event was
    // passed on.
    record("onMidiInput", reinterpret_cast<intptr_t>(midiEvent));
}

const uint8* FakeRemoteDeviceHost::getMidiBytes(void* midiEvent)
{
    record("getMidiBytes");
    // Events are opaque here: the test registers the bytes under the event's address, and an
    // unknown event gives null.
    const auto found = midiBytes.find(midiEvent);
    return found == midiBytes.end() ? nullptr : found->second;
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
    // The unnamed first argument is left out of the log.
    record("writeControl", controlIndex, value);
}

tresult FakeRemoteDeviceHost::hostOperation17(int32 a, int32 b, int32 c)
{
    return record("op17", a, b, c);
}

tresult FakeRemoteDeviceHost::sendMidi(const uint8* bytes)
{
    std::vector<uint8> message;
    // No length is passed, so the copy runs up to and including 0xF7, the MIDI end-of-SysEx byte:
    // F0 01 F7 is stored as three bytes. Without an end byte it stops after 512. A null pointer is
    // stored as an empty message.
    for (int i = 0; bytes && i < 512; ++i) {
        message.push_back(bytes[i]);
        if (bytes[i] == 0xF7)
            break;
    }
    sentMidi.push_back(std::move(message));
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

tresult FakeRemoteDeviceHost::addControl(const void* controlRow)
{
    const auto* bytes = static_cast<const uint8*>(controlRow);
    // Copies the 24 bytes of the row, so later changes to it do not reach the log. The row must
    // have that many readable bytes. Its address is kept as well, which lets a test check where
    // the row lives.
    controlRows.emplace_back(bytes, bytes + 24);
    controlRowAddresses.push_back(controlRow);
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
    // Logged first, then answered with the preset result, as in activate.
    record("extensionCall", a, b);
    return extensionResult;
}

// ---------------------------------------------------------------------------

FakeHostDevice::FakeHostDevice(int32 index, Ref<IHWRemote2> device, FakeRemoteDeviceHost* deviceHost,
                               bool answersPortLink)
    : Fake("host device " + std::to_string(index))
    , m_index(index)
    , m_device(std::move(device))
    , m_deviceHost(deviceHost)
    , m_answersPortLink(answersPortLink)
{
}

bool FakeHostDevice::attach()
{
    // Without a device nothing is attached. Otherwise the state follows the device's own answer,
    // so a refused host does not count as attached.
    m_attached = m_device && m_device->attachHost(m_deviceHost);
    return m_attached;
}

bool FakeHostDevice::detach()
{
    if (!m_device)
        return false;
    // Cleared before the device is asked, whatever it answers, so that releaseDevice does not
    // detach a second time.
    m_attached = false;
    return m_device->detachHost();
}

void FakeHostDevice::releaseDevice()
{
    // Detaching needs the device, so it comes before the reference is dropped. On a second call
    // both steps do nothing.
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
    // A null port is stored like any other, so the list shows the full series of assignments.
    m_ports.push_back(port);
    return ResultOk;
}

// ---------------------------------------------------------------------------

void FakeRemoteDeviceManager::releaseDevices()
{
    // Drops the references to the extension's devices. The host devices themselves stay alive in
    // the pool.
    for (FakeHostDevice* device : m_devices)
        device->releaseDevice();
}

FUnknown* FakeRemoteDeviceManager::findDevice(const char* name, int32)
{
    // The name is logged before the search, so failed searches can be checked too. The result
    // carries no added reference.
    m_findCalls.push_back(text(name));
    const auto found = m_registered.find(text(name));
    return found == m_registered.end() ? nullptr : found->second;
}

FUnknown* FakeRemoteDeviceManager::createDevice(const TUID cid, int32 index, bool flag)
{
    m_createCalls.push_back({idKey(cid), index, flag});
    // In this mode the host fails to create anything, yet the call has been logged.
    if (m_createMode == CreateMode::Null)
        return nullptr;
    Ref<IHWRemote2> device;
    // The Ref adopts the reference that the factory returns. If there is no factory or it refuses,
    // the Ref stays empty and the host device made below cannot be attached.
    if (m_factory)
        m_factory->createInstance(cid, IHWRemote2::iid, device.out());
    auto* deviceHost = m_pool.make<FakeRemoteDeviceHost>();
    deviceHost->mapping = m_pool.make<FakeRemoteMapping>(m_pool);
    // Takes over the reference to the device. Outside PortLink mode the host device refuses the
    // port assignment id when queried.
    auto* hostDevice
        = m_pool.make<FakeHostDevice>(index, std::move(device), deviceHost, m_createMode == CreateMode::PortLink);
    m_devices.push_back(hostDevice);
    // The pointer is returned through this interface in either mode. The pool keeps the ownership.
    return static_cast<IPortAssignment*>(hostDevice);
}

// ---------------------------------------------------------------------------

void FakeIdleRegistry::runIdle()
{
    // Works on a copy, because a handler may add or remove handlers while it runs. One added
    // during the round gets its first call in the next.
    const std::vector<IIdleHandler*> handlers = m_handlers;
    for (IIdleHandler* handler : handlers)
        handler->onIdle();
}

tresult FakeIdleRegistry::addIdleHandler(IIdleHandler* handler)
{
    if (!handler)
        return InvalidArgument;
    // One reference for each registration: a handler added twice is listed twice and must be
    // removed twice.
    handler->addRef();
    m_handlers.push_back(handler);
    return ResultOk;
}

tresult FakeIdleRegistry::removeIdleHandler(IIdleHandler* handler)
{
    const auto found = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (found == m_handlers.end())
        return ResultFalse;
    // The entry goes before the release, which may destroy the handler.
    m_handlers.erase(found);
    handler->release();
    return ResultOk;
}

// ---------------------------------------------------------------------------

FakeHostObject::FakeHostObject(std::optional<std::string> className, std::u16string name, std::u16string text)
    : Fake("host object " + className.value_or("(no class)"))
    , m_className(std::move(className))
    , m_name(std::move(name))
    , m_text(std::move(text))
{
}

tresult FakeHostObject::getText(char16* buffer, int32* size)
{
    ++textCalls;
    // Noted before the checks, so a refused call is visible as well; -1 stands for a missing size.
    offeredTextSize = size ? *size : -1;
    if (!buffer || !size || *size <= 0)
        return InvalidArgument;
    const std::size_t capacity = static_cast<std::size_t>(*size);
    // One unit stays free for the terminator. With a size of 256, a text of 400 characters is cut
    // to 255; with a size of 1 only the terminator is written. The size itself is not updated.
    const std::size_t n = std::min(m_text.size(), capacity - 1);
    std::copy(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return ResultOk;
}

IHostValue* FakeHostObject::findParameter(const char16* name)
{
    if (!name)
        return nullptr;
    const auto found = parameters.find(name);
    if (found == parameters.end() || !found->second)
        return nullptr;
    // The caller owns this reference and has to release it, unlike the pointer from getChild.
    found->second->addRef();
    return found->second;
}

int32 FakeHostObject::getParameterId(int32 index)
{
    // -1 marks an index outside the list.
    if (index < 0 || index >= getInteger())
        return -1;
    return idParameters[static_cast<std::size_t>(index)].first;
}

const char16* FakeHostObject::getParameterTitle(int32 id)
{
    const auto found = titles.find(id);
    // Points into the stored title, so it stays valid only while that entry is unchanged.
    return found == titles.end() ? nullptr : found->second.c_str();
}

IHostValue* FakeHostObject::getParameter(int32 id)
{
    ++getParameterCalls;
    for (const auto& entry : idParameters) {
        // The first entry with this id and a value wins. Entries without a value are passed over,
        // so the result can be null for a listed id.
        if (entry.first == id && entry.second) {
            entry.second->addRef();
            return entry.second;
        }
    }
    return nullptr;
}

tresult FakeHostObject::queryOther(const TUID iid, void** obj)
{
    // The connection is an object of its own, so the reference given out counts there. Without
    // one, the id is refused.
    if (connection && uidEquals(iid, IPortAssignment::iid))
        return connection->queryInterface(iid, obj);
    *obj = nullptr;
    return NoInterface;
}

IHostObject* FakeHostObject::getChild(int32 index)
{
    if (index < 0 || index >= countChildren())
        return nullptr;
    // Handed out without an added reference.
    return children[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------

tresult FakeRemoteFunctionGroup::bindRole(const char* page, const char* control, const char* role)
{
    // The parts of a group's log entry are separated by blanks, those of a mapping's bindings by
    // bars. Tests that compare whole entries depend on the exact layout.
    calls.push_back("bindRole " + text(page) + " " + text(control) + " " + text(role));
    return ResultOk;
}

tresult FakeRemoteFunctionGroup::bind(const char* page, const char* control, const char* function, int32 flags)
{
    calls.push_back("bind " + text(page) + " " + text(control) + " " + text(function) + " " + std::to_string(flags));
    return ResultOk;
}

tresult FakeRemoteFunctionGroup::setText(const char* value)
{
    calls.push_back("setText " + text(value));
    return ResultOk;
}

tresult FakeRemoteMapping::addPage(const char* page)
{
    calls.push_back("addPage " + text(page));
    return ResultOk;
}

tresult FakeRemoteMapping::bindCommandValue(const char* page, const char* control, const char* category, int32 value,
                                            const char* action, int32 flags)
{
    // Page "P", control "C", category "K", value 5, action "A" and flags 0 are logged as
    // "bindValue P|C|K|5|A|0". The prefix differs from that of bindCommand, whose entry has no
    // value.
    calls.push_back("bindValue " + text(page) + "|" + text(control) + "|" + text(category) + "|" + std::to_string(value)
                    + "|" + text(action) + "|" + std::to_string(flags));
    return ResultOk;
}

tresult FakeRemoteMapping::bindCommand(const char* page, const char* control, const char* category, const char* action,
                                       int32 flags)
{
    calls.push_back("bind " + text(page) + "|" + text(control) + "|" + text(category) + "|" + text(action) + "|"
                    + std::to_string(flags));
    return ResultOk;
}

IRemoteFunctionGroup* FakeRemoteMapping::createFunctionGroup(const char* name, const char* kind, int32 a, int32 b,
                                                             int32 c)
{
    calls.push_back("group " + text(name) + "|" + text(kind) + "|" + std::to_string(a) + "|" + std::to_string(b) + "|"
                    + std::to_string(c));
    // A test can name groups the host refuses to create. The attempt is logged all the same.
    if (refusedGroups.count(text(name)))
        return nullptr;
    // Has to be a reference, so that a new group lands in the map. Asking again for a name returns
    // the first group, whatever the kind and the numbers, and its log goes on.
    FakeRemoteFunctionGroup*& group = groups[text(name)];
    if (!group)
        group = m_pool.make<FakeRemoteFunctionGroup>(text(name));
    return group;
}

// ---------------------------------------------------------------------------

IHostObject* FakeObjectTreeRoot::findChild(const char16* name, int32)
{
    if (!name)
        return nullptr;
    // Finds by full name; the second argument has no influence.
    const auto found = objects.find(name);
    return found == objects.end() ? nullptr : found->second;
}

ITrackNode* FakeObjectList::at(int32 index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // The list keeps the host's reference and adds none for the caller.
    return items[static_cast<std::size_t>(index)];
}

FakeSelectionSet::FakeSelectionSet(FakePool& pool)
    : Fake("selection set")
    , members(pool.make<FakeObjectList>("of selection members"))
{
}

IObjectList* FakeSelectionSet::getMembers()
{
    // The extra reference is the caller's to release, although the set keeps the same list for its
    // whole life.
    members->addRef();
    return members;
}

// The name is used for the base and the child list before m_name moves it away. In the class,
// m_name must therefore stay declared after children.
FakeTrackNode::FakeTrackNode(FakePool& pool, std::string name, bool isTrack)
    : Fake((isTrack ? "track " : "folder ") + name)
    , children(pool.make<FakeObjectList>("children of " + name))
    , selection(pool.make<FakeSelectionSet>(pool))
    , isTrack(isTrack)
    , m_name(std::move(name))
{
}

bool FakeTrackNode::answers(const uint8* iid) const
{
    // A folder refuses the track interface, which is how a caller can tell it from a track.
    return isTrack || !uidEquals(iid, ITrack::iid);
}

FakeTrackNode* FakeTrackNode::add(FakeTrackNode* child)
{
    // Stored without a reference, and returned so that a test can create and keep a child in one
    // expression.
    children->items.push_back(child);
    return child;
}

void FakeTrackNode::insert(std::size_t index, FakeTrackNode* child)
{
    // The index may equal the number of children, which appends. A larger one is outside the
    // vector.
    children->items.insert(children->items.begin() + static_cast<std::ptrdiff_t>(index), child);
}

int32 FakeTrackNode::isKindOf(const char* kind)
{
    ++kindCalls;
    // The answer depends on the word asked for and not on isTrack: a folder also says 1 to
    // "track".
    return kind && std::string(kind) == "track" ? 1 : 0;
}

IObjectList* FakeTrackNode::getChildren()
{
    // Counts how often the tree is walked. The returned list carries a reference for the caller.
    ++childListCalls;
    children->addRef();
    return children;
}

FakeProject::FakeProject(FakePool& pool, std::string name)
    : Fake("project " + name)
    , tracks(pool.make<FakeTrackNode>(pool, "container of " + name, false))
{
}

tresult FakeProject::queryOther(const TUID iid, void** obj)
{
    // The project passes this id to its container node, so what a caller gets is a different
    // object with its own count.
    if (uidEquals(iid, ITrackNode::iid))
        return tracks->queryInterface(iid, obj);
    *obj = nullptr;
    return NoInterface;
}

// ---------------------------------------------------------------------------

namespace {

// Shared by the registries that hold plain lists. The item is not checked for being listed
// already, so a second add holds a second reference.
template <class T> tresult addHeld(std::vector<T*>& list, T* item)
{
    if (!item)
        return InvalidArgument;
    item->addRef();
    list.push_back(item);
    return ResultOk;
}

template <class T> tresult removeHeld(std::vector<T*>& list, T* item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return ResultFalse;
    // Unlisted before the release, since that may delete the item. Just one entry goes for each
    // call, which matches one add.
    list.erase(found);
    item->release();
    return ResultOk;
}

} // namespace

FakeProjectRegistry::~FakeProjectRegistry()
{
    // Gives back the references of notifications that were not removed.
    for (IProjectNotification* notification : notifications)
        notification->release();
}

void FakeProjectRegistry::activate(FakeProject* project)
{
    // A copy, because a notification may unregister itself inside the callback and change the
    // list. close and deactivate do the same.
    const auto copy = notifications;
    for (IProjectNotification* notification : copy)
        notification->onProjectActivated(project);
}

void FakeProjectRegistry::close(FakeProject* project)
{
    const auto copy = notifications;
    for (IProjectNotification* notification : copy)
        notification->onProjectClosed(project);
}

void FakeProjectRegistry::deactivate(FakeProject* project)
{
    const auto copy = notifications;
    for (IProjectNotification* notification : copy)
        notification->onProjectDeactivated(project);
}

tresult FakeProjectRegistry::addNotification(IProjectNotification* notification)
{
    return addHeld(notifications, notification);
}

tresult FakeProjectRegistry::removeNotification(IProjectNotification* notification)
{
    return removeHeld(notifications, notification);
}

FakeUpdateRegistry::~FakeUpdateRegistry()
{
    // Only the dependents are released: addDependent takes no reference to the watched object.
    for (const Watch& watch : watches)
        watch.dependent->release();
}

std::string FakeUpdateRegistry::nameOf(FUnknown* object) const
{
    const auto found = names.find(object);
    return found == names.end() ? std::string("(unnamed)") : found->second;
}

bool FakeUpdateRegistry::isWatched(FUnknown* object) const
{
    // Compares addresses, so an object watched through one interface may look unwatched through
    // another.
    return std::any_of(watches.begin(), watches.end(), [object](const Watch& watch) { return watch.object == object; });
}

int FakeUpdateRegistry::watchCount(FUnknown* object) const
{
    // Counts registrations, so two dependents on one object give 2, and so does one dependent
    // added twice.
    return static_cast<int>(
        std::count_if(watches.begin(), watches.end(), [object](const Watch& watch) { return watch.object == object; }));
}

void FakeUpdateRegistry::deliverPosted()
{
    // The queue is emptied before anything is delivered. Messages posted by a dependent during its
    // update wait for the next delivery and cannot keep this loop running. The clear gives the
    // moved-from vector a definite state.
    const std::vector<Posted> queued = std::move(posted);
    posted.clear();
    for (const Posted& entry : queued)
        notify(entry.object, entry.message);
}

void FakeUpdateRegistry::notify(FUnknown* object, int32 message)
{
    // Dependents may add or remove watches in their update, hence the copy.
    const auto copy = watches;
    for (const Watch& watch : copy) {
        if (watch.object == object)
            watch.dependent->update(object, message);
    }
}

tresult FakeUpdateRegistry::addDependent(FUnknown* object, IDependent* dependent)
{
    // Logged before the check, so refused calls show up too. An object without a name appears as
    // "(unnamed)".
    calls.push_back("add " + nameOf(object));
    if (!object || !dependent)
        return InvalidArgument;
    dependent->addRef();
    watches.push_back({object, dependent});
    return ResultOk;
}

tresult FakeUpdateRegistry::removeDependent(FUnknown* object, IDependent* dependent)
{
    calls.push_back("remove " + nameOf(object));
    const auto found = std::find_if(watches.begin(), watches.end(), [&](const Watch& watch) {
        // Both must match: the same dependent may watch several objects, and removing one watch
        // leaves the others.
        return watch.object == object && watch.dependent == dependent;
    });
    if (found == watches.end())
        return ResultFalse;
    watches.erase(found);
    dependent->release();
    return ResultOk;
}

FakeCommandManager::~FakeCommandManager()
{
    // Handlers still registered at the end get their references back here.
    for (IActionHandler* handler : handlers)
        handler->release();
}

tresult FakeCommandManager::addAction(const char* category, const char* name)
{
    calls.push_back("addAction " + text(category) + "|" + text(name));
    return ResultOk;
}

tresult FakeCommandManager::removeAction(const char* category, const char* name)
{
    calls.push_back("removeAction " + text(category) + "|" + text(name));
    return ResultOk;
}

tresult FakeCommandManager::addActionHandler(IActionHandler* handler)
{
    // The handler is not part of the log entry; the list of handlers shows who was added.
    calls.push_back("addActionHandler");
    return addHeld(handlers, handler);
}

tresult FakeCommandManager::removeActionHandler(IActionHandler* handler)
{
    calls.push_back("removeActionHandler");
    return removeHeld(handlers, handler);
}

tresult FakeCommandManager::execute(const char* category, const char* name)
{
    // Only logged: no registered handler is called.
    calls.push_back("execute " + text(category) + "|" + text(name));
    return ResultOk;
}

// ---------------------------------------------------------------------------

tresult FakeLocalizer::getLanguage(char* buffer)
{
    if (!buffer)
        return InvalidArgument;
    // No size is passed, so the caller's buffer must hold 256 bytes. A longer language name is cut
    // to 255 characters and a terminator.
    std::snprintf(buffer, 256, "%s", language.c_str());
    return ResultOk;
}

const char16* FakeLocalizer::translate(const char16* englishKey)
{
    if (!englishKey)
        return nullptr;
    const auto found = words.find(englishKey);
    // A missing word gives null and not the key, so the fallback is up to the caller. A hit points
    // into the stored text.
    return found == words.end() ? nullptr : found->second.c_str();
}

FakeParameter::FakeParameter(std::string name, FakeUpdateRegistry* registry, FUnknown* ownerObject)
    : Fake("parameter " + name)
    , owner(ownerObject)
    , m_registry(registry)
{
}

void FakeParameter::report()
{
    if (!m_registry)
        return;
    // Watches are matched by address, and the two interface views of this object can have
    // different ones. Posting for both reaches a dependent whichever view it registered.
    m_registry->post(static_cast<IHostParameter*>(this), IDependent::Changed);
    m_registry->post(static_cast<IHostValue*>(this), IDependent::Changed);
}

void FakeParameter::changeInHost(float newValue)
{
    // Takes the value as it is, without limits, and leaves calls and setCalls alone. A test can
    // thus tell a change in the host from one made by the extension.
    value = newValue;
    report();
}

tresult FakeParameter::setEditing(bool begin)
{
    editing = begin;
    calls.push_back(begin ? "begin" : "end");
    return ResultOk;
}

namespace {

// Four fixed decimals keep log entries comparable: 0.5 becomes "0.5000".
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", static_cast<double>(value));
    return text;
}

} // namespace

tresult FakeParameter::setValue(float newValue, bool)
{
    ++setCalls;
    // Logs the value as requested, before it is limited.
    calls.push_back("set " + number(newValue));
    const float lowest = stepped ? static_cast<float>(minStep) : low;
    const float highest = stepped ? static_cast<float>(maxStep) : high;
    // Ordering the two ends first makes a reversed range work. With low 1 and high 0, a request of
    // 1.5 ends at 1 and one of -2 at 0.
    value = std::min(std::max(newValue, std::min(lowest, highest)), std::max(lowest, highest));
    // Reported even when the value is the same as before.
    report();
    return ResultOk;
}

float FakeParameter::getDisplayValue(bool)
{
    const float lowest = stepped ? static_cast<float>(minStep) : low;
    const float highest = stepped ? static_cast<float>(maxStep) : high;
    // A range without width would divide by zero.
    if (highest == lowest)
        return 0.0f;
    // A value of 2 in the range 0 to 8 gives 0.25. A reversed range works too: from 1 down to 0,
    // the value 0.25 gives 0.75.
    return (value - lowest) / (highest - lowest);
}

tresult FakeParameter::setDisplayValue(float display, bool)
{
    calls.push_back("display " + number(display));
    const float lowest = stepped ? static_cast<float>(minStep) : low;
    const float highest = stepped ? static_cast<float>(maxStep) : high;
    // The inverse of getDisplayValue: 0.25 in the range 0 to 8 gives 2. Nothing is limited,
    // rounded or reported here, and setCalls stays as it is.
    value = lowest + display * (highest - lowest);
    return ResultOk;
}

bool FakeParameter::getReferenceValue(float* out)
{
    // Without a reference value the target is left untouched, so a caller has to check the result.
    if (!reference || !out)
        return false;
    *out = *reference;
    return true;
}

tresult FakeParameter::getText(char16* buffer, int32* size)
{
    if (!buffer || !size || *size <= 0)
        return InvalidArgument;
    std::u16string shown;
    // A preset text wins even when it is empty. Otherwise the value is shown with three decimals,
    // so 0.5 reads "0.500".
    if (text) {
        shown = *text;
    } else {
        char formatted[32];
        std::snprintf(formatted, sizeof(formatted), "%.3f", static_cast<double>(value));
        shown.assign(formatted, formatted + std::strlen(formatted));
    }
    // Leaves room for the terminator: a size of 4 cuts "0.500" to "0.5".
    const std::size_t n = std::min(shown.size(), static_cast<std::size_t>(*size) - 1);
    std::copy(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return ResultOk;
}

} // namespace testhost
