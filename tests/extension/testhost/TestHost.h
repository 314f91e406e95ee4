#pragma once

// A host for quendor in a test: loads the built libquendor.so with dlopen,
// takes its plug-in factory, and plays the host DAW through the fakes of
// HostFakes.h. The host application answers lookups of the MIDI port list,
// the remote-device manager, the idle registry (with the test's clock), the
// command manager, the project and update registries and the object-tree
// root, and is the context the
// service is initialised with; its host information describes a supported
// host until a test changes it.
//
// At its end the test host terminates and releases the service, releases the
// devices and the factory, checks that the extension gave back every
// reference it took of a fake (a test failure names the fakes that are still
// held), releases the fakes and unloads the library.
//
// To extend it with further host services: make a fake with make<T>() and
// provide it on the host application (application().provide(iid, fake)).

#include "HostFakes.h"
#include "QuendorModule.h"

#include <memory>

namespace testhost {

class TestHost {
public:
    TestHost();
    ~TestHost();

    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    QuendorModule& module() { return *m_module; }

    // The module's factory, taken from GetPluginFactory on first use; the
    // test host holds that one reference until its end.
    IPluginFactory* factory();

    FakePool& pool() { return m_pool; }

    template <class T, class... Args> T* make(Args&&... args) { return m_pool.make<T>(std::forward<Args>(args)...); }

    FakeHostApplication& application() { return *m_application; }
    FakeHostInfo& hostInfo() { return *m_hostInfo; }
    FakeRemoteDeviceManager& deviceManager() { return *m_deviceManager; }
    FakeIdleRegistry& idleRegistry() { return *m_idleRegistry; }
    FakeCommandManager& commandManager() { return *m_commandManager; }
    FakeProjectRegistry& projectRegistry() { return *m_projectRegistry; }
    FakeUpdateRegistry& updateRegistry() { return *m_updateRegistry; }
    FakeObjectTreeRoot& objectTree() { return *m_objectTree; }

    // Makes a host object for the update registry's records under a name.
    template <class T> T* named(T* object, const std::string& name)
    {
        m_updateRegistry->names[static_cast<const void*>(static_cast<FUnknown*>(object))] = name;
        return object;
    }

    // The host's "Mixer" object (made on first use and put into the object
    // tree) with its "selected" parameter, and a channel of the given class
    // appended to it.
    FakeHostObject* mixer();
    FakeHostValue* mixerSelected();
    FakeHostObject* addChannel(const std::string& className);

    // A project with an empty track container; made current when asked.
    FakeProject* addProject(const std::string& name, bool makeCurrent = true);
    // A track (or a folder) appended to a parent node.
    FakeTrackNode* addTrack(FakeTrackNode* parent, const std::string& name, bool isTrack = true);

    // Creates a remote device through the factory with a device host that
    // has a mapping, attaches it (see the result) and keeps it until the end
    // (detached then). Null when the factory refused.
    struct AttachedDevice {
        Ref<IHWRemote2> device;
        FakeRemoteDeviceHost* host = nullptr;
        bool attached = false;
    };
    AttachedDevice& attachDevice();
    // Delivers the change notifications the host posted, then runs the idle
    // handlers registered with the idle registry and calls onIdle of every
    // attached device, once each.
    void runIdle();

    // Adds a port to the host's MIDI port list (with the attributes "midi"
    // and "system" unless told otherwise).
    FakeMidiPort* addPort(std::optional<std::u16string> name, bool input,
                          std::set<std::string> attributes = {"midi", "system"});

    // Creates an instance of a class through the factory; empty when refused.
    template <class I> Ref<I> create(const TUID classId)
    {
        Ref<I> instance;
        factory()->createInstance(classId, I::iid, instance.out());
        return instance;
    }

    // Creates the service (once) and initialises it with the host
    // application as context; returns initialize's result.
    tresult startService();
    // Terminates and releases the service (when there is one); returns
    // terminate's result (ResultOk without a service).
    tresult stopService();
    IPluginBase* service() const { return m_service.get(); }

    // Fakes that still hold references the extension took.
    std::vector<std::string> unreleased() const { return unbalancedFakes(); }

private:
    std::unique_ptr<QuendorModule> m_module;
    FakePool m_pool;
    Ref<IPluginFactory> m_factory;
    Ref<IPluginBase> m_service;
    FakeHostApplication* m_application;
    FakeHostInfo* m_hostInfo;
    FakeMidiPortList* m_portList;
    FakeRemoteDeviceManager* m_deviceManager;
    FakeIdleRegistry* m_idleRegistry;
    FakeCommandManager* m_commandManager;
    FakeProjectRegistry* m_projectRegistry;
    FakeUpdateRegistry* m_updateRegistry;
    FakeObjectTreeRoot* m_objectTree;
    FakeHostObject* m_mixer = nullptr;
    FakeHostValue* m_mixerSelected = nullptr;
    std::vector<std::unique_ptr<AttachedDevice>> m_devices;
};

} // namespace testhost
