/*
 * Finds the selected track by a depth-first walk of the project, or failing that the mixer's
 * selected channel, and reports differences through virtual callbacks. refresh() does the search
 * and the comparison; onUpdate() calls it for changes of the mixer's selection, poll() when its
 * cheaper checks cannot rule a change out. m_path records the child indexes leading to the found
 * track, so poll() can recheck that one place without another walk. Track and channel are kept as
 * bare pointers for comparison, without references.
 */
#include "SelectionTracker.h"

#include "extension/base/ComponentModel.h"

namespace Quendor {

using namespace Brannik;

namespace {

// Holds an owned object list and releases it at the end of the scope.
using ListPtr = TInterfacePtr<IObjectList>;

// Either sign is enough: the object's own state, or a primary member in the track's selection set.
bool isStillSelected(ITrackNode* object, ITrack* track)
{
    return object->getState() == 1 || isSingleSelected(track->getSelection());
}

} // namespace

IHostObject* findMixer(IHostApplication* host)
{
    TServicePtr<IObjectTreeRoot> root(host);
    return root ? root->findChild(u"Mixer", 0) : nullptr;
}

IHostObject* selectedChild(IHostObject* object)
{
    if (!object)
        return nullptr;
    // The parameter arrives as an owned reference, which the pointer takes over and releases on
    // return.
    TInterfacePtr<IHostValue> selected(object->findParameter(u"selected"), false);
    if (!selected)
        return nullptr;
    return object->getChild(selected->getInteger());
}

// True at the first member that has state 1 and is also primary. A missing set, another mode or a
// missing member list gives false.
bool isSingleSelected(ISelectionSet* selection)
{
    if (!selection || selection->getMode() != 1)
        return false;
    ListPtr members(selection->getMembers(), false);
    if (!members)
        return false;
    const int32 count = members->count();
    for (int32 i = 0; i < count; ++i) {
        ITrackNode* member = members->at(i);
        if (!member || member->getState() != 1)
            continue;
        TQueryPtr<ISelectionMember> primary(member);
        if (primary && primary->isPrimary() == 1)
            return true;
    }
    return false;
}

// A pure virtual destructor still needs a body, because the destructor of a derived class calls
// it.
VSelectedNotification::~VSelectedNotification() = default;

void VSelectedNotification::onChannelDeselected(IHostObject*) {}
void VSelectedNotification::onTrackDeselected(ITrack*) {}
void VSelectedNotification::onTrackSelected(ITrack*) {}
void VSelectedNotification::onChannelSelected(IHostObject*) {}

// Tests the object itself before its children, so a selected parent wins over a selected child. On
// success path holds the indexes from the start object down: {1, 2} is the third child of the
// second child. A selected start object leaves it empty.
ITrack* VSelectedNotification::findSelectedTrack(ITrackNode* object, std::vector<int32>& path)
{
    if (!object)
        return nullptr;
    {
        // The pointer serves only as an identity: the query's reference is
        // given back at once.
        TQueryPtr<ITrack> track(object);
        if (track && isStillSelected(object, track.get()))
            return track.get();
    }
    ListPtr children(object->getChildren(), false);
    if (!children)
        return nullptr;
    const int32 count = children->count();
    for (int32 i = 0; i < count; ++i) {
        ITrackNode* child = children->at(i);
        if (!child || child->isKindOf("track") != 1)
            continue;
        // The index counts all children, including those that are not tracks, because
        // findTrackByPath() indexes the same unfiltered list.
        path.push_back(i);
        if (ITrack* found = findSelectedTrack(child, path))
            return found;
        // Takes the failed branch back out, so path describes only the branch being searched.
        path.pop_back();
    }
    return nullptr;
}

// Tells what is now at the remembered place, not whether it is the same track; after tracks were
// moved it may be another one, so poll() compares the result.
ITrackNode* VSelectedNotification::findTrackByPath(ITrackNode* container) const
{
    if (!container || m_path.empty())
        return nullptr;
    ITrackNode* current = container;
    for (int32 index : m_path) {
        if (!current)
            break;
        ListPtr children(current->getChildren(), false);
        if (!children)
            continue; // an object without children stays the current one
        if (index < 0 || index >= children->count())
            return nullptr;
        current = children->at(index);
    }
    return current;
}

bool VSelectedNotification::refresh()
{
    ITrack* track = nullptr;
    IHostObject* channel = nullptr;
    TServicePtr<IProjectRegistry> registry(m_host);
    if (registry) {
        IHostProject* project = registry->getCurrentProject();
        // Without a current project nothing is compared: the remembered selection stays, and a
        // pending search stays pending.
        if (!project)
            return false;
        m_searchPending = false;
        // An empty stamp after a failed clock reading makes poll() search again instead of waiting
        // for the interval.
        if (uint32 now = 0; hostTimeMs(m_host, &now))
            m_lastSearch.set(now);
        else
            m_lastSearch.clear();
        // While the search is blocked, track stays null and the mixer's selection is used, so a
        // remembered track is reported as deselected below.
        if (!project->isSearchBlocked()) {
            m_path.clear();
            TQueryPtr<ITrackNode> container(project);
            track = findSelectedTrack(container.get(), m_path);
            if (track)
                channel = track->getChannel();
        }
        // The mixer is asked only when no track was found; a selected track without a channel
        // gives a null channel.
        if (!track && !channel)
            channel = selectedChild(findMixer(m_host));
    }

    bool changed = false;
    // Both deselections come before both selections. Each member is cleared before its callback,
    // so a callback that reads selectedChannel() or selectedTrack() does not get the object just
    // left.
    if (m_channel && m_channel != channel) {
        IHostObject* old = m_channel;
        m_channel = nullptr;
        onChannelDeselected(old);
        changed = true;
    }
    if (m_track && m_track != track) {
        ITrack* old = m_track;
        m_track = nullptr;
        onTrackDeselected(old);
        changed = true;
    }
    if (track && track != m_track) {
        // If the channel changed too, selectedChannel() is still null during this callback;
        // onChannelSelected() follows with it.
        m_track = track;
        onTrackSelected(track);
        changed = true;
    }
    if (channel && channel != m_channel) {
        m_channel = channel;
        onChannelSelected(channel);
        changed = true;
    }
    return changed;
}

void VSelectedNotification::onUpdate(FUnknown* changedObject, int32 message)
{
    if (!m_host || !changedObject)
        return;
    IHostObject* mixer = findMixer(m_host);
    TQueryPtr<IHostValue> value(changedObject);
    if (value) {
        bool isSelected = false;
        if (mixer) {
            TInterfacePtr<IHostValue> selected(mixer->findParameter(u"selected"), false);
            isSelected = selected && selected.get() == value.get();
        }
        if (isSelected) {
            if (message == IDependent::Changed)
                refresh();
            // The selection parameter is dealt with here whatever the message; other values go on
            // to the comparison with the mixer itself.
            return;
        }
    }
    TQueryPtr<IHostObject> node(changedObject);
    if (node && mixer && node.get() == mixer && message == IDependent::Changed)
        refresh();
}

void VSelectedNotification::poll()
{
    if (!m_host)
        return;
    if (m_track) {
        TServicePtr<IProjectRegistry> registry(m_host);
        IHostProject* project = registry ? registry->getCurrentProject() : nullptr;
        if (project) {
            TQueryPtr<ITrackNode> container(project);
            if (ITrackNode* object = findTrackByPath(container.get())) {
                TQueryPtr<ITrack> track(object);
                // The place, the identity and the selected state must all still hold; if one
                // fails, the full search below decides.
                if (track && track.get() == m_track && isStillSelected(object, track.get()))
                    return;
            }
        }
    } else if (!m_searchPending && !m_lastSearch.isEmpty()) {
        // Without a track every search walks all of the project's tracks:
        // not again before the interval has passed on the host's clock. A
        // selection the host does not report is still followed within it.
        uint32 now = 0;
        // A clock that cannot be read does not hold the search back.
        if (hostTimeMs(m_host, &now) && !m_lastSearch.hasElapsed(nullptr, now, SearchIntervalMs, false))
            return;
    }
    refresh();
}

// Uses the same clear-then-notify order as refresh(), so callbacks see the channel gone first and
// then the track.
bool VSelectedNotification::forget()
{
    bool any = false;
    if (m_channel) {
        IHostObject* old = m_channel;
        m_channel = nullptr;
        onChannelDeselected(old);
        any = true;
    }
    if (m_track) {
        ITrack* old = m_track;
        m_track = nullptr;
        onTrackDeselected(old);
        any = true;
    }
    return any;
}

void VSelectedNotification::clearHost()
{
    m_track = nullptr;
    m_channel = nullptr;
    m_path.clear();
    // Lets the next poll() search at once instead of waiting out the interval.
    m_searchPending = true;
    m_lastSearch.clear();
}

} // namespace Quendor
