// The fault options: a dropped acknowledge, a corrupted checksum, slow
// answers, no answers, silence; and Active Sensing.

#include "tests/emulator/EmulatorTestSupport.h"

#include "tests/support/TestSupport.h"

using namespace emutest;
using kbemu::Memory;

namespace {

const Bytes kAcknowledge = bytes("F0 7D 6F 02 F7");

std::vector<Bytes> blankBulk(int templ)
{
    return templateBulk(0x60, templ, kbemu::defaultTemplateBytes());
}

TEST(KeyboardFaults, DropsTheNthAcknowledgeAndOnlyThatOne)
{
    CapturedKeyboard keyboard;
    keyboard.send(blankBulk(0));
    ASSERT_TRUE(keyboard.waitIdle());
    keyboard.dropAcknowledge(2);
    for (int t = 1; t <= 4; ++t) {
        keyboard.send(blankBulk(t));
        ASSERT_TRUE(keyboard.waitIdle());
    }
    // Acknowledges for bulks 0, 1, 3, 4: the second after the call went missing.
    EXPECT_EQ(keyboard.output(), std::vector<Bytes>(4, kAcknowledge));
    const kbemu::Counters counters = keyboard.counters();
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
    keyboard.corruptChecksum(2);
    keyboard.send(dumpRequest(0x60, 0));
    keyboard.send(dumpRequest(0x60, 1));
    ASSERT_TRUE(keyboard.waitIdle());
    const std::vector<Bytes> out = keyboard.output();
    ASSERT_EQ(out.size(), 30u);
    for (size_t i = 0; i < out.size(); ++i) {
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
    EXPECT_EQ(keyboard.output(), (std::vector<Bytes>{kAcknowledge, bytes("F0 7D 10 7F 19 01 20 00 00 F7")}));
    const std::vector<kbemu::Received> in = keyboard.received();
    const std::vector<kbemu::Sent> out = keyboard.sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GE(out[0].atMs - in[14].atMs, 150.0);
    EXPECT_GE(out[1].atMs - in[15].atMs, 150.0);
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
    EXPECT_TRUE(keyboard.waitOutput(3, kbemu::kSensingPort));
    ASSERT_TRUE(keyboard.userSelectTemplate(1));
    EXPECT_TRUE(keyboard.waitOutput(1));

    keyboard.setAnswering(true);
    keyboard.send(parameterRequest(0x20));
    EXPECT_TRUE(keyboard.waitOutput(2));
    EXPECT_EQ(keyboard.output().back(), bytes("F0 7D 10 7F 19 01 20 00 01 F7"));
}

TEST(KeyboardFaults, AnswersAlreadyDueAreNotSentOnceAnsweringStops)
{
    CapturedKeyboard keyboard;
    keyboard.setAnswerDelay(100);
    keyboard.send(dumpRequest(0x6F, 0));
    keyboard.setAnswering(false);
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_EQ(keyboard.counters().dumpsSent, 0);
}

TEST(KeyboardFaults, GoesSilentAndComesBack)
{
    CapturedKeyboard keyboard(10);
    ASSERT_TRUE(keyboard.waitOutput(2, kbemu::kSensingPort));
    keyboard.setSilent(true);
    const size_t sensed = keyboard.outputCount(kbemu::kSensingPort);
    keyboard.send(dumpRequest(0x60, 0));
    keyboard.userStore();
    ASSERT_TRUE(keyboard.waitIdle());
    testsupport::spinFor(100);
    // At most the one that may have been under way when silence began.
    EXPECT_LE(keyboard.outputCount(kbemu::kSensingPort), sensed + 1);
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_EQ(keyboard.receivedCount(), 1u);

    keyboard.setSilent(false);
    EXPECT_TRUE(keyboard.waitOutput(sensed + 3, kbemu::kSensingPort));
    keyboard.send(dumpRequest(0x60, 0));
    EXPECT_TRUE(keyboard.waitOutput(15));
}

TEST(KeyboardFaults, ActiveSensingGoesOutOnPortOneAtItsPeriod)
{
    CapturedKeyboard keyboard(25);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(keyboard.waitOutput(4, kbemu::kSensingPort));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(4 * 25 - 5));
    EXPECT_EQ(keyboard.output(kbemu::kSensingPort)[0], Bytes{0xFE});
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_GE(keyboard.counters().activeSensing, 4);
    EXPECT_TRUE(keyboard.sent().empty());

    EXPECT_EQ(kbemu::Options().activeSensingMs, 300);
    CapturedKeyboard quiet(0);
    testsupport::spinFor(60);
    EXPECT_EQ(quiet.outputCount(kbemu::kSensingPort), 0u);
}

} // namespace
