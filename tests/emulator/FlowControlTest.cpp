// The flow-control check: after a template's bulk the editor waits for the
// acknowledge, after a dump request for the whole dump.

#include "tests/emulator/EmulatorTestSupport.h"

using namespace emutest;

namespace {

std::vector<Bytes> blankBulk(uint8_t memoryCode, int templ)
{
    return templateBulk(memoryCode, templ, kbemu::defaultTemplateBytes());
}

// Plays an editor that keeps its promise: each packet waits for its answer.
TEST(KeyboardFlowControl, AnEditorThatWaitsForEveryAnswerCausesNoViolation)
{
    CapturedKeyboard keyboard;
    size_t answers = 0;
    for (int t = 0; t < 50; ++t) {
        keyboard.send(blankBulk(0x6F, t));
        ASSERT_TRUE(keyboard.waitOutput(++answers));
    }
    // The current template and the first stored bulk go out together.
    keyboard.send(parameterChange(0x20, 0x00, {3}));
    answers += 1;
    for (int t = 0; t < 50; ++t) {
        keyboard.send(blankBulk(0x60, t));
        ASSERT_TRUE(keyboard.waitOutput(++answers));
    }
    keyboard.send(bytes("F0 7D 10 7F 17 01 22 00 F7"));
    keyboard.send(bytes("F0 7D 00 7F 17 00 00 11 00 00 6F F7"));
    for (int t = 0; t < 50; ++t) {
        keyboard.send(dumpRequest(0x60, t));
        answers += 15;
        ASSERT_TRUE(keyboard.waitOutput(answers));
    }
    keyboard.send(parameterRequest(0x23));
    keyboard.send(parameterRequest(0x20));
    answers += 2;
    for (int t = 0; t < 50; ++t) {
        keyboard.send(dumpRequest(0x6F, t));
        answers += 15;
        ASSERT_TRUE(keyboard.waitOutput(answers));
    }
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.outputCount(), answers);
    EXPECT_TRUE(keyboard.violations().empty()) << keyboard.violations().front();
    EXPECT_TRUE(keyboard.errors().empty()) << keyboard.errors().front();
}

TEST(KeyboardFlowControl, MessagesThatDoNotWaitForTheirAnswerAreViolations)
{
    const struct {
        const char* name;
        std::vector<Bytes> first;
        Bytes next;
        const char* owed;
    } cases[] = {
        {"next bulk before the acknowledge", blankBulk(0x60, 0), bulkFrame(0x0E, 0x60, 1), "acknowledge of bulk 60 00"},
        {"live edit before the acknowledge", blankBulk(0x6F, 2), parameterChange(0x10, 0x18, {1}),
         "acknowledge of bulk 6F 02"},
        {"next request before the dump", {dumpRequest(0x60, 7)}, dumpRequest(0x60, 8), "dump of 60 07"},
        {"parameter request before the dump", {dumpRequest(0x6F, 49)}, parameterRequest(0x20), "dump of 6F 31"},
    };
    for (const auto& c : cases) {
        CapturedKeyboard keyboard;
        keyboard.setAnswerDelay(300);
        keyboard.send(c.first);
        keyboard.send(c.next);
        ASSERT_TRUE(keyboard.waitIdle());
        const std::vector<std::string> violations = keyboard.violations();
        ASSERT_EQ(violations.size(), 1u) << c.name;
        EXPECT_NE(violations[0].find(c.owed), std::string::npos) << c.name << ": " << violations[0];
        EXPECT_EQ(violations[0].rfind("#" + std::to_string(c.first.size() + 1) + " ", 0), 0u) << violations[0];
        // The answer still goes out.
        EXPECT_GE(keyboard.outputCount(), 1u) << c.name;
    }
}

TEST(KeyboardFlowControl, EveryMessageWhileAnAnswerIsOwedCounts)
{
    CapturedKeyboard keyboard;
    keyboard.setAnswerDelay(300);
    keyboard.send(dumpRequest(0x60, 0));
    keyboard.send(dumpRequest(0x60, 1));
    keyboard.send(dumpRequest(0x60, 2));
    ASSERT_TRUE(keyboard.waitIdle());
    // Both later requests came while dumps were owed; all three are answered.
    EXPECT_EQ(keyboard.violations().size(), 2u);
    EXPECT_EQ(keyboard.outputCount(), 45u);
    keyboard.send(dumpRequest(0x60, 3));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.violations().size(), 2u);
}

TEST(KeyboardFlowControl, AnAnswerTheKeyboardDoesNotGiveIsNotOwed)
{
    // A dropped acknowledge: the editor gives up on it and goes on.
    CapturedKeyboard dropping;
    dropping.dropAcknowledge(1);
    dropping.send(blankBulk(0x60, 0));
    dropping.send(blankBulk(0x60, 1));
    ASSERT_TRUE(dropping.waitIdle());
    EXPECT_TRUE(dropping.violations().empty());
    EXPECT_EQ(dropping.outputCount(), 1u);

    // Not answering, or silent: nothing is owed.
    CapturedKeyboard mute;
    mute.setAnswering(false);
    mute.send(dumpRequest(0x60, 0));
    mute.send(dumpRequest(0x60, 1));
    mute.setAnswering(true);
    mute.setSilent(true);
    mute.send(blankBulk(0x60, 0));
    mute.send(dumpRequest(0x60, 2));
    ASSERT_TRUE(mute.waitIdle());
    EXPECT_TRUE(mute.violations().empty());

    // A bulk that was refused gets no acknowledge, so none is owed.
    CapturedKeyboard refusing;
    std::vector<Bytes> broken = blankBulk(0x60, 0);
    broken.erase(broken.begin() + 3);
    refusing.send(broken);
    refusing.send(blankBulk(0x60, 1));
    ASSERT_TRUE(refusing.waitIdle());
    EXPECT_TRUE(refusing.violations().empty());
}

TEST(KeyboardFlowControl, MessagesInsideABulkAreProtocolErrors)
{
    CapturedKeyboard keyboard;
    std::vector<Bytes> bulk = blankBulk(0x60, 0);
    bulk.insert(bulk.begin() + 4, parameterChange(0x10, 0x18, {1}));
    keyboard.send(bulk);
    ASSERT_TRUE(keyboard.waitIdle());
    // The edit is applied and the bulk still taken, but the interleaving is reported.
    ASSERT_EQ(keyboard.errors().size(), 1u);
    EXPECT_NE(keyboard.errors()[0].find("inside the bulk of 60 00"), std::string::npos) << keyboard.errors()[0];
    EXPECT_EQ(keyboard.counters().bulksReceived, 1);
    EXPECT_TRUE(keyboard.violations().empty());
}

} // namespace
