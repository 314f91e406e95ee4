// The editor's memory against the keyboard emulator over the virtual MIDI
// system: request-all and send-all of whole banks, the pending store and
// empty bulk, live edits both ways, a stalled transfer and its recovery,
// and a round trip of random templates.

#include "ProtocolTestSupport.h"
#include "TemplateHelpers.h"

#include "VirtualKeyboard.h"

using namespace prototest;
using kbemu::Field;
using kbemu::Memory;

namespace {

const MemAddress CurrentTemplate(0, MemAddress::CurrentTemplateNumber);

// Puts the editor's memory and the emulated keyboard on one virtual MIDI system. A send-all takes
// the edit buffer from area 0 and the stored templates from area 1; a request-all puts the stored
// templates in area 2 and the edit buffer in area 3, so the order of the two is reversed. Tests
// fill one side, open the ports, run a transfer and wait for quiet before they compare.
class EmulatorLinkTest : public devicetest::VirtualMidiTest {
protected:
    EmulatorLinkTest()
    {
        memtest::setUpEditorAreas(*memory);
    }

    bool open() { return openKeyboardPorts(api()); }

    // Keyboard memory `from` equals editor area `area`, template by template.
    ::testing::AssertionResult sameTemplates(Memory from, int area)
    {
        // Stops at the first template that differs and describes both sides, which keeps the
        // failure text short.
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            const TemplateRecord kept = keyboard.templateAt(from, t);
            const TemplateRecord held = readTemplate(api(), area, t);
            if (kept != held)
                return ::testing::AssertionFailure() << "template " << t << "\n keyboard " << describe(kept)
                                                     << "\n editor   " << describe(held);
        }
        return ::testing::AssertionSuccess();
    }
    // The keyboard has answered everything and the editor has taken it.
    ::testing::AssertionResult settled()
    {
        if (!keyboard.waitIdle())
            return ::testing::AssertionFailure() << "the keyboard still owes answers";
        // An idle keyboard does not prove that the editor has processed the last message, so it
        // gets some more time.
        testsupport::spinFor(200);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult keyboardClean()
    {
        // Flow control and protocol faults are kept in separate logs; just the first entry of the
        // first log that has one is reported.
        if (!keyboard.violations().empty())
            return ::testing::AssertionFailure() << "flow control: " << keyboard.violations().front();
        if (!keyboard.errors().empty())
            return ::testing::AssertionFailure() << "protocol: " << keyboard.errors().front();
        return ::testing::AssertionSuccess();
    }
    void fillKeyboard(std::mt19937& random)
    {
        // The stored bank is drawn before the edit bank from the same generator, so a given seed
        // gives the same two banks in each run.
        for (Memory memory : {Memory::Stored, Memory::Edit})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                keyboard.setTemplate(memory, t, randomTemplate(random));
    }
    // Runs a send-all as the synchronisation overlay does; true once it completed.
    bool sendAllAndWait(bool editOnly)
    {
        // The counter runs on through the whole test, so completion is judged against its value
        // before this send. That lets a test send several times.
        const int before = completions->transmitted.load();
        api().setBulkTransmitting(true);
        // A send that is refused ends here at once; the wait of up to 20 s is entered only after
        // it was accepted.
        return api().sendAll(editOnly)
            && testsupport::waitUntil([&] { return completions->transmitted.load() > before; }, 20000);
    }
    bool requestAllAndWait(bool withEdit)
    {
        // Taken before the request goes out, so a completion that comes quickly still counts as
        // new.
        const int before = completions->received.load();
        api().setBulkReceiving(true);
        return api().requestAll(withEdit)
            && testsupport::waitUntil([&] { return completions->received.load() > before; }, 20000);
    }

    RemoteMemAPI& api() { return *memory; }

    // The keyboard outlives the memory API, which closes its ports first.
    kbemu::VirtualKeyboard keyboard{midi};
    std::unique_ptr<RemoteMemAPI> memory = withKeyboardLink(std::make_unique<RemoteMemAPI>());
    // Declared after the memory because it is built on it; being destroyed in reverse order, it
    // also goes first.
    std::unique_ptr<SignalCounts> completions = std::make_unique<SignalCounts>(*memory);
};

TEST_F(EmulatorLinkTest, RequestAllFillsAreasTwoAndThreeWithTheKeyboardsTemplatesAndCompletesOnce)
{
    std::mt19937 random(1);
    fillKeyboard(random);
    keyboard.setCurrentTemplate(17);
    keyboard.setBankEditedFlag(1);
    ASSERT_TRUE(open());

    ASSERT_TRUE(requestAllAndWait(true));
    ASSERT_TRUE(settled());
    // Checked after things have settled, so that a second completion arriving late would show up
    // as 2.
    EXPECT_EQ(completions->received.load(), 1);
    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 3));
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 17);
    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::BankEditFlag)).value(), 1);
    // 50 stored and 50 edit templates, one dump each.
    EXPECT_EQ(keyboard.counters().dumpsSent, 100);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(EmulatorLinkTest, SendAllLeavesTheKeyboardHoldingAreasZeroAndOneAndCompletesOnce)
{
    std::mt19937 random(2);
    fillEditAndStoredAreas(api(), random);
    // Set while no port is open, so this is no live edit: the keyboard can be on 23 later only if
    // the number was sent after opening.
    api().setInt(CurrentTemplate, 23);
    ASSERT_TRUE(open());

    ASSERT_TRUE(sendAllAndWait(false));
    ASSERT_TRUE(settled());
    EXPECT_EQ(completions->transmitted.load(), 1);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_EQ(keyboard.currentTemplate(), 23);
    // 50 edit and 50 stored templates, each acknowledged once.
    EXPECT_EQ(keyboard.counters().bulksReceived, 100);
    EXPECT_EQ(keyboard.counters().acknowledgesSent, 100);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(EmulatorLinkTest, APendingStoreAndEmptyBulkFollowTheSendAll)
{
    std::mt19937 random(3);
    fillEditAndStoredAreas(api(), random);
    ASSERT_TRUE(open());
    // Both flags are set before the send starts, and the work they stand for must wait until the
    // templates are out: the log below has to end with the store command and then the empty bulk.
    api().setStorePending(true);
    api().setEmptyBulkPending(true);

    // Only the edit buffer is sent. The keyboard's stored bank can then match area 0 only through
    // the store command, and area 1, filled with other random templates, only through the editor's
    // own store.
    ASSERT_TRUE(sendAllAndWait(true));
    ASSERT_TRUE(settled());
    EXPECT_EQ(completions->transmitted.load(), 1);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 0)) << "the keyboard stored its edit buffer";
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1)) << "and so did the editor";
    EXPECT_EQ(keyboard.counters().stores, 1);
    EXPECT_EQ(keyboard.counters().emptyBulks, 1);
    const auto received = keyboard.received();
    // Guards the index below: size() is unsigned, so with fewer than two messages size() - 2 would
    // wrap around.
    ASSERT_GE(received.size(), size_t(3));
    EXPECT_EQ(received[received.size() - 2].kind, kbemu::MessageKind::StoreCommand);
    EXPECT_EQ(received.back().kind, kbemu::MessageKind::EmptyBulk);
    // The store's and the empty bulk's own flushes each send the next
    // template without waiting for the acknowledge before it, so from then
    // on up to three templates are under way at once (the keyboard's log
    // lists that as a breach of its flow control); every template still
    // arrives whole and is acknowledged once.
    EXPECT_TRUE(keyboard.errors().empty());
    EXPECT_EQ(keyboard.counters().bulksReceived, 50);
    EXPECT_EQ(keyboard.counters().acknowledgesSent, 50);

    // Neither flag is set again, so this send must leave both counters at 1.
    ASSERT_TRUE(sendAllAndWait(true));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.counters().stores, 1) << "pending work runs once";
    EXPECT_EQ(keyboard.counters().emptyBulks, 1);
}

TEST_F(EmulatorLinkTest, ALiveEditReachesTheKeyboardAndNothingComesBack)
{
    ASSERT_TRUE(open());
    api().setOnline(1);
    // Selects the template that the edits below address.
    api().setInt(CurrentTemplate, 4);
    ASSERT_TRUE(keyboard.waitReceived(1));
    ASSERT_TRUE(keyboard.waitIdle());  // its echo of the template number
    // Removes the selection message from the log, so the counts below cover the three edits alone.
    keyboard.clearLog();

    api().setInt(MemAddress(0, 4, 0, MemAddress::CcNumber), 64);
    api().setString(MemAddress(0, 4, MemAddress::TemplateName), "Live");
    api().setString(MemAddress(0, 4, 11, MemAddress::RemoteNumber), "3abcdef01");
    // In the order of the edits: one message for the controller number, thirteen for the name
    // although "Live" has four characters, and one for the remote number, 15 in all.
    ASSERT_TRUE(keyboard.waitReceived(1 + 13 + 1));
    ASSERT_TRUE(keyboard.waitIdle());
    // The wait above is over as soon as 15 messages are in; this pause gives a surplus message
    // time to arrive and break the exact count.
    testsupport::spinFor(300);
    EXPECT_EQ(keyboard.receivedCount(), size_t(15)) << "nothing was sent back";
    EXPECT_EQ(keyboard.currentTemplate(), 4);
    EXPECT_TRUE(readTemplate(api(), 0, 4) == keyboard.templateAt(Memory::Edit, 4))
        << describe(keyboard.templateAt(Memory::Edit, 4));
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 4);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(EmulatorLinkTest, AnEditOnTheKeyboardLandsInTheEditBufferAndIsNotEchoed)
{
    ASSERT_TRUE(open());
    api().setOnline(1);
    ASSERT_TRUE(keyboard.userSelectTemplate(12));
    // The editor must have followed to template 12 before the edits, since they are looked for
    // there.
    ASSERT_TRUE(testsupport::waitUntil([&] { return api().valueRange(CurrentTemplate).value() == 12; }));
    ASSERT_TRUE(keyboard.userSetValue(Field::CcNumber, 3, 77));
    // The name belongs to the whole template, so -1 stands where the other two edits give a knob
    // index.
    ASSERT_TRUE(keyboard.userSetText(Field::TemplateName, -1, "On keys"));
    ASSERT_TRUE(keyboard.userSetText(Field::RemoteId, 5, "2deadbeef"));
    // The three edits arrive separately, so the whole template is polled until the last one has
    // landed.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return readTemplate(api(), 0, 12) == keyboard.templateAt(Memory::Edit, 12);
    })) << describe(readTemplate(api(), 0, 12));
    EXPECT_EQ(api().string(MemAddress(0, 12, MemAddress::TemplateName)), "On keys");
    EXPECT_EQ(api().valueRange(MemAddress(0, 12, 3, MemAddress::CcNumber)).value(), 77);

    // Storing on the keyboard must make the editor copy template 12 from its edit area 0 to its
    // stored area 1.
    keyboard.userStore();
    ASSERT_TRUE(testsupport::waitUntil([&] { return readTemplate(api(), 1, 12) == readTemplate(api(), 0, 12); }));
    testsupport::spinFor(300);
    // The log was not cleared in this test, so the zero also covers opening the ports and going
    // online.
    EXPECT_EQ(keyboard.receivedCount(), size_t(0)) << "the editor sent nothing back";
}

TEST_F(EmulatorLinkTest, ADroppedAcknowledgeStallsTheSendUntilAnAbortAfterWhichTheNextSendCompletes)
{
    std::mt19937 random(4);
    fillEditAndStoredAreas(api(), random);
    ASSERT_TRUE(open());
    // Set up before the send. The tenth template arrives but its acknowledge is withheld, so the
    // editor holds back the eleventh and the count stays at 10.
    keyboard.dropAcknowledge(10);
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard.counters().bulksReceived == 10; }, 10000));
    testsupport::spinFor(500);
    EXPECT_EQ(keyboard.counters().bulksReceived, 10) << "stalled behind the unacknowledged template";
    EXPECT_EQ(completions->transmitted.load(), 0);

    // The synchronisation overlay gives up.
    api().clearTransferActive();
    // The tenth acknowledge will never come. What is still owed and still queued has to go, so
    // that the next send starts from nothing.
    api().resetPendingAcknowledges();
    api().clearSendQueue();

    ASSERT_TRUE(sendAllAndWait(false));
    ASSERT_TRUE(settled());
    // The aborted send must not count as a completion, so only the second one is seen.
    EXPECT_EQ(completions->transmitted.load(), 1);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(keyboardClean());
}

TEST_F(EmulatorLinkTest, AReceiveThatNeverEndsIsAbortedAndTheNextOneCompletes)
{
    std::mt19937 random(5);
    fillKeyboard(random);
    ASSERT_TRUE(open());
    keyboard.setAnswering(false);
    api().setBulkReceiving(true);
    ASSERT_TRUE(api().requestAll(false));
    // The request must have arrived while the keyboard is silent. Were it still under way when
    // answering is switched on again, it could be answered after the abort.
    ASSERT_TRUE(keyboard.waitReceived(1));
    testsupport::spinFor(300);
    EXPECT_EQ(completions->received.load(), 0);

    api().clearTransferActive();
    // Dumps expected from the abandoned request are forgotten, so the next request waits for its
    // own alone.
    api().resetExpectedBulks();
    api().clearSendQueue();
    keyboard.setAnswering(true);

    ASSERT_TRUE(requestAllAndWait(true));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 3));
}

TEST_F(EmulatorLinkTest, ADataBlockWithAWrongChecksumIsDroppedAndTheRestOfTheDumpTaken)
{
    std::mt19937 random(6);
    fillKeyboard(random);
    TemplateRecord first = keyboard.templateAt(Memory::Stored, 0);
    // A random name could be empty. A fixed one makes the empty name found in area 2 proof that
    // the block was dropped.
    first.setName("Named");
    keyboard.setTemplate(Memory::Stored, 0, first);
    ASSERT_TRUE(open());
    keyboard.corruptChecksum(2);  // the common block of the first dump
    // Completion is required even though one block was unusable: the transfer must not wait for it
    // to be repeated.
    ASSERT_TRUE(requestAllAndWait(false));
    ASSERT_TRUE(keyboard.waitIdle());
    const TemplateRecord received = readTemplate(api(), 2, 0);
    EXPECT_EQ(received.name(), "");
    // The knobs travel in other blocks than the name, so this one must have arrived unharmed.
    EXPECT_TRUE(received.knob(11) == first.knob(11));
    // Starts at 1 because template 0 is incomplete on purpose.
    for (int t = 1; t < MemAddress::TemplateCount; ++t)
        ASSERT_TRUE(readTemplate(api(), 2, t) == keyboard.templateAt(Memory::Stored, t)) << t;
}

// Random templates go to the keyboard and come back unchanged, a bank of
// 100 per round.
TEST_F(EmulatorLinkTest, RandomTemplatesSurviveTheRoundTrip)
{
    ASSERT_TRUE(open());
    std::mt19937 random(20240611);
    const int rounds = 30;  // 3,000 random templates, each there and back
    for (int round = 0; round < rounds; ++round) {
        fillEditAndStoredAreas(api(), random);
        // Read after the fill and before the transfers, so this is the number the round trip has
        // to preserve.
        const int current = api().valueRange(CurrentTemplate).value();
        ASSERT_TRUE(sendAllAndWait(false)) << "round " << round;
        ASSERT_TRUE(requestAllAndWait(true)) << "round " << round;
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            // The stored templates leave from area 1 and return to area 2, the edit buffer leaves
            // from 0 and returns to 3. The originals stay in place for the comparison.
            ASSERT_TRUE(readTemplate(api(), 2, t) == readTemplate(api(), 1, t))
                << "round " << round << " stored " << t << "\n sent " << describe(readTemplate(api(), 1, t))
                << "\n back " << describe(readTemplate(api(), 2, t));
            ASSERT_TRUE(readTemplate(api(), 3, t) == readTemplate(api(), 0, t))
                << "round " << round << " edit " << t << "\n sent " << describe(readTemplate(api(), 0, t))
                << "\n back " << describe(readTemplate(api(), 3, t));
        }
        ASSERT_EQ(api().valueRange(CurrentTemplate).value(), current);
    }
    EXPECT_TRUE(keyboardClean());
    // One completion in each direction per round, 30 of each; an extra or missing one in any round
    // would show in the totals.
    EXPECT_EQ(completions->transmitted.load(), rounds);
    EXPECT_EQ(completions->received.load(), rounds);
}

} // namespace
