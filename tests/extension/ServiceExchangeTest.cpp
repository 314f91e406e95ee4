// The service's SysEx exchange and track-name handshake with the extension's
// code linked directly, where a test must hand the service messages of an
// exact length or look at its state: every field of a received message is
// read inside the message, texts reach the keyboard 7-bit, and the keyboard's
// track name decides when knobs are bound.

#include "ServiceTestPeer.h"
#include "extension/ExtensionService.h"
#include "extension/RemoteDevice.h"
#include "tests/extension/testhost/KeyboardModel.h"
#include "tests/extension/testhost/Studio.h"
#include "tests/extension/testhost/TestHost.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace testhost;
using ::testing::IsEmpty;

namespace {

using Bytes = std::vector<uint8>;

class ExchangeService : public Quendor::TK_BRX {
public:
    std::string describeSelectedChannel() { return selection().describeSelectedChannel(); }
    bool trackNameMatches() { return selection().trackNameMatches(); }
    void setKeyboardTrackName(const std::string& name) { ServiceTestPeer(*this).setKeyboardTrackName(name); }
};

Bytes fromKeyboard(uint8 high, uint8 low, const std::string& data)
{
    Bytes bytes {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, high, low};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0xF7);
    return bytes;
}

class Exchange : public ::testing::Test {
protected:
    // Changes the host before the service starts.
    virtual void configureHost() {}

    void SetUp() override
    {
        configureHost();
        service = new ExchangeService;
        ASSERT_EQ(service->initialize(static_cast<IHostApplication*>(&host.application())), ResultOk);
        device = new Quendor::TK_HWRemote;
        deviceHost = host.make<FakeRemoteDeviceHost>();
        ASSERT_TRUE(device->attachHost(deviceHost));
        ASSERT_TRUE(device->activate());
        keyboard = std::make_unique<KeyboardModel>(device, deviceHost);
        keyboard->autoAnswer = false;
        idle(); // receiving starts
    }
    void TearDown() override
    {
        EXPECT_THAT(keyboard->faults, IsEmpty());
        EXPECT_EQ(service->terminate(), ResultOk);
        EXPECT_EQ(service->release(), 0u);
        device->detachHost();
        device->release();
    }
    void idle()
    {
        host.updateRegistry().deliverPosted();
        host.idleRegistry().runIdle();
        device->onIdle();
        keyboard->pump();
    }
    void settle()
    {
        std::size_t seen = keyboard->log.size();
        for (int quiet = 0; quiet < 30;) {
            testsupport::spinFor(3);
            idle();
            quiet = keyboard->log.size() == seen ? quiet + 1 : 0;
            seen = keyboard->log.size();
        }
    }
    // Hands the service a message in a buffer of exactly its length, as the
    // device's internal messages come, and lets the next idle dispatch it.
    void receive(const Bytes& message)
    {
        uint8* buffer = Quendor::allocateSysExBuffer(message.size());
        std::memcpy(buffer, message.data(), message.size());
        service->receive(buffer);
        idle();
    }

    bool idleUntil(const std::function<bool()>& done)
    {
        return testsupport::waitUntil(
            [&] {
                idle();
                return done();
            },
            10000);
    }
    // Activates a project and waits for the track name the keyboard is sent.
    bool activateAndWaitForTrackName(const std::string& shown)
    {
        host.projectRegistry().activate(host.addProject("song"));
        return idleUntil([&] { return keyboard->trackName == shown; });
    }

    TestHost host;
    ExchangeService* service = nullptr;
    Quendor::TK_HWRemote* device = nullptr;
    FakeRemoteDeviceHost* deviceHost = nullptr;
    std::unique_ptr<KeyboardModel> keyboard;
};

} // namespace

TEST_F(Exchange, FieldsAreReadOnlyInsideTheReceivedMessage)
{
    settle();
    const std::size_t logged = keyboard->log.size();
    // Each of these ends before the fields its address carries; the buffers
    // hold exactly the message, so a read beyond it would be caught.
    receive(fromKeyboard('d', 0x00, std::string(1, '\0'))); // group, no positions
    receive(fromKeyboard('d', 0x00, std::string("\x00\x10\x20", 3)));
    receive(fromKeyboard('V', 0x00, "")); // hello without its byte
    receive(fromKeyboard('5', 'A', "")); // knob position without it
    receive(fromKeyboard('3', 0x00, "1000")); // a cut assignment field
    receive(fromKeyboard('Q', 0x00, "100000064100000401")); // two fields of twelve
    receive(Bytes {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'P', 0xF7}); // no second address byte
    settle();
    EXPECT_EQ(keyboard->log.size(), logged);
    // The fields that lay whole inside the cut "Q" message were stored.
    EXPECT_EQ(service->assignment(0).type, 1);
    EXPECT_EQ(service->assignment(0).id, 0x64u);
    EXPECT_EQ(service->assignment(1).id, 0x401u);
    EXPECT_EQ(service->assignment(2).type, 2);
    EXPECT_EQ(service->assignment(3).type, 2);
    for (int k = 0; k < 12; ++k)
        EXPECT_FALSE(service->knob(k).controller.isBound());

    // A short track name is read up to the message's end.
    receive(fromKeyboard('P', 0x00, "AB"));
    EXPECT_EQ(service->keyboardTrackName(), "AB");
}

TEST_F(Exchange, TheKeyboardsTrackNameIsTrimmedAndEndsAtAZeroByte)
{
    struct Case {
        const char* field; // the 12 name bytes
        std::string name;
    };
    const Case cases[] = {
        {"Stratus     ", "Stratus"},    {"Str\0tus     ", "Str"},
        {"            ", ""},           {"A           ", "A           "}, // a single leading character keeps its blanks
        {"Two  Words  ", "Two  Words"}, {"TwelveChars!", "TwelveChars!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receive(fromKeyboard('P', 0x00, std::string(c.field, 12)));
        EXPECT_EQ(service->keyboardTrackName(), c.name);
        EXPECT_TRUE(service->isTrackNameAnswered());
    }
}

TEST_F(Exchange, TrackNamesAndKnobNamesReachTheKeyboardSevenBit)
{
    service->sendTrackName("Caf\xe9 Noir");
    service->sendTrackName("");
    service->sendTrackName("TwelveChars!");
    service->sendTrackName("Thirteen Char");
    settle();
    std::vector<std::string> tracks;
    for (const std::string& entry : keyboard->log) {
        if (entry.rfind("track ", 0) == 0)
            tracks.push_back(entry);
    }
    EXPECT_THAT(tracks, ::testing::ElementsAre("track Caf------   ", "track TwelveChars!", "track Thirteen Cha"));

    uint8 buffer[40] = {};
    EXPECT_EQ(service->writeDisplayText("Fr\xe9quence", buffer, 8, 12), 20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 8), 12), "Fr-------   ");
    EXPECT_EQ(service->writeDisplayText("x", buffer, 7, 4), -1);
    EXPECT_EQ(service->writeDisplayText("x", nullptr, 8, 4), -1);
    // Every byte value: below 0x80 as it is, from 0x80 on a dash.
    for (int value = 1; value < 256; ++value) {
        const std::string text(1, static_cast<char>(value));
        service->writeDisplayText(text + "z", buffer, 8, 2);
        EXPECT_EQ(buffer[8], value < 0x80 ? value : '-') << value;
        EXPECT_EQ(buffer[9], value < 0x80 ? 'z' : '-') << value;
    }
}

TEST_F(Exchange, TheDescriptionDecidesWhetherTheNamesAgree)
{
    Studio studio(host, u"Stratus Deluxe Pro");
    host.projectRegistry().activate(host.addProject("song"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            idle();
            return !keyboard->trackName.empty();
        },
        10000));
    // Blanks are removed and the description is cut to 12.
    EXPECT_EQ(service->describeSelectedChannel(), "StratusDeluxePro");
    EXPECT_EQ(keyboard->trackName, "StratusDelux");
    EXPECT_FALSE(service->isTrackNameAnswered());

    struct Case {
        const char* keyboardName;
        bool matches;
    };
    const Case cases[] = {
        {"StratusDelux", true}, {"StratusDeluxe", true}, {"StratusDel", false}, {"stratusdelux", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyboardName);
        service->setKeyboardTrackName(c.keyboardName);
        EXPECT_EQ(service->trackNameMatches(), c.matches);
    }

    // An effect type with an 8-bit character describes the track as
    // "Other Track"; an empty one gives no description.
    studio.effectType->text = u"Cr\u00e8me";
    EXPECT_EQ(service->describeSelectedChannel(), "Other Track");
    studio.effectType->text = u"";
    EXPECT_EQ(service->describeSelectedChannel(), "");
}

TEST_F(Exchange, AKeyboardAnsweringGenericGetsTheKnobsOfAnOtherTrack)
{
    // A Synth channel without an instrument is an "Other Track".
    host.addChannel("Synth");
    host.projectRegistry().activate(host.addProject("song"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            idle();
            return keyboard->trackName == "Other Track ";
        },
        10000));
    receive(fromKeyboard('P', 0x00, "Generic     "));
    EXPECT_EQ(service->keyboardTrackName(), "Generic");
    settle();
    // The assignments bind at once: a volume knob finds no parameter here.
    KeyboardModel::Assignments generic {};
    generic[0] = {2, 0};
    generic[1] = {1, 1025};
    std::string fields;
    for (const auto& assignment : generic)
        fields += KeyboardModel::field(assignment);
    receive(fromKeyboard('Q', 0x00, fields));
    settle();
    EXPECT_EQ(service->knob(0).name, "*No Assign");
    EXPECT_EQ(service->knob(1).name, "*Not Found");
    EXPECT_EQ(KeyboardModel::trimmed(keyboard->knobs[1].name), "*Not Found");
}

TEST_F(Exchange, AfterAHelloAMismatchingAnswerGetsTheTrackNameAgain)
{
    Studio studio(host);
    ASSERT_TRUE(activateAndWaitForTrackName("Stratus     "));
    receive(fromKeyboard('P', 0x00, "Stratus     "));
    settle();
    const int kinds = static_cast<int>(std::count_if(keyboard->log.begin(), keyboard->log.end(),
                                                     [](const std::string& e) { return e.rfind("kind", 0) == 0; }));
    keyboard->trackName.clear();
    // The keyboard announces itself (it was switched off and on): the
    // channel kind goes out, and its next answer is checked.
    keyboard->sendHello();
    ASSERT_TRUE(idleUntil([&] {
        return std::count_if(keyboard->log.begin(), keyboard->log.end(),
                             [](const std::string& e) { return e.rfind("kind", 0) == 0; })
            == kinds + 1;
    }));
    keyboard->sendTrackName("Piano");
    ASSERT_TRUE(idleUntil([&] { return keyboard->trackName == "Stratus     "; }));
    EXPECT_EQ(service->keyboardTrackName(), "Piano");
    EXPECT_TRUE(service->isDisplayCleared());
    // A hello with another data byte is no hello.
    receive(fromKeyboard('V', 0x00, std::string(1, '\x02')));
    settle();
}

TEST_F(Exchange, AMidiChannelFindsItsInstrumentByRouting)
{
    Studio studio(host);
    // The instrument plays on a MIDI channel instead: the synth channel is
    // not selected, the MIDI channel (index 1) is.
    FakeHostObject* midi = host.addChannel("MidiChannel");
    FakeParameter* output = studio.parameter("output", midi);
    output->text = u"Stratus Engine";
    midi->parameters[u"output"] = output;
    studio.connection->channel = static_cast<IHostObject*>(midi);
    host.mixerSelected()->value = 1;
    ASSERT_TRUE(activateAndWaitForTrackName("Stratus     "));
    EXPECT_EQ(service->instrument(), static_cast<IHostObject*>(studio.instrument));
    EXPECT_EQ(service->insertSlot(), static_cast<IHostObject*>(studio.rackEntry));
    EXPECT_EQ(keyboard->channelKind, 0);
    // The output parameter is watched: another routing is another
    // instrument.
    EXPECT_EQ(host.updateRegistry().watchCount(static_cast<IHostValue*>(output)), 1);
    studio.connection->channel = nullptr;
    output->report();
    ASSERT_TRUE(idleUntil([&] { return keyboard->trackName == "MIDI Track  "; }));
    EXPECT_EQ(service->instrument(), nullptr);
    EXPECT_EQ(keyboard->channelKind, 1);
}

class OlderHost : public Exchange {
protected:
    void configureHost() override { host.hostInfo().set(u"Tessaro Studio 7", u"7.0.4", u"Build 12"); }
};

TEST_F(OlderHost, TheOutputTextNamesTheRackOfTheInstrument)
{
    FakeHostObject* midi = host.addChannel("MidiChannel");
    FakeParameter* output = host.make<FakeParameter>("output", &host.updateRegistry());
    midi->parameters[u"output"] = output;
    auto* mixer = host.make<FakeHostObject>(std::string("ZPX Mixer"));
    auto* racks = host.make<FakeHostObject>(std::string("ZPX Instruments"));
    mixer->children.push_back(racks);
    host.objectTree().add(u"ZPX Mixer", mixer);
    auto* firstRack = host.make<FakeHostObject>(std::string("Rack"));
    auto* secondRack = host.make<FakeHostObject>(std::string("Rack"));
    racks->children = {firstRack, secondRack};
    auto* first = host.make<FakeHostObject>(std::string(""), u"Organ");
    auto* second = host.make<FakeHostObject>(std::string(""), u"Stratus");
    firstRack->children.push_back(first);
    secondRack->children.push_back(second);

    struct Case {
        std::u16string text;
        IHostObject* instrument;
    };
    const Case cases[] = {
        {u"02- Stratus", second},  {u"01-Organ", first},        {u"2-Stratus", nullptr},
        {u"00-Organ", nullptr},    {u"03-Stratus", nullptr},    {u"02-Organ", nullptr},
        {u"0002-Stratus", second}, {u"00002-Stratus", nullptr}, {u"", nullptr},
    };
    host.projectRegistry().activate(host.addProject("song"));
    ASSERT_TRUE(idleUntil([&] { return !keyboard->trackName.empty(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        output->text = c.text;
        output->report();
        settle();
        EXPECT_EQ(service->instrument(), c.instrument);
        // On an older host the instrument's own name describes the track.
        EXPECT_EQ(service->describeSelectedChannel(),
                  c.instrument ? std::string(c.instrument == first ? "Organ" : "Stratus") : "MIDI Track");
    }
}

TEST_F(OlderHost, ProgramChangesOfTheSondrelOneRenameItsKnobs)
{
    Studio studio(host);
    studio.instrument->setName(u"SondrelOne");
    // An older host holds the synth's instrument in its "Slot".
    studio.slot->parameters[u"effectType"] = studio.effectType;
    studio.effectType->text = u"Stratus";
    FakeParameter* program = studio.parameter("bayProg", studio.instrument);
    studio.instrument->parameters[u"bayProg"] = program;
    FakeHostObject* names = studio.object("0", studio.instrument);
    names->titles[100] = u"Brightness";

    ASSERT_TRUE(activateAndWaitForTrackName("Stratus     "));
    EXPECT_EQ(host.updateRegistry().watchCount(static_cast<IHostValue*>(program)), 1);
    KeyboardModel::Assignments assignments {};
    assignments[0] = {0, 100};
    std::string fields;
    for (const auto& assignment : assignments)
        fields += KeyboardModel::field(assignment);
    receive(fromKeyboard('P', 0x00, "Stratus     "));
    receive(fromKeyboard('Q', 0x00, fields));
    settle();
    ASSERT_EQ(KeyboardModel::trimmed(keyboard->knobs[0].name), "Cutoff");
    program->report();
    settle();
    EXPECT_EQ(KeyboardModel::trimmed(keyboard->knobs[0].name), "Brightness");
    EXPECT_EQ(service->knob(0).name, "Brightness");
}
