// The extension tests' host loads libquendor.so with dlopen. The fuzz build
// cannot link that library (the sanitizer runtime does not go into a shared
// library linked with --no-undefined), so here the same module is the
// extension's static core linked into the target: its GetPluginFactory is
// the one the library would export.
#include "tests/extension/testhost/QuendorModule.h"

#include "extension/ClassRegistration.h"

namespace testhost {

namespace {

Brannik::IPluginFactory* staticGetPluginFactory()
{
    return Quendor::getModuleFactory();
}

bool staticDllFunction()
{
    return true;
}

} // namespace

// The handle only says "loaded": nothing was opened, nothing is closed.
QuendorModule::QuendorModule(const std::string&)
    : m_handle(this)
    , m_getPluginFactory(staticGetPluginFactory)
    , m_initDll(staticDllFunction)
    , m_exitDll(staticDllFunction)
{
}

QuendorModule::~QuendorModule() = default;

void* QuendorModule::symbol(const char*) const
{
    return nullptr;
}

std::string QuendorModule::libraryPath()
{
    return std::string();
}

std::vector<std::string> QuendorModule::exportedSymbols(const std::string&)
{
    return {};
}

} // namespace testhost
