#pragma once

// Finds the host's "Mixer" object and its "selected" parameter and registers
// the service's dependency callback for both with the host's update registry,
// so that the service hears when the user selects another mixer channel.

#include "extension/interfaces/HostInterfaces.h"

namespace Quendor {

class MixerMonitor {
public:
    MixerMonitor() = default;
    // Stops watching (see stop).
    virtual ~MixerMonitor();

    MixerMonitor(const MixerMonitor&) = delete;
    MixerMonitor& operator=(const MixerMonitor&) = delete;

    // False when either is null (nothing is looked up). Otherwise stores
    // both, finds the "Mixer" child of the object-tree root and its
    // "selected" parameter; true exactly when the parameter was found.
    // Without a root the mixer keeps its earlier value.
    bool start(Brannik::IDependent* dependent, Brannik::IHostApplication* host);

    bool watchMixer() { return watch(m_mixer); }
    bool watchSelected() { return watch(m_selected); }
    bool unwatchMixer() { return unwatch(m_mixer); }
    bool unwatchSelected() { return unwatch(m_selected); }
    // Registers / unregisters the dependent for an object; true when the
    // host answers ResultOk.
    bool watch(Brannik::FUnknown* object);
    bool unwatch(Brannik::FUnknown* object);

    void releaseSelected();
    void forgetMixer() { m_mixer = nullptr; }

    Brannik::IHostObject* mixer() const { return m_mixer; }
    Brannik::IHostValue* selected() const { return m_selected; }
    bool isActive() const { return m_mixer != nullptr; }

    // Unwatches and releases "selected", unwatches and forgets the mixer.
    // Host and dependent stay stored.
    void stop();

private:
    bool changeWatch(Brannik::FUnknown* object, bool add);

    Brannik::IHostApplication* m_host = nullptr;
    Brannik::IDependent* m_dependent = nullptr;
    Brannik::IHostObject* m_mixer = nullptr;
    Brannik::IHostValue* m_selected = nullptr; // owned reference
};

} // namespace Quendor
