#pragma once

// Fakes of the host's interfaces that quendor calls. Each records what the
// extension asked of it, answers as configured, and counts its references
// (see Fake.h). Pointers the host hands out without a reference (ports, the
// objects of created devices) are borrowed, as the extension expects.

#include "Fake.h"
#include "extension/interfaces/HostInterfaces.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testhost {

using Brannik::char16;
using Brannik::int32;
using namespace Brannik; // interface names

class FakeRemoteMapping;

// Owns the test host's reference of every fake made through it and gives
// them back at the end.
class FakePool {
public:
    FakePool() = default;
    ~FakePool() { releaseAll(); }
    FakePool(const FakePool&) = delete;
    FakePool& operator=(const FakePool&) = delete;

    template <class T, class... Args> T* make(Args&&... args)
    {
        T* fake = new T(std::forward<Args>(args)...);
        m_fakes.push_back(fake);
        return fake;
    }
    void releaseAll();

private:
    std::vector<FakeCounter*> m_fakes;
};

// Product name, version text and build text; a missing value answers null.
class FakeHostInfo : public Fake<IHostInfo> {
public:
    FakeHostInfo(std::optional<std::u16string> name, std::optional<std::u16string> version,
                 std::optional<std::u16string> build);
    void set(std::optional<std::u16string> name, std::optional<std::u16string> version,
             std::optional<std::u16string> build);

    const char16* getName() override { return textOf(m_name); }
    const char16* getVersion() override { return textOf(m_version); }
    const char16* getBuild() override { return textOf(m_build); }

private:
    static const char16* textOf(const std::optional<std::u16string>& text) { return text ? text->c_str() : nullptr; }
    std::optional<std::u16string> m_name;
    std::optional<std::u16string> m_version;
    std::optional<std::u16string> m_build;
};

// The host application: looks up the services provided to it by id, and
// doubles as the context handed to the service's initialize, which is asked
// for IHostApplication and IHostInfo.
class FakeHostApplication : public Fake<IHostApplication> {
public:
    FakeHostApplication() : Fake("host application") {}

    // Makes the service answer lookups of iid (the pointer is borrowed).
    void provide(const uint8* iid, FUnknown* service);
    void withdraw(const uint8* iid);
    // The host information answered by queryInterface (null: none).
    void setHostInfo(FakeHostInfo* info) { m_hostInfo = info; }
    // Whether queryInterface answers IHostApplication itself.
    void setAnswersApplication(bool answers) { m_answersApplication = answers; }
    // How often a service id was looked up.
    int lookups(const uint8* iid) const;

    tresult lookup(const TUID iid, void** obj) override;
    bool answers(const uint8* iid) const override;

protected:
    tresult queryOther(const TUID iid, void** obj) override;

private:
    std::map<std::vector<uint8>, FUnknown*> m_services;
    // Lookups come from the host's MIDI thread as well as its idle thread.
    mutable std::mutex m_lookupsMutex;
    std::map<std::vector<uint8>, int> m_lookups;
    FakeHostInfo* m_hostInfo = nullptr;
    bool m_answersApplication = true;
};

class FakeMidiPort : public Fake<IMidiPort> {
public:
    // A port of that name (nullopt: the port answers a null name).
    FakeMidiPort(std::optional<std::u16string> name, bool input, std::set<std::string> attributes);

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    bool hasAttribute(const char* attribute) override;
    bool isInput() override { return m_input; }
    const char16* getName() override { return m_name ? m_name->c_str() : nullptr; }

private:
    std::optional<std::u16string> m_name;
    bool m_input;
    std::set<std::string> m_attributes;
};

class FakeMidiPortList : public Fake<IMidiPortList> {
public:
    FakeMidiPortList() : Fake("MIDI port list") {}
    // Appends a port (null: the list answers null at that index).
    void add(FakeMidiPort* port) { m_ports.push_back(port); }

    int32 countPorts() override { return static_cast<int32>(m_ports.size()); }
    IMidiPort* getPort(int32 index) override;

private:
    std::vector<FakeMidiPort*> m_ports;
};

class FakeRemoteFunctionGroup : public Fake<IRemoteFunctionGroup> {
public:
    explicit FakeRemoteFunctionGroup(std::string name) : Fake("function group " + name) {}
    // "bindRole <page> <control> <role>", "bind <page> <control> <function> <flags>",
    // "setText <text>".
    std::vector<std::string> calls;

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    tresult bindRole(const char* page, const char* control, const char* role) override;
    tresult bind(const char* page, const char* control, const char* function, int32 flags) override;
    tresult setText(const char* text) override;
};

// A control mapping: records pages and bindings as text, and hands out a
// function group per name (all groups unless a name is refused).
class FakeRemoteMapping : public Fake<IRemoteMapping> {
public:
    explicit FakeRemoteMapping(FakePool& pool) : Fake("remote mapping"), m_pool(pool) {}

    std::vector<std::string> calls;
    std::set<std::string> refusedGroups;
    std::map<std::string, FakeRemoteFunctionGroup*> groups;

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    tresult addPage(const char* page) override;
    tresult bindCommandValue(const char* page, const char* control, const char* category, int32 value,
                             const char* action, int32 flags) override;
    tresult bindCommand(const char* page, const char* control, const char* category, const char* action,
                        int32 flags) override;
    IRemoteFunctionGroup* createFunctionGroup(const char* name, const char* kind, int32 a, int32 b, int32 c) override;

private:
    FakePool& m_pool;
};

// Records every call of the remote-device interface the host hands to a
// remote device, as text such as "activate" or "onControlValue 3 64".
class FakeRemoteDeviceHost : public Fake<IRemoteDeviceHost, IRemoteDeviceHostExtension> {
public:
    FakeRemoteDeviceHost() : Fake("remote-device host") {}

    std::vector<std::string> calls;
    // Every control row added, as its 24 bytes; and the row addresses.
    std::vector<std::vector<uint8>> controlRows;
    std::vector<const void*> controlRowAddresses;
    // The functions registered: each entry's three texts.
    std::vector<std::vector<std::string>> functions;
    // Every message sent to the keyboard, from its first byte to its F7.
    std::vector<std::vector<uint8>> sentMidi;
    // What createMapping answers (null: no mapping).
    FakeRemoteMapping* mapping = nullptr;
    // The SysEx blocks getMidiBytes answers per event.
    std::map<const void*, const uint8*> midiBytes;
    bool activateResult = true;
    bool deactivateResult = true;
    bool controlValueResult = true;
    bool extensionResult = true;
    bool answersExtension = true;

    bool answers(const uint8* iid) const override;

    tresult setProperty(int32 code, int32 value) override;
    tresult hostOperation4(intptr_t a) override;
    tresult hostOperation5(intptr_t a) override;
    bool activate() override;
    bool deactivate() override;
    void passThrough() override;
    tresult registerFunctions(const void* table, int32 count) override;
    IRemoteMapping* createMapping(const char* name) override;
    tresult hostOperation11(intptr_t a) override;
    void onMidiInput(void* midiEvent) override;
    const uint8* getMidiBytes(void* midiEvent) override;
    tresult hostOperation14(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;
    bool onControlValue(int32 controlIndex, int32 value) override;
    void writeControl(void* controlRecord, int32 controlIndex, int32 value) override;
    tresult hostOperation17(int32 a, int32 b, int32 c) override;
    tresult sendMidi(const uint8* bytes) override;
    tresult hostOperation19(intptr_t a) override;
    tresult activateByName(const char* functionName) override;
    tresult hostOperation21() override;
    tresult addControl(const void* controlRow) override;
    tresult hostOperation23(int32 a, intptr_t b) override;
    tresult hostOperation24(intptr_t a) override;
    tresult hostOperation25(int32 a) override;
    tresult hostOperation26(int32 a, intptr_t b) override;
    tresult hostOperation27(int32 a, intptr_t b, int32 c) override;
    tresult hostOperation28(int32 a, intptr_t b, int32 c) override;
    tresult hostOperation29(int32 a, int32 b, int32 c, int32 d, int32 e, int32 f) override;
    tresult hostOperation30(int32 a, int32 b, int32 c, intptr_t d, int32 e) override;
    tresult hostOperation31(int32 a, int32 b, int32 c, intptr_t d) override;
    tresult hostOperation32(int32 a, int32 b, intptr_t c, int32 d) override;
    tresult hostOperation33(int32 a, int32 b, intptr_t c) override;
    tresult hostOperation34(int32 a, int32 b) override;

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    BRANNIK_UNUSED_SLOT_IMPL(10)
    BRANNIK_UNUSED_SLOT_IMPL(11)
    BRANNIK_UNUSED_SLOT_IMPL(12)
    BRANNIK_UNUSED_SLOT_IMPL(13)
    BRANNIK_UNUSED_SLOT_IMPL(14)
    BRANNIK_UNUSED_SLOT_IMPL(15)
    BRANNIK_UNUSED_SLOT_IMPL(16)
    BRANNIK_UNUSED_SLOT_IMPL(17)
    BRANNIK_UNUSED_SLOT_IMPL(18)
    BRANNIK_UNUSED_SLOT_IMPL(19)
    BRANNIK_UNUSED_SLOT_IMPL(20)
    BRANNIK_UNUSED_SLOT_IMPL(21)
    BRANNIK_UNUSED_SLOT_IMPL(22)
    BRANNIK_UNUSED_SLOT_IMPL(23)
    BRANNIK_UNUSED_SLOT_IMPL(24)
    BRANNIK_UNUSED_SLOT_IMPL(25)
    BRANNIK_UNUSED_SLOT_IMPL(26)
    BRANNIK_UNUSED_SLOT_IMPL(27)
    BRANNIK_UNUSED_SLOT_IMPL(28)
    BRANNIK_UNUSED_SLOT_IMPL(29)
    BRANNIK_UNUSED_SLOT_IMPL(30)
    BRANNIK_UNUSED_SLOT_IMPL(31)
    BRANNIK_UNUSED_SLOT_IMPL(32)
    BRANNIK_UNUSED_SLOT_IMPL(33)
    BRANNIK_UNUSED_SLOT_IMPL(34)
    bool extensionCall(int32 a, intptr_t b) override;

private:
    // Appends the call's name and its arguments, separated by blanks. The
    // device calls its host from the host's MIDI thread as well as its idle
    // thread; a test reads the records once the calls are over.
    template <class... Args> tresult record(std::string call, Args... args)
    {
        ((call += " " + std::to_string(args)), ...);
        std::lock_guard<std::mutex> guard(m_recordMutex);
        calls.push_back(std::move(call));
        return ResultOk;
    }
    std::mutex m_recordMutex;
};

// The host's object for one remote device it created through the factory:
// holds the device and the remote-device host it attaches it to, and is the
// device's port link (it records the ports assigned to it).
class FakeHostDevice : public Fake<IPortAssignment> {
public:
    FakeHostDevice(int32 index, Ref<IHWRemote2> device, FakeRemoteDeviceHost* deviceHost, bool answersPortLink);

    int32 index() const { return m_index; }
    IHWRemote2* device() const { return m_device.get(); }
    FakeRemoteDeviceHost* deviceHost() const { return m_deviceHost; }
    const std::vector<IMidiPort*>& assignedPorts() const { return m_ports; }

    // Attaches the device to its remote-device host / detaches it.
    bool attach();
    bool detach();
    // Gives up the device (detaching it first when it is attached), as the
    // host does before the library goes.
    void releaseDevice();

    bool answers(const uint8* iid) const override;
    tresult assignPort(IMidiPort* port) override;
    bool isConnectedTo(FUnknown*) override { return false; }

private:
    int32 m_index;
    Ref<IHWRemote2> m_device;
    FakeRemoteDeviceHost* m_deviceHost;
    bool m_answersPortLink;
    bool m_attached = false;
    std::vector<IMidiPort*> m_ports;
};

// The remote-device manager: createDevice creates a "Remote Devices"
// instance through the loaded factory and hands back the host's object for
// it (borrowed), which is the device's port link; findDevice answers the
// devices registered by name.
class FakeRemoteDeviceManager : public Fake<IRemoteDeviceManager> {
public:
    struct CreateCall {
        std::vector<uint8> classId;
        int32 index;
        bool flag;
    };

    explicit FakeRemoteDeviceManager(FakePool& pool) : Fake("remote-device manager"), m_pool(pool) {}

    void setFactory(IPluginFactory* factory) { m_factory = factory; }
    // A device of that name already exists in the host.
    void registerDevice(const std::string& name, FUnknown* object) { m_registered[name] = object; }
    // What createDevice hands back: the object of a created device (the
    // default), an object that is no port link, or null.
    enum class CreateMode { PortLink, NoPortLink, Null };
    void setCreateMode(CreateMode mode) { m_createMode = mode; }

    const std::vector<CreateCall>& createCalls() const { return m_createCalls; }
    const std::vector<std::string>& findCalls() const { return m_findCalls; }
    const std::vector<FakeHostDevice*>& devices() const { return m_devices; }
    // Releases every created device (before the library is unloaded).
    void releaseDevices();

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    FUnknown* findDevice(const char* name, int32 flags) override;
    FUnknown* createDevice(const TUID cid, int32 index, bool flag) override;

private:
    FakePool& m_pool;
    IPluginFactory* m_factory = nullptr;
    std::map<std::string, FUnknown*> m_registered;
    CreateMode m_createMode = CreateMode::PortLink;
    std::vector<CreateCall> m_createCalls;
    std::vector<std::string> m_findCalls;
    std::vector<FakeHostDevice*> m_devices;
};

// The idle registry with a clock the test advances. The registry holds a
// reference to every handler added until it is removed.
class FakeIdleRegistry : public Fake<IIdleRegistry> {
public:
    FakeIdleRegistry() : Fake("idle registry") {}

    void advance(uint32 milliseconds) { m_now += milliseconds; }
    void setTime(uint32 milliseconds) { m_now = milliseconds; }
    // Calls onIdle of every registered handler once.
    void runIdle();
    const std::vector<IIdleHandler*>& handlers() const { return m_handlers; }

    BRANNIK_UNUSED_SLOT_IMPL(3)
    tresult addIdleHandler(IIdleHandler* handler) override;
    tresult removeIdleHandler(IIdleHandler* handler) override;
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    BRANNIK_UNUSED_SLOT_IMPL(10)
    BRANNIK_UNUSED_SLOT_IMPL(11)
    BRANNIK_UNUSED_SLOT_IMPL(12)
    BRANNIK_UNUSED_SLOT_IMPL(13)
    uint32 getTime() override { return m_now; }

private:
    // Read from the host's MIDI thread as well.
    std::atomic<uint32> m_now {1000};
    std::vector<IIdleHandler*> m_handlers;
};

// An object of the host's object tree with a class name, a name and a text
// value.
class FakeHostObject : public Fake<IHostObject> {
public:
    FakeHostObject(std::optional<std::string> className, std::u16string name = {}, std::u16string text = {});

    // How often the text slot was called, and the size it was offered.
    int textCalls = 0;
    int32 offeredTextSize = 0;

    // Named parameters (findParameter hands out an owned reference) and
    // children by index (borrowed).
    std::map<std::u16string, IHostValue*> parameters;
    std::vector<IHostObject*> children;
    // Parameters listed by id (in list order; getParameter hands out an owned
    // reference) and the titles of ids.
    std::vector<std::pair<int32, IHostValue*>> idParameters;
    std::map<int32, std::u16string> titles;
    // The port link answered for IPortAssignment (null: none).
    IPortAssignment* connection = nullptr;
    int getParameterCalls = 0;

    void setText(std::u16string text) { m_text = std::move(text); }
    void setName(std::u16string name) { m_name = std::move(name); }

    const char* getClassName() override { return m_className ? m_className->c_str() : nullptr; }
    const char16* getName() override { return m_name.c_str(); }
    int32 getInteger() override { return static_cast<int32>(idParameters.size()); }
    int32 getParameterId(int32 index) override;
    const char16* getParameterTitle(int32 id) override;
    IHostValue* findParameter(const char16* name) override;
    IHostValue* getParameter(int32 id) override;
    int32 countChildren() override { return static_cast<int32>(children.size()); }
    IHostObject* getChild(int32 index) override;
    BRANNIK_UNUSED_SLOT_IMPL(12)
    BRANNIK_UNUSED_SLOT_IMPL(13)
    BRANNIK_UNUSED_SLOT_IMPL(14)
    BRANNIK_UNUSED_SLOT_IMPL(15)
    BRANNIK_UNUSED_SLOT_IMPL(16)
    tresult getText(char16* buffer, int32* size) override;

protected:
    tresult queryOther(const TUID iid, void** obj) override;

private:
    std::optional<std::string> m_className;
    std::u16string m_name;
    std::u16string m_text;
};

// The port link of an instrument: connected to one channel.
class FakeConnection : public Fake<IPortAssignment> {
public:
    explicit FakeConnection(FUnknown* connectedTo) : Fake("connection"), channel(connectedTo) {}
    FUnknown* channel; // borrowed
    tresult assignPort(IMidiPort*) override { return ResultOk; }
    bool isConnectedTo(FUnknown* other) override { return other != nullptr && other == channel; }
};

// A host parameter that knows its owner (a host object, borrowed).
class FakeHostParameter : public Fake<IHostParameter> {
public:
    explicit FakeHostParameter(FUnknown* owner) : Fake("host parameter"), m_owner(owner) {}

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    int32 getStep() override { return 0; }
    BRANNIK_UNUSED_SLOT_IMPL(6)
    int32 getMinStep() override { return 0; }
    int32 getMaxStep() override { return 0; }
    BRANNIK_UNUSED_SLOT_IMPL(9)
    int32 getKind() override { return 0; }
    int32 getId() override { return 0; }
    BRANNIK_UNUSED_SLOT_IMPL(12)
    BRANNIK_UNUSED_SLOT_IMPL(13)
    BRANNIK_UNUSED_SLOT_IMPL(14)
    tresult setEditing(bool) override { return ResultOk; }
    BRANNIK_UNUSED_SLOT_IMPL(16)
    tresult getText(char16*, int32*) override { return ResultOk; }
    BRANNIK_UNUSED_SLOT_IMPL(18)
    BRANNIK_UNUSED_SLOT_IMPL(19)
    BRANNIK_UNUSED_SLOT_IMPL(20)
    BRANNIK_UNUSED_SLOT_IMPL(21)
    float getValue(bool) override { return 0.0f; }
    tresult setValue(float, bool) override { return ResultOk; }
    float getMinValue() override { return 0.0f; }
    float getMaxValue() override { return 1.0f; }
    BRANNIK_UNUSED_SLOT_IMPL(26)
    BRANNIK_UNUSED_SLOT_IMPL(27)
    float getDisplayValue(bool) override { return 0.0f; }
    tresult setDisplayValue(float, bool) override { return ResultOk; }
    FUnknown* getOwner() override { return m_owner; }
    BRANNIK_UNUSED_SLOT_IMPL(31)
    BRANNIK_UNUSED_SLOT_IMPL(32)
    bool getReferenceValue(float*) override { return false; }

private:
    FUnknown* m_owner;
};

// An integer value of the host (a parameter's value view).
class FakeHostValue : public Fake<IHostValue> {
public:
    FakeHostValue(std::string name, int32 value) : Fake("value " + name), value(value) {}
    int32 value;

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    int32 getInteger() override { return value; }
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    BRANNIK_UNUSED_SLOT_IMPL(10)
    int32 getId() override { return -1; }
    BRANNIK_UNUSED_SLOT_IMPL(12)
    BRANNIK_UNUSED_SLOT_IMPL(13)
    BRANNIK_UNUSED_SLOT_IMPL(14)
    BRANNIK_UNUSED_SLOT_IMPL(15)
    BRANNIK_UNUSED_SLOT_IMPL(16)
    tresult getText(char16*, int32*) override { return ResultFalse; }
};

// The object-tree root: finds its top-level objects by name, and lists them
// in the order they were named.
class FakeObjectTreeRoot : public Fake<IObjectTreeRoot> {
public:
    FakeObjectTreeRoot() : Fake("object-tree root") {}
    std::map<std::u16string, IHostObject*> objects;
    std::vector<IHostObject*> order;

    // Adds a top-level object under a name.
    void add(const std::u16string& name, IHostObject* object)
    {
        objects[name] = object;
        order.push_back(object);
    }

    int32 countObjects() override { return static_cast<int32>(order.size()); }
    IHostObject* getObject(int32 index) override
    {
        return index >= 0 && index < countObjects() ? order[static_cast<std::size_t>(index)] : nullptr;
    }
    BRANNIK_UNUSED_SLOT_IMPL(5)
    IHostObject* findChild(const char16* name, int32 flags) override;
};

// A list of track-walk objects. Whoever hands it out adds the reference the
// receiver owns.
class FakeObjectList : public Fake<IObjectList> {
public:
    explicit FakeObjectList(std::string name) : Fake("list " + name) {}
    std::vector<ITrackNode*> items;

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    BRANNIK_UNUSED_SLOT_IMPL(6)
    int32 count() override { return static_cast<int32>(items.size()); }
    ITrackNode* at(int32 index) override;
};

// A member of a track's selection set.
class FakeSelectionMember : public Fake<ITrackNode, ISelectionMember> {
public:
    FakeSelectionMember(int32 state, int32 primary) : Fake("selection member"), state(state), primary(primary) {}
    int32 state;
    int32 primary;

    int32 isKindOf(const char*) override { return 0; }
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    BRANNIK_UNUSED_SLOT_IMPL(10)
    BRANNIK_UNUSED_SLOT_IMPL(11)
    int32 getState() override { return state; }
    BRANNIK_UNUSED_SLOT_IMPL(13)
    BRANNIK_UNUSED_SLOT_IMPL(14)
    BRANNIK_UNUSED_SLOT_IMPL(15)
    BRANNIK_UNUSED_SLOT_IMPL(16)
    BRANNIK_UNUSED_SLOT_IMPL(17)
    BRANNIK_UNUSED_SLOT_IMPL(18)
    BRANNIK_UNUSED_SLOT_IMPL(19)
    BRANNIK_UNUSED_SLOT_IMPL(20)
    BRANNIK_UNUSED_SLOT_IMPL(21)
    BRANNIK_UNUSED_SLOT_IMPL(22)
    BRANNIK_UNUSED_SLOT_IMPL(23)
    BRANNIK_UNUSED_SLOT_IMPL(24)
    BRANNIK_UNUSED_SLOT_IMPL(25)
    BRANNIK_UNUSED_SLOT_IMPL(26)
    BRANNIK_UNUSED_SLOT_IMPL(27)
    IObjectList* getChildren() override { return nullptr; }
    BRANNIK_UNUSED_SLOT_IMPL(3)
    int32 isPrimary() override { return primary; }
};

class FakeSelectionSet : public Fake<ISelectionSet> {
public:
    explicit FakeSelectionSet(FakePool& pool);
    int32 mode = 0;
    FakeObjectList* members; // handed out with a reference each time

    IObjectList* getMembers() override;
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    int32 getMode() override { return mode; }
};

// A node of the project's track walk: a folder or a track (answering the
// track interface), with children, a selection state, a selection set and a
// channel. The project's track container is one of these as well.
class FakeTrackNode : public Fake<ITrackNode, ITrack> {
public:
    FakeTrackNode(FakePool& pool, std::string name, bool isTrack);
    const std::string& name() const { return m_name; }

    int32 state = 0;
    IHostObject* channel = nullptr; // borrowed
    FakeObjectList* children; // handed out with a reference each time
    FakeSelectionSet* selection;
    bool isTrack;
    int childListCalls = 0;
    int kindCalls = 0;

    bool answers(const uint8* iid) const override;

    // Appends a child (and returns it).
    FakeTrackNode* add(FakeTrackNode* child);
    // Inserts a child at a position.
    void insert(std::size_t index, FakeTrackNode* child);

    int32 isKindOf(const char* kind) override;
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    BRANNIK_UNUSED_SLOT_IMPL(10)
    BRANNIK_UNUSED_SLOT_IMPL(11)
    int32 getState() override { return state; }
    BRANNIK_UNUSED_SLOT_IMPL(13)
    BRANNIK_UNUSED_SLOT_IMPL(14)
    BRANNIK_UNUSED_SLOT_IMPL(15)
    BRANNIK_UNUSED_SLOT_IMPL(16)
    BRANNIK_UNUSED_SLOT_IMPL(17)
    BRANNIK_UNUSED_SLOT_IMPL(18)
    BRANNIK_UNUSED_SLOT_IMPL(19)
    BRANNIK_UNUSED_SLOT_IMPL(20)
    BRANNIK_UNUSED_SLOT_IMPL(21)
    BRANNIK_UNUSED_SLOT_IMPL(22)
    BRANNIK_UNUSED_SLOT_IMPL(23)
    BRANNIK_UNUSED_SLOT_IMPL(24)
    BRANNIK_UNUSED_SLOT_IMPL(25)
    BRANNIK_UNUSED_SLOT_IMPL(26)
    BRANNIK_UNUSED_SLOT_IMPL(27)
    IObjectList* getChildren() override;
    BRANNIK_UNUSED_SLOT_IMPL(3)
    ISelectionSet* getSelection() override { return selection; }
    IHostObject* getChannel() override { return channel; }

private:
    std::string m_name;
};

// A project: its track container answers the track-walk interface on the
// project itself.
class FakeProject : public Fake<IHostProject> {
public:
    FakeProject(FakePool& pool, std::string name);
    FakeTrackNode* tracks; // the track container
    bool searchBlocked = false;

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    BRANNIK_UNUSED_SLOT_IMPL(10)
    BRANNIK_UNUSED_SLOT_IMPL(11)
    BRANNIK_UNUSED_SLOT_IMPL(12)
    BRANNIK_UNUSED_SLOT_IMPL(13)
    BRANNIK_UNUSED_SLOT_IMPL(14)
    BRANNIK_UNUSED_SLOT_IMPL(15)
    BRANNIK_UNUSED_SLOT_IMPL(16)
    BRANNIK_UNUSED_SLOT_IMPL(17)
    bool isSearchBlocked() override { return searchBlocked; }

protected:
    tresult queryOther(const TUID iid, void** obj) override;
};

// The project registry: the current project and the notifications it holds
// (with a reference each).
class FakeProjectRegistry : public Fake<IProjectRegistry> {
public:
    FakeProjectRegistry() : Fake("project registry") {}
    ~FakeProjectRegistry() override;
    FakeProject* current = nullptr;
    std::vector<IProjectNotification*> notifications;

    // Tells every notification; each kind is its slot.
    void activate(FakeProject* project);
    void close(FakeProject* project);
    void deactivate(FakeProject* project);

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    IHostProject* getCurrentProject() override { return current; }
    tresult addNotification(IProjectNotification* notification) override;
    tresult removeNotification(IProjectNotification* notification) override;
};

// The update registry: (object, dependent) pairs, a reference held on each
// dependent while it is registered.
class FakeUpdateRegistry : public Fake<IUpdateRegistry> {
public:
    FakeUpdateRegistry() : Fake("update registry") {}
    ~FakeUpdateRegistry() override;
    struct Watch {
        FUnknown* object;
        IDependent* dependent;
    };
    std::vector<Watch> watches;
    // "add <name>" / "remove <name>" with the names given to nameOf.
    std::vector<std::string> calls;
    std::map<const void*, std::string> names;

    // Whether the object is watched by anyone.
    bool isWatched(FUnknown* object) const;
    // How many watches the object has.
    int watchCount(FUnknown* object) const;
    // Calls every dependent registered for the object.
    void notify(FUnknown* object, int32 message);
    // Queues a notification, as the host does for a change it reports
    // later; deliverPosted sends the queued ones in order.
    void post(FUnknown* object, int32 message) { posted.push_back({object, message}); }
    void deliverPosted();
    struct Posted {
        FUnknown* object;
        int32 message;
    };
    std::vector<Posted> posted;

    tresult addDependent(FUnknown* object, IDependent* dependent) override;
    tresult removeDependent(FUnknown* object, IDependent* dependent) override;

private:
    std::string nameOf(FUnknown* object) const;
};

// The command manager: actions and handlers (a reference held on each
// handler while it is registered), and the commands executed.
class FakeCommandManager : public Fake<ICommandManager> {
public:
    FakeCommandManager() : Fake("command manager") {}
    ~FakeCommandManager() override;
    std::vector<std::string> calls;
    std::vector<IActionHandler*> handlers;

    tresult addAction(const char* category, const char* name) override;
    tresult removeAction(const char* category, const char* name) override;
    tresult addActionHandler(IActionHandler* handler) override;
    tresult removeActionHandler(IActionHandler* handler) override;
    tresult execute(const char* category, const char* name) override;
};

class FakeTerminateGuard : public Fake<ITerminateGuard> {
public:
    FakeTerminateGuard() : Fake("terminate guard") {}
    bool allow = true;
    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    BRANNIK_UNUSED_SLOT_IMPL(10)
    BRANNIK_UNUSED_SLOT_IMPL(11)
    BRANNIK_UNUSED_SLOT_IMPL(12)
    BRANNIK_UNUSED_SLOT_IMPL(13)
    BRANNIK_UNUSED_SLOT_IMPL(14)
    bool canTerminate() override { return allow; }
};

// The host's localizer: a language code and the host's words for English
// keys (a key without a word answers null).
class FakeLocalizer : public Fake<ILocalizer> {
public:
    explicit FakeLocalizer(std::string code) : Fake("localizer"), language(std::move(code)) {}
    std::string language;
    std::map<std::u16string, std::u16string> words;

    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    tresult getLanguage(char* buffer) override;
    BRANNIK_UNUSED_SLOT_IMPL(6)
    const char16* translate(const char16* englishKey) override;
};

// A parameter of an instrument or a channel: the value view the host hands
// out and the parameter interface knobs drive. Continuous on [low, high], or
// stepped (minStep..maxStep, the value is the step). Changes are reported
// through the update registry as the host does, at its next idle.
class FakeParameter : public Fake<IHostParameter, IHostValue> {
public:
    FakeParameter(std::string name, FakeUpdateRegistry* registry, FUnknown* owner = nullptr);

    int32 id = 0;
    float low = 0.0f;
    float high = 1.0f;
    float value = 0.0f;
    bool stepped = false;
    int32 minStep = 0;
    int32 maxStep = 0;
    int32 kind = 0;
    std::optional<float> reference;
    // The value text (nullopt: the value with three decimals).
    std::optional<std::u16string> text;
    FUnknown* owner; // borrowed
    // "begin", "end", "set <value>", "display <value>" in call order.
    std::vector<std::string> calls;
    bool editing = false;
    int setCalls = 0;

    // A change made in the host (not by the extension): reported later.
    void changeInHost(float newValue);
    // The change report for both views.
    void report();

    void unusedSlot3() override {}
    void unusedSlot4() override {}
    int32 getStep() override { return static_cast<int32>(value); }
    void unusedSlot6() override {}
    int32 getMinStep() override { return stepped ? minStep : 0; }
    int32 getMaxStep() override { return stepped ? maxStep : 1000000; }
    void unusedSlot9() override {}
    int32 getKind() override { return kind; }
    int32 getId() override { return id; }
    void unusedSlot12() override {}
    void unusedSlot13() override {}
    void unusedSlot14() override {}
    tresult setEditing(bool begin) override;
    void unusedSlot16() override {}
    tresult getText(char16* buffer, int32* size) override;
    void unusedSlot18() override {}
    void unusedSlot19() override {}
    void unusedSlot20() override {}
    void unusedSlot21() override {}
    float getValue(bool) override { return value; }
    tresult setValue(float newValue, bool) override;
    float getMinValue() override { return low; }
    float getMaxValue() override { return high; }
    void unusedSlot26() override {}
    void unusedSlot27() override {}
    float getDisplayValue(bool) override;
    tresult setDisplayValue(float display, bool) override;
    FUnknown* getOwner() override { return owner; }
    void unusedSlot31() override {}
    void unusedSlot32() override {}
    bool getReferenceValue(float* out) override;
    // IHostValue
    int32 getInteger() override { return static_cast<int32>(value); }
    void unusedSlot7() override {}
    void unusedSlot8() override {}
    void unusedSlot10() override {}
    void unusedSlot15() override {}

private:
    FakeUpdateRegistry* m_registry;
};

class FakePositionSource : public Fake<IPositionSource> {
public:
    FakePositionSource() : Fake("position source") {}
    double position = 0.0;
    BRANNIK_UNUSED_SLOT_IMPL(3)
    BRANNIK_UNUSED_SLOT_IMPL(4)
    BRANNIK_UNUSED_SLOT_IMPL(5)
    BRANNIK_UNUSED_SLOT_IMPL(6)
    BRANNIK_UNUSED_SLOT_IMPL(7)
    BRANNIK_UNUSED_SLOT_IMPL(8)
    BRANNIK_UNUSED_SLOT_IMPL(9)
    double getPosition() override { return position; }
};

} // namespace testhost
