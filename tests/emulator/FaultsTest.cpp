// The fault options: a dropped acknowledge, a corrupted checksum, slow
// answers (all, or one), a keyboard deaf while it writes a template, stray
// acknowledges and bulk ends, no answers, silence; and Active Sensing.

#include "tests/emulator/EmulatorTestSupport.h"

#include "tests/support/TestSupport.h"

using namespace emutest;
using kbemu::Memory;

namespace {

// It names neither memory nor template, so the tests can tell which bulk it answers only by count
// and order.
const Bytes Acknowledge = bytes("F0 7D 6F 02 F7");

std::vector<Bytes> blankBulk(int templ)
{
    return templateBulk(0x60, templ, kbemu::defaultTemplateBytes());
}

TEST(KeyboardFaults, DropsTheNthAcknowledgeAndOnlyThatOne)
{
    CapturedKeyboard keyboard;
    keyboard.send(blankBulk(0));
    // Idle after each bulk means its acknowledge has been sent or dropped before the next one
    // starts, so no bulk arrives while an answer is owed.
    ASSERT_TRUE(keyboard.waitIdle());
    keyboard.dropAcknowledge(2);
    for (int t = 1; t <= 4; ++t) {
        keyboard.send(blankBulk(t));
        ASSERT_TRUE(keyboard.waitIdle());
    }
    // Acknowledges for bulks 0, 1, 3, 4: the second after the call went missing.
    EXPECT_EQ(keyboard.output(), std::vector<Bytes>(4, Acknowledge));
    const kbemu::Counters counters = keyboard.counters();
    // The counters have to add up: 5 bulks taken are 4 acknowledged and 1 withheld.
    EXPECT_EQ(counters.bulksReceived, 5);
    EXPECT_EQ(counters.acknowledgesSent, 4);
    EXPECT_EQ(counters.acknowledgesDropped, 1);
    // The bulk itself was taken.
    EXPECT_EQ(keyboard.templateBytes(Memory::Stored, 2), kbemu::defaultTemplateBytes());
    EXPECT_TRUE(keyboard.errors().empty());
}

TEST(KeyboardFaults, CorruptsTheChecksumOfTheNthBulkMessageSent)
{
    CapturedKeyboard keyboard;
    // Counts single bulk messages, not whole dumps. The second is the first data block of the
    // first dump, index 1 of the 2 * 15 = 30 messages below.
    keyboard.corruptChecksum(2);
    keyboard.send(dumpRequest(0x60, 0));
    keyboard.send(dumpRequest(0x60, 1));
    ASSERT_TRUE(keyboard.waitIdle());
    const std::vector<Bytes> out = keyboard.output();
    ASSERT_EQ(out.size(), 30u);
    for (size_t i = 0; i < out.size(); ++i) {
        // Cuts off the checksum and F7, leaving what bulkSum expects. Checking the other 29 as
        // well shows that the fault strikes once.
        Bytes upToData(out[i].begin(), out[i].end() - 2);
        if (i == 1)
            EXPECT_NE(out[i][out[i].size() - 2], bulkSum(upToData)) << i;
        else
            EXPECT_EQ(out[i][out[i].size() - 2], bulkSum(upToData)) << i;
    }
}

TEST(KeyboardFaults, AnswersSlowlyButInOrder)
{
    CapturedKeyboard keyboard;
    keyboard.setAnswerDelay(150);
    keyboard.send(blankBulk(0));
    keyboard.send(parameterRequest(0x20));
    ASSERT_TRUE(keyboard.waitIdle(5000));
    EXPECT_EQ(keyboard.output(), (std::vector<Bytes> {Acknowledge, bytes("F0 7D 10 7F 19 01 20 00 00 F7")}));
    const std::vector<kbemu::Received> in = keyboard.received();
    const std::vector<kbemu::Sent> out = keyboard.sent();
    ASSERT_EQ(out.size(), 2u);
    // A bulk is 15 messages, so in[14] is its end, the one that earns the acknowledge, and in[15]
    // is the parameter request. Each answer is timed from the message that caused it.
    EXPECT_GE(out[0].atMs - in[14].atMs, 150.0);
    EXPECT_GE(out[1].atMs - in[15].atMs, 150.0);
}

TEST(KeyboardFaults, OneAnswerLateHoldsBackWhatIsQueuedBehindIt)
{
    CapturedKeyboard keyboard;
    // A dump counts as one answer here although it is 15 messages, so the parameter reply is
    // answer 3 and not 17.
    keyboard.delayAnswer(2, 200);
    keyboard.send(blankBulk(0)); // answer 1: at once
    keyboard.send(dumpRequest(0x60, 1)); // answer 2: the dump, late
    keyboard.send(parameterRequest(0x23)); // answer 3: waits behind it
    ASSERT_TRUE(keyboard.waitIdle(5000));
    const std::vector<kbemu::Received> in = keyboard.received();
    const std::vector<kbemu::Sent> out = keyboard.sent();
    // out[0] is the acknowledge, out[1] to out[15] are the dump and out[16] is the parameter
    // reply. That reply has no delay of its own; it is late because answers leave in the order
    // they were asked for.
    ASSERT_EQ(out.size(), 1u + 15u + 1u);
    EXPECT_LT(out[0].atMs - in[14].atMs, 150.0) << "only the second answer is late";
    EXPECT_GE(out[1].atMs - in[15].atMs, 200.0);
    EXPECT_GE(out[16].atMs - in[15].atMs, 200.0) << "the answer behind it keeps its place";
    EXPECT_EQ(out[16].bytes, bytes("F0 7D 10 7F 19 01 23 00 00 F7"));

    // The delay was for one answer only, so a later dump has to come in under the same 150 ms
    // limit as the first acknowledge.
    keyboard.send(dumpRequest(0x60, 2));
    ASSERT_TRUE(keyboard.waitIdle(5000));
    EXPECT_LT(keyboard.sent().back().atMs - keyboard.received().back().atMs, 150.0) << "the next answers are on time";
}

// While the keyboard writes a bulk it takes in nothing: a message that does
// not wait for the acknowledge is lost, and counted both as lost and as a
// breach of the flow control.
TEST(KeyboardFaults, IsDeafWhileItWritesATemplate)
{
    CapturedKeyboard keyboard;
    keyboard.setWriteTime(400);
    // Taken before the first message is sent, so the time measured covers the whole write and
    // cannot come out too short.
    const auto started = std::chrono::steady_clock::now();
    keyboard.send(templateBulk(0x60, 3, kbemu::toTemplateBytes(sampleTemplate(3))));
    keyboard.send(parameterChange(0x20, 0x00, {9})); // lost
    keyboard.send(templateBulk(0x60, 4, kbemu::toTemplateBytes(sampleTemplate(4)))); // lost, all 15
    // Waits for the acknowledge itself rather than for idle, so that the clock is read close to
    // its arrival.
    ASSERT_TRUE(keyboard.waitOutput(1));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400))
        << "the acknowledge comes after the write";
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.output(), std::vector<Bytes> {Acknowledge});
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 3), sampleTemplate(3));
    EXPECT_EQ(keyboard.templateBytes(Memory::Stored, 4), kbemu::defaultTemplateBytes());
    // Still 0, not 9: the parameter change was lost, not put off until the write was over.
    EXPECT_EQ(keyboard.currentTemplate(), 0);
    const kbemu::Counters counters = keyboard.counters();
    EXPECT_EQ(counters.bulksReceived, 1);
    // One parameter change and the 15 messages of the second bulk make 16. Each of them is entered
    // in both violations() and errors(), in order of arrival, so errors()[0] is the parameter
    // change and errors()[1] the header of the bulk.
    EXPECT_EQ(counters.droppedWhileWriting, 16);
    EXPECT_EQ(keyboard.violations().size(), 16u);
    ASSERT_EQ(keyboard.errors().size(), 16u);
    EXPECT_NE(keyboard.errors()[0].find("current template: dropped: it came while the keyboard was writing bulk 60 03"),
              std::string::npos)
        << keyboard.errors()[0];
    EXPECT_NE(keyboard.errors()[1].find("bulk header: dropped"), std::string::npos) << keyboard.errors()[1];

    // After the write, and after the acknowledge, it listens again.
    keyboard.send(templateBulk(0x60, 4, kbemu::toTemplateBytes(sampleTemplate(4))));
    ASSERT_TRUE(keyboard.waitOutput(2));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 4), sampleTemplate(4));
    // Unchanged at 16, as the repeated bulk waited for the acknowledge and so broke no rule.
    EXPECT_EQ(keyboard.violations().size(), 16u);
}

TEST(KeyboardFaults, SendsStrayAcknowledgesAndBulkEnds)
{
    CapturedKeyboard keyboard;
    keyboard.sendStray(kbemu::KeyboardEmulator::Stray::BulkEnd); // before any dump: the end of 60 00
    // The number is the answer the stray follows. It is set here before the one for answer 1, and
    // each still comes out in its own place. Strays do not count as answers themselves: the reply
    // to 0x20 remains answer 2 although a stray goes out ahead of it.
    keyboard.sendStray(kbemu::KeyboardEmulator::Stray::Acknowledge, 2);
    keyboard.sendStray(kbemu::KeyboardEmulator::Stray::BulkEnd, 1);
    keyboard.send(dumpRequest(0x6F, 5)); // answer 1, then a repeated end
    keyboard.send(parameterRequest(0x20)); // answer 2, then a stray acknowledge
    keyboard.send(parameterRequest(0x23)); // answer 3
    ASSERT_TRUE(keyboard.waitIdle());
    const std::vector<Bytes> out = keyboard.output();
    // In order: the early end, the 15 dump messages, the repeated end, the first reply, the stray
    // acknowledge and the second reply, 20 in all.
    ASSERT_EQ(out.size(), 1u + 15u + 1u + 1u + 1u + 1u);
    EXPECT_EQ(out[0], bytes("F0 7D 00 7F 19 00 00 0F 60 00 11 F7")) << hex(out[0]);
    const Bytes dumpEnd = out[15];
    // Index 7 holds the command, and 0F marks the end of a bulk. This makes sure that out[15] is
    // the end before out[16] is compared with it.
    EXPECT_EQ(dumpEnd[7], 0x0F);
    EXPECT_EQ(out[16], dumpEnd) << "the dump's end once more";
    EXPECT_EQ(out[17], bytes("F0 7D 10 7F 19 01 20 00 00 F7"));
    EXPECT_EQ(out[18], Acknowledge);
    EXPECT_EQ(out[19], bytes("F0 7D 10 7F 19 01 23 00 00 F7"));
    EXPECT_EQ(keyboard.counters().strays, 3);
    EXPECT_EQ(keyboard.counters().acknowledgesSent, 0) << "a stray is no acknowledge of a bulk";
}

TEST(KeyboardFaults, StopsAnsweringButStillTakesWhatItGets)
{
    CapturedKeyboard keyboard(10);
    keyboard.setAnswering(false);
    keyboard.send(templateBulk(0x60, 6, kbemu::toTemplateBytes(sampleTemplate(6))));
    keyboard.send(dumpRequest(0x60, 6));
    keyboard.send(parameterRequest(0x20));
    keyboard.send(parameterChange(0x20, 0x00, {4}));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 6), sampleTemplate(6));
    EXPECT_EQ(keyboard.currentTemplate(), 4);
    // Active Sensing goes on, and so do edits made on the keyboard.
    EXPECT_TRUE(keyboard.waitOutput(3, kbemu::SensingPort));
    // Switching answers off holds back replies only. A choice made on the keyboard is sent unasked
    // and is the first message on the SysEx port.
    ASSERT_TRUE(keyboard.userSelectTemplate(1));
    EXPECT_TRUE(keyboard.waitOutput(1));

    keyboard.setAnswering(true);
    keyboard.send(parameterRequest(0x20));
    EXPECT_TRUE(keyboard.waitOutput(2));
    // The last value is 01, the template the user chose, and not the 4 the editor set before.
    EXPECT_EQ(keyboard.output().back(), bytes("F0 7D 10 7F 19 01 20 00 01 F7"));
}

TEST(KeyboardFaults, AnswersAlreadyDueAreNotSentOnceAnsweringStops)
{
    CapturedKeyboard keyboard;
    // The delay keeps the dump waiting in the queue when answering is switched off, so it is the
    // sending that is tested and not the acceptance of the request.
    keyboard.setAnswerDelay(100);
    keyboard.send(dumpRequest(0x6F, 0));
    keyboard.setAnswering(false);
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_EQ(keyboard.counters().dumpsSent, 0);
    EXPECT_EQ(keyboard.counters().dumpRequests, 1) << "a request is counted whether or not it is answered";
}

TEST(KeyboardFaults, GoesSilentAndComesBack)
{
    CapturedKeyboard keyboard(10);
    ASSERT_TRUE(keyboard.waitOutput(2, kbemu::SensingPort));
    keyboard.setSilent(true);
    // Read after the silence began, so one message already on its way may still be added to it.
    const size_t sensed = keyboard.outputCount(kbemu::SensingPort);
    keyboard.send(dumpRequest(0x60, 0));
    keyboard.userStore();
    ASSERT_TRUE(keyboard.waitIdle());
    // 100 ms is ten periods of the 10 ms Active Sensing, so a keyboard that was not silent would
    // go well past the limit of one.
    testsupport::spinFor(100);
    // At most the one that may have been under way when silence began.
    EXPECT_LE(keyboard.outputCount(kbemu::SensingPort), sensed + 1);
    EXPECT_EQ(keyboard.outputCount(), 0u);
    // The dump request is still received and counted. userStore() is done on the keyboard itself
    // and adds nothing here.
    EXPECT_EQ(keyboard.receivedCount(), 1u);

    keyboard.setSilent(false);
    // One of the three may be the message that was under way when silence began, so at least two
    // have to be new.
    EXPECT_TRUE(keyboard.waitOutput(sensed + 3, kbemu::SensingPort));
    keyboard.send(dumpRequest(0x60, 0));
    EXPECT_TRUE(keyboard.waitOutput(15));
}

TEST(KeyboardFaults, ActiveSensingGoesOutOnPortOneAtItsPeriod)
{
    CapturedKeyboard keyboard(25);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(keyboard.waitOutput(4, kbemu::SensingPort));
    const auto took = std::chrono::steady_clock::now() - started;
    // The first message comes after one full period, so four take about 100 ms. The 5 ms allow for
    // the keyboard having started just before the clock was read.
    EXPECT_GE(took, std::chrono::milliseconds(4 * 25 - 5));
    EXPECT_EQ(keyboard.output(kbemu::SensingPort)[0], Bytes {0xFE});
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_GE(keyboard.counters().activeSensing, 4);
    // Active Sensing is counted and reaches the output, but it is not listed in sent(), so it does
    // not shift the indexes other tests use there.
    EXPECT_TRUE(keyboard.sent().empty());

    EXPECT_EQ(kbemu::Options().activeSensingMs, 300);
    // A period of 0 turns Active Sensing off. It is the default of CapturedKeyboard, unlike the
    // 300 ms of Options.
    CapturedKeyboard quiet(0);
    testsupport::spinFor(60);
    EXPECT_EQ(quiet.outputCount(kbemu::SensingPort), 0u);
}

} // namespace
