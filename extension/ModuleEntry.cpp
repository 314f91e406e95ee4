// The library's outer face: the three functions the host calls by name.
// Everything else of the library is hidden.

#include "ClassRegistration.h"

#define QUENDOR_EXPORT extern "C" __attribute__((visibility("default")))

QUENDOR_EXPORT Brannik::IPluginFactory* GetPluginFactory()
{
    return Quendor::getModuleFactory();
}

QUENDOR_EXPORT bool InitDll()
{
    return true;
}

QUENDOR_EXPORT bool ExitDll()
{
    return true;
}
