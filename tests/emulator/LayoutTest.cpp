// The keyboard's template bytes, its fields and the bulk checksum.

#include "tests/emulator/EmulatorTestSupport.h"

#include "memory/KnobRecord.h"
#include "memory/MemAddress.h"

using namespace emutest;
using namespace kbemu;

namespace {

// Pins the byte-level rules of a keyboard template, from single addresses up to a whole bulk dump.
// An address is a mid and a low byte that fieldAt turns into a field and a knob, and
// templateOffset into a position in the flat template. Records, text and frames build on that
// layout, and their expected bytes are spelled out so that both directions are held to fixed
// values. The tests share no state.
TEST(KeyboardLayout, FieldsLieWhereTheAddressesSay)
{
    struct Case {
        uint8_t mid, low;
        Field field;
        int knob;
        int offset;
    };
    // The common part takes 27 bytes and has knob -1; mid bytes 0x10 to 0x1B each address one knob
    // of 26 bytes. Mid 0x15, low 0x18 is knob 5, so its offset is 27 + 5 * 26 + 24 = 181.
    const Case cases[] = {
        {0x00, 0x00, Field::TemplateName, -1, 0},
        {0x00, 0x0C, Field::TemplateName, -1, 12},
        {0x00, 0x0D, Field::InstrumentName, -1, 13},
        {0x00, 0x19, Field::ControlType, -1, 25},
        {0x00, 0x1A, Field::Item16, -1, 26},
        {0x10, 0x00, Field::RemoteId, 0, 27},
        {0x10, 0x09, Field::DisplayName, 0, 36},
        {0x15, 0x18, Field::CcNumber, 5, 27 + 5 * 26 + 24},
        {0x1B, 0x19, Field::DisplayFormat, 11, TemplateByteCount - 1},
    };
    for (const Case& c : cases) {
        FieldInfo info;
        // Neither -1 nor a knob number, so a fieldAt that leaves the knob unset fails even for the
        // common part.
        int knob = -2;
        ASSERT_TRUE(fieldAt(c.mid, c.low, &info, &knob)) << int(c.mid) << " " << int(c.low);
        EXPECT_EQ(info.field, c.field);
        EXPECT_EQ(knob, c.knob);
        EXPECT_EQ(templateOffset(c.mid, c.low), c.offset);
    }
    FieldInfo info;
    int knob = 0;
    // One step past each end: low byte 0x1B after 27 common bytes, 0x1A after 26 knob bytes, and
    // mid 0x1C after the twelfth knob.
    EXPECT_FALSE(fieldAt(0x00, 0x1B, &info, &knob));
    EXPECT_FALSE(fieldAt(0x10, 0x1A, &info, &knob));
    EXPECT_FALSE(fieldAt(0x1C, 0x00, &info, &knob));
    EXPECT_FALSE(fieldAt(0x20, 0x00, &info, &knob));
    EXPECT_EQ(templateOffset(0x1C, 0x00), -1);
}

TEST(KeyboardLayout, ChecksumIsTheTwosComplementOfTheSevenBitSum)
{
    // The bulk header of stored template 5: 0x80 - (0E + 60 + 05) = 0D.
    EXPECT_EQ(bulkFrame(0x0E, Memory::Stored, 5), bytes("F0 7D 00 7F 19 00 00 0E 60 05 0D F7"));
    // Bit 7 of a summed byte does not count.
    const Bytes plain {0x01, 0x7F, 0x33};
    const Bytes high {0x81, 0xFF, 0xB3};
    EXPECT_EQ(checksum(plain.data(), plain.data() + 3), checksum(high.data(), high.data() + 3));
    // An empty range sums to 0, and 0x80 - 0 has to wrap to 0x00 to stay a seven-bit byte.
    EXPECT_EQ(checksum(plain.data(), plain.data()), 0x00);

    // The sum is 0x11, and 0x80 - 0x11 = 0x6F.
    EXPECT_TRUE(checksumValid(bytes("F0 7D 00 7F 17 00 00 11 00 00 6F F7")));
    EXPECT_FALSE(checksumValid(bytes("F0 7D 00 7F 17 00 00 11 00 00 6E F7")));
    EXPECT_FALSE(checksumValid(bytes("F0 7D 00 7F 17 00 6F F7")));
}

TEST(KeyboardLayout, TextIsCutPaddedAndKeptToSevenBits)
{
    EXPECT_EQ(textBytes("AB", 4), bytes("41 42 20 20"));
    EXPECT_EQ(textBytes("ABCDEF", 4), bytes("41 42 43 44"));
    EXPECT_EQ(textBytes(QString::fromUtf8("K\xC3\xA9y\xE2\x82\xAC"), 5), bytes("4B 3F 79 3F 20"));
    // A character outside the 16-bit range is one character, one byte.
    EXPECT_EQ(textBytes(QString::fromUtf8("A\xF0\x9F\x8E\xB9"
                                          "BC"),
                        5),
              bytes("41 3F 42 43 20"));
    // The width counts characters, not UTF-16 units: the two surrogate pairs fill both places and
    // the Z is cut.
    EXPECT_EQ(textBytes(QString::fromUtf8("\xF0\x9F\x8E\xB9\xF0\x9F\x8E\xB9"
                                          "Z"),
                        2),
              bytes("3F 3F"));
    // A lone surrogate is one character too.
    EXPECT_EQ(textBytes(QString(QChar(0xD800)) + "A", 3), bytes("3F 41 20"));
    // Reading back drops the padding at the end but keeps the space inside the text.
    const Bytes stored = bytes("41 20 42 20 20");
    EXPECT_EQ(bytesText(stored.data(), 5), "A B");
}

TEST(KeyboardLayout, RecordsSurviveTheKeyboardsBytes)
{
    for (int seed : {0, 1, 17, 49}) {
        const TemplateRecord record = sampleTemplate(seed);
        EXPECT_EQ(toTemplateRecord(toTemplateBytes(record)), record) << seed;
    }
    EXPECT_EQ(toTemplateRecord(defaultTemplateBytes()), TemplateRecord());

    // The name has 13 bytes and the instrument name 12, so the longer texts come back cut to those
    // lengths.
    TemplateRecord longNames;
    longNames.setName("A template name longer than thirteen");
    longNames.setZpxiName("An instrument name too long");
    const TemplateRecord back = toTemplateRecord(toTemplateBytes(longNames));
    EXPECT_EQ(back.name(), "A template na");
    EXPECT_EQ(back.zpxiName(), "An instrumen");
}

TEST(KeyboardLayout, BulkDumpIsHeaderThirteenBlocksAndEnd)
{
    const std::vector<Bytes> dump = bulkDump(Memory::Edit, 49, defaultTemplateBytes());
    ASSERT_EQ(dump.size(), 15u);
    EXPECT_EQ(dump[0], bytes("F0 7D 00 7F 19 00 00 0E 6F 31 52 F7"));
    EXPECT_EQ(dump[14], bytes("F0 7D 00 7F 19 00 00 0F 6F 31 51 F7"));
    EXPECT_EQ(dump[1].size(), 39u);
    // Each message has 12 bytes around its data, which gives 27 + 12 = 39 for the common block and
    // 26 + 12 = 38 for a knob. Byte 8 is the mid address, running from 0x10 to 0x1B.
    for (size_t i = 2; i < 14; ++i) {
        EXPECT_EQ(dump[i].size(), 38u) << i;
        EXPECT_EQ(dump[i][8], 0x10 + i - 2) << i;
    }
    for (const Bytes& message : dump)
        EXPECT_TRUE(checksumValid(message)) << kbemu::hex(message);
}

} // namespace
