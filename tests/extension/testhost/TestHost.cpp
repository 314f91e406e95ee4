#include "TestHost.h"

#include "ClassIds.h"

#include <gtest/gtest.h>

namespace testhost {

TestHost::TestHost() : m_module(std::make_unique<QuendorModule>())
{
    m_application = m_pool.make<FakeHostApplication>();
    m_hostInfo = m_pool.make<FakeHostInfo>(u"Tessaro Studio 9", u"9.0.20", u"Build 100");
    m_portList = m_pool.make<FakeMidiPortList>();
    m_deviceManager = m_pool.make<FakeRemoteDeviceManager>(m_pool);
    m_idleRegistry = m_pool.make<FakeIdleRegistry>();

    m_application->setHostInfo(m_hostInfo);
    m_application->provide(IMidiPortList::iid, static_cast<IMidiPortList*>(m_portList));
    m_application->provide(IRemoteDeviceManager::iid, static_cast<IRemoteDeviceManager*>(m_deviceManager));
    m_application->provide(IIdleRegistry::iid, static_cast<IIdleRegistry*>(m_idleRegistry));
}

TestHost::~TestHost()
{
    stopService();
    m_deviceManager->releaseDevices();
    m_factory.reset();
    const std::vector<std::string> held = unbalancedFakes();
    for (const std::string& fake : held)
        ADD_FAILURE() << "the extension still holds a reference of the " << fake;
    m_pool.releaseAll();
    m_module.reset();
}

IPluginFactory* TestHost::factory()
{
    if (!m_factory && m_module->loaded()) {
        m_factory = Ref<IPluginFactory>(m_module->getPluginFactory()());
        m_deviceManager->setFactory(m_factory.get());
    }
    return m_factory.get();
}

FakeMidiPort* TestHost::addPort(std::optional<std::u16string> name, bool input,
                                std::set<std::string> attributes)
{
    FakeMidiPort* port = make<FakeMidiPort>(std::move(name), input, std::move(attributes));
    m_portList->add(port);
    return port;
}

tresult TestHost::startService()
{
    if (!m_service)
        m_service = create<IPluginBase>(Quendor::kServiceClassId);
    if (!m_service)
        return kNoInterface;
    return m_service->initialize(static_cast<IHostApplication*>(m_application));
}

tresult TestHost::stopService()
{
    if (!m_service)
        return kResultOk;
    const tresult result = m_service->terminate();
    m_service.reset();
    return result;
}

} // namespace testhost
