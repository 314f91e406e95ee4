// The memory API's device link and the send queue over the virtual MIDI
// system, with the keyboard's answers played by a small answerer: packets
// and their answers, completions, the pending store and empty bulk, failed
// sends, aborted transfers, and opening and closing the ports.

#include "tests/device/protocol/ProtocolTestSupport.h"

#include "platform/midi/SysCalls.h"

#include <mutex>

using namespace prototest;

namespace {

// The template number is a single value of the edit area, not one per template; messages for edits
// name a knob and an item but no template.
const MemAddress CurrentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
// The editor's messages carry 17 where those built for the keyboard carry 19.
const char* const StoreCommand = "F0 7D 10 7F 17 01 22 00 F7";
// The checksum covers the bytes after 17: they sum to 0x11, and 128 - 17 = 111 = 0x6F. The address
// is 11 and not 0F, so the answerer does not acknowledge this message.
const char* const EmptyBulk = "F0 7D 00 7F 17 00 00 11 00 00 6F F7";

// Areas 0 and 1 are the edit and stored areas, 2 and 3 the received copies of the stored and edit
// halves.
MemAddress cc(int area, int templ, int knob)
{
    return MemAddress(area, templ, knob, MemAddress::CcNumber);
}

std::string bulkHeader(int code, int templ)
{
    char text[64];
    // Both masks matter: for code 6F and template 3 the sum is 0x80, which masks to 0, and 0x80 -
    // 0 must again become 00. Code 60 with template 0 sums to 0x6E and gives 12.
    std::snprintf(text, sizeof text, "F0 7D 00 7F 17 00 00 0E %02X %02X %02X F7", code, templ,
                  (0x80 - ((0x0E + code + templ) & 0x7F)) & 0x7F);
    return text;
}

class SendQueueTest : public KeyboardTest {
protected:
    // The base class has built the API by the time this member connects to it, so completions are
    // counted from the first line of a test, including those of set-up edits.
    SignalCounts completions {api()};
};

// --- Live edits ------------------------------------------------------------------------

TEST_F(SendQueueTest, ALiveEditIsOnePacketSentAtOnceAndReportsCompletion)
{
    goOnline();
    EXPECT_TRUE(api().setInt(cc(0, 0, 0), 64));
    // The third byte from the end is the item, 18 for a cc number, and the byte before it is 10
    // plus the knob. The value 64 is 40 in hex.
    EXPECT_EQ(sent(), std::vector<std::string> {"F0 7D 10 7F 17 01 10 18 40 F7"}) << "sent before setInt returns";
    EXPECT_EQ(completions.transmitted.load(), 1);
    EXPECT_FALSE(api().setInt(cc(0, 0, 0), 64));
    EXPECT_TRUE(sendsExactly(1)) << "an unchanged value is not sent";
}

TEST_F(SendQueueTest, NothingIsSentOfflineWithTransmissionOffOrOutsideTheEditBuffer)
{
    // Every edit here uses a new value, so none is held back merely for being unchanged. The last
    // two lines show that the withheld edits were not queued either: one more edit brings one
    // message, not several.
    ASSERT_TRUE(openKeyboard());
    api().setInt(cc(0, 0, 0), 1); // offline
    api().setOnline(1);
    api().setTransmitEnabled(false);
    api().setInt(cc(0, 0, 0), 2);
    api().setTransmitEnabled(true);
    api().setInt(cc(1, 0, 0), 3);
    api().setString(MemAddress(MemAddress::FileName), "bank.Q7M");
    EXPECT_TRUE(sendsExactly(0));
    api().setInt(cc(0, 0, 0), 4);
    EXPECT_TRUE(sendsExactly(1));
}

TEST_F(SendQueueTest, TheKeyboardsEditsLandInTheEditBufferAndAreNotSentBack)
{
    goOnline();
    // The keyboard's parameter changes carry no template number and land in the current template,
    // so it is set to 6 to tell it apart from the default.
    api().setInt(CurrentTemplate, 6);
    forgetSent();
    fromKeyboard(keyboard::parameterChange(0x10, 0x18, {99}));
    fromKeyboard(keyboard::parameterChange(0x00, 0x00, {'K'}));
    // The name is sent after the cc number, so once the name has arrived the cc number can be read
    // without a wait of its own.
    ASSERT_TRUE(testsupport::waitUntil([&] { return api().string(MemAddress(MemAddress::EditArea, 6, 13)) == "K"; }));
    EXPECT_EQ(api().valueRange(cc(0, 6, 0)).value(), 99);
    api().setString(MemAddress(MemAddress::EditArea, 6, MemAddress::ZpxiName),
                    "Local"); // ... while edits here still go out
    // The name goes out one character per message at its full width of 12, padding included,
    // although "Local" has five letters.
    const size_t afterLocalEdit = 12;
    EXPECT_TRUE(sendsExactly(afterLocalEdit));

    fromKeyboard(bytes("F0 7D 10 7F 19 01 22 00 F7")); // the keyboard stored its edit buffer
    // The command holds no data: the API copies its own edit area to the stored area, and sends
    // nothing in return.
    ASSERT_TRUE(testsupport::waitUntil([&] { return api().string(MemAddress(MemAddress::StoredArea, 6, 13)) == "K"; }));
    EXPECT_EQ(api().valueRange(cc(1, 6, 0)).value(), 99);
    EXPECT_TRUE(sendsExactly(afterLocalEdit));
}

TEST_F(SendQueueTest, TheEchoOfASentTemplateNumberIsNotApplied)
{
    goOnline();
    EXPECT_TRUE(api().setInt(CurrentTemplate, 7));
    fromKeyboard(keyboard::parameterChange(0x20, 0x00, {7}));
    // An echo is still notified, though it changes nothing; that gives the test something to wait
    // for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.templateNotified.load() == 1; }));
    EXPECT_FALSE(api().consumeSentTemplateNumber(7)) << "the echo used up the sent number";
    // 3 was never sent from here, so this one is a real change made on the keyboard and is
    // applied.
    fromKeyboard(keyboard::parameterChange(0x20, 0x00, {3}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return api().valueRange(CurrentTemplate).value() == 3; }));
    EXPECT_EQ(completions.templateNotified.load(), 2);
    EXPECT_TRUE(sendsExactly(1)) << "only the editor's own change went out";
}

// --- Send-all ---------------------------------------------------------------------------

TEST_F(SendQueueTest, SendAllSendsOneTemplateAtATimeAndCompletesOnTheLastAcknowledge)
{
    goOnline();
    // A number other than the default, so that the message between the halves can be recognised by
    // its 09.
    api().setInt(CurrentTemplate, 9);
    forgetSent();
    completions.transmitted = 0; // the live edit's own completion
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    // A template is 15 messages: header, common block, 12 knob blocks and end. With no answerer
    // attached yet, the queue stops after the first.
    EXPECT_TRUE(sendsExactly(15)) << "the first bulk dump, then the acknowledge is awaited";

    Answerer keyboard(*toKeyboard, *replyPort);
    fromKeyboard(keyboard::acknowledge()); // for the first dump, which went out before the answerer listened
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.transmitted.load() == 1; }, 10000));
    // 50 edit templates, the current template number and 50 stored ones: 750 + 1 + 750 = 1501
    // messages.
    EXPECT_TRUE(sendsExactly(100 * 15 + 1));
    // The pause would let a second completion arrive before the count is checked again.
    settle();
    EXPECT_EQ(completions.transmitted.load(), 1);
    EXPECT_FALSE(api().isBulkTransmitting());
    EXPECT_FALSE(api().isTransferActive());

    const std::vector<std::string> lines = sent();
    for (int t = 0; t < 50; ++t) {
        EXPECT_EQ(lines[size_t(t * 15)], bulkHeader(0x6F, t));
        // The stored half starts at 751, one past the template number at index 750.
        EXPECT_EQ(lines[size_t(751 + t * 15)], bulkHeader(0x60, t));
    }
    EXPECT_EQ(lines[750], "F0 7D 10 7F 17 01 20 00 09 F7") << "the current template number between the halves";
}

TEST_F(SendQueueTest, SendAllOfTheEditBufferCompletesWithTheCurrentTemplateNumber)
{
    goOnline();
    Answerer keyboard(*toKeyboard, *replyPort);
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(true));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.transmitted.load() == 1; }, 10000));
    // Only the first half and the template number, 751 messages; the number comes last and needs
    // no acknowledge.
    EXPECT_TRUE(sendsExactly(50 * 15 + 1));
    EXPECT_EQ(completions.transmitted.load(), 1);
}

// A receiver of the completion may start the next transfer at once (a
// request-all sets the transfer flag); clearing the flag after telling
// would undo that and the requested dumps would be ignored.
TEST_F(SendQueueTest, TheTransferFlagIsAlreadyClearWhenCompletionIsTold)
{
    goOnline();
    QObject context;
    std::vector<int> flagWhenTold;
    std::mutex mutex;
    QObject::connect(
        &api(), &RemoteMemAPI::completeBulkTransmit, &context,
        [&] {
            // The completion of a send-all can be told on another thread than the test's, so the
            // vector is guarded.
            std::lock_guard<std::mutex> lock(mutex);
            flagWhenTold.push_back(api().isTransferActive());
        },
        Qt::DirectConnection);

    api().setInt(cc(0, 0, 0), 1); // completion told by the flush that empties the queue
    // Index 0 is the live edit's completion, told before setInt returned, so no wait is needed
    // here.
    ASSERT_EQ(flagWhenTold, std::vector<int> {0});

    Answerer keyboard(*toKeyboard, *replyPort);
    ASSERT_TRUE(api().requestAll(false)); // sets the flag again; the keyboard does not answer dumps here
    // Dropping the requests and the expected bulks leaves the transfer flag set. The send-all
    // below therefore starts with the flag on, and its completion has to find it cleared.
    api().clearSendQueue();
    api().resetExpectedBulks();
    ASSERT_TRUE(api().isTransferActive());
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false)); // completion told by the last acknowledge
    // Two, because the live edit's completion was not reset in this test.
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.transmitted.load() == 2; }, 10000));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(flagWhenTold, (std::vector<int> {0, 0}));
}

// While a template's bulk awaits its acknowledge nothing else goes out:
// neither the store's own flush nor a live edit's sends anything early.
TEST_F(SendQueueTest, AStoreAndALiveEditQueuedBehindASendAllWaitForTheLastAcknowledge)
{
    goOnline();
    // Renaming sends messages and completes by itself, so the sent list and the counter are both
    // reset before the send-all.
    api().setString(MemAddress(MemAddress::EditArea, 4, MemAddress::TemplateName), "Renamed");
    forgetSent();
    completions.transmitted = 0;
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    ASSERT_TRUE(api().store(true));
    EXPECT_TRUE(api().setInt(cc(0, 9, 1), 33));
    bool wasEmpty = true;
    // The flush succeeds although it sends nothing: waiting for an acknowledge is not a failure,
    // and wasEmpty tells that packets are still queued.
    EXPECT_TRUE(api().flushSendQueue(&wasEmpty));
    EXPECT_FALSE(wasEmpty);
    EXPECT_TRUE(sendsExactly(15)) << "only the first template, until its acknowledge";
    // The local copy to the stored area is made at once; only the command to the keyboard waits in
    // the queue.
    EXPECT_EQ(api().string(MemAddress(MemAddress::StoredArea, 4, MemAddress::TemplateName)), "Renamed");

    Answerer keyboard(*toKeyboard, *replyPort);
    fromKeyboard(keyboard::acknowledge());
    // The send-all's 1501 messages, then the store command at index 1501 and the edit at 1502,
    // where 33 appears as 21.
    ASSERT_TRUE(waitForSent(100 * 15 + 3, 10000));
    settle();
    const std::vector<std::string> lines = sent();
    ASSERT_EQ(lines.size(), size_t(100 * 15 + 3));
    EXPECT_EQ(lines[100 * 15 + 1], StoreCommand);
    EXPECT_EQ(lines[100 * 15 + 2], "F0 7D 10 7F 17 01 11 18 21 F7") << "the live edit last";
    // One completion for all three, told when the queue has run empty and not after the send-all
    // alone.
    EXPECT_EQ(completions.transmitted.load(), 1);
}

TEST_F(SendQueueTest, ExchangedTemplatesGoOneAfterTheOther)
{
    goOnline();
    forgetSent();
    api().exchangeTemplates(0, 5, 0, 3);
    ASSERT_TRUE(sendsExactly(15));
    EXPECT_EQ(sent().front(), bulkHeader(0x6F, 3)) << "the second position first";
    // The acknowledge of template 3 releases template 5, whose header is message 15 of the list.
    fromKeyboard(keyboard::acknowledge());
    ASSERT_TRUE(sendsExactly(30));
    EXPECT_EQ(sent()[15], bulkHeader(0x6F, 5));
}

// A keyboard that leaves a template unanswered holds back what follows, but
// not for ever: a packet queued when the answer is overdue by more than the
// limit finds the queue given up, and goes out; the late answer answers
// nothing any more.
TEST_F(SendQueueTest, AnAnswerOverdueForLongIsGivenUpByTheNextPacketQueued)
{
    // The clock is set by hand, so the limit can be tested to the millisecond without waiting.
    psys::setTickCountMs(5000);
    goOnline();
    forgetSent();
    api().exchangeTemplates(0, 5, 0, 3); // the first bulk is never answered
    api().setInt(cc(0, 0, 0), 1);
    EXPECT_TRUE(sendsExactly(15));
    const quint32 answerLimitMs = 10000; // how long the encoder waits before it gives an answer up
    // Exactly 10000 ms have passed. The limit must be exceeded, so this edit only joins the queue.
    psys::setTickCountMs(5000 + answerLimitMs);
    api().setInt(cc(0, 0, 0), 2);
    EXPECT_TRUE(sendsExactly(15)) << "not overdue yet";
    psys::advanceTickCountMs(1);
    {
        DebugLines debug;
        api().setInt(cc(0, 0, 0), 3);
        // The three are the second template and the edits to 1 and 2. The edit to 3 is queued
        // after the drop and goes out as message 16.
        EXPECT_EQ(debug.lines(), QStringList {"send aborted: the keyboard did not answer, 3 packets dropped"});
    }
    EXPECT_TRUE(sendsExactly(16));
    EXPECT_EQ(sent().back(), "F0 7D 10 7F 17 01 10 18 03 F7");
    // Nothing is awaited now, so the late answer must neither release nor send anything.
    fromKeyboard(keyboard::acknowledge());
    EXPECT_TRUE(sendsExactly(16));
}

TEST_F(SendQueueTest, AFlushOfTheEmptyQueueSendsAndReportsNothing)
{
    goOnline();
    // Starts as false, so that the flush must write the true checked below.
    bool wasEmpty = false;
    EXPECT_TRUE(api().flushSendQueue(&wasEmpty));
    EXPECT_TRUE(wasEmpty);
    EXPECT_TRUE(sendsExactly(0));
    EXPECT_EQ(completions.transmitted.load(), 0);
}

TEST_F(SendQueueTest, AFailedSendEmptiesTheQueueAndTheNextSendAllCompletes)
{
    goOnline();
    api().setBulkTransmitting(true);
    toKeyboard->setFailSends(true);
    {
        DebugLines debug;
        EXPECT_FALSE(api().sendAll(false));
        // Packets are counted, not messages: 100 templates and the template number make 101. The
        // one that failed is among them.
        EXPECT_EQ(debug.lines(), QStringList {"send aborted: a message could not be sent, 101 packets dropped"});
    }
    toKeyboard->setFailSends(false);
    bool wasEmpty = false;
    EXPECT_TRUE(api().flushSendQueue(&wasEmpty));
    EXPECT_TRUE(wasEmpty);
    EXPECT_TRUE(sendsExactly(0));

    Answerer keyboard(*toKeyboard, *replyPort);
    // If acknowledges of the failed attempt were still awaited, the count would never reach zero
    // and this send-all would not complete.
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.transmitted.load() == 1; }, 10000))
        << "nothing of the failed send-all is still counted";
}

// --- Pending store and empty bulk -------------------------------------------------------

TEST_F(SendQueueTest, APendingStoreAndEmptyBulkFollowTheNextSuccessfulSendAllOnce)
{
    // A send-all that fails leaves the pending steps set. That is tried twice, first without a
    // port and then with a port that refuses to send.
    api().setStorePending(true);
    EXPECT_FALSE(api().sendAll(true)) << "no output port";
    goOnline();
    api().setEmptyBulkPending(true);
    api().setString(MemAddress(MemAddress::EditArea, 2, MemAddress::TemplateName), "Fresh");
    toKeyboard->setFailSends(true);
    EXPECT_FALSE(api().sendAll(true));
    toKeyboard->setFailSends(false);
    EXPECT_EQ(api().string(MemAddress(MemAddress::StoredArea, 2, MemAddress::TemplateName)), "")
        << "the store did not run";

    Answerer keyboard(*toKeyboard, *replyPort);
    forgetSent();
    ASSERT_TRUE(api().sendAll(true));
    // 750 template messages, then the template number, the store and the empty bulk, in that
    // order, at 750, 751 and 752.
    ASSERT_TRUE(waitForSent(50 * 15 + 3, 10000));
    settle();
    std::vector<std::string> lines = sent();
    ASSERT_EQ(lines.size(), size_t(50 * 15 + 3));
    EXPECT_EQ(lines[750], "F0 7D 10 7F 17 01 20 00 00 F7");
    EXPECT_EQ(lines[751], StoreCommand);
    EXPECT_EQ(lines[752], EmptyBulk);
    EXPECT_EQ(api().string(MemAddress(MemAddress::StoredArea, 2, MemAddress::TemplateName)), "Fresh")
        << "area 0 was stored";

    forgetSent();
    ASSERT_TRUE(api().sendAll(true));
    // Two messages fewer than before: the successful send-all used up both pending steps.
    ASSERT_TRUE(waitForSent(50 * 15 + 1, 10000));
    settle();
    EXPECT_EQ(sent().size(), size_t(50 * 15 + 1)) << "both pending steps ran once";
}

TEST_F(SendQueueTest, TheEmptyBulkFollowsBothHalvesOfASendAll)
{
    goOnline();
    Answerer keyboard(*toKeyboard, *replyPort);
    api().setEmptyBulkPending(true);
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    // 1501 messages of the full send-all and one empty bulk after them; no store is pending, so
    // none is sent.
    ASSERT_TRUE(waitForSent(100 * 15 + 2, 10000));
    settle();
    EXPECT_EQ(sent().back(), EmptyBulk);
    EXPECT_EQ(sentCount(), size_t(100 * 15 + 2));
}

// --- Request-all ------------------------------------------------------------------------

TEST_F(SendQueueTest, RequestAllAsksForOneTemplateAtATime)
{
    goOnline();
    // The flag is cleared first, so that finding it set afterwards is the work of requestAll.
    api().clearTransferActive();
    ASSERT_TRUE(api().requestAll(true));
    EXPECT_TRUE(api().isTransferActive());
    // The next request goes out only when the dump for this one has come in, and nobody answers
    // here.
    EXPECT_TRUE(sendsExactly(1));
    EXPECT_EQ(sent(), std::vector<std::string> {"F0 7D 20 7F 17 0E 60 00 F7"});
}

TEST_F(SendQueueTest, RequestAllFillsAreasTwoAndThreeAndCompletesOnce)
{
    goOnline();
    Answerer keyboard(*toKeyboard, *replyPort);
    keyboard.answerDumpRequests(true);
    api().setBulkReceiving(true);
    ASSERT_TRUE(api().requestAll(true));
    // Each answered dump releases the next request, so the whole receive runs by itself between
    // the answerer and the queue.
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.received.load() == 1; }, 10000));
    settle();
    EXPECT_EQ(completions.received.load(), 1);
    EXPECT_FALSE(api().isBulkReceiving());
    for (int t = 0; t < 50; ++t) {
        EXPECT_EQ(api().string(MemAddress(MemAddress::ReceivedStoredArea, t, 13)).toStdString(),
                  Answerer::templateName(0x60, t));
        EXPECT_EQ(api().string(MemAddress(MemAddress::ReceivedEditArea, t, 13)).toStdString(),
                  Answerer::templateName(0x6F, t));
        // Area 3 is filled from code 6F, whose cc base is the template number plus one; knob 11 of
        // template 49 holds 50 + 11 = 61.
        EXPECT_EQ(api().valueRange(cc(3, t, 11)).value(), t + 1 + 11);
    }
    // Both values come from the answerer's replies to parameter requests: 1 for 23 and 7 for 20.
    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::BankEditFlag)).value(), 1);
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 7);

    const std::vector<std::string> lines = sent();
    // 50 requests for the stored half, two parameter requests and 50 for the edit half. The last
    // template, 49, is 31 in hex.
    ASSERT_EQ(lines.size(), size_t(102));
    EXPECT_EQ(lines[49], "F0 7D 20 7F 17 0E 60 31 F7");
    EXPECT_EQ(lines[50], "F0 7D 30 7F 17 01 23 00 F7");
    EXPECT_EQ(lines[51], "F0 7D 30 7F 17 01 20 00 F7");
    EXPECT_EQ(lines[52], "F0 7D 20 7F 17 0E 6F 00 F7");
    EXPECT_EQ(lines[101], "F0 7D 20 7F 17 0E 6F 31 F7");
}

// --- Aborted transfers -------------------------------------------------------------------

// The synchronisation overlay's abort of a send: the transfer flag cleared,
// the pending acknowledges reset, the queue dropped.
TEST_F(SendQueueTest, ADroppedAcknowledgeStallsTheSendUntilAnAbortAndTheNextSendCompletes)
{
    goOnline();
    {
        Answerer keyboard(*toKeyboard, *replyPort);
        // The tenth template is sent but never acknowledged, so ten packets have left the queue
        // and 150 messages are out.
        keyboard.dropAcknowledge(10);
        api().setBulkTransmitting(true);
        ASSERT_TRUE(api().sendAll(false));
        EXPECT_TRUE(sendsExactly(10 * 15)) << "stalled behind the tenth template";
        EXPECT_EQ(completions.transmitted.load(), 0);
    }
    api().clearTransferActive();
    api().resetPendingAcknowledges();
    {
        DebugLines debug;
        api().clearSendQueue();
        api().clearSendQueue();
        // 101 packets less the ten already sent leave 91. The second clear finds an empty queue
        // and writes no line.
        EXPECT_EQ(debug.lines(), QStringList {"send aborted: the queue was cleared, 91 packets dropped"})
            << "one line per abort that dropped something";
    }

    forgetSent();
    // A new answerer counts from zero and drops nothing, so this send-all can run to its end.
    Answerer keyboard(*toKeyboard, *replyPort);
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.transmitted.load() == 1; }, 10000));
    EXPECT_TRUE(sendsExactly(100 * 15 + 1));
}

// The keyboard goes away while it dumps: the dump that arrives still asks
// for the next one, that request cannot be sent, and the rest of the receive
// is dropped. The dropped requests are no longer awaited, but a receive that
// brought three templates of fifty never completes.
TEST_F(SendQueueTest, AReceiveWhoseNextRequestCannotBeSentNeverCompletes)
{
    goOnline();
    api().setBulkReceiving(true);
    ASSERT_TRUE(api().requestAll(false));
    for (int t = 0; t < 3; ++t) {
        ASSERT_TRUE(waitForSent(size_t(t + 1))) << "the request for template " << t;
        // The port goes after the third request was sent and before its dump arrives, so the
        // failure hits the fourth request.
        if (t == 2)
            midi->removeOutput(toKeyboard); // the next request has nowhere to go
        for (const auto& message : keyboard::bulk(0x60, uint8_t(t), "Kept", 1))
            fromKeyboard(message);
    }
    // Long enough for a wrong completion to be seen, since there is no event to wait for.
    settle(300);
    EXPECT_EQ(completions.received.load(), 0);
    EXPECT_TRUE(api().isBulkReceiving()) << "the receive waits for its time-out";
    // The dump that came in last is kept even though the request after it failed.
    EXPECT_EQ(api().string(MemAddress(MemAddress::ReceivedStoredArea, 2, 13)).toStdString(), "Kept");
}

// A receive aborted while template exchanges stood in the queue: the abort
// resets only the expected bulks, and the dropped exchanges' acknowledges
// must not stay counted, or no later send-all would ever complete.
TEST_F(SendQueueTest, PacketsDroppedFromTheQueueAreNoLongerAwaited)
{
    goOnline();
    api().setBulkReceiving(true);
    ASSERT_TRUE(api().requestAll(false));
    api().exchangeTemplates(0, 1, 0, 2); // two bulk dumps queued behind the requests
    ASSERT_TRUE(waitForSent(1));
    // The same order as an aborted receive: flag, expected bulks, then the queue. Clearing the
    // queue must itself take the two exchanges off the awaited acknowledges.
    api().clearTransferActive();
    api().resetExpectedBulks();
    api().clearSendQueue();
    api().setBulkReceiving(false);
    EXPECT_TRUE(sendsExactly(1)) << "the first dump request went out, nothing else";

    Answerer keyboard(*toKeyboard, *replyPort);
    api().setBulkTransmitting(true);
    ASSERT_TRUE(api().sendAll(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.transmitted.load() == 1; }, 10000));
}

// --- Ports ----------------------------------------------------------------------------------

TEST_F(SendQueueTest, AWatcherPortThatFailsReleasesTheDecoderPortAndOpensNoOutput)
{
    watcherPort->setRefuseOpen(true);
    // The decoder's port, which is the reply port, must not stay open when the watcher's fails;
    // otherwise the second attempt would find it taken.
    EXPECT_FALSE(openKeyboard());
    EXPECT_FALSE(replyPort->isOpen());
    EXPECT_FALSE(toKeyboard->isOpen());
    EXPECT_FALSE(api().sendAll(false));
    EXPECT_FALSE(api().requestAll(false));

    watcherPort->setRefuseOpen(false);
    EXPECT_TRUE(openKeyboard());
    EXPECT_TRUE(replyPort->isOpen());
    EXPECT_TRUE(watcherPort->isOpen());
    EXPECT_TRUE(toKeyboard->isOpen());
}

TEST_F(SendQueueTest, AnOutputPortThatFailsLeavesTheInputsOpen)
{
    toKeyboard->setRefuseOpen(true);
    EXPECT_FALSE(openKeyboard());
    // Unlike a failed input, a failed output undoes nothing, so the output can be opened by itself
    // later.
    EXPECT_TRUE(replyPort->isOpen());
    EXPECT_TRUE(watcherPort->isOpen());
    EXPECT_FALSE(api().sendEmptyBulk());
    toKeyboard->setRefuseOpen(false);
    const int output = portId(api().outputPortNames(), "Varelo TK37/TK52-5");
    EXPECT_TRUE(api().openOutputPort(output));
    EXPECT_TRUE(api().sendEmptyBulk());
    EXPECT_FALSE(api().openOutputPort(output)) << "an encoder exists";
    EXPECT_FALSE(api().openInputPorts(1, 5)) << "receivers exist";
    EXPECT_TRUE(api().sendEmptyBulk()) << "the first encoder still works";
    // Two of the three calls reached the keyboard; the first was refused for want of an output
    // port.
    EXPECT_TRUE(sendsExactly(2));
}

TEST_F(SendQueueTest, OnePortForTheWatcherAndTheDecoderOpensOnce)
{
    const QStringList inputs = api().inputPortNames();
    const int five = portId(inputs, "Varelo TK37/TK52-5");
    ASSERT_TRUE(api().openPorts(five, five, portId(api().outputPortNames(), "Varelo TK37/TK52-5")));
    // Input 1 is not used when both roles are given port 5, so the watcher's usual port stays
    // closed.
    EXPECT_FALSE(watcherPort->isOpen());
    // Set to 0 first, so that the 1 waited for can only come from the keyboard's message.
    api().setInt(MemAddress(MemAddress::BankEditFlag), 0);
    fromKeyboard(keyboard::parameterChange(0x23, 0x00, {1}));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return api().valueRange(MemAddress(MemAddress::BankEditFlag)).value() == 1;
    })) << "the decoder receives the port's messages";
}

TEST_F(SendQueueTest, RequestAllWithoutAnOutputPortChangesNothing)
{
    api().clearTransferActive();
    // The request must fail before it touches the transfer flag, or the API would look busy with a
    // transfer that never began.
    EXPECT_FALSE(api().requestAll(true));
    EXPECT_FALSE(api().isTransferActive());
    EXPECT_FALSE(api().sendTemplateItems(0, 0));
    api().clearSendQueue(); // without an encoder: nothing happens
}

TEST_F(SendQueueTest, ClosingThePortsTwiceIsHarmlessAndReopeningWorks)
{
    goOnline();
    api().closePorts();
    EXPECT_FALSE(replyPort->isOpen());
    EXPECT_FALSE(watcherPort->isOpen());
    EXPECT_FALSE(toKeyboard->isOpen());
    api().closePorts();
    api().setInt(cc(0, 0, 0), 5);
    EXPECT_TRUE(sendsExactly(0)) << "no encoder any more";
    ASSERT_TRUE(openKeyboard());
    // The online state outlasts the closing: nothing sets it again, yet this edit is sent. Its
    // value differs from the 5 stored while the ports were closed.
    api().setInt(cc(0, 0, 0), 6);
    EXPECT_TRUE(sendsExactly(1));
}

TEST_F(SendQueueTest, ClosingWhileTheKeyboardIsAnsweringEndsCleanly)
{
    goOnline();
    Answerer keyboard(*toKeyboard, *replyPort);
    keyboard.answerDumpRequests(true);
    api().setBulkReceiving(true);
    ASSERT_TRUE(api().requestAll(true));
    // By the twentieth message the requests and dumps are in full flow, so the ports close in the
    // middle of the exchange.
    ASSERT_TRUE(waitForSent(20));
    api().closePorts();
    // Read after closePorts has returned; any growth during the pause would mean that something
    // still sends.
    const size_t sentAtClose = sentCount();
    settle(200);
    EXPECT_EQ(sentCount(), sentAtClose);
}

// --- Template items ---------------------------------------------------------------------------

TEST_F(SendQueueTest, TemplateItemsGoOutAsParameterChanges)
{
    goOnline();
    api().setString(MemAddress(MemAddress::EditArea, 3, MemAddress::TemplateName), "Items");
    forgetSent();
    ASSERT_TRUE(api().sendTemplateItems(0, 3));
    // 13 + 12 name characters, control type, item 16, then per knob 15
    // display characters, cc number, display format and the remote id.
    ASSERT_TRUE(sendsExactly(13 + 12 + 2 + 12 * 18));
    const std::vector<std::string> lines = sent();
    EXPECT_EQ(lines[0], "F0 7D 10 7F 17 01 00 00 49 F7");
    EXPECT_EQ(lines[25], "F0 7D 10 7F 17 01 00 19 00 F7");
    EXPECT_EQ(lines[26], "F0 7D 10 7F 17 01 00 1A 00 F7");
    // The first knob starts at 27, so its cc number is at 27 + 15 = 42, its format at 43 and its
    // remote id at 44.
    EXPECT_EQ(lines[27], "F0 7D 10 7F 17 01 10 09 20 F7");
    EXPECT_EQ(lines[42], "F0 7D 10 7F 17 01 10 18 00 F7");
    EXPECT_EQ(lines[43], "F0 7D 10 7F 17 01 10 19 00 F7");
    EXPECT_EQ(lines[44], "F0 7D 10 7F 17 01 10 00 32 30 34 31 34 33 64 66 66 F7");
    EXPECT_EQ(lines.back(), "F0 7D 10 7F 17 01 1B 00 32 30 34 31 34 33 64 66 66 F7");
}

TEST_F(SendQueueTest, ExchangedKnobsAreSentFirstPositionFirst)
{
    goOnline();
    // Two different values, so that a swap can be told from a knob sent unchanged.
    api().setInt(cc(0, 7, 2), 22);
    api().setInt(cc(0, 7, 5), 55);
    forgetSent();
    api().exchangeKnobs(0, 7, 2, 0, 7, 5);
    ASSERT_TRUE(sendsExactly(2 * 18));
    const std::vector<std::string> lines = sent();
    // The cc number follows the 15 display characters, hence index 15, and 18 more for the second
    // knob. 55 is 37 in hex and 22 is 16.
    EXPECT_EQ(lines[15], "F0 7D 10 7F 17 01 12 18 37 F7") << "knob C1 now holds 55";
    EXPECT_EQ(lines[18 + 15], "F0 7D 10 7F 17 01 15 18 16 F7") << "knob B2 now holds 22";
}

} // namespace
