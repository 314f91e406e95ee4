/*
 * Pairs each class record with its create function and registers the pairs in a new factory.
 * getModuleFactory does not call the builder itself but hands it to acquireModuleFactory.
 */
#include "ClassRegistration.h"

#include "ExtensionService.h"
#include "KeyboardDetection.h"
#include "RemoteDevice.h"
#include "extension/interfaces/ClassIds.h"

#include <new>

namespace Quendor {

using namespace Brannik;

namespace {

const char Vendor[] = "Varelo";

const FactoryInfo& factoryInfo()
{
    static const FactoryInfo info(Vendor, "", "", 0);
    return info;
}

const ClassInfo2& serviceClass()
{
    // A function-local static is built once on first use, even with several threads, and lasts
    // until the process ends, so the address given to registerClass stays valid.
    static const ClassInfo2 info(ServiceClassId, 1, "Service", "Varelo TK37/TK52 Extension", 0, "", nullptr, "1.0.4",
                                 "");
    return info;
}

const ClassInfo& remoteDeviceClass()
{
    static const ClassInfo info(RemoteDeviceClassId, ManyInstances, "Remote Devices", "Varelo TK37/TK52");
    return info;
}

const ClassInfo& detectorClass()
{
    static const ClassInfo info(DetectorClassId, 1, "Device Detection", "");
    return info;
}

} // namespace

FUnknown* createExtensionService(void*)
{
    // The object is handed out through its IPluginBase part; a null from the nothrow new stays
    // null through the cast.
    return static_cast<IPluginBase*>(new (std::nothrow) TK_BRX);
}

FUnknown* createRemoteDevice(void*)
{
    return new (std::nothrow) TK_HWRemote;
}

FUnknown* createDetector(void*)
{
    return static_cast<IPluginBase*>(new (std::nothrow) TK_Detect);
}

CPluginFactory* buildModuleFactory()
{
    auto* factory = new (std::nothrow) CPluginFactory(factoryInfo());
    if (!factory)
        return nullptr;
    factory->registerClass(&serviceClass(), createExtensionService, nullptr);
    factory->registerClass(&remoteDeviceClass(), createRemoteDevice, nullptr);
    factory->registerClass(&detectorClass(), createDetector, nullptr);
    return factory;
}

IPluginFactory* getModuleFactory()
{
    return acquireModuleFactory(buildModuleFactory);
}

} // namespace Quendor
