// The libFuzzer start-up of the plug-in database targets: the world is built
// once, before the first input.
#include "PluginDbWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PluginDbWorld::instance();
    return 0;
}
