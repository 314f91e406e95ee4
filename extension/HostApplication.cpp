/*
 * Holds one atomic host pointer that is read or swapped in a single step; neither function adds or
 * releases a reference.
 */
#include "HostApplication.h"

#include <atomic>

namespace Quendor {

namespace {
std::atomic<Brannik::IHostApplication*> g_hostApplication {nullptr};
}

Brannik::IHostApplication* hostApplication()
{
    return g_hostApplication.load();
}

Brannik::IHostApplication* exchangeHostApplication(Brannik::IHostApplication* host)
{
    return g_hostApplication.exchange(host);
}

} // namespace Quendor
