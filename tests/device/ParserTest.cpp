// The transport's byte parser, fed run by run as the push thread feeds it
// (short messages come as 4-byte records, SysEx as buffer runs).

#include "tests/support/device/DeviceTestSupport.h"

#include "device/TMIDITransport.h"

using namespace devicetest;

namespace {

// A transport with no device: only the parser of the base class.
class ParserProbe : public TMIDITransport, public TMIDIReaderRefConInterface {
public:
    // The probe is its own receiver: the events the base parser makes go out through m_receiver
    // and come straight back into deliver(), so they are in the list as soon as feed() returns.
    ParserProbe() { m_receiver = this; }
    bool openInput(int, TMIDIReaderRefConInterface*, int) override { return false; }
    void closeInput() override {}
    bool openOutput(int) override { return false; }
    void closeOutput() override {}
    bool send(int, const uint8_t*, uint8_t) override { return false; }
    // The event is turned into text at once, so a case can state what it expects as plain strings
    // and nothing has to hold on to the event afterwards.
    void deliver(MPEVENT& event) override { events.push_back(describe(event)); }

    // One call stands for one buffer or record, so where a case splits its bytes into runs is part
    // of what it tests.
    void feed(const std::vector<uint8_t>& run) { processInput(int(run.size()), run.data()); }

    std::vector<std::string> events;
};

using Bytes = std::vector<uint8_t>;

// One table row. The runs go in order into one fresh parser, and `expected` is the full list of
// events, so an empty list means that nothing may be delivered. The name becomes part of the test
// name and has to be unique, made of letters, digits and underscores.
struct ParserCase {
    const char* name;
    std::vector<Bytes> runs;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of ParserCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ParserCase& value, std::ostream* out)
{
    *out << value.name;
}

// `dataBytes` counts neither F0 nor the ending. For 70000 there are 70001 bytes to split: 17 full
// runs of 4096 and one of 369, followed by the ending as a run of its own.
std::vector<Bytes> overLongSysEx(size_t dataBytes, const Bytes& ending)
{
    // F0 plus `dataBytes` data bytes in buffer-sized runs, then `ending`.
    std::vector<Bytes> runs;
    Bytes run {0xF0};
    for (size_t i = 0; i < dataBytes; ++i) {
        // The mask keeps the value below 0x80; an unmasked 0x80 would be a status byte and cut the
        // message short.
        run.push_back(uint8_t(i & 0x7F));
        // F0 takes a place in the first run, which therefore holds 4095 data bytes.
        if (run.size() == 4096) {
            runs.push_back(run);
            run.clear();
        }
    }
    // When the total is a multiple of 4096 the last full run is already stored, and this check
    // avoids adding an empty one.
    if (!run.empty())
        runs.push_back(run);
    runs.push_back(ending);
    return runs;
}

// The text expected for a message built by overLongSysEx() with F7 as its ending. The data pattern
// has to match the one there. F0 is left out because an event's bytes start after it, while F7 is
// part of them.
std::string bigSysExText(size_t dataBytes)
{
    Bytes bytes;
    for (size_t i = 0; i < dataBytes; ++i)
        bytes.push_back(uint8_t(i & 0x7F));
    bytes.push_back(0xF7);
    return "SysEx " + hex(bytes);
}

std::vector<ParserCase> parserCases()
{
    // A short message as a 4-byte record; the last byte is padding and must not be read as data.
    const Bytes note {0x90, 0x3C, 0x40, 0x00};
    // The cap counts the bytes after F0, including F7: 65534 data bytes and F7 make 65535 and are
    // delivered, while one data byte more makes 65536 and the whole message is dropped.
    return {
        {"NoteOn", {note}, {"NoteOn ch0 3C 40"}},
        {"NoteOnWithZeroVelocityStaysNoteOn", {{0x93, 0x3C, 0x00, 0x00}}, {"NoteOn ch3 3C 00"}},
        {"ChannelKinds",
         {{0x81, 0x3C, 0x10, 0},
          {0xA2, 0x3C, 0x11, 0},
          {0xBF, 0x07, 0x64, 0},
          {0xC5, 0x07, 0, 0},
          {0xD6, 0x33, 0, 0},
          {0xE0, 0x00, 0x40, 0}},
         {"NoteOff ch1 3C 10", "PolyPressure ch2 3C 11", "CC ch15 07 64", "Program ch5 07", "ChannelPressure ch6 33",
          "PitchBend ch0 00 40"}},
        {"ActiveSensing", {{0xFE, 0, 0, 0}}, {"ActiveSensing FE"}},
        {"OtherRealTimeIsDropped", {{0xF8, 0, 0, 0}, {0xFA, 0, 0, 0}, {0xFF, 0, 0, 0}}, {}},
        {"RunningStatusDataBytesAreDiscarded", {note, {0x3E, 0x40}, {0x40, 0x41, 0x42}}, {"NoteOn ch0 3C 40"}},
        {"DataAfterCompleteMessageInOneRunIsDiscarded",
         {{0xC0, 0x05, 0x00, 0x00, 0x11, 0x22}, note},
         {"Program ch0 05", "NoteOn ch0 3C 40"}},
        {"ShortMessageCutShortIsDropped", {{0x90, 0x3C}, note}, {"NoteOn ch0 3C 40"}},
        {"SysExInOneRun", {{0xF0, 0x7D, 0x01, 0xF7}}, {"SysEx 7D 01 F7"}},
        {"SysExContinuationKind", {{0xF7, 0x01, 0x02, 0xF7}}, {"SysExCont 01 02 F7"}},
        {"SysExOverThreeBuffers", {{0xF0, 0x7D, 0x01}, {0x02, 0x03}, {0x04, 0xF7}}, {"SysEx 7D 01 02 03 04 F7"}},
        {"SysExEndedByLoneF7Run", {{0xF0, 0x7D, 0x01}, {0xF7}}, {"SysEx 7D 01 F7"}},
        {"RealTimeInsideSysExIsDropped",
         {{0xF0, 0x7D}, {0xFE, 0, 0, 0}, {0xF8, 0, 0, 0}, {0x01, 0xF7}},
         {"SysEx 7D 01 F7"}},
        {"RealTimeBetweenSysEx",
         {{0xF0, 0x7D, 0xF7}, {0xFE, 0, 0, 0}, {0xF0, 0x7E, 0xF7}},
         {"SysEx 7D F7", "ActiveSensing FE", "SysEx 7E F7"}},
        {"SysExCutShortByNoteOn", {{0xF0, 0x7D, 0x01}, {0x02}, note}, {"SysEx 7D 01 02 F7", "NoteOn ch0 3C 40"}},
        {"SysExCutShortByNewSysEx", {{0xF0, 0x7D, 0x01}, {0xF0, 0x7E, 0xF7}}, {"SysEx 7D 01 F7", "SysEx 7E F7"}},
        {"SysExAtTheCapIsDelivered", overLongSysEx(65534, {0xF7}), {bigSysExText(65534)}},
        {"SysExOverTheCapIsDropped", overLongSysEx(65535, {0xF7}), {}},
        {"OverLongSysExThenNextMessageArrives",
         [] {
             // The end comes in a later run, behind one more data byte, so the parser has to go on
             // skipping across runs until F7. The short message after it proves that it recovered.
             auto runs = overLongSysEx(70000, {0x01, 0xF7});
             runs.push_back({0xF0, 0x7D, 0xF7});
             return runs;
         }(),
         {"SysEx 7D F7"}},
        {"OverLongSysExEndedByStatus",
         [&] {
             // A status byte ends the dropped message just as F7 does, and the note it begins must
             // still be delivered.
             auto runs = overLongSysEx(70000, note);
             runs.push_back({0x02, 0x03}); // leftovers of the dropped message
             return runs;
         }(),
         {"NoteOn ch0 3C 40"}},
        {"OverLongSysExInOneRun",
         [] {
             // The whole message in a single run, 69998 data bytes between F0 and F7, so the cap
             // must also hold when no buffer boundary comes in between.
             Bytes run(70000, 0x11);
             run.front() = 0xF0;
             run.back() = 0xF7;
             return std::vector<Bytes> {run, {0xF0, 0x7D, 0xF7}};
         }(),
         {"SysEx 7D F7"}},
        {"Garbage",
         {{0x01, 0x02, 0x7F}, {0xF1, 0xF4, 0xF5, 0xF6}, {0xF2, 0x01}, {0xF3, 0x01, 0, 0}, {0x00}, note},
         {"NoteOn ch0 3C 40"}},
    };
}

class TransportParser : public ::testing::TestWithParam<ParserCase> {};

TEST_P(TransportParser, DeliversExpectedEvents)
{
    ParserProbe probe;
    // The probe is shared by all runs of a case, as parser state carried from one run to the next
    // is what most SysEx cases depend on.
    for (const Bytes& run : GetParam().runs)
        probe.feed(run);
    EXPECT_EQ(probe.events, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TransportParser, ::testing::ValuesIn(parserCases()),
                         [](const ::testing::TestParamInfo<ParserCase>& info) { return info.param.name; });

TEST(TransportParserState, ReturnsToIdleAfterEveryMessage)
{
    ParserProbe probe;
    probe.feed({0xF0, 0x7D});
    EXPECT_TRUE(probe.insideSysEx());
    probe.feed({0x01, 0xF7});
    EXPECT_FALSE(probe.insideSysEx());
    // No end byte follows here. insideSysEx() stays true while a message is being dropped, so it
    // does not tell collecting from dropping.
    for (const Bytes& run : overLongSysEx(70000, {0x01}))
        probe.feed(run);
    EXPECT_TRUE(probe.insideSysEx()) << "an unfinished over-long message is still being dropped";
    probe.feed({0xF7});
    EXPECT_FALSE(probe.insideSysEx());
    // The one event is the first message, 7D 01 F7; the over-long one leaves nothing behind, not
    // even when its F7 arrives.
    EXPECT_TRUE(probe.events.size() == 1);
}

} // namespace
