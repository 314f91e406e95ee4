/*
 * Looks up the mixer and its selected-channel parameter in the host's object tree, and adds or
 * removes one stored dependent for them at the host's update registry. start only finds the
 * objects; watching takes separate calls afterwards.
 */
#include "MixerMonitor.h"

#include "extension/base/ComponentModel.h"

namespace Quendor {

using namespace Brannik;

MixerMonitor::~MixerMonitor()
{
    stop();
}

bool MixerMonitor::start(IDependent* dependent, IHostApplication* host)
{
    if (!dependent || !host)
        return false;
    m_dependent = dependent;
    m_host = host;
    TServicePtr<IObjectTreeRoot> root(host);
    if (!root)
        return false;
    m_mixer = root->findChild(u"Mixer", 0);
    if (!m_mixer)
        return false;
    // A reference held from an earlier start goes back before the pointer is overwritten.
    releaseSelected();
    m_selected = m_mixer->findParameter(u"selected");
    return m_selected != nullptr;
}

bool MixerMonitor::changeWatch(FUnknown* object, bool add)
{
    if (!object || !m_dependent)
        return false;
    TServicePtr<IUpdateRegistry> registry(m_host);
    if (!registry)
        return false;
    const tresult result
        = add ? registry->addDependent(object, m_dependent) : registry->removeDependent(object, m_dependent);
    return result == ResultOk;
}

bool MixerMonitor::watch(FUnknown* object)
{
    return changeWatch(object, true);
}

bool MixerMonitor::unwatch(FUnknown* object)
{
    return changeWatch(object, false);
}

void MixerMonitor::releaseSelected()
{
    if (m_selected) {
        m_selected->release();
        m_selected = nullptr;
    }
}

// Unwatching needs the pointers, so it precedes the release or forgetting. A second call finds
// both null and does nothing.
void MixerMonitor::stop()
{
    unwatchSelected();
    releaseSelected();
    unwatchMixer();
    forgetMixer();
}

} // namespace Quendor
