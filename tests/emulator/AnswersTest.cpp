// What the keyboard answers to hand-built messages of the editor, what it
// writes into its memory, and what it refuses.

#include "tests/emulator/EmulatorTestSupport.h"

#include "memory/KnobRecord.h"
#include "memory/MemAddress.h"

using namespace emutest;
using kbemu::Field;
using kbemu::Memory;
using kbemu::MessageKind;

namespace {

// The keyboard sends this once for a whole bulk it has taken, not once for each of the bulk's
// messages. Refused, unfinished and empty bulks get none.
const Bytes Acknowledge = bytes("F0 7D 6F 02 F7");

// Googletest builds a new fixture for each test, so every test starts with a fresh keyboard. The
// tests rely on that: templates they have not written are expected to equal a default
// TemplateRecord, and logs and counters to start empty.
class KeyboardAnswers : public ::testing::Test {
protected:
    CapturedKeyboard keyboard;

    // The last received message's log entry.
    kbemu::Received last() const { return keyboard.received().back(); }

    // Sends and waits until everything it caused has gone out.
    void sendAndSettle(const Bytes& message)
    {
        // The wait comes after the send because the answers do not have to be out when send
        // returns. Without it a check that nothing was answered could pass too early.
        keyboard.send(message);
        // ASSERT_TRUE needs a function returning void. When it fails it leaves only this helper:
        // the failure is recorded, but the calling test goes on with its next line.
        ASSERT_TRUE(keyboard.waitIdle());
    }
    void sendAndSettle(const std::vector<Bytes>& messages)
    {
        keyboard.send(messages);
        ASSERT_TRUE(keyboard.waitIdle());
    }

    // A template whose dump can be written out by hand. Only the names, the control type and the
    // last knob (11) are set, so the other eleven knobs show the default values in the same dump.
    static TemplateRecord knownTemplate()
    {
        TemplateRecord record;
        record.setName("AB");
        record.setZpxiName("Piano");
        // The control type belongs to the template as a whole, so bank and knob positions are left
        // at -1. It appears as the 01 just before item 16 in the common block.
        record.setInt(MemAddress(-1, -1, MemAddress::ControlType), 1);
        KnobRecord knob;
        knob.setRemoteNumber("1a2b3c4d5");
        knob.setDisplayName("Cutoff");
        knob.setCcNumber(74);
        knob.setDisplayFormat(1);
        record.setKnob(knob, 11);
        return record;
    }
};

// ------------------------------------------------------------------ dump requests

TEST_F(KeyboardAnswers, DumpRequestOfABlankStoredTemplateGivesTheFifteenMessagesByteForByte)
{
    sendAndSettle(dumpRequest(0x60, 5));
    const std::vector<Bytes> out = keyboard.output();
    // Fifteen is one header, one common block, twelve knob blocks and one end. It is an ASSERT
    // because the lines below index the vector, which must not happen when messages are missing.
    ASSERT_EQ(out.size(), 15u);
    // The checksum brings the low seven bits of the sum, from the count bytes on, to zero. Here 0E
    // + 60 + 05 is 73 hex, and 80 - 73 gives 0D. The end message has 0F in place of 0E, so its
    // checksum is one lower, 0C.
    EXPECT_EQ(out[0], bytes("F0 7D 00 7F 19 00 00 0E 60 05 0D F7"));
    // Count 00 1B, 25 spaces, control type and item 16, checksum 44.
    Bytes common = bytes("F0 7D 00 7F 19 00 1B 01 00 00");
    // The 25 spaces are two blank texts side by side: 13 characters of template name and 12 of
    // instrument name. With the two value bytes after them they make the 27 bytes (1B hex) that
    // the count announces.
    common.insert(common.end(), 25, 0x20);
    common.insert(common.end(), {0x00, 0x00, 0x44, 0xF7});
    EXPECT_EQ(out[1], common);
    // Knob k has the address byte 10 hex + k, so the blocks run from 10 to 1B. They must come in
    // that order, directly after the common block.
    for (int k = 0; k < 12; ++k) {
        Bytes knob = bytes("F0 7D 00 7F 19 00 1A 01");
        knob.push_back(uint8_t(0x10 + k));
        knob.push_back(0x00);
        // A blank knob is not all spaces: its nine-character remote number has this default. The
        // 15 spaces after it are the empty display name, and the two zeros are CC number and
        // display format, 26 bytes (1A hex) in all.
        for (char c : std::string("204143dff"))
            knob.push_back(uint8_t(c));
        knob.insert(knob.end(), 15, 0x20);
        knob.insert(knob.end(), {0x00, 0x00});
        // bulkSum takes the message as far as its last data byte. It has to run before the
        // checksum and the F7 are appended.
        knob.push_back(bulkSum(knob));
        knob.push_back(0xF7);
        EXPECT_EQ(out[size_t(2 + k)], knob) << k;
    }
    EXPECT_EQ(out[14], bytes("F0 7D 00 7F 19 00 00 0F 60 05 0C F7"));
    EXPECT_EQ(keyboard.counters().dumpsSent, 1);
    // last() reads the newest log entry, so it needs at least one received message. Here the
    // request is the only one, since the keyboard's own answers are not logged as received.
    EXPECT_EQ(last().kind, MessageKind::DumpRequest);
    EXPECT_TRUE(last().accepted());
}

// The messages are written out in full, so a field put at the wrong offset shows up even if
// reading and writing share the same mistake.
TEST_F(KeyboardAnswers, DumpRequestOfAnEditTemplateCarriesItsFields)
{
    keyboard.setTemplate(Memory::Edit, 7, knownTemplate());
    sendAndSettle(dumpRequest(0x6F, 7));
    const std::vector<Bytes> out = keyboard.output();
    ASSERT_EQ(out.size(), 15u);
    // An example of the checksum wrapping: 0E + 6F + 07 is 84 hex, whose low seven bits are 04,
    // and 80 - 04 gives 7C.
    EXPECT_EQ(out[0], bytes("F0 7D 00 7F 19 00 00 0E 6F 07 7C F7"));
    EXPECT_EQ(out[1],
              bytes("F0 7D 00 7F 19 00 1B 01 00 00 41 42 20 20 20 20 20 20 20 20 20 20 20 50 69 61 6E 6F "
                    "20 20 20 20 20 20 20 01 00 29 F7"));
    EXPECT_EQ(out[2],
              bytes("F0 7D 00 7F 19 00 1A 01 10 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 "
                    "20 20 20 20 20 00 00 17 F7"));
    // Index 13 is knob 11, the last block before the end. Its value bytes are 4A for CC number 74
    // and 01 for the display format.
    EXPECT_EQ(out[13],
              bytes("F0 7D 00 7F 19 00 1A 01 1B 00 31 61 32 62 33 63 34 64 35 43 75 74 6F 66 66 20 20 20 "
                    "20 20 20 20 20 20 4A 01 6F F7"));
    EXPECT_EQ(out[14], bytes("F0 7D 00 7F 19 00 00 0F 6F 07 7B F7"));
    // The stored template of the same number is another one.
    keyboard.clearOutput();
    sendAndSettle(dumpRequest(0x60, 7));
    // 39 bytes are 10 before the data, 27 of data, the checksum and F7. The length is the same as
    // for the edit template, so only the comparison below shows that the contents come from the
    // other memory.
    EXPECT_EQ(keyboard.output()[1].size(), 39u);
    EXPECT_NE(keyboard.output()[1], out[1]);
}

// Each case differs from a valid request in one respect. A refusal must be silent towards the
// editor, yet leave exactly one error in the log.
TEST_F(KeyboardAnswers, DumpRequestsTheKeyboardCannotAnswerAreRefused)
{
    const struct {
        const char* name;
        Bytes message;
    } cases[] = {
        {"memory 61", dumpRequest(0x61, 0)},
        {"template 50", dumpRequest(0x60, 50)},
        {"no template byte", bytes("F0 7D 20 7F 17 0E 60 F7")},
        {"an extra byte", bytes("F0 7D 20 7F 17 0E 60 01 02 F7")},
        {"address 0F", bytes("F0 7D 20 7F 17 0F 60 01 F7")},
        {"model bytes of the keyboard", bytes("F0 7D 20 7F 19 0E 60 01 F7")},
        {"device number 1", bytes("F0 7D 21 7F 17 0E 60 01 F7")},
        {"another maker", bytes("F0 41 20 7F 17 0E 60 01 F7")},
    };
    for (const auto& c : cases) {
        // Clearing for each case keeps the count of one error meaningful; otherwise errors of
        // earlier cases would add up.
        keyboard.clearLog();
        sendAndSettle(c.message);
        EXPECT_EQ(keyboard.outputCount(), 0u) << c.name;
        ASSERT_EQ(keyboard.errors().size(), 1u) << c.name;
        EXPECT_FALSE(last().accepted()) << c.name;
    }
}

// ------------------------------------------------------------------ bulks

TEST_F(KeyboardAnswers, CompleteBulkIsWrittenAndAcknowledgedOnce)
{
    const TemplateRecord record = sampleTemplate(12);
    sendAndSettle(templateBulk(0x60, 12, kbemu::toTemplateBytes(record)));
    // Comparing the whole output shows both that the acknowledge came and that it came only once
    // for fifteen messages.
    EXPECT_EQ(keyboard.output(), std::vector<Bytes> {Acknowledge});
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 12), record);
    // The bulk's memory byte decides where it goes: 60 is the stored templates, 6F the edit
    // buffer. Writing one must leave the template of the same number in the other alone.
    EXPECT_EQ(keyboard.templateAt(Memory::Edit, 12), TemplateRecord());
    EXPECT_EQ(keyboard.counters().bulksReceived, 1);
    EXPECT_EQ(keyboard.counters().acknowledgesSent, 1);
    EXPECT_TRUE(keyboard.errors().empty()) << keyboard.errors().front();

    // The same bulk to the edit buffer lands there; one more acknowledge.
    sendAndSettle(templateBulk(0x6F, 12, kbemu::toTemplateBytes(record)));
    EXPECT_EQ(keyboard.templateAt(Memory::Edit, 12), record);
    EXPECT_EQ(keyboard.output().size(), 2u);

    const std::vector<kbemu::Received> log = keyboard.received();
    // Two bulks of fifteen messages each. Every message has its own entry, so header, blocks and
    // end can be found by index: 0, 1 to 13 and 14.
    ASSERT_EQ(log.size(), 30u);
    EXPECT_EQ(log[0].kind, MessageKind::BulkHeader);
    EXPECT_EQ(log[1].kind, MessageKind::DataBlock);
    EXPECT_EQ(log[14].kind, MessageKind::BulkEnd);
    // Sequence numbers start at 1, so the entry at index 29 has number 30.
    EXPECT_EQ(log[29].sequence, 30u);
    EXPECT_EQ(log[29].port, 5);
}

TEST_F(KeyboardAnswers, FiftyBulksInARowGetFiftyAcknowledges)
{
    for (int t = 0; t < 50; ++t) {
        keyboard.send(templateBulk(0x60, t, kbemu::toTemplateBytes(sampleTemplate(t))));
        // Each bulk waits for the acknowledge of the one before, so there is never more than one
        // unanswered.
        ASSERT_TRUE(keyboard.waitOutput(size_t(t + 1)));
    }
    // waitOutput is content once enough messages are there. This second wait lets a surplus
    // acknowledge arrive, so that the comparison below would catch it.
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.output(), std::vector<Bytes>(50, Acknowledge));
    for (int t = 0; t < 50; ++t)
        EXPECT_EQ(keyboard.templateAt(Memory::Stored, t), sampleTemplate(t)) << t;
    EXPECT_TRUE(keyboard.violations().empty());
}

TEST_F(KeyboardAnswers, BulkThatIsNotWholeAndRightIsNeitherWrittenNorAcknowledged)
{
    // Every broken bulk is a changed copy of this one. The same bulk is sent unchanged at the end,
    // to prove that the refusals were due to the changes.
    const std::vector<Bytes> good = templateBulk(0x60, 3, kbemu::toTemplateBytes(sampleTemplate(3)));
    auto withChecksumOff = [&](size_t index) {
        std::vector<Bytes> bulk = good;
        // The checksum is the byte before F7. Flipping its lowest bit always makes it wrong but
        // keeps it below 80 hex, so the message is still a well-formed SysEx and fails on its
        // checksum alone.
        bulk[index][bulk[index].size() - 2] ^= 0x01;
        return bulk;
    };
    auto without = [&](size_t index) {
        std::vector<Bytes> bulk = good;
        bulk.erase(bulk.begin() + long(index));
        return bulk;
    };
    auto withBlockValue = [&](size_t index, size_t position, uint8_t value) {
        std::vector<Bytes> bulk = good;
        Bytes& block = bulk[index];
        block[position] = value;
        // Drops the old checksum and F7 and computes them anew. The block is then formally right,
        // and only the value itself can be the reason for refusing it.
        block.resize(block.size() - 2);
        block.push_back(bulkSum(block));
        block.push_back(0xF7);
        return bulk;
    };
    std::vector<Bytes> twice = good;
    // Puts a second copy of block 4 directly behind the first, so the bulk has sixteen messages,
    // each of them valid by itself.
    twice.insert(twice.begin() + 5, good[4]);
    std::vector<Bytes> otherEnd = good;
    // The end is a valid message with a right checksum, but names template 4 while the header
    // named 3. The end has to match the header in number and, in the next variant, in memory.
    otherEnd.back() = bulkFrame(0x0F, 0x60, 4);
    std::vector<Bytes> otherMemoryEnd = good;
    otherMemoryEnd.back() = bulkFrame(0x0F, 0x6F, 3);
    std::vector<Bytes> wrongCount = good;
    wrongCount[2][6] = 0x1B; // says 27 bytes, holds 26
    std::vector<Bytes> shortBlock = good;
    // Takes one character out of knob 0's remote number, leaving 25 data bytes. Count (19 hex is
    // 25) and checksum are then made to fit, so the block is consistent in itself and wrong only
    // in being too short for a knob.
    shortBlock[2].erase(shortBlock[2].begin() + 12);
    shortBlock[2][6] = 0x19;
    shortBlock[2][shortBlock[2].size() - 2] = 0;
    shortBlock[2].resize(shortBlock[2].size() - 2);
    shortBlock[2].push_back(bulkSum(shortBlock[2]));
    shortBlock[2].push_back(0xF7);

    // Position 10 + 25 in the last two cases is offset 25 of the data: the control type in the
    // common block, the display format in a knob block. The case without an end must not be the
    // last, because its error turns up with whatever bulk follows, and the final check wants none.
    const struct {
        const char* name;
        std::vector<Bytes> bulk;
        // A bulk without its end is found out only when the next one begins.
        bool reported = true;
    } cases[] = {
        {"header checksum wrong", withChecksumOff(0)},
        {"common block checksum wrong", withChecksumOff(1)},
        {"knob block checksum wrong", withChecksumOff(9)},
        {"end checksum wrong", withChecksumOff(14)},
        {"no header", without(0)},
        {"a knob block missing", without(7)},
        {"no end", without(14), false},
        {"a block twice", twice},
        {"end of another template", otherEnd},
        {"end of the other memory", otherMemoryEnd},
        {"byte count wrong", wrongCount},
        {"knob block one byte short", shortBlock},
        {"control type 2", withBlockValue(1, 10 + 25, 2)},
        {"display format 5", withBlockValue(4, 10 + 25, 5)},
    };
    for (const auto& c : cases) {
        keyboard.clearLog();
        sendAndSettle(c.bulk);
        EXPECT_EQ(keyboard.outputCount(), 0u) << c.name;
        // The target stays entirely blank. Blocks that were right before the fault was found must
        // not have reached the memory, so a bulk is written as a whole or not at all.
        EXPECT_EQ(keyboard.templateAt(Memory::Stored, 3), TemplateRecord()) << c.name;
        EXPECT_EQ(keyboard.counters().bulksReceived, 0) << c.name;
        EXPECT_EQ(!keyboard.errors().empty(), c.reported) << c.name;
    }
    // A whole bulk after all of them is taken: nothing of the broken ones stayed.
    keyboard.clearLog();
    sendAndSettle(good);
    EXPECT_EQ(keyboard.output(), std::vector<Bytes> {Acknowledge});
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 3), sampleTemplate(3));
    EXPECT_TRUE(keyboard.errors().empty()) << keyboard.errors().front();
}

TEST_F(KeyboardAnswers, SecondHeaderAbandonsTheFirstBulk)
{
    std::vector<Bytes> first = templateBulk(0x60, 1, kbemu::toTemplateBytes(sampleTemplate(1)));
    // Keeps the header, the common block and the first four knob blocks, so the bulk is still open
    // when the next header comes.
    first.resize(6);
    const std::vector<Bytes> second = templateBulk(0x60, 2, kbemu::toTemplateBytes(sampleTemplate(2)));
    sendAndSettle(first);
    sendAndSettle(second);
    EXPECT_EQ(keyboard.output(), std::vector<Bytes> {Acknowledge});
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 1), TemplateRecord());
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 2), sampleTemplate(2));
    // The one error is for the first bulk. The header that abandons it is itself valid and starts
    // the second bulk normally.
    ASSERT_EQ(keyboard.errors().size(), 1u);
    EXPECT_NE(keyboard.errors()[0].find("abandoned"), std::string::npos) << keyboard.errors()[0];
}

TEST_F(KeyboardAnswers, EmptyBulkIsTakenAndChangesNothing)
{
    keyboard.setTemplate(Memory::Edit, 0, sampleTemplate(0));
    // The checksum covers only the 11 here: 80 - 11 gives 6F. The same message with 6E further
    // down is refused and must not be counted.
    sendAndSettle(bytes("F0 7D 00 7F 17 00 00 11 00 00 6F F7"));
    EXPECT_EQ(last().kind, MessageKind::EmptyBulk);
    EXPECT_TRUE(last().accepted());
    EXPECT_EQ(keyboard.counters().emptyBulks, 1);
    EXPECT_EQ(keyboard.outputCount(), 0u);
    // The zeros in the message could be taken for template 0, so that template is checked in both
    // memories.
    EXPECT_EQ(keyboard.templateAt(Memory::Edit, 0), sampleTemplate(0));
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 0), TemplateRecord());

    sendAndSettle(bytes("F0 7D 00 7F 17 00 00 11 00 00 6E F7"));
    EXPECT_FALSE(last().accepted());
    EXPECT_EQ(keyboard.counters().emptyBulks, 1);
}

// ------------------------------------------------------------------ parameters

TEST_F(KeyboardAnswers, ParameterRequestsAreAnsweredWithTheKeyboardsValues)
{
    // Setting values directly sends nothing. The exact comparison of the output below depends on
    // that, as it holds only the two answers.
    keyboard.setCurrentTemplate(7);
    keyboard.setBankEditedFlag(1);
    sendAndSettle(parameterRequest(0x20));
    sendAndSettle(parameterRequest(0x23));
    // An answer has the form of a parameter change, command byte 10, with the keyboard's model
    // byte 19 where the editor sends 17. Unlike bulk messages it carries no checksum.
    EXPECT_EQ(keyboard.output(),
              (std::vector<Bytes> {bytes("F0 7D 10 7F 19 01 20 00 07 F7"), bytes("F0 7D 10 7F 19 01 23 00 01 F7")}));

    keyboard.clearOutput();
    sendAndSettle(parameterRequest(0x21));
    sendAndSettle(bytes("F0 7D 30 7F 17 01 20 01 F7"));
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_EQ(keyboard.errors().size(), 2u);
}

TEST_F(KeyboardAnswers, CurrentTemplateChangeIsTakenAndEchoed)
{
    sendAndSettle(parameterChange(0x20, 0x00, {0x09}));
    EXPECT_EQ(keyboard.currentTemplate(), 9);
    EXPECT_EQ(keyboard.output(), std::vector<Bytes> {bytes("F0 7D 10 7F 19 01 20 00 09 F7")});
    EXPECT_EQ(last().kind, MessageKind::CurrentTemplate);

    // The same number again is echoed again: the editor waits for each echo.
    sendAndSettle(parameterChange(0x20, 0x00, {0x09}));
    EXPECT_EQ(keyboard.outputCount(), 2u);

    // Templates run from 0 to 49, so 50 is the first number refused. Neither this nor the change
    // without data may move the current template or be echoed, since an echo would tell the editor
    // it had been taken.
    sendAndSettle(parameterChange(0x20, 0x00, {50}));
    sendAndSettle(parameterChange(0x20, 0x00, {}));
    EXPECT_EQ(keyboard.currentTemplate(), 9);
    EXPECT_EQ(keyboard.outputCount(), 2u);
    EXPECT_EQ(keyboard.errors().size(), 2u);
}

TEST_F(KeyboardAnswers, ParameterChangesWriteTheCurrentEditTemplateAndAnswerNothing)
{
    keyboard.setTemplate(Memory::Edit, 4, knownTemplate());
    keyboard.setCurrentTemplate(4);
    // The cases build on each other in one template: the second still expects the X written by the
    // first. The address byte 00 is the common block and 10 hex + k is knob k; the next byte is
    // the offset. Address 1B, 0A is thus the second character of knob 11's display name, which
    // turns Cutoff into Catoff.
    const struct {
        const char* name;
        Bytes message;
        Field field;
        int knob;
        Bytes expected;
    } cases[] = {
        {"name character", parameterChange(0x00, 0x01, {'X'}), Field::TemplateName, -1,
         bytes("41 58 20 20 20 20 20 20 20 20 20 20 20")},
        {"last name character", parameterChange(0x00, 0x0C, {'Z'}), Field::TemplateName, -1,
         bytes("41 58 20 20 20 20 20 20 20 20 20 20 5A")},
        {"instrument character", parameterChange(0x00, 0x12, {'!'}), Field::InstrumentName, -1,
         bytes("50 69 61 6E 6F 21 20 20 20 20 20 20")},
        {"control type", parameterChange(0x00, 0x19, {0}), Field::ControlType, -1, bytes("00")},
        {"item 16", parameterChange(0x00, 0x1A, {5}), Field::Item16, -1, bytes("05")},
        {"remote id whole", parameterChange(0x13, 0x00, bytes("61 62 63 20 20 20 20 20 20")), Field::RemoteId, 3,
         bytes("61 62 63 20 20 20 20 20 20")},
        {"display name character", parameterChange(0x1B, 0x0A, {'a'}), Field::DisplayName, 11,
         bytes("43 61 74 6F 66 66 20 20 20 20 20 20 20 20 20")},
        {"cc number", parameterChange(0x1B, 0x18, {127}), Field::CcNumber, 11, bytes("7F")},
        {"display format", parameterChange(0x10, 0x19, {1}), Field::DisplayFormat, 0, bytes("01")},
    };
    for (const auto& c : cases) {
        sendAndSettle(c.message);
        EXPECT_TRUE(last().accepted()) << c.name << ": " << last().problem;
        const kbemu::TemplateBytes now = keyboard.templateBytes(Memory::Edit, 4);
        const int offset = kbemu::fieldOffset(c.field, c.knob);
        // Compares the whole field, not just the byte sent, so a write that also disturbs its
        // neighbours within the field is noticed.
        EXPECT_EQ(Bytes(now.begin() + offset, now.begin() + offset + long(c.expected.size())), c.expected) << c.name;
    }
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_EQ(keyboard.counters().parameterChanges, 9);
    // Neither the stored template of the same number nor another edit template may be touched:
    // changes go to the current template in the edit buffer only.
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 4), TemplateRecord());
    EXPECT_EQ(keyboard.templateAt(Memory::Edit, 3), TemplateRecord());
    EXPECT_EQ(keyboard.bankEditedFlag(), 1);
}

// A change must stay inside one field and hold a permitted value. The name ends at offset 0C, so
// two characters from there would spill into the instrument name at 0D; ten bytes from offset 00
// would likewise run past the nine of the remote number.
TEST_F(KeyboardAnswers, ParameterChangesTheKeyboardCannotTakeChangeNothing)
{
    keyboard.setTemplate(Memory::Edit, 0, knownTemplate());
    const kbemu::TemplateBytes before = keyboard.templateBytes(Memory::Edit, 0);
    const struct {
        const char* name;
        Bytes message;
    } cases[] = {
        {"cc number of two bytes", parameterChange(0x10, 0x18, {1, 1})},
        {"name running into the instrument", parameterChange(0x00, 0x0C, {'A', 'B'})},
        {"remote id of ten bytes", parameterChange(0x10, 0x00, Bytes(10, 'a'))},
        {"control type 2", parameterChange(0x00, 0x19, {2})},
        {"display format 2", parameterChange(0x10, 0x19, {2})},
        {"no data", parameterChange(0x10, 0x18, {})},
        {"knob 12", parameterChange(0x1C, 0x18, {1})},
        {"past the common block", parameterChange(0x00, 0x1B, {1})},
        {"past a knob block", parameterChange(0x10, 0x1A, {1})},
        {"address high byte 02", bytes("F0 7D 10 7F 17 02 10 18 01 F7")},
        {"bank-edited flag 2", parameterChange(0x23, 0x00, {2})},
        {"store with data", parameterChange(0x22, 0x00, {1})},
        {"command 4", bytes("F0 7D 40 7F 17 01 10 18 01 F7")},
        {"too short", bytes("F0 7D 10 7F 17 01 F7")},
    };
    for (const auto& c : cases) {
        keyboard.clearLog();
        sendAndSettle(c.message);
        EXPECT_FALSE(last().accepted()) << c.name;
        EXPECT_EQ(keyboard.errors().size(), 1u) << c.name;
        // Comparing every byte also rules out a partial write, where the characters that still fit
        // would be stored before the refusal.
        EXPECT_EQ(keyboard.templateBytes(Memory::Edit, 0), before) << c.name;
    }
    EXPECT_EQ(keyboard.outputCount(), 0u);
    EXPECT_EQ(keyboard.bankEditedFlag(), 0);
    EXPECT_EQ(keyboard.counters().stores, 0);
}

TEST_F(KeyboardAnswers, StoreCommandMakesTheEditBufferTheStoredTemplates)
{
    // Fills templates 0, 7, 14 and so on up to 49, the last one included. The rest stay blank, so
    // the store has to copy blank templates as well as filled ones.
    for (int t = 0; t < 50; t += 7)
        keyboard.setTemplate(Memory::Edit, t, sampleTemplate(t));
    // Goes to knob 0 of template 0, the current one at the start. It makes sure that the flag is
    // set before the store, so that its clearing means something.
    sendAndSettle(parameterChange(0x10, 0x18, {33}));
    ASSERT_EQ(keyboard.bankEditedFlag(), 1);

    // The store command is a parameter change to address 22 with no data byte. With data it is
    // refused.
    sendAndSettle(bytes("F0 7D 10 7F 17 01 22 00 F7"));
    EXPECT_EQ(last().kind, MessageKind::StoreCommand);
    EXPECT_TRUE(last().accepted());
    // All fifty are compared, because a store copies the whole edit buffer and not just the
    // current template.
    for (int t = 0; t < 50; ++t)
        EXPECT_EQ(keyboard.templateBytes(Memory::Stored, t), keyboard.templateBytes(Memory::Edit, t)) << t;
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 0).knob(0).ccNumberRange().value(), 33);
    EXPECT_EQ(keyboard.bankEditedFlag(), 0);
    EXPECT_EQ(keyboard.counters().stores, 1);
    EXPECT_EQ(keyboard.outputCount(), 0u);
}

TEST_F(KeyboardAnswers, BankEditedFlagFollowsChangesOfTheEditBufferUntilAStore)
{
    // A change to the value it already has is no edit.
    sendAndSettle(parameterChange(0x10, 0x18, {0}));
    EXPECT_EQ(keyboard.bankEditedFlag(), 0);
    // A bulk into the stored templates is no edit either.
    sendAndSettle(templateBulk(0x60, 0, kbemu::toTemplateBytes(sampleTemplate(5))));
    EXPECT_EQ(keyboard.bankEditedFlag(), 0);
    // A bulk that changes the edit buffer is.
    sendAndSettle(templateBulk(0x6F, 0, kbemu::toTemplateBytes(sampleTemplate(5))));
    EXPECT_EQ(keyboard.bankEditedFlag(), 1);
    sendAndSettle(bytes("F0 7D 10 7F 17 01 22 00 F7"));
    EXPECT_EQ(keyboard.bankEditedFlag(), 0);
    sendAndSettle(parameterChange(0x00, 0x00, {'Q'}));
    EXPECT_EQ(keyboard.bankEditedFlag(), 1);
    // The editor may set it, as any parameter.
    sendAndSettle(parameterChange(0x23, 0x00, {0}));
    EXPECT_EQ(keyboard.bankEditedFlag(), 0);
    sendAndSettle(parameterRequest(0x23));
    // Only the last message is compared, because the acknowledges of the two bulks are in the
    // output before it.
    EXPECT_EQ(keyboard.output().back(), bytes("F0 7D 10 7F 19 01 23 00 00 F7"));
}

// ------------------------------------------------------------------ the byte stream

TEST_F(KeyboardAnswers, ByteWithBitSevenInsideASysExBreaksIt)
{
    keyboard.setCurrentTemplate(0);
    // A name character of Latin-1 0xE9 sent as it is.
    sendAndSettle(bytes("F0 7D 10 7F 17 01 00 00 E9 F7"));
    EXPECT_EQ(last().kind, MessageKind::BrokenSysEx);
    // The broken message is logged in full up to its F7, as one entry. The bytes after E9 must not
    // turn up as messages of their own.
    EXPECT_EQ(last().bytes, bytes("F0 7D 10 7F 17 01 00 00 E9 F7"));
    EXPECT_FALSE(last().accepted());
    EXPECT_EQ(keyboard.templateAt(Memory::Edit, 0).name(), "");
    // The next message is read normally.
    sendAndSettle(parameterChange(0x00, 0x00, {'e'}));
    EXPECT_TRUE(last().accepted());
    EXPECT_EQ(keyboard.templateAt(Memory::Edit, 0).name(), "e");
}

// A message may be spread over several sends, and a real-time byte may fall between its bytes. The
// reader therefore has to keep its half-read SysEx from one send to the next.
TEST_F(KeyboardAnswers, MessagesArriveInSlicesAndWithRealTimeBytesInside)
{
    const Bytes request = dumpRequest(0x60, 1);
    keyboard.send(Bytes(request.begin(), request.begin() + 3));
    keyboard.send(Bytes {0xF8});
    keyboard.send(Bytes(request.begin() + 3, request.begin() + 6));
    keyboard.send(Bytes(request.begin() + 6, request.end()));
    ASSERT_TRUE(keyboard.waitIdle());
    EXPECT_EQ(keyboard.outputCount(), 15u);
    const std::vector<kbemu::Received> log = keyboard.received();
    ASSERT_EQ(log.size(), 2u);
    // The real-time byte is logged first because it is complete at once, while the request is
    // finished only by the last slice. It must not appear among the request's bytes.
    EXPECT_EQ(log[0].kind, MessageKind::ShortMessage);
    EXPECT_EQ(log[0].bytes, Bytes {0xF8});
    EXPECT_EQ(log[1].kind, MessageKind::DumpRequest);
    EXPECT_EQ(log[1].bytes, request);
}

// The sends are not separated by waits for idle. They form one stream in which each depends on
// what the previous ones left behind, so their order matters.
TEST_F(KeyboardAnswers, WhatIsNotTheKeyboardsIsLoggedAndIgnored)
{
    keyboard.send(bytes("90 3C 40")); // a note on port 5
    keyboard.send(bytes("3C 00")); // running status
    keyboard.send(bytes("F7")); // an F7 alone
    // The final F0 does two things: it ends the unfinished message as broken and begins the next
    // one. That is why the following send starts without an F0.
    keyboard.send(bytes("F0 7D 10 7F 17 01 10 18 F0")); // a SysEx cut by the next one
    keyboard.send(bytes("7D 10 7F 17 01 10 18 05 F7"));
    keyboard.send(bytes("40")); // no running status after a SysEx
    keyboard.receive(1, parameterChange(0x10, 0x18, {9})); // SysEx on port 1
    ASSERT_TRUE(keyboard.waitIdle());
    const std::vector<kbemu::Received> log = keyboard.received();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].kind, MessageKind::ShortMessage);
    EXPECT_EQ(log[0].bytes, bytes("90 3C 40"));
    EXPECT_TRUE(log[0].accepted());
    // The status byte 90 is carried over from the note before, so the log shows the complete
    // message and not the two bytes that came in.
    EXPECT_EQ(log[1].bytes, bytes("90 3C 00"));
    EXPECT_FALSE(log[2].accepted());
    EXPECT_EQ(log[3].kind, MessageKind::BrokenSysEx);
    EXPECT_EQ(log[4].kind, MessageKind::ParameterChange);
    EXPECT_TRUE(log[4].accepted());
    // A SysEx cancels the running status, so this data byte belongs to nothing and is logged alone
    // and refused.
    EXPECT_EQ(log[5].bytes, bytes("40"));
    EXPECT_FALSE(log[5].accepted());
    EXPECT_EQ(log[6].port, 1);
    EXPECT_FALSE(log[6].accepted());
    // The 5 comes from the SysEx that began inside the broken one. The 9 sent to port 1 must not
    // have replaced it.
    EXPECT_EQ(keyboard.templateAt(Memory::Edit, 0).knob(0).ccNumberRange().value(), 5);
    EXPECT_EQ(keyboard.outputCount(), 0u);
}

// ------------------------------------------------------------------ edits made on the keyboard

TEST_F(KeyboardAnswers, EditsOnTheKeyboardAreAppliedAndReported)
{
    keyboard.setTemplate(Memory::Edit, 2, knownTemplate());
    // The template has to be selected first, because the edits below go to the current one.
    ASSERT_TRUE(keyboard.userSelectTemplate(2));
    ASSERT_TRUE(keyboard.userSetValue(Field::CcNumber, 2, 64));
    ASSERT_TRUE(keyboard.userSetText(Field::TemplateName, -1, "AX"));
    ASSERT_TRUE(keyboard.userSetText(Field::RemoteId, 0, "abc"));
    // Setting what is already there returns false and sends nothing. The other refusals are a
    // value out of range, a number for a text field, a text for a number field, template 50 and a
    // knob address past 1B.
    EXPECT_FALSE(keyboard.userSetText(Field::RemoteId, 0, "abc"));
    EXPECT_FALSE(keyboard.userSetValue(Field::ControlType, -1, 2));
    EXPECT_FALSE(keyboard.userSetValue(Field::TemplateName, -1, 1));
    EXPECT_FALSE(keyboard.userSetText(Field::CcNumber, 0, "1"));
    EXPECT_FALSE(keyboard.userSelectTemplate(50));
    EXPECT_FALSE(keyboard.userParameterChange(0x1C, 0x00, {1}));
    ASSERT_TRUE(keyboard.waitIdle());
    // Four messages for four successful edits, in their order. Going from AB to AX sends just the
    // changed character at offset 01, while the new remote number is sent with all nine
    // characters, padded with spaces to overwrite the old ones.
    EXPECT_EQ(keyboard.output(),
              (std::vector<Bytes> {
                  bytes("F0 7D 10 7F 19 01 20 00 02 F7"),
                  bytes("F0 7D 10 7F 19 01 12 18 40 F7"),
                  bytes("F0 7D 10 7F 19 01 00 01 58 F7"),
                  bytes("F0 7D 10 7F 19 01 10 00 61 62 63 20 20 20 20 20 20 F7"),
              }));
    const TemplateRecord now = keyboard.templateAt(Memory::Edit, 2);
    EXPECT_EQ(now.name(), "AX");
    EXPECT_EQ(now.knob(2).ccNumberRange().value(), 64);
    EXPECT_EQ(now.knob(0).remoteNumber(), "abc");
    EXPECT_EQ(keyboard.bankEditedFlag(), 1);

    keyboard.clearOutput();
    keyboard.userStore();
    ASSERT_TRUE(keyboard.waitIdle());
    // The keyboard reports its own store with the same address 22 and no data, so the editor can
    // learn that the stored templates have changed.
    EXPECT_EQ(keyboard.output(), std::vector<Bytes> {bytes("F0 7D 10 7F 19 01 22 00 F7")});
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 2), now);
    EXPECT_EQ(keyboard.bankEditedFlag(), 0);
    // Nothing of this was received.
    EXPECT_EQ(keyboard.receivedCount(), 0u);
}

} // namespace
