// The editor's memory against the keyboard emulator over the virtual MIDI
// system: request-all and send-all of whole banks, the pending store and
// empty bulk, live edits both ways, a stalled transfer and its recovery,
// and a round trip of random templates.

#include "tests/device/protocol/ProtocolTestSupport.h"
#include "tests/support/device/KeyboardChecks.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "tools/emulator/VirtualKeyboard.h"

#include "memory/BankFile.h"

#include <QBuffer>

#include <atomic>

using namespace prototest;
using kbemu::Field;
using kbemu::Memory;

namespace {

const MemAddress CurrentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);

class EmulatorLinkTest : public devicetest::VirtualMidiTest {
protected:
    EmulatorLinkTest() { memtest::setUpEditorAreas(*memory); }

    bool open() { return openKeyboardPorts(api()); }

    ::testing::AssertionResult sameTemplates(Memory from, int area)
    {
        return devicetest::sameTemplates(keyboard, from, api(), area);
    }
    // The keyboard has answered everything and the editor has taken it.
    ::testing::AssertionResult settled()
    {
        if (!keyboard.waitIdle())
            return ::testing::AssertionFailure() << "the keyboard still owes answers";
        testsupport::spinFor(200);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult keyboardClean() { return devicetest::keyboardClean(keyboard); }
    void fillKeyboard(std::mt19937& random)
    {
        for (Memory memory : {Memory::Stored, Memory::Edit})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                keyboard.setTemplate(memory, t, randomTemplate(random));
    }
    // Runs a send-all as the synchronisation overlay does; true once it completed.
    bool sendAllAndWait(bool editOnly)
    {
        const int before = completions->transmitted.load();
        api().setBulkTransmitting(true);
        return api().sendAll(editOnly)
            && testsupport::waitUntil([&] { return completions->transmitted.load() > before; }, 20000);
    }
    bool requestAllAndWait(bool withEdit)
    {
        const int before = completions->received.load();
        api().setBulkReceiving(true);
        return api().requestAll(withEdit)
            && testsupport::waitUntil([&] { return completions->received.load() > before; }, 20000);
    }

    RemoteMemAPI& api() { return *memory; }

    // The keyboard outlives the memory API, which closes its ports first.
    kbemu::VirtualKeyboard keyboard {midi};
    std::unique_ptr<RemoteMemAPI> memory = withKeyboardLink(std::make_unique<RemoteMemAPI>());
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
    EXPECT_EQ(completions->received.load(), 1);
    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 3));
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 17);
    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::BankEditFlag)).value(), 1);
    EXPECT_EQ(keyboard.counters().dumpsSent, 100);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(EmulatorLinkTest, SendAllLeavesTheKeyboardHoldingAreasZeroAndOneAndCompletesOnce)
{
    std::mt19937 random(2);
    fillEditAndStoredAreas(api(), random);
    api().setInt(CurrentTemplate, 23);
    ASSERT_TRUE(open());

    ASSERT_TRUE(sendAllAndWait(false));
    ASSERT_TRUE(settled());
    EXPECT_EQ(completions->transmitted.load(), 1);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_EQ(keyboard.currentTemplate(), 23);
    EXPECT_EQ(keyboard.counters().bulksReceived, 100);
    EXPECT_EQ(keyboard.counters().acknowledgesSent, 100);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(EmulatorLinkTest, APendingStoreAndEmptyBulkFollowTheSendAll)
{
    std::mt19937 random(3);
    fillEditAndStoredAreas(api(), random);
    ASSERT_TRUE(open());
    api().setStorePending(true);
    api().setEmptyBulkPending(true);

    ASSERT_TRUE(sendAllAndWait(true));
    ASSERT_TRUE(settled());
    EXPECT_EQ(completions->transmitted.load(), 1);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 0)) << "the keyboard stored its edit buffer";
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1)) << "and so did the editor";
    EXPECT_EQ(keyboard.counters().stores, 1);
    EXPECT_EQ(keyboard.counters().emptyBulks, 1);
    const auto received = keyboard.received();
    ASSERT_GE(received.size(), size_t(3));
    EXPECT_EQ(received[received.size() - 2].kind, kbemu::MessageKind::StoreCommand);
    EXPECT_EQ(received.back().kind, kbemu::MessageKind::EmptyBulk);
    // Every template arrives whole and is acknowledged once, and nothing
    // goes out while an acknowledge is owed.
    EXPECT_TRUE(keyboardClean());
    EXPECT_EQ(keyboard.counters().bulksReceived, 50);
    EXPECT_EQ(keyboard.counters().acknowledgesSent, 50);

    ASSERT_TRUE(sendAllAndWait(true));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.counters().stores, 1) << "pending work runs once";
    EXPECT_EQ(keyboard.counters().emptyBulks, 1);
}

// A keyboard that is deaf while it writes a template loses whatever comes
// before its acknowledge. Nothing outruns it: the store and the empty bulk
// that follow the send-all (File > New, an opened bank) and a live edit made
// meanwhile go out only after the last acknowledge, and nothing is lost.
TEST_F(EmulatorLinkTest, NothingOutrunsAKeyboardThatIsDeafWhileItWrites)
{
    std::mt19937 random(8);
    fillEditAndStoredAreas(api(), random);
    api().setInt(CurrentTemplate, 12);
    ASSERT_TRUE(open());
    api().setOnline(1);
    keyboard.setWriteTime(15);
    api().setStorePending(true);
    api().setEmptyBulkPending(true);
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    const MemAddress edited(MemAddress::EditArea, 12, 4, MemAddress::CcNumber);
    const int value = (api().valueRange(edited).value() + 1) % 128;
    ASSERT_TRUE(api().setInt(edited, value)); // while the send runs
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions->transmitted.load() == 1; }, 30000));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(keyboardClean());
    EXPECT_EQ(keyboard.counters().droppedWhileWriting, 0);
    EXPECT_EQ(keyboard.counters().bulksReceived, 100);
    EXPECT_EQ(keyboard.counters().stores, 1);
    EXPECT_EQ(keyboard.counters().emptyBulks, 1);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1)) << "the keyboard stored the edit buffer as the editor did";
    EXPECT_EQ(keyboard.templateAt(Memory::Edit, 12).knob(4).ccNumberRange().value(), value);
    EXPECT_EQ(completions->transmitted.load(), 1);
}

// The send completes only when the keyboard has acknowledged every
// template: with an acknowledge lost (as from a keyboard that died after the
// one before) nothing that follows the send-all goes out, and no completion
// is reported; the synchronisation's time-out ends it on its failure screen.
TEST_F(EmulatorLinkTest, ASendWithAnAcknowledgeMissingNeverCompletes)
{
    std::mt19937 random(9);
    fillEditAndStoredAreas(api(), random);
    ASSERT_TRUE(open());
    const struct {
        const char* what;
        bool editOnly;
        bool store;
        bool emptyBulk;
        int lostAcknowledge;
        int writeMs;
    } cases[] = {
        {"the last acknowledge of an opened bank's send", false, false, true, 100, 0},
        {"the last acknowledge of File > New's send", true, true, false, 50, 0},
        {"an acknowledge amid a send to a keyboard deaf while it writes", false, true, true, 37, 10},
        {"the first acknowledge", true, false, false, 1, 0},
    };
    for (const auto& c : cases) {
        keyboard.clearLog();
        keyboard.setWriteTime(c.writeMs);
        keyboard.dropAcknowledge(c.lostAcknowledge);
        api().setStorePending(c.store);
        api().setEmptyBulkPending(c.emptyBulk);
        const int completed = completions->transmitted.load();
        api().setBulkTransmitting(true);
        ASSERT_TRUE(api().sendAll(c.editOnly)) << c.what;
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return keyboard.counters().bulksReceived == c.lostAcknowledge; }, 20000))
            << c.what;
        testsupport::spinFor(300);
        EXPECT_EQ(completions->transmitted.load(), completed) << c.what;
        EXPECT_TRUE(api().isBulkTransmitting()) << c.what;
        EXPECT_EQ(keyboard.counters().bulksReceived, c.lostAcknowledge) << c.what << ": nothing after the lost one";
        EXPECT_EQ(keyboard.counters().stores, 0) << c.what;
        EXPECT_EQ(keyboard.counters().emptyBulks, 0) << c.what;
        EXPECT_TRUE(keyboard.violations().empty()) << c.what << ": " << keyboard.violations().front();

        // The synchronisation gives up.
        api().clearTransferActive();
        api().resetPendingAcknowledges();
        api().clearSendQueue();
        api().setBulkTransmitting(false);
    }
    keyboard.setWriteTime(0);
    ASSERT_TRUE(sendAllAndWait(false)) << "a send after the aborts completes";
    ASSERT_TRUE(settled());
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
}

// A send that never completed is started again with Retry: the store and
// the empty bulk that were to follow it (File > New, an opened bank) follow
// the new send, since the first never got to them.
TEST_F(EmulatorLinkTest, ARetriedSendStillEndsWithTheStoreAndTheEmptyBulk)
{
    std::mt19937 random(11);
    fillEditAndStoredAreas(api(), random);
    ASSERT_TRUE(open());
    keyboard.dropAcknowledge(30);
    api().setStorePending(true);
    api().setEmptyBulkPending(true);
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard.counters().bulksReceived == 30; }, 20000));
    testsupport::spinFor(200);
    // The synchronisation's time-out.
    api().clearTransferActive();
    api().resetPendingAcknowledges();
    api().clearSendQueue();
    EXPECT_TRUE(api().isStorePending());
    EXPECT_TRUE(api().isEmptyBulkPending());

    ASSERT_TRUE(sendAllAndWait(false));
    ASSERT_TRUE(settled());
    EXPECT_EQ(keyboard.counters().stores, 1);
    EXPECT_EQ(keyboard.counters().emptyBulks, 1);
    EXPECT_FALSE(api().isStorePending());
    EXPECT_FALSE(api().isEmptyBulkPending());
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 0)) << "the keyboard stored what it was sent";
    EXPECT_TRUE(keyboardClean());

    // Cleared after a completed send, a queue keeps nothing pending.
    api().clearSendQueue();
    EXPECT_FALSE(api().isStorePending());
    EXPECT_FALSE(api().isEmptyBulkPending());
}

// Stray answers of the keyboard's: a bulk end repeated during a receive does
// not end it early (the last template is there when completion is told),
// and acknowledges while a dump, not an acknowledge, is awaited send nothing
// early.
TEST_F(EmulatorLinkTest, StrayBulkEndsAndAcknowledgesAreNotTheKeyboardsAnswers)
{
    std::mt19937 random(10);
    fillKeyboard(random);
    ASSERT_TRUE(open());
    // Answers of a request-all with the edit buffer: the 50 stored dumps
    // (1..50), the bank-edited flag and the current template (51, 52), the
    // 50 edit dumps (53..102).
    keyboard.sendStray(kbemu::KeyboardEmulator::Stray::Acknowledge, 10);
    keyboard.sendStray(kbemu::KeyboardEmulator::Stray::Acknowledge, 60);
    keyboard.sendStray(kbemu::KeyboardEmulator::Stray::BulkEnd, 101); // edit template 48's end again
    std::atomic<bool> lastThereWhenTold {false};
    QObject context;
    QObject::connect(
        &api(), &RemoteMemAPI::completeBulkReceive, &context,
        [&] { lastThereWhenTold = readTemplate(api(), 3, 49) == keyboard.templateAt(Memory::Edit, 49); },
        Qt::DirectConnection);

    ASSERT_TRUE(requestAllAndWait(true));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(lastThereWhenTold) << "completion was told before the last template arrived";
    EXPECT_EQ(completions->received.load(), 1);
    EXPECT_EQ(keyboard.counters().strays, 3);
    EXPECT_EQ(keyboard.counters().dumpsSent, 100);
    EXPECT_TRUE(keyboardClean());
    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 3));
}

TEST_F(EmulatorLinkTest, ALiveEditReachesTheKeyboardAndNothingComesBack)
{
    ASSERT_TRUE(open());
    api().setOnline(1);
    api().setInt(CurrentTemplate, 4);
    ASSERT_TRUE(keyboard.waitReceived(1));
    ASSERT_TRUE(keyboard.waitIdle()); // its echo of the template number
    keyboard.clearLog();

    api().setInt(MemAddress(MemAddress::EditArea, 4, 0, MemAddress::CcNumber), 64);
    api().setString(MemAddress(MemAddress::EditArea, 4, MemAddress::TemplateName), "Live");
    api().setString(MemAddress(MemAddress::EditArea, 4, 11, MemAddress::RemoteNumber), "3abcdef01");
    ASSERT_TRUE(keyboard.waitReceived(1 + 13 + 1));
    ASSERT_TRUE(keyboard.waitIdle());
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
    ASSERT_TRUE(testsupport::waitUntil([&] { return api().valueRange(CurrentTemplate).value() == 12; }));
    ASSERT_TRUE(keyboard.userSetValue(Field::CcNumber, 3, 77));
    ASSERT_TRUE(keyboard.userSetText(Field::TemplateName, -1, "On keys"));
    ASSERT_TRUE(keyboard.userSetText(Field::RemoteId, 5, "2deadbeef"));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return readTemplate(api(), 0, 12) == keyboard.templateAt(Memory::Edit, 12);
    })) << describe(readTemplate(api(), 0, 12));
    EXPECT_EQ(api().string(MemAddress(MemAddress::EditArea, 12, MemAddress::TemplateName)), "On keys");
    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::EditArea, 12, 3, MemAddress::CcNumber)).value(), 77);

    keyboard.userStore();
    ASSERT_TRUE(testsupport::waitUntil([&] { return readTemplate(api(), 1, 12) == readTemplate(api(), 0, 12); }));
    testsupport::spinFor(300);
    EXPECT_EQ(keyboard.receivedCount(), size_t(0)) << "the editor sent nothing back";
}

TEST_F(EmulatorLinkTest, ADroppedAcknowledgeStallsTheSendUntilAnAbortAfterWhichTheNextSendCompletes)
{
    std::mt19937 random(4);
    fillEditAndStoredAreas(api(), random);
    ASSERT_TRUE(open());
    keyboard.dropAcknowledge(10);
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard.counters().bulksReceived == 10; }, 10000));
    testsupport::spinFor(500);
    EXPECT_EQ(keyboard.counters().bulksReceived, 10) << "stalled behind the unacknowledged template";
    EXPECT_EQ(completions->transmitted.load(), 0);

    // The synchronisation overlay gives up.
    api().clearTransferActive();
    api().resetPendingAcknowledges();
    api().clearSendQueue();

    ASSERT_TRUE(sendAllAndWait(false));
    ASSERT_TRUE(settled());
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
    ASSERT_TRUE(keyboard.waitReceived(1));
    testsupport::spinFor(300);
    EXPECT_EQ(completions->received.load(), 0);

    api().clearTransferActive();
    api().resetExpectedBulks();
    api().clearSendQueue();
    keyboard.setAnswering(true);

    ASSERT_TRUE(requestAllAndWait(true));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 3));
}

// A dump with a block that did not arrive intact is no answer to its
// request: the receive goes no further (the synchronisation's time-out ends
// it), and the next receive brings the whole template.
TEST_F(EmulatorLinkTest, ADumpWithACorruptBlockIsNotTakenAndTheNextReceiveBringsItWhole)
{
    std::mt19937 random(6);
    fillKeyboard(random);
    TemplateRecord first = keyboard.templateAt(Memory::Stored, 0);
    first.setName("Named");
    keyboard.setTemplate(Memory::Stored, 0, first);
    ASSERT_TRUE(open());
    keyboard.corruptChecksum(2); // the common block of the first dump
    api().setBulkReceiving(true);
    ASSERT_TRUE(api().requestAll(false));
    ASSERT_TRUE(keyboard.waitReceived(1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(keyboard.receivedCount(), size_t(1)) << "no further request";
    EXPECT_EQ(completions->received.load(), 0);
    const TemplateRecord received = readTemplate(api(), 2, 0);
    EXPECT_EQ(received.name(), "");
    EXPECT_TRUE(received.knob(11) == first.knob(11)) << "the intact blocks were taken";

    // The synchronisation gives up; its Retry asks again.
    api().clearTransferActive();
    api().resetExpectedBulks();
    api().clearSendQueue();
    ASSERT_TRUE(requestAllAndWait(false));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_TRUE(keyboardClean());
}

// Random templates go to the keyboard and come back unchanged, a bank of
// 100 per round.
// The first field in which two templates differ, with the codes of both.
std::string firstDifference(const TemplateRecord& a, const TemplateRecord& b)
{
    std::vector<MemAddress> fields {MemAddress(-1, -1, MemAddress::TemplateName),
                                    MemAddress(-1, -1, MemAddress::ZpxiName)};
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob)
        fields.emplace_back(-1, -1, knob, MemAddress::DisplayName);
    for (const MemAddress& field : fields) {
        if (a.string(field) == b.string(field))
            continue;
        QString text = QStringLiteral("item %1:").arg(field.item());
        for (const QString& side : {a.string(field), b.string(field)}) {
            text += QLatin1Char(' ');
            for (const QChar c : side)
                text += QString::number(c.unicode(), 16) + QLatin1Char('.');
        }
        return text.toStdString();
    }
    return "no name";
}

// Names from the keyboard hold any byte below 0x80, control characters
// included: what the editor received saves to a bank file that opens again
// with every character in place.
TEST_F(EmulatorLinkTest, WhatTheKeyboardHoldsSavesToABankThatOpensAgain)
{
    std::mt19937 random(7);
    fillKeyboard(random);
    // Every byte value a keyboard's text can hold, in knob names of
    // template 0 (15 characters each) so that none is left to chance.
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
        for (Memory memory : {Memory::Stored, Memory::Edit}) {
            TemplateRecord record = keyboard.templateAt(memory, 0);
            QString name;
            for (int i = 0; i < 11; ++i)
                name += QChar(1 + (knob * 11 + i) % 0x7F);
            record.setString(MemAddress(-1, -1, knob, MemAddress::DisplayName), name + QStringLiteral("end"));
            keyboard.setTemplate(memory, 0, record);
        }
    }
    ASSERT_TRUE(open());
    ASSERT_TRUE(requestAllAndWait(true));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(sameTemplates(Memory::Stored, 2));

    // As the main window takes a received bank: into areas 1 and 0, then saved.
    api().copyArea(2, 1);
    api().copyArea(3, 0);
    QBuffer file;
    QString message;
    ASSERT_TRUE(BankFile::save(api(), 1, &file, &message)) << message.toStdString();

    RemoteMemAPI reopened;
    memtest::setUpEditorAreas(reopened);
    testsupport::TempFolder folder;
    QFile saved(folder.writeFile(QStringLiteral("received.Q7M"), file.data()));
    ASSERT_TRUE(BankFile::load(reopened, 1, &saved, true, &message)) << message.toStdString();
    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        ASSERT_TRUE(readTemplate(reopened, 1, t) == keyboard.templateAt(Memory::Stored, t))
            << "stored " << t << "\n keyboard " << describe(keyboard.templateAt(Memory::Stored, t)) << "\n reopened "
            << describe(readTemplate(reopened, 1, t)) << "\n differs in "
            << firstDifference(readTemplate(reopened, 1, t), keyboard.templateAt(Memory::Stored, t));
        ASSERT_TRUE(readTemplate(reopened, 0, t) == keyboard.templateAt(Memory::Edit, t)) << "edit " << t;
    }
}

TEST_F(EmulatorLinkTest, RandomTemplatesSurviveTheRoundTrip)
{
    ASSERT_TRUE(open());
    std::mt19937 random(20240611);
    const int rounds = 30; // 3,000 random templates, each there and back
    for (int round = 0; round < rounds; ++round) {
        fillEditAndStoredAreas(api(), random);
        const int current = api().valueRange(CurrentTemplate).value();
        ASSERT_TRUE(sendAllAndWait(false)) << "round " << round;
        ASSERT_TRUE(requestAllAndWait(true)) << "round " << round;
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            ASSERT_TRUE(readTemplate(api(), 2, t) == readTemplate(api(), 1, t))
                << "round " << round << " stored " << t << "\n sent " << describe(readTemplate(api(), 1, t))
                << "\n back " << describe(readTemplate(api(), 2, t));
            ASSERT_TRUE(readTemplate(api(), 3, t) == readTemplate(api(), 0, t))
                << "round " << round << " edit " << t << "\n sent " << describe(readTemplate(api(), 0, t)) << "\n back "
                << describe(readTemplate(api(), 3, t));
        }
        ASSERT_EQ(api().valueRange(CurrentTemplate).value(), current);
    }
    EXPECT_TRUE(keyboardClean());
    EXPECT_EQ(completions->transmitted.load(), rounds);
    EXPECT_EQ(completions->received.load(), rounds);
}

} // namespace
