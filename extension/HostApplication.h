#pragma once

// The host's main interface, kept process-wide from the service's
// initialisation to its termination. The detector, the remote devices and
// every host lookup read it.

#include "extension/interfaces/HostInterfaces.h"

namespace Quendor {

// Null while no service is initialised.
Brannik::IHostApplication* hostApplication();
// Stores the pointer (the caller hands over the reference it holds) and
// returns the previous one.
Brannik::IHostApplication* exchangeHostApplication(Brannik::IHostApplication* host);

} // namespace Quendor
