/*
 * Runs the extension library against a pool of fake host services. The constructor publishes the
 * fakes on the host application, factory() fetches the library's factory when first needed, and
 * the service and the devices are created through it and handed their fakes. runIdle() plays one
 * idle round of the host. Teardown follows a fixed order, because the count of references still
 * held means something only once everything the library made has been let go.
 */
#include "TestHost.h"

#include "extension/interfaces/ClassIds.h"

#include <gtest/gtest.h>

namespace testhost {

TestHost::TestHost() : m_module(std::make_unique<QuendorModule>())
{
    m_application = m_pool.make<FakeHostApplication>();
    m_hostInfo = m_pool.make<FakeHostInfo>(u"Tessaro Studio 9", u"9.0.20", u"Build 100");
    m_portList = m_pool.make<FakeMidiPortList>();
    m_deviceManager = m_pool.make<FakeRemoteDeviceManager>(m_pool);
    m_idleRegistry = m_pool.make<FakeIdleRegistry>();
    m_commandManager = m_pool.make<FakeCommandManager>();
    m_projectRegistry = m_pool.make<FakeProjectRegistry>();
    m_updateRegistry = m_pool.make<FakeUpdateRegistry>();
    m_objectTree = m_pool.make<FakeObjectTreeRoot>();

    m_application->setHostInfo(m_hostInfo);
    // The id and the cast must name the same interface, since a lookup by this id is answered with
    // this pointer.
    m_application->provide(IMidiPortList::iid, static_cast<IMidiPortList*>(m_portList));
    m_application->provide(IRemoteDeviceManager::iid, static_cast<IRemoteDeviceManager*>(m_deviceManager));
    m_application->provide(IIdleRegistry::iid, static_cast<IIdleRegistry*>(m_idleRegistry));
    m_application->provide(ICommandManager::iid, static_cast<ICommandManager*>(m_commandManager));
    m_application->provide(IProjectRegistry::iid, static_cast<IProjectRegistry*>(m_projectRegistry));
    m_application->provide(IUpdateRegistry::iid, static_cast<IUpdateRegistry*>(m_updateRegistry));
    m_application->provide(IObjectTreeRoot::iid, static_cast<IObjectTreeRoot*>(m_objectTree));
}

TestHost::~TestHost()
{
    stopService();
    for (auto& device : m_devices) {
        if (device->attached)
            device->device->detachHost();
        device->device.reset();
    }
    m_deviceManager->releaseDevices();
    m_factory.reset();
    // Counted after the service, devices and factory are gone and before releaseAll() drops the
    // fakes; any earlier, references held rightly would be reported.
    const std::vector<std::string> held = unbalancedFakes();
    for (const std::string& fake : held)
        ADD_FAILURE() << "the extension still holds a reference of the " << fake;
    m_pool.releaseAll();
    // Unloaded last, because releasing an object of the extension runs code inside the library.
    m_module.reset();
}

IPluginFactory* TestHost::factory()
{
    // The result stays null when the library did not load; otherwise the device manager gets the
    // factory at the moment it is first taken.
    if (!m_factory && m_module->loaded()) {
        m_factory = Ref<IPluginFactory>(m_module->getPluginFactory()());
        m_deviceManager->setFactory(m_factory.get());
    }
    return m_factory.get();
}

FakeMidiPort* TestHost::addPort(std::optional<std::u16string> name, bool input, std::set<std::string> attributes)
{
    FakeMidiPort* port = make<FakeMidiPort>(std::move(name), input, std::move(attributes));
    m_portList->add(port);
    return port;
}

tresult TestHost::startService()
{
    // A second call reuses the instance but calls initialize again.
    if (!m_service)
        m_service = create<IPluginBase>(Quendor::ServiceClassId);
    if (!m_service)
        return NoInterface;
    return m_service->initialize(static_cast<IHostApplication*>(m_application));
}

tresult TestHost::stopService()
{
    if (!m_service)
        return ResultOk;
    const tresult result = m_service->terminate();
    // Dropped whatever terminate returned, so a later startService() creates a fresh instance and
    // the destructor's own call does nothing.
    m_service.reset();
    return result;
}

FakeHostObject* TestHost::mixer()
{
    if (!m_mixer) {
        m_mixer = named(make<FakeHostObject>(std::string("Mixer"), u"Mixer"), "Mixer");
        m_mixerSelected = named(make<FakeHostValue>("selected", 0), "selected");
        m_mixer->parameters[u"selected"] = m_mixerSelected;
        m_objectTree->objects[u"Mixer"] = m_mixer;
    }
    return m_mixer;
}

FakeHostValue* TestHost::mixerSelected()
{
    // Called for its side effect: m_mixerSelected is null until the mixer has been made.
    mixer();
    return m_mixerSelected;
}

FakeHostObject* TestHost::addChannel(const std::string& className)
{
    FakeHostObject* channel = make<FakeHostObject>(className);
    mixer()->children.push_back(channel);
    return channel;
}

FakeProject* TestHost::addProject(const std::string& name, bool makeCurrent)
{
    FakeProject* project = make<FakeProject>(m_pool, name);
    if (makeCurrent)
        m_projectRegistry->current = project;
    return project;
}

FakeTrackNode* TestHost::addTrack(FakeTrackNode* parent, const std::string& name, bool isTrack)
{
    FakeTrackNode* track = make<FakeTrackNode>(m_pool, name, isTrack);
    if (parent)
        parent->add(track);
    return track;
}

TestHost::AttachedDevice& TestHost::attachDevice()
{
    auto entry = std::make_unique<AttachedDevice>();
    entry->device = create<IHWRemote2>(Quendor::RemoteDeviceClassId);
    entry->host = make<FakeRemoteDeviceHost>();
    entry->host->mapping = make<FakeRemoteMapping>(m_pool);
    if (entry->device)
        entry->attached = entry->device->attachHost(entry->host);
    // Stored even when creating or attaching failed; attached is then false, so neither onIdle nor
    // detachHost is called on it. The list holds pointers, so the returned reference survives
    // later calls.
    m_devices.push_back(std::move(entry));
    return *m_devices.back();
}

void TestHost::runIdle()
{
    // Changes the host reported since the last idle reach their watchers
    // first.
    m_updateRegistry->deliverPosted();
    m_idleRegistry->runIdle();
    for (auto& device : m_devices) {
        if (device->attached)
            device->device->onIdle();
    }
}

} // namespace testhost
