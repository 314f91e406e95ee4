#pragma once

// Follows the track and the mixer channel the user selected in the host: finds
// them in the host's object tree, remembers them (as identities, without
// references) and tells its subclass through four virtual operations whenever
// either changes. Driven by the host's change notifications of the mixer's
// selection (handed on by the service) and by a poll from the service's idle
// handler.

#include "CursorKnobManager.h"

#include "extension/interfaces/HostInterfaces.h"

#include <vector>

namespace Quendor {

using Brannik::int32;

class VSelectedNotification {
public:
    VSelectedNotification() = default;
    virtual ~VSelectedNotification() = 0;

    VSelectedNotification(const VSelectedNotification&) = delete;
    VSelectedNotification& operator=(const VSelectedNotification&) = delete;

    // Called in this order when a refresh or forget finds a change.
    virtual void onChannelDeselected(Brannik::IHostObject* channel);
    virtual void onTrackDeselected(Brannik::ITrack* track);
    virtual void onTrackSelected(Brannik::ITrack* track);
    virtual void onChannelSelected(Brannik::IHostObject* channel);

    void setHost(Brannik::IHostApplication* host)
    {
        m_host = host;
        m_searchPending = true;
    }
    Brannik::IHostObject* selectedChannel() const { return m_channel; }
    Brannik::ITrack* selectedTrack() const { return m_track; }
    const std::vector<int32>& trackPath() const { return m_path; }

    // Re-reads the selection and notifies; true when anything changed.
    bool refresh();
    // A host change notification: refreshes for message 1 of the "Mixer"
    // object or its "selected" parameter.
    void onUpdate(Brannik::FUnknown* changedObject, int32 message);
    // The idle check: refreshes unless the remembered track is still where
    // the remembered path leads and still selected. Without a remembered
    // track it searches the project's tracks, which costs a walk of all of
    // them: at most once every SearchIntervalMs of the host's clock (at once
    // after the selection was forgotten, or when the clock cannot be read).
    // The host's reports of a change refresh at once in any case (onUpdate).
    void poll();
    static constexpr int32 SearchIntervalMs = 100;
    // Deselects what is remembered, channel first; true when anything was.
    bool forget();
    // Forgets the remembered track and channel without notifications. The
    // host stays, so that the selection is followed again in the next
    // project.
    void clearHost();

private:
    Brannik::ITrack* findSelectedTrack(Brannik::ITrackNode* object, std::vector<int32>& path);
    Brannik::ITrackNode* findTrackByPath(Brannik::ITrackNode* container) const;

    Brannik::ITrack* m_track = nullptr;
    Brannik::IHostObject* m_channel = nullptr;
    Brannik::IHostApplication* m_host = nullptr;
    std::vector<int32> m_path;
    bool m_searchPending = true;
    // When the project was last searched (a refresh that found a project).
    TimeStamp m_lastSearch;
};

// The "Mixer" object of the host's object tree (borrowed), or null.
Brannik::IHostObject* findMixer(Brannik::IHostApplication* host);
// The child of an object at the index its "selected" parameter holds, or null.
Brannik::IHostObject* selectedChild(Brannik::IHostObject* object);
// The track's selection set says the track alone is selected.
bool isSingleSelected(Brannik::ISelectionSet* selection);

} // namespace Quendor
