// The in-process front end: the keyboard's ten devices on the virtual MIDI
// system, reached through the editor's own port layer.

#include "tests/emulator/EmulatorTestSupport.h"

#include "tools/emulator/VirtualKeyboard.h"

#include "platform/midi/MidiApi.h"
#include "platform/midi/VirtualMidiBackend.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <thread>

using namespace emutest;
using kbemu::Memory;

namespace {

// Runs the keyboard inside the test process against a virtual MIDI system that is new for every
// test. The keyboard puts its devices there or is given them, and the editor's ports then find
// them by name, so the keyboard has to exist before the editor opens. Requests and answers travel
// on port 5, active sensing on port 1. Answers are awaited by their total number, and waitIdle
// comes before reads of the keyboard's logs and counters.
class VirtualKeyboardTest : public ::testing::Test {
protected:
    // Declared before the scoped backend, which is initialised from it; members are set up in the
    // order of their declaration.
    std::shared_ptr<pmidi::VirtualMidiBackend> midi = std::make_shared<pmidi::VirtualMidiBackend>();
    pmidi::ScopedBackend use {midi};

    // A short period of 20 ms keeps the waits for several sensing messages brief.
    static kbemu::Options fastSensing()
    {
        kbemu::Options options;
        options.activeSensingMs = 20;
        return options;
    }
};

TEST_F(VirtualKeyboardTest, CreatesFiveInputAndFiveOutputDevicesNamedAfterTheKeyboard)
{
    kbemu::VirtualKeyboard keyboard(midi);
    const std::vector<std::string> expected {"Varelo TK37/TK52-1", "Varelo TK37/TK52-2", "Varelo TK37/TK52-3",
                                             "Varelo TK37/TK52-4", "Varelo TK37/TK52-5"};
    EXPECT_EQ(midi->inputNames(), expected);
    EXPECT_EQ(midi->outputNames(), expected);
    EXPECT_EQ(keyboard.toEditor(5)->name(), "Varelo TK37/TK52-5");
    EXPECT_EQ(keyboard.fromEditor(1)->name(), "Varelo TK37/TK52-1");
    // Ports are numbered from 1 to 5; numbers on either side give a null pointer.
    EXPECT_EQ(keyboard.toEditor(6), nullptr);
    EXPECT_EQ(keyboard.fromEditor(0), nullptr);
}

TEST_F(VirtualKeyboardTest, AnswersTheEditorsPortLayerOnPortFiveAndSensesOnPortOne)
{
    kbemu::VirtualKeyboard keyboard(midi, fastSensing());
    keyboard.setTemplate(Memory::Edit, 4, sampleTemplate(4));
    EditorPorts editor;
    ASSERT_TRUE(editor.open());

    ASSERT_TRUE(editor.send(dumpRequest(0x6F, 4)));
    ASSERT_TRUE(editor.port5().waitSysEx(15, 5000));
    const std::vector<Bytes> dump = editor.port5().sysex();
    // The sum 0E + 6F + 04 is 0x81, in seven bits 0x01, so the checksum is 0x7F. The end message
    // starts from 0F and gets 0x7E.
    EXPECT_EQ(dump.front(), bytes("F0 7D 00 7F 19 00 00 0E 6F 04 7F F7"));
    EXPECT_EQ(dump.back(), bytes("F0 7D 00 7F 19 00 00 0F 6F 04 7E F7"));
    const auto expected = templateBulk(0x6F, 4, kbemu::toTemplateBytes(sampleTemplate(4)));
    // Only the 13 blocks; the header and the end were compared above.
    for (size_t i = 1; i + 1 < 15; ++i) {
        // The same blocks as the editor would send them, but with the
        // keyboard's model bytes (not part of the checksum).
        Bytes block = expected[i];
        block[4] = 0x19;
        EXPECT_EQ(dump[i], block) << i;
    }

    ASSERT_TRUE(editor.send(templateBulk(0x60, 9, kbemu::toTemplateBytes(sampleTemplate(9)))));
    // The 15 messages of the dump plus one acknowledge.
    ASSERT_TRUE(editor.port5().waitSysEx(16, 5000));
    EXPECT_EQ(editor.port5().sysex().back(), bytes("F0 7D 6F 02 F7"));
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 9), sampleTemplate(9));

    EXPECT_TRUE(editor.port1().waitActiveSensing(3, 5000));
    EXPECT_TRUE(editor.port1().sysex().empty());
    EXPECT_TRUE(keyboard.waitIdle());
    // The text after the check is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(keyboard.errors().empty()) << keyboard.errors().front();
    EXPECT_TRUE(keyboard.violations().empty());
}

TEST_F(VirtualKeyboardTest, TakesAnotherPortNameAndPlaysOnDevicesItIsGiven)
{
    kbemu::Options options;
    options.portName = "Other Keys";
    std::vector<std::shared_ptr<pmidi::VirtualInputPort>> toEditor;
    std::vector<std::shared_ptr<pmidi::VirtualOutputPort>> fromEditor;
    for (int n = 1; n <= 5; ++n) {
        // The position in the list decides the port: the first device becomes port 1.
        toEditor.push_back(midi->addInput("Other Keys-" + std::to_string(n)));
        fromEditor.push_back(midi->addOutput("Other Keys-" + std::to_string(n)));
    }
    kbemu::VirtualKeyboard keyboard(toEditor, fromEditor, options);
    EXPECT_EQ(keyboard.portName(3), "Other Keys-3");
    // Still five, so the keyboard uses the devices it was given and adds none.
    EXPECT_EQ(midi->inputNames().size(), 5u);

    EditorPorts editor;
    ASSERT_TRUE(editor.open("Other Keys"));
    ASSERT_TRUE(editor.send(parameterRequest(0x20)));
    ASSERT_TRUE(editor.port5().waitSysEx(1, 5000));
    EXPECT_EQ(editor.port5().sysex()[0], bytes("F0 7D 10 7F 19 01 20 00 00 F7"));
}

TEST_F(VirtualKeyboardTest, AnswersToAClosedPortAreLostAndCounted)
{
    kbemu::VirtualKeyboard keyboard(midi);
    // Handed to the keyboard directly, since no editor has opened a port.
    keyboard.receive(5, dumpRequest(0x60, 0));
    ASSERT_TRUE(keyboard.waitIdle());
    // The messages are counted one by one but the dump as a whole, and it counts as sent even
    // though none of its 15 messages reached anyone.
    EXPECT_EQ(keyboard.counters().undelivered, 15);
    EXPECT_EQ(keyboard.counters().dumpsSent, 1);
    ASSERT_EQ(keyboard.sent().size(), 15u);
    EXPECT_FALSE(keyboard.sent()[0].delivered);
}

// Unplugged, the keyboard's devices leave the system and the editor's
// handles go dead; plugged in again, it has new devices of the same names
// and the memory it had, and a bulk it was in the middle of is lost.
TEST_F(VirtualKeyboardTest, VanishesAndComesBackUnderTheSameNames)
{
    kbemu::VirtualKeyboard keyboard(midi, fastSensing());
    keyboard.setTemplate(Memory::Stored, 8, sampleTemplate(8));
    {
        EditorPorts editor;
        ASSERT_TRUE(editor.open());
        std::vector<Bytes> bulk = templateBulk(0x60, 9, kbemu::toTemplateBytes(sampleTemplate(9)));
        bulk.pop_back(); // its end never comes
        ASSERT_TRUE(editor.send(bulk));
        // All 14 messages must be in before the unplugging, or the bulk would not be cut at a
        // known place.
        ASSERT_TRUE(keyboard.waitReceived(14));

        ASSERT_TRUE(keyboard.vanish());
        EXPECT_TRUE(keyboard.isGone());
        EXPECT_FALSE(keyboard.vanish());
        EXPECT_TRUE(midi->inputNames().empty());
        EXPECT_TRUE(midi->outputNames().empty());
        EXPECT_FALSE(editor.send(dumpRequest(0x60, 8))) << "the editor's handle is dead";
        // 100 ms are five sensing periods; a keyboard that was still sending would raise the
        // count.
        const int sensed = editor.port1().activeSensing();
        testsupport::spinFor(100);
        EXPECT_EQ(editor.port1().activeSensing(), sensed);
    }

    ASSERT_TRUE(keyboard.comeBack());
    EXPECT_FALSE(keyboard.comeBack());
    EXPECT_EQ(midi->inputNames().size(), 5u);
    EXPECT_EQ(keyboard.toEditor(5)->name(), "Varelo TK37/TK52-5");
    EditorPorts editor;
    ASSERT_TRUE(editor.open());
    // Had the half bulk survived, this end would complete it and template 9 would be stored.
    // Instead it is reported as an end without a header, and template 9 keeps its default bytes.
    ASSERT_TRUE(editor.send(bulkFrame(0x0F, 0x60, 9))); // the end of the bulk before
    ASSERT_TRUE(editor.send(dumpRequest(0x60, 8)));
    // The dump still comes, so the stray end does not stop the keyboard from answering.
    ASSERT_TRUE(editor.port5().waitSysEx(15, 5000));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 8), sampleTemplate(8)) << "the memory stays";
    EXPECT_EQ(keyboard.templateBytes(Memory::Stored, 9), kbemu::defaultTemplateBytes());
    EXPECT_EQ(keyboard.counters().bulksReceived, 0);
    ASSERT_FALSE(keyboard.errors().empty());
    EXPECT_NE(keyboard.errors().back().find("bulk end without a bulk header"), std::string::npos)
        << keyboard.errors().back();
    EXPECT_TRUE(editor.port1().waitActiveSensing(2, 5000));

    // Only devices the keyboard made itself can be taken away; on given ones vanish refuses.
    kbemu::VirtualKeyboard onGivenDevices({midi->addInput("X-1")}, {midi->addOutput("X-1")});
    EXPECT_FALSE(onGivenDevices.vanish());
}

// Destroys the keyboard while another thread is sending to it. The test wants the editor's sends
// to go on without a hang or a crash.
TEST_F(VirtualKeyboardTest, GoesAwayWhileTheEditorKeepsSending)
{
    auto keyboard = std::make_unique<kbemu::VirtualKeyboard>(midi, fastSensing());
    EditorPorts editor;
    ASSERT_TRUE(editor.open());

    std::atomic<bool> stop {false};
    std::atomic<int> sends {0};
    std::thread sender([&] {
        while (!stop) {
            editor.send(parameterRequest(0x23));
            ++sends;
        }
    });
    // Makes sure the sender is in full run before the keyboard is destroyed.
    while (sends < 50)
        std::this_thread::yield();
    // Fetched now, because after the reset there is no keyboard left to ask.
    const auto fromEditor = keyboard->fromEditor(5);
    keyboard.reset();
    const int before = sends;
    // Another 50 sends after the destruction show that the sender is not stuck.
    while (sends < before + 50)
        std::this_thread::yield();
    // Set before the join, as the sender's loop ends on nothing else.
    stop = true;
    sender.join();
    // The device stays and records what the editor sends to it.
    EXPECT_GT(fromEditor->sentCount(), size_t(before));
}

} // namespace
