// The knobs, the SysEx exchange and the track-name handshake as the host and
// the keyboard see them: the loaded library's service and remote device in
// the test host, with the keyboard model on the device's MIDI.

#include "extension/interfaces/ClassIds.h"
#include "tests/extension/testhost/KeyboardModel.h"
#include "tests/extension/testhost/Studio.h"
#include "tests/extension/testhost/TestHost.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace testhost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Assignment = KeyboardModel::Assignment;
using Assignments = KeyboardModel::Assignments;

Assignments noAssignments()
{
    return Assignments {};
}

// The template of the "Stratus" instrument: cutoff on A1 and D1, volume on
// B1, pan on C1, quick control 3 on A2, the waveform on B2.
Assignments stratusTemplate()
{
    Assignments assignments = noAssignments();
    assignments[0] = {0, 100};
    assignments[1] = {1, 1025};
    assignments[2] = {1, 4201};
    assignments[3] = {0, 100};
    assignments[4] = {1, 3};
    assignments[5] = {0, 101};
    return assignments;
}

std::string padded(const std::string& text, std::size_t width)
{
    std::string result = text.substr(0, width);
    result.resize(width, ' ');
    return result;
}

class Knobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(host.startService(), ResultOk);
        TestHost::AttachedDevice& attached = host.attachDevice();
        ASSERT_TRUE(attached.attached);
        ASSERT_TRUE(attached.device->activate()); // the host switches the device on
        device = attached.device.get();
        keyboard = std::make_unique<KeyboardModel>(attached.device.get(), attached.host);
        keyboard->addTemplate("Stratus", stratusTemplate());
        studio = std::make_unique<Studio>(host);
    }
    void TearDown() override { EXPECT_THAT(keyboard->faults, IsEmpty()); }

    // One idle call of the host, then the keyboard reads what arrived.
    void idle()
    {
        host.runIdle();
        keyboard->pump();
    }
    bool idleUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return testsupport::waitUntil(
            [&] {
                idle();
                return done();
            },
            timeoutMs);
    }
    // Idles until nothing more reaches the keyboard for a while.
    void settle()
    {
        std::size_t seen = keyboard->log.size();
        int quiet = 0;
        while (quiet < 40) {
            testsupport::spinFor(3);
            idle();
            if (keyboard->log.size() == seen) {
                ++quiet;
            } else {
                seen = keyboard->log.size();
                quiet = 0;
            }
        }
    }
    // Activates a project: the Synth channel is selected, its track name
    // goes to the keyboard, the keyboard answers with its template, and the
    // knobs are bound with names and values shown.
    void selectSynth()
    {
        host.projectRegistry().activate(host.addProject("song"));
        ASSERT_TRUE(idleUntil([&] { return keyboard->trackName == padded("Stratus", 12); }));
        host.idleRegistry().advance(150); // the rebind waits 100 ms after the answer
        settle();
        ASSERT_GT(keyboard->knobs[0].nameMessages, 0);
    }
    int writes(const FakeParameter* parameter) const { return parameter->setCalls; }
    // Once things settle, the keyboard shows the track name and no knob
    // names, and knob A1 no longer writes the cutoff.
    void expectShownWithoutKnobs(const std::string& trackName)
    {
        settle();
        EXPECT_EQ(keyboard->trackName, padded(trackName, 12));
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(keyboard->knobs[k].name, std::string(24, ' ')) << k;
        const int before = writes(studio->cutoff);
        keyboard->turnKnob(0, 100);
        settle();
        EXPECT_EQ(writes(studio->cutoff), before);
    }

    TestHost host;
    IHWRemote2* device = nullptr;
    std::unique_ptr<KeyboardModel> keyboard;
    std::unique_ptr<Studio> studio;
};

} // namespace

TEST_F(Knobs, AssignmentsFromTheKeyboardBindTheTwelveKnobs)
{
    selectSynth();
    // Names as the template binds them.
    const char* const names[]
        = {"Cutoff",     "Volume",     "Pan Left-Right", "Cutoff",     "Q3:Destination 3", "Waveform",
           "*No Assign", "*No Assign", "*No Assign",     "*No Assign", "*No Assign",       "*No Assign"};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(keyboard->knobs[k].name, padded(names[k], 24)) << "knob " << k;
    // Values: the parameter's text, or the normalised value in brackets.
    EXPECT_EQ(keyboard->knobs[0].valueText, "0.500   ");
    EXPECT_EQ(keyboard->knobs[5].valueText, "Saw     ");
    EXPECT_EQ(keyboard->knobs[6].valueText, "        ");
    EXPECT_EQ(keyboard->knobs[6].notPickedUp, 0);
    EXPECT_EQ(keyboard->knobs[6].position, 0);

    // Another template: every field type and what it binds.
    Assignments other = noAssignments();
    other[0] = {0, 999}; // no such instrument parameter
    other[1] = {1, 4130}; // an EQ id: not bound here
    other[2] = {1, 7777}; // an unknown special id
    other[3] = {3, 100}; // type 3..F means none
    other[4] = {0xF, 100};
    other[5] = {1, 8}; // quick control 8
    other[6] = {1, 4201};
    keyboard->sendAssignments(other);
    settle();
    const char* const otherNames[]
        = {"*Not Found", "*Not Found", "*Not Found", "*No Assign", "*No Assign", "Q8:Destination 8", "Pan Left-Right"};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(keyboard->knobs[k].name, padded(otherNames[k], 24)) << "knob " << k;
    // Only the pan knob and the quick control watch anything now.
    EXPECT_EQ(host.updateRegistry().watchCount(static_cast<IHostParameter*>(studio->cutoff)), 0);
    EXPECT_EQ(host.updateRegistry().watchCount(static_cast<IHostParameter*>(studio->pan)), 1);
    EXPECT_EQ(host.updateRegistry().watchCount(static_cast<IHostValue*>(studio->destination[8])), 1);
}

// A one-knob assignment binds that knob anew; only its name and its value
// go back to the keyboard.
TEST_F(Knobs, AOneKnobAssignmentRenamesAndShowsOnlyThatKnob)
{
    selectSynth();
    int names[12];
    int values[12];
    for (int k = 0; k < 12; ++k) {
        names[k] = keyboard->knobs[k].nameMessages;
        values[k] = keyboard->knobs[k].valueMessages;
    }
    keyboard->sendAssignment(6, {1, 8}); // quick control 8 on knob 6
    settle();
    EXPECT_EQ(keyboard->knobs[6].name, padded("Q8:Destination 8", 24));
    EXPECT_EQ(keyboard->knobs[6].nameMessages, names[6] + 1);
    EXPECT_GT(keyboard->knobs[6].valueMessages, values[6]);
    for (int k = 0; k < 12; ++k) {
        if (k == 6)
            continue;
        EXPECT_EQ(keyboard->knobs[k].nameMessages, names[k]) << "knob " << k;
        EXPECT_EQ(keyboard->knobs[k].valueMessages, values[k]) << "knob " << k;
    }
    EXPECT_EQ(host.updateRegistry().watchCount(static_cast<IHostValue*>(studio->destination[8])), 1);
}

TEST_F(Knobs, ATypeCharacterThatIsNoHexDigitReadsAsAnInstrumentParameter)
{
    selectSynth();
    KeyboardModel::Bytes data {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, '2', 0x00};
    const std::string field = "Z00000064"; // 'Z' reads as 0; 0x64 = 100
    data.insert(data.end(), field.begin(), field.end());
    data.push_back(0xF7);
    keyboard->sendRaw(data);
    settle();
    EXPECT_EQ(keyboard->knobs[2].name, padded("Cutoff", 24));
}

TEST_F(Knobs, EqualAssignmentsShareOneWatchAndAChangeSendsEachValueOnce)
{
    Assignments shared = noAssignments();
    shared[0] = shared[3] = shared[7] = {0, 100};
    shared[1] = {1, 1025};
    keyboard->addTemplate("Stratus", shared);
    selectSynth();
    // Knob 3 follows knob 0 and knob 7 follows knob 3: only knob 0 watches.
    EXPECT_EQ(host.updateRegistry().watchCount(static_cast<IHostParameter*>(studio->cutoff)), 1);
    int before[12];
    for (int k = 0; k < 12; ++k)
        before[k] = keyboard->knobs[k].valueMessages;
    studio->cutoff->changeInHost(0.25f);
    settle();
    for (int k = 0; k < 12; ++k) {
        const int expected = (k == 0 || k == 3 || k == 7) ? 1 : 0;
        EXPECT_EQ(keyboard->knobs[k].valueMessages - before[k], expected) << "knob " << k;
    }
    EXPECT_EQ(keyboard->knobs[7].valueText, "0.250   ");
    EXPECT_EQ(keyboard->knobs[7].name, padded("Cutoff", 24));
}

TEST_F(Knobs, FirstPositionWritesNothingAndABurstWritesOnlyTheLast)
{
    selectSynth();
    keyboard->turnKnob(0, 64); // first position: takeover only
    settle();
    EXPECT_EQ(writes(studio->cutoff), 0);

    // Several positions before the next idle call: one write, the last.
    keyboard->turnKnob(0, 70);
    keyboard->turnKnob(0, 75);
    keyboard->turnKnob(0, 90);
    testsupport::spinFor(300); // the worker hands all three to the service
    settle();
    EXPECT_EQ(writes(studio->cutoff), 1);
    EXPECT_THAT(studio->cutoff->calls, ElementsAre("begin", "set 0.7087"));
    // The value came back for knob 0 and for knob 3, which shares it.
    EXPECT_EQ(keyboard->knobs[0].valueText, "0.709   ");
    EXPECT_EQ(keyboard->knobs[3].valueText, "0.709   ");

    // The gesture ends 2 s after the last write on the host's clock.
    host.idleRegistry().advance(1999);
    settle();
    EXPECT_TRUE(studio->cutoff->editing);
    host.idleRegistry().advance(1);
    idle();
    idle();
    EXPECT_THAT(studio->cutoff->calls, ElementsAre("begin", "set 0.7087", "end", "display 0.7087"));
}

TEST_F(Knobs, AHostChangeSendsTheKnobsValueBackOnce)
{
    selectSynth();
    const int before1 = keyboard->knobs[1].valueMessages;
    const int before0 = keyboard->knobs[0].valueMessages;
    studio->volume->changeInHost(0.25f);
    settle();
    EXPECT_EQ(keyboard->knobs[1].valueMessages, before1 + 1);
    EXPECT_EQ(keyboard->knobs[0].valueMessages, before0);
    EXPECT_EQ(keyboard->knobs[1].valueText, "0.250   ");
    // The knob has no known position: not picked up, value byte truncated.
    EXPECT_EQ(keyboard->knobs[1].notPickedUp, 1);
    EXPECT_EQ(keyboard->knobs[1].position, 31);
}

TEST_F(Knobs, ReportedPositionsDecideTheSideAndTheValueByte)
{
    selectSynth();
    // Cutoff at 0.5: x = 63.5, rounded up while the knob is below, down
    // while above, truncated once picked up.
    struct Case {
        int position;
        int notPickedUp;
        int valueByte;
    };
    const Case cases[] = {{20, 1, 64}, {100, 1, 63}, {64, 0, 63}, {0, 1, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        keyboard->sendPositions(0, {c.position, 0, 0, 0});
        settle();
        EXPECT_EQ(keyboard->knobs[0].notPickedUp, c.notPickedUp);
        EXPECT_EQ(keyboard->knobs[0].position, c.valueByte);
    }
    // A stepped parameter shows its bucket's edge: Waveform at step 1 is
    // [43, 85).
    const Case stepped[] = {{10, 1, 43}, {60, 0, 85}, {120, 1, 85}};
    for (const Case& c : stepped) {
        SCOPED_TRACE(c.position);
        keyboard->sendPositions(1, {0, c.position, 0, 0});
        settle();
        EXPECT_EQ(keyboard->knobs[5].notPickedUp, c.notPickedUp);
        EXPECT_EQ(keyboard->knobs[5].position, c.valueByte);
    }
    // Group 3 would address knobs 12..15: ignored.
    const std::size_t logged = keyboard->log.size();
    keyboard->sendPositions(3, {1, 2, 3, 4});
    settle();
    EXPECT_EQ(keyboard->log.size(), logged);
}

TEST_F(Knobs, RenamingAQuickControlsDestinationRenamesTheKnob)
{
    selectSynth();
    studio->destination[3]->text = u"Cutoff";
    studio->destination[3]->report();
    settle();
    EXPECT_EQ(keyboard->knobs[4].name, padded("Q3:Cutoff", 24));
    // A quick control whose destination has no name shows Q3: alone and no
    // value text.
    studio->destination[3]->text = u"";
    studio->destination[3]->report();
    settle();
    EXPECT_EQ(keyboard->knobs[4].name, padded("Q3:", 24));
}

TEST_F(Knobs, NamesWithEightBitCharactersAreDashedFromThereOn)
{
    studio->instrument->titles[100] = u"Fr\u00e9quence de coupure du filtre";
    selectSynth();
    EXPECT_EQ(keyboard->knobs[0].name, "Fr----------------------");
    studio->instrument->titles[100] = u"A name longer than twenty-four characters";
    keyboard->sendAssignments(stratusTemplate());
    settle();
    EXPECT_EQ(keyboard->knobs[0].name, "A name longer than twent");
    studio->cutoff->text = u"\u00bd of the range";
    studio->cutoff->changeInHost(0.5f);
    settle();
    EXPECT_EQ(keyboard->knobs[0].valueText, "--------");
}

TEST_F(Knobs, ATrackNameThatDoesNotMatchLeavesTheKnobsUnbound)
{
    keyboard->autoAnswer = false;
    host.projectRegistry().activate(host.addProject("song"));
    ASSERT_TRUE(idleUntil([&] { return keyboard->trackName == padded("Stratus", 12); }));
    // The display was cleared: blank names and zero values.
    settle();
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(keyboard->knobs[k].name, std::string(24, ' '));
        EXPECT_EQ(keyboard->knobs[k].position, 0);
    }
    keyboard->sendTrackName("Piano");
    keyboard->sendAssignments(stratusTemplate());
    settle();
    EXPECT_EQ(keyboard->knobs[0].name, std::string(24, ' '));
    EXPECT_EQ(host.updateRegistry().watchCount(static_cast<IHostParameter*>(studio->cutoff)), 0);
    // The right answer binds them.
    keyboard->sendTrackName("Stratus");
    keyboard->sendAssignments(stratusTemplate());
    host.idleRegistry().advance(150);
    settle();
    EXPECT_EQ(keyboard->knobs[0].name, padded("Cutoff", 24));
}

TEST_F(Knobs, APickedUpKnobShowsItsOwnPositionAsTheValue)
{
    selectSynth();
    keyboard->turnKnob(0, 64); // within a step of 0.5: picked up at once
    settle();
    // Every position the knob writes comes back as that position.
    for (int position = 0; position < 128; ++position) {
        SCOPED_TRACE(position);
        const int messages = keyboard->knobs[0].valueMessages;
        keyboard->turnKnob(0, position);
        ASSERT_TRUE(idleUntil([&] { return keyboard->knobs[0].valueMessages > messages; }));
        EXPECT_FLOAT_EQ(studio->cutoff->value, static_cast<float>(position / 127.0));
        EXPECT_EQ(keyboard->knobs[0].notPickedUp, 0);
        EXPECT_EQ(keyboard->knobs[0].position, position);
    }
}

TEST_F(Knobs, AGestureBegunAtAnyHostTimeEndsTwoSecondsAfterTheLastWrite)
{
    selectSynth();
    keyboard->turnKnob(0, 64);
    settle();
    // The host's 32-bit millisecond clock reads 0 once every 49.7 days, and
    // wraps to 0 during a gesture begun just before.
    const uint32 starts[] = {0u, 0xFFFFFFFFu - 999u, 1u};
    int position = 70;
    for (uint32 start : starts) {
        SCOPED_TRACE(start);
        host.idleRegistry().setTime(start);
        const int before = writes(studio->cutoff);
        keyboard->turnKnob(0, position);
        position += 5;
        ASSERT_TRUE(idleUntil([&] { return writes(studio->cutoff) > before; }));
        EXPECT_TRUE(studio->cutoff->editing);
        host.idleRegistry().advance(1999);
        settle();
        EXPECT_TRUE(studio->cutoff->editing);
        host.idleRegistry().advance(1);
        EXPECT_TRUE(idleUntil([&] { return !studio->cutoff->editing; }, 2000));
        EXPECT_EQ(studio->cutoff->calls.back().rfind("display ", 0), 0u);
    }
}

TEST_F(Knobs, DeactivatingTheProjectEndsAGestureInProgress)
{
    selectSynth();
    FakeProject* project = host.projectRegistry().current;
    keyboard->turnKnob(0, 64);
    keyboard->turnKnob(0, 90);
    ASSERT_TRUE(idleUntil([&] { return writes(studio->cutoff) == 1; }));
    ASSERT_TRUE(studio->cutoff->editing);

    host.projectRegistry().deactivate(project);
    EXPECT_FALSE(studio->cutoff->editing);
    EXPECT_THAT(studio->cutoff->calls, ElementsAre("begin", "set 0.7087", "end", "display 0.7087"));

    // Back in the project, the knobs are bound again with nothing left open.
    host.projectRegistry().activate(project);
    settle();
    host.idleRegistry().advance(3000);
    settle();
    EXPECT_FALSE(studio->cutoff->editing);
    EXPECT_EQ(std::count(studio->cutoff->calls.begin(), studio->cutoff->calls.end(), "begin"),
              std::count(studio->cutoff->calls.begin(), studio->cutoff->calls.end(), "end"));
}

TEST_F(Knobs, TerminatingTheServiceEndsAGestureInProgress)
{
    selectSynth();
    keyboard->turnKnob(0, 64);
    keyboard->turnKnob(0, 90);
    ASSERT_TRUE(idleUntil([&] { return writes(studio->cutoff) == 1; }));
    ASSERT_TRUE(studio->cutoff->editing);

    ASSERT_EQ(host.service()->terminate(), ResultOk);
    EXPECT_FALSE(studio->cutoff->editing);
    EXPECT_THAT(studio->cutoff->calls, ElementsAre("begin", "set 0.7087", "end", "display 0.7087"));

    // Initialised again, the service binds the knobs again; a new turn
    // opens a new gesture, which ends 2 s after its last write.
    ASSERT_EQ(host.service()->initialize(static_cast<IHostApplication*>(&host.application())), ResultOk);
    ASSERT_TRUE(
        idleUntil([&] { return host.updateRegistry().watchCount(static_cast<IHostParameter*>(studio->cutoff)) > 0; }));
    settle();
    keyboard->turnKnob(0, 100);
    ASSERT_TRUE(idleUntil([&] { return writes(studio->cutoff) == 2; }));
    host.idleRegistry().advance(2000);
    EXPECT_TRUE(idleUntil([&] { return !studio->cutoff->editing; }));
    EXPECT_EQ(std::count(studio->cutoff->calls.begin(), studio->cutoff->calls.end(), "begin"), 2);
    EXPECT_EQ(std::count(studio->cutoff->calls.begin(), studio->cutoff->calls.end(), "end"), 2);
}

TEST_F(Knobs, AParameterTheHostDestroysIsLetGo)
{
    selectSynth();
    auto* cutoff = static_cast<IHostParameter*>(studio->cutoff);
    ASSERT_GT(studio->cutoff->refCount(), 1u);
    ASSERT_TRUE(host.updateRegistry().isWatched(cutoff));

    // Knobs 0 and 3 share the cutoff: both let it go and show that they
    // have nothing to drive.
    host.updateRegistry().notify(cutoff, IDependent::Destroyed);
    settle();
    EXPECT_EQ(studio->cutoff->refCount(), 1u);
    EXPECT_FALSE(host.updateRegistry().isWatched(cutoff));
    EXPECT_FALSE(host.updateRegistry().isWatched(static_cast<IHostValue*>(studio->cutoff)));
    for (int k : {0, 3}) {
        EXPECT_EQ(keyboard->knobs[k].name, padded("*Not Found", 24)) << k;
        EXPECT_EQ(keyboard->knobs[k].valueText, std::string(8, ' ')) << k;
        EXPECT_EQ(keyboard->knobs[k].position, 0) << k;
    }
    keyboard->turnKnob(0, 64);
    keyboard->turnKnob(0, 90);
    settle();
    EXPECT_EQ(writes(studio->cutoff), 0);
    // The other knobs go on working.
    EXPECT_EQ(keyboard->knobs[1].name, padded("Volume", 24));
    keyboard->turnKnob(1, 101);
    keyboard->turnKnob(1, 110);
    EXPECT_TRUE(idleUntil([&] { return writes(studio->volume) == 1; }));

    // The destination a quick control shows is let go as well: the knob
    // keeps its quick control and shows its number alone.
    auto* destination = static_cast<IHostValue*>(studio->destination[3]);
    ASSERT_GT(studio->destination[3]->refCount(), 1u);
    host.updateRegistry().notify(destination, IDependent::Destroyed);
    settle();
    EXPECT_EQ(studio->destination[3]->refCount(), 1u);
    EXPECT_FALSE(host.updateRegistry().isWatched(destination));
    EXPECT_EQ(keyboard->knobs[4].name, padded("Q3:", 24));
    EXPECT_TRUE(host.updateRegistry().isWatched(static_cast<IHostParameter*>(studio->quickControl[3])));
}

TEST_F(Knobs, ATrackDeselectedWhileTheMixerKeepsItsChannelLeavesTheKnobsWorking)
{
    FakeProject* project = host.addProject("song");
    FakeTrackNode* track = host.addTrack(project->tracks, "lead");
    track->channel = studio->channel;
    track->state = 1;
    host.projectRegistry().activate(project);
    ASSERT_TRUE(idleUntil([&] { return keyboard->trackName == padded("Stratus", 12); }));
    host.idleRegistry().advance(150);
    settle();
    ASSERT_EQ(keyboard->knobs[0].name, padded("Cutoff", 24));
    keyboard->turnKnob(0, 64);
    settle();

    int position = 70;
    auto turnWrites = [&] {
        const int before = writes(studio->cutoff);
        keyboard->turnKnob(0, position);
        position += 5;
        return idleUntil([&] { return writes(studio->cutoff) > before; }, 3000);
    };
    ASSERT_TRUE(turnWrites());

    // The track is deselected; the mixer still selects its channel, which
    // the knobs follow.
    track->state = 0;
    settle();
    EXPECT_EQ(keyboard->knobs[0].name, padded("Cutoff", 24));
    EXPECT_TRUE(turnWrites());
    // Selected again: still working.
    track->state = 1;
    settle();
    EXPECT_TRUE(turnWrites());

    // Deselected with the mixer's selection cleared as well: nothing is
    // selected, and the keyboard no longer shows the old names.
    track->state = 0;
    host.mixerSelected()->value = -1;
    host.updateRegistry().notify(static_cast<IHostValue*>(host.mixerSelected()), IDependent::Changed);
    settle();
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(keyboard->knobs[k].name, std::string(24, ' ')) << k;
    EXPECT_FALSE(turnWrites());
}

TEST_F(Knobs, ATrackSelectedWithoutAReportIsFollowedWithin100Milliseconds)
{
    // No track is selected; the mixer selects the Synth channel, whose
    // knobs are bound.
    selectSynth();
    keyboard->turnKnob(0, 64);
    settle();
    keyboard->turnKnob(0, 90);
    ASSERT_TRUE(idleUntil([&] { return writes(studio->cutoff) == 1; }));

    // The user selects an audio track; the host does not report it through
    // the mixer's selection.
    FakeTrackNode* track = host.addTrack(host.projectRegistry().current->tracks, "vocals");
    track->channel = host.addChannel("AudioChannel");
    track->state = 1;
    host.idleRegistry().advance(100);
    EXPECT_TRUE(idleUntil([&] { return keyboard->trackName == padded("Audio Track", 12); }));
    expectShownWithoutKnobs("Audio Track");
}

TEST_F(Knobs, ATrackNameLostOnADeactivatedDeviceHoldsTheSelectionUpForOneSecondOnly)
{
    selectSynth();
    keyboard->turnKnob(0, 64);
    settle();
    keyboard->addTemplate("Audio Track", noAssignments());
    host.addChannel("AudioChannel");
    ASSERT_EQ(host.mixer()->children.size(), 2u);
    // The host switches the device off while the user selects a channel:
    // the device discards the track name the service sends for it.
    const auto selectWhileOff = [&](int index) {
        ASSERT_TRUE(device->deactivate());
        host.mixerSelected()->value = index;
        host.updateRegistry().notify(static_cast<IHostValue*>(host.mixerSelected()), IDependent::Changed);
        settle();
        ASSERT_TRUE(device->activate());
        settle();
    };

    // The user goes back to the Synth channel before an answer could come:
    // once the wait is given up, the knobs follow it again.
    // (The blank names the service sent meanwhile were lost as well: the
    // keyboard still shows the Synth channel's knobs.)
    const auto turn = [&] {
        keyboard->turnKnob(0, 64);
        settle();
        keyboard->turnKnob(0, 80);
    };
    selectWhileOff(1);
    host.mixerSelected()->value = 0;
    host.updateRegistry().notify(static_cast<IHostValue*>(host.mixerSelected()), IDependent::Changed);
    host.idleRegistry().advance(999);
    settle();
    turn();
    settle();
    EXPECT_EQ(writes(studio->cutoff), 0);
    // The next idle call gives the wait up and binds the knobs again, from
    // the knob's last position (80, above the cutoff). Turned across the
    // cutoff's value, the knob picks it up. (Turning before that idle call
    // would race the receiving worker: a position the rebind has not yet
    // seen decides the side.)
    host.idleRegistry().advance(1);
    idle();
    keyboard->turnKnob(0, 40);
    EXPECT_TRUE(idleUntil([&] { return writes(studio->cutoff) == 1; }));

    // The user stays on the audio channel: its track name goes out again and
    // the keyboard answers it.
    selectWhileOff(1);
    EXPECT_EQ(keyboard->trackName, padded("Stratus", 12));
    host.idleRegistry().advance(999);
    settle();
    EXPECT_EQ(keyboard->trackName, padded("Stratus", 12));
    host.idleRegistry().advance(1);
    EXPECT_TRUE(idleUntil([&] { return keyboard->trackName == padded("Audio Track", 12); }));
    host.idleRegistry().advance(150);
    settle();
    EXPECT_EQ(keyboard->knobs[0].name, padded("*No Assign", 24));
}

TEST_F(Knobs, AnInsertSlotTheHostDestroysIsFollowedByWhatTheChannelHoldsNow)
{
    selectSynth();
    keyboard->turnKnob(0, 64);
    settle();
    auto* oldEntry = static_cast<IHostObject*>(studio->rackEntry);
    ASSERT_TRUE(host.updateRegistry().isWatched(oldEntry));

    // The host replaces the instrument's rack entry with a new one.
    FakeHostObject* newEntry = studio->object("Rack Entry");
    newEntry->children.push_back(studio->instrument);
    newEntry->parameters[u"effectType"] = studio->effectType;
    std::replace(studio->projectInstruments->children.begin(), studio->projectInstruments->children.end(),
                 static_cast<IHostObject*>(studio->rackEntry), static_cast<IHostObject*>(newEntry));
    host.updateRegistry().notify(oldEntry, IDependent::Destroyed);
    settle();
    EXPECT_FALSE(host.updateRegistry().isWatched(oldEntry));
    EXPECT_TRUE(host.updateRegistry().isWatched(static_cast<IHostObject*>(newEntry)));
    EXPECT_EQ(keyboard->knobs[0].name, padded("Cutoff", 24));
    keyboard->turnKnob(0, 90);
    EXPECT_TRUE(idleUntil([&] { return writes(studio->cutoff) == 1; }, 3000));

    // The host removes the instrument: the keyboard is told the channel
    // holds another kind of track, and shows no knob names.
    studio->slot->children.clear();
    studio->projectInstruments->children.pop_back();
    host.updateRegistry().notify(static_cast<IHostObject*>(newEntry), IDependent::Destroyed);
    expectShownWithoutKnobs("Other Track");
}

namespace {

int countOf(const std::vector<std::string>& calls, const char* call)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

} // namespace

// The host destroys the instrument's insert slot while a knob is in its edit
// gesture on a parameter that lives on: the gesture is ended there and then,
// once, and the knobs bound again open and end gestures of their own.
TEST_F(Knobs, AGestureOpenWhenTheHostDestroysTheInsertSlotIsEndedOnce)
{
    selectSynth();
    // The cutoff is being turned when the instrument moves to a new rack
    // entry.
    keyboard->turnKnob(0, 64);
    settle();
    keyboard->turnKnob(0, 90);
    ASSERT_TRUE(idleUntil([&] { return writes(studio->cutoff) == 1; }));
    ASSERT_TRUE(studio->cutoff->editing);
    auto* oldEntry = static_cast<IHostObject*>(studio->rackEntry);
    FakeHostObject* newEntry = studio->object("Rack Entry");
    newEntry->children.push_back(studio->instrument);
    newEntry->parameters[u"effectType"] = studio->effectType;
    std::replace(studio->projectInstruments->children.begin(), studio->projectInstruments->children.end(),
                 static_cast<IHostObject*>(studio->rackEntry), static_cast<IHostObject*>(newEntry));
    host.updateRegistry().notify(oldEntry, IDependent::Destroyed);
    EXPECT_FALSE(studio->cutoff->editing);
    EXPECT_THAT(studio->cutoff->calls, ElementsAre("begin", "set 0.7087", "end", "display 0.7087"));
    settle();
    ASSERT_EQ(keyboard->knobs[1].name, padded("Volume", 24));

    // The channel's volume is being turned when the instrument is removed.
    keyboard->turnKnob(1, 101);
    settle();
    keyboard->turnKnob(1, 110);
    ASSERT_TRUE(idleUntil([&] { return writes(studio->volume) == 1; }));
    ASSERT_TRUE(studio->volume->editing);
    studio->slot->children.clear();
    studio->projectInstruments->children.pop_back();
    host.updateRegistry().notify(static_cast<IHostObject*>(newEntry), IDependent::Destroyed);
    EXPECT_FALSE(studio->volume->editing);
    EXPECT_THAT(studio->volume->calls, ElementsAre("begin", "set 0.8661", "end", "display 0.8661"));

    // Nothing is ended twice, later or when the service terminates.
    host.idleRegistry().advance(3000);
    settle();
    ASSERT_EQ(host.stopService(), ResultOk);
    for (FakeParameter* parameter : {studio->cutoff, studio->volume}) {
        EXPECT_EQ(countOf(parameter->calls, "begin"), 1) << parameter->calls.size();
        EXPECT_EQ(countOf(parameter->calls, "end"), 1) << parameter->calls.size();
    }
}

// The host destroys the parameter itself while a knob is in its edit
// gesture on it: the gesture is ended without the value written back to a
// parameter that is going away, and only once.
TEST_F(Knobs, AGestureOpenWhenTheHostDestroysItsParameterIsEndedWithoutWriteBack)
{
    selectSynth();
    keyboard->turnKnob(0, 64);
    settle();
    keyboard->turnKnob(0, 90);
    ASSERT_TRUE(idleUntil([&] { return studio->cutoff->editing; }));
    host.updateRegistry().notify(static_cast<IHostParameter*>(studio->cutoff), IDependent::Destroyed);
    EXPECT_FALSE(studio->cutoff->editing);
    EXPECT_THAT(studio->cutoff->calls, ElementsAre("begin", "set 0.7087", "end"));
    host.idleRegistry().advance(3000);
    settle();
    ASSERT_EQ(host.stopService(), ResultOk);
    EXPECT_THAT(studio->cutoff->calls, ElementsAre("begin", "set 0.7087", "end"));
}

// A turn written while the host's clock cannot be read opens a gesture all
// the same; it ends 2 s after the clock reads again, or when the service
// terminates.
TEST_F(Knobs, AGestureOpenedWhileTheClockCannotBeReadStillEnds)
{
    selectSynth();
    keyboard->turnKnob(0, 64);
    settle();
    const auto turnWithoutClock = [&](int position, int write) {
        host.application().withdraw(IIdleRegistry::iid);
        keyboard->turnKnob(0, position);
        const bool written = idleUntil([&] { return writes(studio->cutoff) == write; });
        host.application().provide(IIdleRegistry::iid, static_cast<IIdleRegistry*>(&host.idleRegistry()));
        return written;
    };

    ASSERT_TRUE(turnWithoutClock(90, 1));
    ASSERT_TRUE(studio->cutoff->editing);
    settle();
    host.idleRegistry().advance(1999);
    settle();
    EXPECT_TRUE(studio->cutoff->editing);
    host.idleRegistry().advance(1);
    EXPECT_TRUE(idleUntil([&] { return !studio->cutoff->editing; }, 2000));
    EXPECT_THAT(studio->cutoff->calls, ElementsAre("begin", "set 0.7087", "end", "display 0.7087"));

    ASSERT_TRUE(turnWithoutClock(100, 2));
    ASSERT_TRUE(studio->cutoff->editing);
    ASSERT_EQ(host.service()->terminate(), ResultOk);
    EXPECT_FALSE(studio->cutoff->editing);
    EXPECT_EQ(countOf(studio->cutoff->calls, "begin"), 2);
    EXPECT_EQ(countOf(studio->cutoff->calls, "end"), 2);
}

// ---------------------------------------------------------------------------
// The whole road, from the ports to a knob turn.

TEST(Scenario, FromThePortsToAKnobTurnAndBack)
{
    TestHost host;
    host.addPort(u"Varelo TK37/TK52-2", true);
    host.addPort(u"Varelo TK37/TK52-2", false);
    ASSERT_EQ(host.startService(), ResultOk);

    // The host asks the detector, which has the device created and its
    // ports assigned; the host attaches it.
    Ref<IDetector> detector = host.create<IDetector>(Quendor::DetectorClassId);
    ASSERT_TRUE(detector);
    Ref<IPluginBase> detectorBase = query<IPluginBase>(detector.get());
    ASSERT_EQ(detectorBase->initialize(nullptr), ResultOk);
    ASSERT_EQ(detector->detect(), ResultOk);
    ASSERT_EQ(host.deviceManager().devices().size(), 1u);
    FakeHostDevice* hostDevice = host.deviceManager().devices().front();
    ASSERT_TRUE(hostDevice->attach());
    ASSERT_TRUE(hostDevice->device()->activate());
    KeyboardModel keyboard(hostDevice->device(), hostDevice->deviceHost());
    keyboard.addTemplate("Stratus", stratusTemplate());
    Studio studio(host);

    auto idleUntil = [&](const std::function<bool()>& done) {
        return testsupport::waitUntil(
            [&] {
                host.runIdle();
                hostDevice->device()->onIdle();
                keyboard.pump();
                return done();
            },
            10000);
    };

    // Hello: the device greets the keyboard; the service answers with the
    // channel kind.
    ASSERT_TRUE(idleUntil([&] { return keyboard.hellos == 1 && keyboard.channelKind == 0; }));

    // A project with the synth channel selected: its name goes to the
    // keyboard, which answers with its template; names and values follow.
    host.projectRegistry().activate(host.addProject("song"));
    ASSERT_TRUE(idleUntil([&] { return keyboard.trackName == "Stratus     "; }));
    host.idleRegistry().advance(150);
    ASSERT_TRUE(idleUntil(
        [&] { return keyboard.knobs[0].name == padded("Cutoff", 24) && keyboard.knobs[0].valueText == "0.500   "; }));
    EXPECT_EQ(keyboard.knobs[1].name, padded("Volume", 24));
    EXPECT_EQ(keyboard.currentTemplate(), "Stratus");

    // A knob turn moves the instrument parameter ...
    keyboard.turnKnob(0, 64);
    keyboard.turnKnob(0, 96);
    ASSERT_TRUE(idleUntil([&] { return studio.cutoff->setCalls == 1; }));
    EXPECT_FLOAT_EQ(studio.cutoff->value, 96.0f / 127.0f);
    // ... and its value comes back to the keyboard, picked up.
    ASSERT_TRUE(idleUntil([&] { return keyboard.knobs[0].valueText == "0.756   "; }));
    EXPECT_EQ(keyboard.knobs[0].notPickedUp, 0);
    // The value byte is the knob's own position, although the float nearest
    // 96/127 times 127 lies just below 96.
    EXPECT_EQ(keyboard.knobs[0].position, 96);
    EXPECT_THAT(keyboard.faults, IsEmpty());

    // Unload: every reference back at its baseline.
    hostDevice->releaseDevice();
    detectorBase.reset();
    detector.reset();
    EXPECT_EQ(host.stopService(), ResultOk);
    EXPECT_THAT(host.unreleased(), IsEmpty());
    EXPECT_THAT(host.updateRegistry().watches, IsEmpty());
}
