#pragma once

// The module's factory and its three classes, in the order the host sees them:
// 0 "Service", 1 "Remote Devices", 2 "Device Detection".

#include "extension/base/PluginFactory.h"

namespace Quendor {

// Create functions of the three classes (the context is ignored): a new
// component with count 1, or null when it cannot be allocated.
Brannik::FUnknown* createExtensionService(void* context);
Brannik::FUnknown* createRemoteDevice(void* context);
Brannik::FUnknown* createDetector(void* context);

// Builds a new factory with the module's factory information and registers
// the three classes (the records are built once per process).
Brannik::CPluginFactory* buildModuleFactory();

// What the module's GetPluginFactory returns: the existing factory with one
// more reference, or a newly built one with count 1.
Brannik::IPluginFactory* getModuleFactory();

} // namespace Quendor
