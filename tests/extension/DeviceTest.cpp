// The keyboard's remote device as the host sees it: a "Remote Devices"
// instance of the loaded library attached to a fake remote-device host while
// the service holds the host application.

#include "extension/interfaces/ClassIds.h"
#include "tests/extension/testhost/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace testhost;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Bytes = std::vector<uint8>;

// Gives each test a started service and one attached device. A test then drives the device through
// its remote interface and reads the outcome from the text records the fake host and the fake
// mapping keep, so most checks compare whole lists of calls, including their order.
class Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service has to run before the attach: without it the attach is refused, as the test
        // without a service shows. A failed assertion here also keeps the test body from running
        // on null pointers.
        ASSERT_EQ(host.startService(), ResultOk);
        TestHost::AttachedDevice& attached = host.attachDevice();
        ASSERT_TRUE(attached.attached);
        device = attached.device.get();
        deviceHost = attached.host;
        mapping = deviceHost->mapping;
    }

    // Starts from an empty record of the device host's calls.
    void clearCalls() { deviceHost->calls.clear(); }

    TestHost host;
    // These pointers are borrowed from the attachment made in SetUp and are not released here. A
    // test that attaches a second device does not change them; they keep naming the first.
    IHWRemote2* device = nullptr;
    FakeRemoteDeviceHost* deviceHost = nullptr;
    FakeRemoteMapping* mapping = nullptr;
};

// The expected content of one control row. In the 24 bytes handed to the host the name pointer
// takes bytes 0 to 7, status 8, channel 9, number 10 and 11, maximum 12 to 15 and type 16 to 19.
struct Row {
    // Null for the twelve knobs, whose names the test derives from the row's index.
    const char* name;
    uint8 status;
    uint8 channel;
    uint16_t number;
    int32 maximum;
    int32 type;
};

// The index of a row is the control number the other tests use: 0 to 11 the knobs, 12 DataDial, 13
// Stop, 14 Play, 15 Inc, 16 Dec, 17 to 22 F1 to F6, 23 to 28 SF1 to SF6, 29 Jog and 30 Lock. A row
// inserted in the middle shifts the numbers in those tests too.
std::vector<Row> expectedRows()
{
    std::vector<Row> rows;
    // The knobs share one status and number 0, so the channel alone tells them apart.
    for (int k = 0; k < 12; ++k)
        rows.push_back({nullptr, 0xE0, static_cast<uint8>(k), 0, 16368, 35});
    rows.push_back({"DataDial", 0xB0, 0, 60, 127, 5});
    rows.push_back({"Stop", 0x90, 0, 93, 127, 1});
    rows.push_back({"Play", 0x90, 0, 94, 127, 35});
    rows.push_back({"Inc", 0x90, 0, 49, 127, 1});
    rows.push_back({"Dec", 0x90, 0, 48, 127, 1});
    static const char* const Functions[] = {"F1", "F2", "F3", "F4", "F5", "F6"};
    for (int i = 0; i < 6; ++i)
        rows.push_back({Functions[i], 0x90, 0, static_cast<uint16_t>(54 + i), 127, 1});
    static const char* const Shifted[] = {"SF1", "SF2", "SF3", "SF4", "SF5", "SF6"};
    // The shifted keys continue where F6 ends at 59 and run from 60 to 65. SF1 has the same number
    // as DataDial; the status, 0x90 against 0xB0, separates the two.
    for (int i = 0; i < 6; ++i)
        rows.push_back({Shifted[i], 0x90, 0, static_cast<uint16_t>(60 + i), 127, 1});
    rows.push_back({"Jog", 0x90, 0, 118, 127, 35});
    rows.push_back({"Lock", 0x90, 0, 119, 127, 35});
    return rows;
}

// Writes the lowest byte first, whatever the byte order of the machine: 16368 is 0x3FF0, so with
// size 4 the bytes become F0 3F 00 00. There is no bounds check; at plus size must lie within the
// vector.
void putLittleEndian(Bytes& bytes, std::size_t at, uint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8>(value >> (8 * i));
}

} // namespace

TEST_F(Device, AttachSetsThePropertiesAndDescribesTheControls)
{
    // Guards the slice below, which would run past the end of a shorter record.
    ASSERT_GE(deviceHost->calls.size(), 6u);
    EXPECT_THAT(std::vector<std::string>(deviceHost->calls.begin(), deviceHost->calls.begin() + 6),
                ElementsAre("setProperty 1835623529 1", "setProperty 1718903656 1", "setProperty 2003988071 24",
                            "setProperty 1835623800 1", "setProperty 1063805555 0", "registerFunctions 6"));
    // Each function comes with three texts, of which just the first is filled.
    EXPECT_EQ(
        deviceHost->functions,
        (std::vector<std::vector<std::string>> {
            {"SF1", "", ""}, {"SF2", "", ""}, {"SF3", "", ""}, {"SF4", "", ""}, {"SF5", "", ""}, {"SF6", "", ""}}));

    const std::vector<Row> rows = expectedRows();
    // Must be fatal, because the loop indexes the device's rows by the expected count.
    ASSERT_EQ(deviceHost->controlRows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i));
        const Bytes& actual = deviceHost->controlRows[i];
        // Starts from zeros, so bytes 20 to 23, which nothing below fills, are expected to be
        // zero.
        Bytes expected(24, 0);
        expected[8] = rows[i].status;
        expected[9] = rows[i].channel;
        putLittleEndian(expected, 10, rows[i].number, 2);
        putLittleEndian(expected, 12, static_cast<uint32>(rows[i].maximum), 4);
        putLittleEndian(expected, 16, static_cast<uint32>(rows[i].type), 4);
        // The first eight bytes are left out because they hold an address that differs from run to
        // run. The comparison also fixes the length at 24 bytes.
        EXPECT_EQ(Bytes(actual.begin() + 8, actual.end()), Bytes(expected.begin() + 8, expected.end()));
        const char* name = nullptr;
        // The pointer is copied out of the raw bytes, which need not be aligned for it, and the
        // text behind it is compared instead of the address.
        std::memcpy(&name, actual.data(), sizeof(name));
        // Names count from 1 while controls count from 0: control 0 is "AsgnKnob1" and control 11
        // is "AsgnKnob12".
        const std::string expectedName = rows[i].name ? rows[i].name : "AsgnKnob" + std::to_string(i + 1);
        // Building a std::string from a null pointer is undefined, so a missing name has to stop
        // the test here.
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), expectedName);
    }
    // The rows are handed over by address and stay where they are.
    EXPECT_NE(deviceHost->controlRowAddresses[0], deviceHost->controlRowAddresses[1]);
}

TEST_F(Device, AttachBindsCommandsFunctionsAndTheCursorKnobPages)
{
    // The list must match in full, so an added, dropped or moved binding fails. Lock switches
    // between Jog Mode and Restless Mode, and Jog leads from either back to Cursor Knob Mode. The
    // way into Jog Mode is not bound here; the device handles that press itself in onControlValue.
    EXPECT_THAT(
        mapping->calls,
        ElementsAre("addPage Default", "bindValue Default|Play|Transport|-1|start|513",
                    "bindValue Default|Stop|Transport|-1|stop|513", "bind Default|F1|AddTrack|Instrument|513",
                    "bind Default|F2|Edit|Edit ZPX Instrument|513", "bind Default|F3|Edit|Edit Channel Settings|513",
                    "bind Default|F4|Automation|Toggle Read Enable Selected Tracks|513",
                    "bind Default|F5|Automation|Toggle Write Enable Selected Tracks|513",
                    "bind Default|F6|Edit|Delete|513", "bind Default|Inc|Preset|Next|769",
                    "bind Default|Dec|Preset|Previous|769", "group Function|User Function|0|-1|0",
                    "addPage Cursor Knob Mode", "addPage Jog Mode", "addPage Restless Mode",
                    "bind Jog Mode|Lock|Remote|Restless Mode|769", "bind Restless Mode|Lock|Remote|Jog Mode|769",
                    "bind Jog Mode|Jog|Remote|Cursor Knob Mode|769",
                    "bind Restless Mode|Jog|Remote|Cursor Knob Mode|769", "group Wheel|Jog|0|-1|0",
                    "group Encoder|CursorKnob|1|-1|0"));
    EXPECT_THAT(mapping->groups["Function"]->calls,
                ElementsAre("bind Default SF1 SF1 0", "bind Default SF2 SF2 0", "bind Default SF3 SF3 0",
                            "bind Default SF4 SF4 0", "bind Default SF5 SF5 0", "bind Default SF6 SF6 0"));
    // The dial is one control with two jobs: the wheel on both jog pages, and the encoder's dial
    // in Cursor Knob Mode, as the next check shows.
    EXPECT_THAT(mapping->groups["Wheel"]->calls,
                ElementsAre("bindRole Jog Mode DataDial wheel", "bindRole Restless Mode DataDial wheel"));
    EXPECT_THAT(mapping->groups["Encoder"]->calls,
                ElementsAre("bindRole Cursor Knob Mode DataDial 1:dial", "bindRole Cursor Knob Mode Lock 1:switch",
                            "setText Default:Assignable"));
    // The mapping is asked for last, after the properties, functions and rows have been given to
    // the host.
    EXPECT_EQ(deviceHost->calls.back(), "createMapping Mixer");
}

TEST_F(Device, WithoutAMappingTheDeviceStillAttaches)
{
    // Created by class id instead of through attachDevice, so that this device gets a host of its
    // own on which the test sets no mapping.
    auto bare = host.create<IHWRemote2>(Quendor::RemoteDeviceClassId);
    auto* bareHost = host.make<FakeRemoteDeviceHost>();
    // The attach succeeds although the request for a mapping, recorded below, yields none to bind
    // to.
    EXPECT_TRUE(bare->attachHost(bareHost));
    EXPECT_EQ(bareHost->calls.back(), "createMapping Mixer");
    EXPECT_TRUE(bare->detachHost());
}

// Does without the fixture because its SetUp starts the service.
TEST(DeviceWithoutService, AttachIsRefusedWithoutTheHostApplication)
{
    TestHost host;
    TestHost::AttachedDevice& attached = host.attachDevice();
    EXPECT_FALSE(attached.attached);
    // The refusal comes before the first call, so the host sees neither properties nor functions.
    EXPECT_THAT(attached.host->calls, IsEmpty());
    // Nothing is forwarded to a host that was never stored.
    EXPECT_FALSE(attached.device->activate());
    attached.device->onIdle();
    EXPECT_THAT(attached.host->calls, IsEmpty());
}

TEST_F(Device, KnobValuesGoToTheServiceAndOtherControlsToTheHost)
{
    clearCalls();
    // 16368 is the maximum given in the knob rows and 0 the other end. Both count as handled
    // although the host is told nothing.
    EXPECT_TRUE(device->onControlValue(3, 16368));
    EXPECT_TRUE(device->onControlValue(11, 0));
    EXPECT_THAT(deviceHost->calls, IsEmpty());

    struct Case {
        int32 control;
        int32 value;
        std::string hostCall;
    };
    // A value outside 0 to 16368 falls through to the host unchanged, even for a knob. For the
    // dial, 1 passes as it is, while 65, which is 64 plus 1, arrives as 127, the seven-bit two's
    // complement form of minus one.
    const Case cases[] = {
        {3, 16369, "onControlValue 3 16369"}, // beyond a knob's range
        {3, -1, "onControlValue 3 -1"},       {12, 1, "onControlValue 12 1"}, // the dial in Cursor Knob Mode
        {12, 65, "onControlValue 12 127"}, // with its sign fixed up
        {13, 127, "onControlValue 13 127"}, // Stop
        {14, 127, "onControlValue 14 127"}, // Play, no jog running
        {17, 127, "onControlValue 17 127"}, // F1
        {29, 0, "onControlValue 29 0"}, // Jog released
    };
    for (const Case& c : cases) {
        clearCalls();
        device->onControlValue(c.control, c.value);
        EXPECT_THAT(deviceHost->calls, ElementsAre(c.hostCall)) << c.control << " " << c.value;
    }
    // Jog pressed in Cursor Knob Mode is the manager's: nothing reaches the
    // host now, and the next idle asks for the jog page.
    clearCalls();
    // Just the press is held back: the release, value 0, went to the host in the table above.
    EXPECT_TRUE(device->onControlValue(29, 127));
    EXPECT_THAT(deviceHost->calls, IsEmpty());
}

TEST_F(Device, TheFirstIdleSendsTheHelloOnlyWhenActive)
{
    // Activated before the record is cleared, so the list below holds what the idle did and
    // nothing from the activation.
    EXPECT_TRUE(device->activate());
    clearCalls();
    device->onIdle();
    EXPECT_THAT(deviceHost->calls, ElementsAre("sendMidi", "activateByName Cursor Knob Mode"));
    ASSERT_EQ(deviceHost->sentMidi.size(), 1u);
    // 0xF0 and 0xF7 frame a MIDI system exclusive message; the bytes between must match exactly.
    EXPECT_EQ(deviceHost->sentMidi[0], (Bytes {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01, 'V', 0x01, 0xF7}));
    // Only once.
    clearCalls();
    device->onIdle();
    EXPECT_THAT(deviceHost->calls, IsEmpty());

    // A device still muted at its first idle never sends it.
    TestHost::AttachedDevice& muted = host.attachDevice();
    // The first idle uses up the one chance: activating this second device afterwards does not
    // bring the hello back.
    muted.host->calls.clear();
    muted.device->onIdle();
    muted.device->activate();
    muted.device->onIdle();
    // Looks at the sent MIDI and not at the calls, since activating leaves a call of its own in
    // the record.
    EXPECT_TRUE(muted.host->sentMidi.empty());
}

TEST_F(Device, KeyboardHelloWritesTheLampsAndOtherSysExNeverReachesTheHost)
{
    // The hello and the refused message agree in their first six bytes, so what follows decides
    // how the device treats them.
    const uint8 hello[] = {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'V', 0x00, 0x01, 0xF7};
    const uint8 refused[] = {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0x33, 0x41, 0x05, 0xF7};
    const uint8 trackName[] = {0xF0, 0x7D, 0x30, 0x7F, 0x19, 0x01, 'P', 0x00, 'a', 0xF7};
    MidiEventRecord helloEvent {sizeof(hello), {}};
    MidiEventRecord refusedEvent {sizeof(refused), {}};
    MidiEventRecord nameEvent {sizeof(trackName), {}};
    // The fake host finds the bytes by the address of the event, so the same event objects must be
    // passed to onMidiInput and must live as long as the arrays.
    deviceHost->midiBytes[&helloEvent] = hello;
    deviceHost->midiBytes[&refusedEvent] = refused;
    deviceHost->midiBytes[&nameEvent] = trackName;

    // Play was last written off by the host.
    device->writeControl(const_cast<void*>(deviceHost->controlRowAddresses[14]), 14, 0);
    clearCalls();
    device->onMidiInput(&refusedEvent);
    device->onMidiInput(&nameEvent);
    // The device has to fetch the bytes to judge a message, so one fetch for each is the sole
    // trace the two leave.
    EXPECT_THAT(deviceHost->calls, ElementsAre("getMidiBytes", "getMidiBytes"));
    clearCalls();
    device->onMidiInput(&helloEvent);
    // Cursor Knob Mode: Jog lamp off, Lock lamp left alone.
    EXPECT_THAT(deviceHost->calls, ElementsAre("getMidiBytes", "writeControl 14 0", "writeControl 29 0"));

    device->writeControl(const_cast<void*>(deviceHost->controlRowAddresses[14]), 14, 1);
    clearCalls();
    device->onMidiInput(&helloEvent);
    // The device remembers what the host last wrote for Play and replays it as a lamp value: the
    // stored 1 becomes 127, where the stored 0 before gave 0.
    EXPECT_THAT(deviceHost->calls, ElementsAre("getMidiBytes", "writeControl 14 127", "writeControl 29 0"));
    // A record without its row writes nothing and keeps the play state.
    device->writeControl(nullptr, 14, 0);
    clearCalls();
    device->onMidiInput(&helloEvent);
    EXPECT_THAT(deviceHost->calls, ElementsAre("getMidiBytes", "writeControl 14 127", "writeControl 29 0"));
}

TEST_F(Device, ShortEventsGoToTheHostsDefaultHandling)
{
    // Size 0 marks a short event, with its bytes in the record itself. Status 0x90 and number 60
    // are those of SF1, yet the event still goes to the host.
    MidiEventRecord event {0, {0x90, 60, 100, 0}};
    clearCalls();
    device->onMidiInput(&event);
    device->onMidiInput(nullptr);
    // The text holds the event's address, so the host must receive the same record and not a copy.
    // The null event adds no entry at all.
    EXPECT_THAT(deviceHost->calls,
                ElementsAre("getMidiBytes", "onMidiInput " + std::to_string(reinterpret_cast<intptr_t>(&event))));
}

TEST_F(Device, DetachStopsForwardingToTheHost)
{
    // An active device that has not idled yet would send its hello at the next idle, which makes
    // the silence after the detach meaningful.
    EXPECT_TRUE(device->activate());
    EXPECT_TRUE(device->detachHost());
    clearCalls();
    device->onIdle();
    // While attached, this same value for Stop is forwarded, as the table of control values shows.
    device->onControlValue(13, 127);
    device->onFunction("Jog Mode");
    EXPECT_FALSE(device->deactivate());
    EXPECT_THAT(deviceHost->calls, IsEmpty());
    // The test host's own detach at its end is harmless.
    EXPECT_TRUE(device->detachHost());
}
