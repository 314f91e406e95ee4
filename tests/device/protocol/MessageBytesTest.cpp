// The exact bytes of every message the editor sends the keyboard: on the
// wire (through the memory API, the encoder, the dispatcher and the virtual
// MIDI system), and straight from the encoder's builders.

#include "tests/device/protocol/ProtocolTestSupport.h"

#include "device/MessageEncoder.h"
#include "memory/SysExAddressMap.h"

#include <functional>

using namespace prototest;

namespace {

// Knobs count from 0: the rows below use 0 for A1, 1 for B1 and 11 for D3. On the wire a knob
// shows as 10 hex plus its index, so D3 goes out as 1B.
MemAddress knobField(int area, int templ, int knob, int sub)
{
    return MemAddress(area, templ, knob, sub);
}
// The address without a knob part, for items that belong to the template as a whole; their changes
// carry 00 where a knob's carry 10 to 1B.
MemAddress templateField(int area, int templ, int item)
{
    return MemAddress(area, templ, item);
}

// One change per character over a name field's width, space-padded.
std::vector<std::string> characterChanges(const std::string& mid, int firstLow, const std::string& text, int width)
{
    std::vector<std::string> lines;
    char line[64];
    for (int i = 0; i < width; ++i) {
        // The cast to uint8_t keeps a char above 7F from turning negative and being printed as
        // more than two hex digits.
        const unsigned code = i < int(text.size()) ? uint8_t(text[size_t(i)]) : 0x20;
        std::snprintf(line, sizeof line, "F0 7D 10 7F 17 01 %s %02X %02X F7", mid.c_str(), firstLow + i, code);
        lines.push_back(line);
    }
    return lines;
}

struct WireCase {
    // Becomes the end of the test's name, so it has to be unique in the table and hold just
    // letters, digits or underscores; `name` is the free text shown on failure.
    const char* id;
    const char* name;
    std::function<void(RemoteMemAPI&)> prepare; // before the ports open
    // Its result has to be true as well, so a row whose call has no outcome to report returns true
    // itself.
    std::function<bool(RemoteMemAPI&)> act; // while online
    std::vector<std::string> expected; // everything sent before any answer
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. Without it
// a failing row would be printed as the raw bytes of the struct.
void PrintTo(const WireCase& row, std::ostream* os)
{
    *os << row.name;
}

// KeyboardTest supplies the connection and the record of sent messages; WithParamInterface adds
// GetParam() to that ordinary fixture, so the rows need no fixture of their own.
class MessagesOnTheWire : public KeyboardTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(MessagesOnTheWire, AreSentByteForByte)
{
    const WireCase& row = GetParam();
    if (row.prepare)
        row.prepare(api());
    // The order matters: going online comes after the preparation, and the record is cleared after
    // that, so that the comparison starts with the first message `act` causes.
    goOnline();
    forgetSent();
    // A false result is noted without ending the test, so the bytes that did go out are still
    // compared.
    EXPECT_TRUE(row.act(api()));
    // Waiting for the expected count ends early on success. If too few messages come, the test
    // stops here with the row's name.
    ASSERT_TRUE(waitForSent(row.expected.size(), 5000)) << row.name;
    // The count above is met as soon as the last expected message is out. This pause gives a
    // surplus message time to appear, which the comparison of the whole list then catches.
    settle(50);
    EXPECT_EQ(sent(), row.expected) << row.name;
}

// The knob blocks of an unchanged template, in knob order: nine bytes of remote number, fifteen
// spaces of display name, then cc number and display format, which makes the 1A (26) data bytes
// announced near the start. From block to block the knob byte rises by one, 10 to 1B, and so the
// checksum before F7 falls by one, 17 to 0C.
const std::vector<std::string> DefaultKnobBlocks = {
    "F0 7D 00 7F 17 00 1A 01 10 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 17 F7",
    "F0 7D 00 7F 17 00 1A 01 11 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 16 F7",
    "F0 7D 00 7F 17 00 1A 01 12 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 15 F7",
    "F0 7D 00 7F 17 00 1A 01 13 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 14 F7",
    "F0 7D 00 7F 17 00 1A 01 14 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 13 F7",
    "F0 7D 00 7F 17 00 1A 01 15 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 12 F7",
    "F0 7D 00 7F 17 00 1A 01 16 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 11 F7",
    "F0 7D 00 7F 17 00 1A 01 17 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 10 F7",
    "F0 7D 00 7F 17 00 1A 01 18 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 0F F7",
    "F0 7D 00 7F 17 00 1A 01 19 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 0E F7",
    "F0 7D 00 7F 17 00 1A 01 1A 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 0D F7",
    "F0 7D 00 7F 17 00 1A 01 1B 00 32 30 34 31 34 33 64 66 66 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 0C F7",
};

// Joins the parts in the order given, so that a packet can be written as header, template block,
// knob blocks and end frame, yet compared as one flat list.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Rows for single changes expect short messages without a checksum, while bulk rows carry one
// before F7. Name rows take their expectation from characterChanges, since a name goes out as one
// message per character position, padding included.
std::vector<WireCase> wireCases()
{
    // Fills template 5 of area 0 so that it differs from a default template in its name block and
    // in knob 0. The values can then be recognised when they turn up under another template
    // number.
    const auto setLead = [](RemoteMemAPI& api) {
        api.setString(templateField(0, 5, MemAddress::TemplateName), "Lead");
        api.setString(templateField(0, 5, MemAddress::ZpxiName), "Retrologue");
        api.setInt(templateField(0, 5, MemAddress::ControlType), 1);
        // The letters are given in upper case but expected on the wire in lower case: A, 41 hex,
        // goes out as 61.
        api.setString(knobField(0, 5, 0, MemAddress::RemoteNumber), "1A2B3C4D5");
        api.setString(knobField(0, 5, 0, MemAddress::DisplayName), "Cutoff");
        api.setInt(knobField(0, 5, 0, MemAddress::CcNumber), 74);
        api.setInt(knobField(0, 5, 0, MemAddress::DisplayFormat), 1);
    };
    // The data is template 5's, but the header and end frames say 6F 03, because the exchange puts
    // it at position 3. The blocks in between carry no template number.
    std::vector<std::string> leadPacket = {
        "F0 7D 00 7F 17 00 00 0E 6F 03 00 F7",
        "F0 7D 00 7F 17 00 1B 01 00 00 4C 65 61 64 20 20 20 20 20 20 20 20 20 52 65 74 72 6F 6C 6F 67 75 65 20 20 01 "
        "00 65 F7",
        "F0 7D 00 7F 17 00 1A 01 10 00 31 61 32 62 33 63 34 64 35 43 75 74 6F 66 66 20 20 20 20 20 20 20 20 20 4A 01 "
        "7A F7",
    };
    // Knob 0 was changed and has its own block above, so the default blocks are taken from the
    // second one on.
    leadPacket.insert(leadPacket.end(), DefaultKnobBlocks.begin() + 1, DefaultKnobBlocks.end());
    leadPacket.push_back("F0 7D 00 7F 17 00 00 0F 6F 03 7F F7");
    // The second template waits for the first one's acknowledge (see the
    // send queue tests).

    return {
        {"CcNumber",
         "cc number of knob A1",
         nullptr,
         [](RemoteMemAPI& api) { return api.setInt(knobField(0, 0, 0, MemAddress::CcNumber), 64); },
         {"F0 7D 10 7F 17 01 10 18 40 F7"}},
        {"DisplayFormat",
         "display format of knob D3",
         nullptr,
         [](RemoteMemAPI& api) { return api.setInt(knobField(0, 0, 11, MemAddress::DisplayFormat), 1); },
         {"F0 7D 10 7F 17 01 1B 19 01 F7"}},
        {"ControlType",
         "control type",
         nullptr,
         [](RemoteMemAPI& api) { return api.setInt(templateField(0, 0, MemAddress::ControlType), 1); },
         {"F0 7D 10 7F 17 01 00 19 01 F7"}},
        {"CurrentTemplate",
         "current template number",
         nullptr,
         [](RemoteMemAPI& api) {
             // This item belongs to an area rather than to a template, hence the two-part address.
             // Its middle byte on the wire is 20, the same number the builder test passes to
             // buildParameterRequest.
             return api.setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 7);
         },
         {"F0 7D 10 7F 17 01 20 00 07 F7"}},
        {"TemplateName", "template name, one change per character", nullptr,
         [](RemoteMemAPI& api) { return api.setString(templateField(0, 0, MemAddress::TemplateName), "AB"); },
         characterChanges("00", 0x00, "AB", 13)},
        {"LongTemplateName", "template name longer than the keyboard's field goes out as 13 changes", nullptr,
         [](RemoteMemAPI& api) {
             // Twenty characters go in; the last seven, N to T, must cause no message, since low
             // addresses from 0D on belong to the instrument name.
             return api.setString(templateField(0, 0, MemAddress::TemplateName), "ABCDEFGHIJKLMNOPQRST");
         },
         characterChanges("00", 0x00, "ABCDEFGHIJKLM", 13)},
        {"NonAsciiInstrument", "instrument name with a character outside ASCII", nullptr,
         [](RemoteMemAPI& api) {
             // The two UTF-8 bytes form one character, so one '?' is expected and "no" keeps its
             // positions.
             return api.setString(templateField(0, 0, MemAddress::ZpxiName), QString::fromUtf8("Pi\xc3\xa4no"));
         },
         characterChanges("00", 0x0D, "Pi?no", 12)},
        {"NonBmpDisplayName", "a character outside the 16-bit range is one '?', the rest stays in place", nullptr,
         [](RemoteMemAPI& api) {
             // The literal is split before "BC" because B and C are hex digits and would otherwise
             // be read as part of the \xB9 escape. In a QString each of the two symbols takes two
             // 16-bit units, yet one '?' is expected for each.
             return api.setString(knobField(0, 0, 1, MemAddress::DisplayName),
                                  QString::fromUtf8("A\xF0\x9F\x8E\xB9"
                                                    "BC\xF0\x9F\x8E\xB9"));
         },
         characterChanges("11", 0x09, "A?BC?", 15)},
        {"DisplayName", "display name of knob B1", nullptr,
         [](RemoteMemAPI& api) { return api.setString(knobField(0, 0, 1, MemAddress::DisplayName), "Cutoff"); },
         characterChanges("11", 0x09, "Cutoff", 15)},
        {"RemoteNumber",
         "remote parameter id, whole and padded",
         nullptr,
         [](RemoteMemAPI& api) { return api.setString(knobField(0, 0, 4, MemAddress::RemoteNumber), "1a2b"); },
         {"F0 7D 10 7F 17 01 14 00 31 61 32 62 20 20 20 20 20 F7"}},
        {"StoreCommand",
         "store command",
         nullptr,
         [](RemoteMemAPI& api) { return api.store(true); },
         {"F0 7D 10 7F 17 01 22 00 F7"}},
        {"EmptyBulk",
         "empty bulk",
         nullptr,
         [](RemoteMemAPI& api) { return api.sendEmptyBulk(); },
         {"F0 7D 00 7F 17 00 00 11 00 00 6F F7"}},
        {"RequestAll",
         "request all: the first dump request, then the bulk is awaited",
         nullptr,
         [](RemoteMemAPI& api) { return api.requestAll(false); },
         {"F0 7D 20 7F 17 0E 60 00 F7"}},
        {"SendAll", "send all: the first template's bulk dump, then the acknowledge is awaited", nullptr,
         [](RemoteMemAPI& api) { return api.sendAll(false); },
         concat({{"F0 7D 00 7F 17 00 00 0E 6F 00 03 F7",
                  "F0 7D 00 7F 17 00 1B 01 00 00 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 "
                  "20 20 20 20 00 00 44 F7"},
                 DefaultKnobBlocks,
                 {"F0 7D 00 7F 17 00 00 0F 6F 00 02 F7"}})},
        {"ExchangedTemplates", "exchanged templates: the second position's bulk dump first", setLead,
         [](RemoteMemAPI& api) {
             // Positions 5 and 3 of area 0 trade places. The row returns true itself, so the bytes
             // sent decide the result.
             api.exchangeTemplates(0, 5, 0, 3);
             return true;
         },
         leadPacket},
    };
}

// The generator names the tests after the ids, as in
// Table/MessagesOnTheWire.AreSentByteForByte/CcNumber, so one row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, MessagesOnTheWire, ::testing::ValuesIn(wireCases()),
                         [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.id); });

// --- Builders ----------------------------------------------------------------

class Builders : public ::testing::Test {
protected:
    // An empty message becomes the word "refused", which lets valid and rejected arguments share
    // one column of expected text. The bytes start at 7D: unlike the wire rows, sysexData is
    // expected without the leading F0.
    std::string hexOf(const OutgoingMessage& message)
    {
        return message ? devicetest::hex(message->sysexData, size_t(message->length)) : std::string("refused");
    }

    RemoteMemAPI api;
    SysExAddressMap map;
    // These two bytes come back as the third and fourth of the messages built below.
    const quint8 model[2] = {0x7F, 0x17};
    // Declared last because it is given pointers to `map` and `api`: members are constructed in
    // order of declaration and destroyed in reverse, so both outlive the encoder. The 5 is the
    // port id expected in the built events.
    MessageEncoder encoder {model, &map, nullptr, 5, &api};
};

TEST_F(Builders, BuildEachKindWithItsChecksumAndLength)
{
    api.setString(templateField(1, 5, MemAddress::TemplateName), "ABCDEFGHIJKLMNOPQRST");
    api.setString(templateField(1, 5, MemAddress::ZpxiName), "Instrument12XYZ");
    // The accented letter is E9, above the 7F limit of a SysEx data byte, so it cannot go out as
    // it is.
    api.setString(templateField(1, 6, MemAddress::TemplateName), QString::fromUtf8("Caf\xc3\xa9"));
    // This letter is U+0101, outside Latin-1 too. Merely cutting it to its low byte would give 01,
    // a valid data byte but the wrong one; 3F is expected.
    api.setString(templateField(1, 6, MemAddress::ZpxiName), QString::fromUtf8("Pi\xc4\x81no"));
    api.setInt(templateField(1, 6, MemAddress::ControlType), 1);
    api.setString(knobField(1, 6, 11, MemAddress::RemoteNumber), "abc");
    api.setString(knobField(1, 6, 11, MemAddress::DisplayName), QString::fromUtf8("Res\xc3\xb3nance"));
    // 127 is the largest value a seven-bit data byte can hold and must arrive as 7F.
    api.setInt(knobField(1, 6, 11, MemAddress::CcNumber), 127);
    api.setInt(knobField(1, 6, 11, MemAddress::DisplayFormat), 1);

    // The messages are built while this array is initialised, so the values set above have to be
    // in place first. Memory is chosen differently per builder: `true` gives 6F in a bulk frame, 1
    // gives 6F in a dump request, but 1 in a data block means the area filled above. A header's
    // checksum brings the low seven bits of the sum to zero: 0E + 6F + 03 = 80 hex, hence 00.
    const struct {
        const char* what;
        OutgoingMessage message;
        const char* expected;
    } rows[] = {
        {"bulk header of stored template 5", encoder.buildBulkFrame(false, MessageEncoder::HeaderFrame, 5),
         "7D 00 7F 17 00 00 0E 60 05 0D F7"},
        {"bulk end of stored template 5", encoder.buildBulkFrame(false, MessageEncoder::EndFrame, 5),
         "7D 00 7F 17 00 00 0F 60 05 0C F7"},
        {"bulk header of edit template 3 (checksum 00)", encoder.buildBulkFrame(true, MessageEncoder::HeaderFrame, 3),
         "7D 00 7F 17 00 00 0E 6F 03 00 F7"},
        {"names longer than their fields are cut at the field's width", encoder.buildTemplateBlock(0, 1, 5),
         "7D 00 7F 17 00 1B 01 00 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 49 6E 73 74 72 75 6D 65 6E 74 31 32 00 "
         "00 2D F7"},
        {"characters outside ASCII go out as '?'", encoder.buildTemplateBlock(0, 1, 6),
         "7D 00 7F 17 00 1B 01 00 00 43 61 66 3F 20 20 20 20 20 20 20 20 20 50 69 3F 6E 6F 20 20 20 20 20 20 20 01 "
         "00 45 F7"},
        {"knob block of knob D3", encoder.buildTemplateBlock(12, 1, 6),
         "7D 00 7F 17 00 1A 01 1B 00 61 62 63 20 20 20 20 20 20 52 65 73 3F 6E 61 6E 63 65 20 20 20 20 20 20 7F 01 "
         "36 F7"},
        {"dump request of edit template 49", encoder.buildDumpRequest(1, 49), "7D 20 7F 17 0E 6F 31 F7"},
        {"request of the bank-edited flag", encoder.buildParameterRequest(0x23), "7D 30 7F 17 01 23 00 F7"},
        {"request of the current template number", encoder.buildParameterRequest(0x20), "7D 30 7F 17 01 20 00 F7"},
        {"dump request of memory 2", encoder.buildDumpRequest(2, 0), "refused"},
        {"dump request of template 50", encoder.buildDumpRequest(0, 50), "refused"},
        {"bulk frame of kind 1", encoder.buildBulkFrame(false, 1, 0), "refused"},
        {"data block 13", encoder.buildTemplateBlock(13, 0, 0), "refused"},
        {"data block of area 2", encoder.buildTemplateBlock(0, 2, 0), "refused"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hexOf(row.message), row.expected) << row.what;
        // A refused row has no event to look into, so the type, port and channel are checked just
        // for messages that were built.
        if (row.message) {
            EXPECT_EQ(row.message->type, MPEVENT_SYSEX) << row.what;
            EXPECT_EQ(row.message->portId, 5) << row.what;
            EXPECT_EQ(row.message->channel, 0) << row.what;
        }
    }
}

TEST_F(Builders, ACharacterOutsideTheSixteenBitRangeIsOneByteInABulkBlock)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB9");
    // Six characters in nine 16-bit units. The two neighbouring symbols make four surrogates in a
    // row, which must pair up into two '?' and not four.
    api.setString(templateField(1, 7, MemAddress::TemplateName), "A" + emoji + "B" + emoji + emoji + "C");
    api.setString(knobField(1, 7, 0, MemAddress::DisplayName), emoji + "Cutoff");
    api.setString(templateField(1, 8, MemAddress::TemplateName), "A?B??C");
    api.setString(knobField(1, 8, 0, MemAddress::DisplayName), "?Cutoff");
    // Template 8 holds what template 7 must become on the wire; only the
    // template number byte and the checksum differ, and neither is in the
    // blocks' bytes compared here.
    EXPECT_EQ(hexOf(encoder.buildTemplateBlock(0, 1, 7)), hexOf(encoder.buildTemplateBlock(0, 1, 8)));
    // Block 0 is the template's own and block n + 1 is knob n's, so this one holds the display
    // name of knob 0. Here the symbol comes first in its field.
    EXPECT_EQ(hexOf(encoder.buildTemplateBlock(1, 1, 7)), hexOf(encoder.buildTemplateBlock(1, 1, 8)));
}

// The sum begins at the fifth byte: 00 + 00 + 0E + 60 + 05 = 73 hex, and 80 - 73 = 0D.
TEST(BulkChecksum, IgnoresTheEighthBitAndStartsAtTheByteCount)
{
    const quint8 low[] = {0x7D, 0x00, 0x7F, 0x17, 0x00, 0x00, 0x0E, 0x60, 0x05};
    // The same bytes with the top bit set in those that are summed; the result has to stay 0D.
    const quint8 high[] = {0x7D, 0x00, 0x7F, 0x17, 0x80, 0x80, 0x8E, 0xE0, 0x85};
    EXPECT_EQ(MessageEncoder::bulkChecksum(low, 9), 0x0D);
    EXPECT_EQ(MessageEncoder::bulkChecksum(high, 9), 0x0D);
    // Different model bytes but the tail of an empty bulk: 80 - 11 = 6F hex, the checksum the
    // EmptyBulk row expects on the wire with model 7F 17.
    const quint8 otherModel[] = {0x7D, 0x00, 0x01, 0x02, 0x00, 0x00, 0x11, 0x00, 0x00};
    EXPECT_EQ(MessageEncoder::bulkChecksum(otherModel, 9), 0x6F) << "the empty bulk's checksum ignores the model";
}

} // namespace
