// The selection tracker and the mixer monitor against the test host's project,
// track tree and mixer (the extension's code linked directly, with the test
// host's fakes as the host).

#include "extension/MixerMonitor.h"
#include "extension/SelectionTracker.h"
#include "tests/extension/testhost/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testhost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Records the four notifications by the names of the fakes.
class RecordingTracker : public Quendor::VSelectedNotification {
public:
    std::vector<std::string> events;
    std::map<const void*, std::string> names;

    void onChannelDeselected(IHostObject* channel) override { events.push_back("channel off " + nameOf(channel)); }
    void onTrackDeselected(ITrack* track) override { events.push_back("track off " + nameOf(track)); }
    void onTrackSelected(ITrack* track) override { events.push_back("track on " + nameOf(track)); }
    void onChannelSelected(IHostObject* channel) override { events.push_back("channel on " + nameOf(channel)); }

    std::vector<std::string> take() { return std::exchange(events, {}); }

private:
    std::string nameOf(const void* object) const
    {
        const auto found = names.find(object);
        return found == names.end() ? "?" : found->second;
    }
};

class Selection : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = host.addProject("song");
        tracker.setHost(&host.application());
    }

    FakeTrackNode* addTrack(FakeTrackNode* parent, const std::string& name, IHostObject* channel = nullptr)
    {
        FakeTrackNode* track = host.addTrack(parent, name);
        track->channel = channel;
        tracker.names[static_cast<ITrack*>(track)] = name;
        return track;
    }
    FakeHostObject* addChannel(const std::string& name)
    {
        FakeHostObject* channel = host.addChannel("Synth");
        tracker.names[static_cast<IHostObject*>(channel)] = name;
        return channel;
    }
    static void select(FakeTrackNode* track, bool on) { track->state = on ? 1 : 0; }

    TestHost host;
    FakeProject* project = nullptr;
    RecordingTracker tracker;
};

} // namespace

TEST_F(Selection, ATrackChangeNotifiesInOrder)
{
    FakeHostObject* piano = addChannel("piano channel");
    FakeHostObject* bass = addChannel("bass channel");
    FakeTrackNode* first = addTrack(project->tracks, "piano", piano);
    FakeTrackNode* second = addTrack(project->tracks, "bass", bass);

    select(first, true);
    EXPECT_TRUE(tracker.refresh());
    EXPECT_THAT(tracker.take(), ElementsAre("track on piano", "channel on piano channel"));

    select(first, false);
    select(second, true);
    EXPECT_TRUE(tracker.refresh());
    EXPECT_THAT(
        tracker.take(),
        ElementsAre("channel off piano channel", "track off piano", "track on bass", "channel on bass channel"));
    EXPECT_EQ(tracker.selectedChannel(), static_cast<IHostObject*>(bass));

    // The same selection again: nothing.
    EXPECT_FALSE(tracker.refresh());
    EXPECT_THAT(tracker.take(), IsEmpty());

    // Closing the project deselects the channel first, then the track.
    EXPECT_TRUE(tracker.forget());
    EXPECT_THAT(tracker.take(), ElementsAre("channel off bass channel", "track off bass"));
    EXPECT_FALSE(tracker.forget());
}

TEST_F(Selection, TracksAreFoundDepthFirstInsideFolders)
{
    FakeTrackNode* folder = host.addTrack(project->tracks, "folder", false);
    addTrack(project->tracks, "after");
    addTrack(folder, "inner one");
    FakeTrackNode* inner = addTrack(folder, "inner two");
    select(inner, true);
    select(static_cast<FakeTrackNode*>(project->tracks->children->items[1]), true);
    EXPECT_TRUE(tracker.refresh());
    // The first selected track in depth-first order wins; it has no channel.
    EXPECT_THAT(tracker.take(), ElementsAre("track on inner two"));
    EXPECT_THAT(tracker.trackPath(), ElementsAre(0, 1));
    EXPECT_EQ(tracker.selectedChannel(), nullptr);
}

TEST_F(Selection, ATrackSelectedAloneInItsSelectionSetCounts)
{
    FakeTrackNode* track = addTrack(project->tracks, "lead");
    track->selection->mode = 1;
    auto* other = host.make<FakeSelectionMember>(1, 0);
    auto* primary = host.make<FakeSelectionMember>(1, 1);
    track->selection->members->items = {other, primary};
    EXPECT_TRUE(tracker.refresh());
    EXPECT_THAT(tracker.take(), ElementsAre("track on lead"));

    // Another mode, or a primary member that is not selected, does not count.
    track->selection->mode = 2;
    EXPECT_TRUE(tracker.refresh());
    EXPECT_THAT(tracker.take(), ElementsAre("track off lead"));
    track->selection->mode = 1;
    primary->state = 0;
    EXPECT_FALSE(tracker.refresh());
}

TEST_F(Selection, WithoutASelectedTrackTheMixersSelectedChannelIsUsed)
{
    addChannel("first");
    FakeHostObject* second = addChannel("second");
    addTrack(project->tracks, "unselected");
    host.mixerSelected()->value = 1;
    EXPECT_TRUE(tracker.refresh());
    EXPECT_THAT(tracker.take(), ElementsAre("channel on second"));
    EXPECT_EQ(tracker.selectedChannel(), static_cast<IHostObject*>(second));
    EXPECT_EQ(tracker.selectedTrack(), nullptr);

    // A project that is not to be searched uses the mixer as well, even
    // with a selected track.
    FakeTrackNode* selected = addTrack(project->tracks, "selected", host.addChannel("Synth"));
    select(selected, true);
    project->searchBlocked = true;
    host.mixerSelected()->value = 0;
    EXPECT_TRUE(tracker.refresh());
    EXPECT_THAT(tracker.take(), ElementsAre("channel off second", "channel on first"));

    // An index beyond the mixer's channels selects nothing.
    host.mixerSelected()->value = 9;
    EXPECT_TRUE(tracker.refresh());
    EXPECT_THAT(tracker.take(), ElementsAre("channel off first"));
}

TEST_F(Selection, NoProjectChangesNothingAndNoRegistryDeselects)
{
    FakeTrackNode* track = addTrack(project->tracks, "lead", addChannel("lead channel"));
    select(track, true);
    ASSERT_TRUE(tracker.refresh());
    tracker.take();

    host.projectRegistry().current = nullptr;
    EXPECT_FALSE(tracker.refresh());
    EXPECT_THAT(tracker.take(), IsEmpty());

    host.application().withdraw(IProjectRegistry::iid);
    EXPECT_TRUE(tracker.refresh());
    EXPECT_THAT(tracker.take(), ElementsAre("channel off lead channel", "track off lead"));
}

TEST_F(Selection, ATrackInsertedAboveTheSelectedOneMakesThePollSearchAgain)
{
    FakeTrackNode* lead = addTrack(project->tracks, "lead", addChannel("lead channel"));
    select(lead, true);
    ASSERT_TRUE(tracker.refresh());
    tracker.take();
    ASSERT_THAT(tracker.trackPath(), ElementsAre(0));

    // While the path still leads to the selected track, a poll only follows
    // it (a search would test the kind of every track it walks).
    const int before = lead->kindCalls;
    tracker.poll();
    EXPECT_THAT(tracker.take(), IsEmpty());
    EXPECT_EQ(lead->kindCalls, before);

    // A track inserted above: the path now leads to the new one, so the poll
    // searches again, finds the same track at its new place and tells
    // nothing.
    FakeTrackNode* inserted = host.addTrack(nullptr, "inserted");
    project->tracks->insert(0, inserted);
    tracker.poll();
    EXPECT_THAT(tracker.take(), IsEmpty());
    EXPECT_THAT(tracker.trackPath(), ElementsAre(1));
    EXPECT_GT(lead->kindCalls, before);
    EXPECT_EQ(tracker.selectedTrack(), static_cast<ITrack*>(lead));

    // Deselected in the host: the next poll notices. The mixer still has the
    // track's channel selected, so the channel stays.
    select(lead, false);
    tracker.poll();
    EXPECT_THAT(tracker.take(), ElementsAre("track off lead"));
    EXPECT_NE(tracker.selectedChannel(), nullptr);
    // Without a track the next search waits for the interval.
    host.mixerSelected()->value = 5;
    tracker.poll();
    EXPECT_THAT(tracker.take(), IsEmpty());
    host.idleRegistry().advance(Quendor::VSelectedNotification::SearchIntervalMs);
    tracker.poll();
    EXPECT_THAT(tracker.take(), ElementsAre("channel off lead channel"));
}

TEST_F(Selection, OnlyAChangeOfTheMixerOrItsSelectionRefreshes)
{
    addChannel("first");
    FakeHostObject* second = addChannel("second");
    host.mixerSelected()->value = 1;

    tracker.onUpdate(host.mixerSelected(), 2);
    tracker.onUpdate(host.addChannel("AudioChannel"), 1);
    tracker.onUpdate(host.make<FakeHostValue>("other", 1), 1);
    tracker.onUpdate(nullptr, 1);
    EXPECT_THAT(tracker.take(), IsEmpty());

    tracker.onUpdate(static_cast<IHostValue*>(host.mixerSelected()), 1);
    EXPECT_THAT(tracker.take(), ElementsAre("channel on second"));
    host.mixerSelected()->value = 0;
    tracker.onUpdate(static_cast<IHostObject*>(host.mixer()), 1);
    EXPECT_THAT(tracker.take(), ElementsAre("channel off second", "channel on first"));
    (void)second;

    // Without a host neither updates nor polls do anything.
    tracker.setHost(nullptr);
    host.mixerSelected()->value = 1;
    tracker.onUpdate(static_cast<IHostValue*>(host.mixerSelected()), 1);
    tracker.poll();
    EXPECT_THAT(tracker.take(), IsEmpty());
}

TEST_F(Selection, ClearHostForgetsTheSelectionButKeepsFollowingIt)
{
    FakeTrackNode* track = addTrack(project->tracks, "lead", addChannel("lead channel"));
    select(track, true);
    ASSERT_TRUE(tracker.refresh());
    tracker.take();
    tracker.clearHost();
    EXPECT_EQ(tracker.selectedTrack(), nullptr);
    EXPECT_EQ(tracker.selectedChannel(), nullptr);
    EXPECT_THAT(tracker.take(), IsEmpty());
    // The next poll finds the selection again.
    tracker.poll();
    EXPECT_THAT(tracker.take(), ElementsAre("track on lead", "channel on lead channel"));
}

TEST_F(Selection, WithoutATrackAPollSearchesAtMostEvery100Milliseconds)
{
    addChannel("mixer channel");
    std::vector<FakeTrackNode*> tracks;
    for (int i = 0; i < 65; ++i)
        tracks.push_back(addTrack(project->tracks, "track " + std::to_string(i)));
    const auto advance = [&](uint32 ms) { host.idleRegistry().advance(ms); };
    // Nothing has been looked at yet: the first poll searches at once.
    tracker.poll();
    EXPECT_THAT(tracker.take(), ElementsAre("channel on mixer channel"));
    const int searches = tracks[0]->kindCalls;
    ASSERT_EQ(searches, 1);
    for (int i = 0; i < 10; ++i)
        tracker.poll();
    advance(99);
    tracker.poll();
    EXPECT_EQ(tracks[0]->kindCalls, searches);

    // A track is selected and the host reports nothing: the poll finds it
    // once the interval has passed.
    select(tracks[40], true);
    advance(1);
    tracker.poll();
    EXPECT_THAT(tracker.take(), ElementsAre("channel off mixer channel", "track on track 40"));
    EXPECT_EQ(tracks[0]->kindCalls, searches + 1);
    // A remembered track is followed along its path, without searching.
    for (int i = 0; i < 10; ++i) {
        advance(100);
        tracker.poll();
    }
    EXPECT_EQ(tracks[0]->kindCalls, searches + 1);
    EXPECT_THAT(tracker.take(), IsEmpty());

    // Deselected: the poll sees it at once and searches, then rests again.
    select(tracks[40], false);
    tracker.poll();
    EXPECT_THAT(tracker.take(), ElementsAre("track off track 40", "channel on mixer channel"));
    for (int i = 0; i < 10; ++i)
        tracker.poll();
    EXPECT_EQ(tracks[0]->kindCalls, searches + 2);
    // A change the host reports refreshes at once, whatever the interval.
    tracker.onUpdate(static_cast<IHostObject*>(host.mixer()), 1);
    EXPECT_EQ(tracks[0]->kindCalls, searches + 3);
    tracker.poll();
    EXPECT_EQ(tracks[0]->kindCalls, searches + 3);

    // Forgotten (a new project): the next poll searches at once.
    tracker.clearHost();
    tracker.poll();
    tracker.poll();
    EXPECT_EQ(tracks[0]->kindCalls, searches + 4);
    // A clock that goes back counts as the interval passed.
    host.idleRegistry().setTime(500);
    tracker.poll();
    EXPECT_EQ(tracks[0]->kindCalls, searches + 5);
}

// ---------------------------------------------------------------------------

namespace {

class Monitor : public ::testing::Test {
protected:
    // The dependent the monitor registers: any component will do.
    FakeHostValue* dependentObject() { return m_dependentObject; }

    void SetUp() override { m_dependentObject = host.make<FakeHostValue>("dependent", 0); }

    TestHost host;
    Quendor::MixerMonitor monitor;
    struct Dependent : Fake<IDependent> {
        Dependent() : Fake("dependent") {}
        void update(FUnknown*, int32) override {}
    };
    Dependent* dependent = host.make<Dependent>();

private:
    FakeHostValue* m_dependentObject = nullptr;
};

} // namespace

TEST_F(Monitor, StartFindsTheMixerAndItsSelectedParameter)
{
    EXPECT_FALSE(monitor.start(nullptr, &host.application()));
    EXPECT_FALSE(monitor.start(dependent, nullptr));
    EXPECT_EQ(host.application().lookups(IObjectTreeRoot::iid), 0);

    host.mixer();
    ASSERT_TRUE(monitor.start(dependent, &host.application()));
    EXPECT_EQ(monitor.mixer(), static_cast<IHostObject*>(host.mixer()));
    EXPECT_EQ(monitor.selected(), static_cast<IHostValue*>(host.mixerSelected()));
    EXPECT_EQ(host.mixerSelected()->refCount(), 2u); // the monitor's reference
    EXPECT_TRUE(monitor.watchMixer());
    EXPECT_TRUE(monitor.watchSelected());
    EXPECT_THAT(host.updateRegistry().calls, ElementsAre("add Mixer", "add selected"));

    monitor.stop();
    EXPECT_THAT(host.updateRegistry().calls,
                ElementsAre("add Mixer", "add selected", "remove selected", "remove Mixer"));
    EXPECT_FALSE(monitor.isActive());
    EXPECT_EQ(monitor.selected(), nullptr);
    EXPECT_EQ(dependent->refCount(), 1u);
}

TEST_F(Monitor, AMixerWithoutSelectionIsRememberedButStartFails)
{
    host.mixer()->parameters.clear();
    EXPECT_FALSE(monitor.start(dependent, &host.application()));
    EXPECT_TRUE(monitor.isActive());
    // A stop after the failed start unregisters nothing that was registered.
    monitor.stop();
    EXPECT_THAT(host.updateRegistry().watches, IsEmpty());
    EXPECT_FALSE(monitor.isActive());

    // Without a "Mixer" object the mixer is forgotten; without a root it is
    // kept as it was.
    host.objectTree().objects.clear();
    EXPECT_FALSE(monitor.start(dependent, &host.application()));
    EXPECT_FALSE(monitor.isActive());
    EXPECT_FALSE(monitor.watch(nullptr));
    host.application().withdraw(IUpdateRegistry::iid);
    EXPECT_FALSE(monitor.watch(dependentObject()));
}
