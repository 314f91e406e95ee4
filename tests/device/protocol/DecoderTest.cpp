// The decoder's entry point fed directly: what each kind of message from the
// keyboard does to the memory, and that hostile, short or garbled input
// neither crashes nor changes anything it should not.

#include "tests/device/protocol/ProtocolTestSupport.h"

#include "device/MessageDecoder.h"
#include "memory/SysExAddressMap.h"
#include "tests/support/memory/RecordingLink.h"

#include <random>

using namespace prototest;

namespace {

// The tests here set and read the current template in the edit area, which the helpers below
// address as area 0.
const MemAddress CurrentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);

MemAddress name(int area, int templ)
{
    return MemAddress(area, templ, MemAddress::TemplateName);
}
MemAddress instrument(int area, int templ)
{
    return MemAddress(area, templ, MemAddress::ZpxiName);
}
// Knobs count from 0. In the keyboard's messages the same knob has 0x10 + k as its middle address
// byte, so 0x13 is knob 3 and 0x1B is knob 11, the last.
MemAddress knob(int area, int templ, int k, int sub)
{
    return MemAddress(area, templ, k, sub);
}

// The decoder with a memory API whose link plays the send queue: it says
// what the packet under way awaits (told with awaitAnswer) and records the
// answers it takes.
class DecoderTest : public ::testing::Test {
protected:
    // The members below are initialised before this body runs, so the recording link is already
    // installed when the output port is opened.
    DecoderTest()
    {
        memtest::setUpEditorAreas(api);
        api.openOutputPort(1);
    }

    // Hands the message (with its F0) to the decoder in a buffer of exactly
    // its size, so that any read past it is caught.
    bool feed(const std::vector<uint8_t>& withF0)
    {
        // The event carries the message without its F0, so "F0" alone becomes length 0, the same
        // as an empty vector.
        const size_t length = withF0.empty() ? 0 : withF0.size() - 1;
        // The buffer is freed when feed returns, so the decoder has to be done with the bytes by
        // then. One byte is allocated even for an empty message.
        std::unique_ptr<uint8_t[]> data(new uint8_t[length ? length : 1]);
        std::copy(withF0.begin() + (withF0.empty() ? 0 : 1), withF0.end(), data.get());
        MPEVENT event;
        event.type = MPEVENT_SYSEX;
        event.portId = 2;
        event.received = 1;
        event.length = int(length);
        // An empty message comes with a null pointer as well as length 0, so the decoder has to
        // check before it reads the first byte.
        event.sysexData = length ? data.get() : nullptr;
        return decoder.process(event);
    }
    // The results of the single messages are dropped; tests that use this judge the outcome by the
    // memory, the counters and the recorded answers.
    void feedAll(const std::vector<std::vector<uint8_t>>& messages)
    {
        for (const auto& message : messages)
            feed(message);
    }
    QString text(const MemAddress& address) { return api.string(address); }
    int value(const MemAddress& address) { return api.valueRange(address).value(); }

    // Picks the answers out of everything the link recorded, so that other calls, such as sends,
    // do not disturb a comparison.
    QStringList answers()
    {
        QStringList taken;
        for (const QString& call : link.calls())
            if (call.startsWith(QLatin1String("answer")))
                taken << call;
        return taken;
    }

    // The order of these members matters: the link, the decoder and the signal counts all refer to
    // api, and the decoder also takes pointers to map and model. Members are built in this order
    // and destroyed in reverse, so what is pointed to outlives its user.
    RemoteMemAPI api;
    memtest::RecordingLink& link = memtest::installRecordingLink(api);
    SysExAddressMap map;
    // The two bytes after the command byte in the keyboard's frames, as in F0 7D 10 7F 19.
    const quint8 model[2] = {0x7F, 0x19};
    MessageDecoder decoder {&map, model, 2, &api};
    SignalCounts completions {api};
};

// --- Parameter changes from the keyboard -----------------------------------------

TEST_F(DecoderTest, ANameCharacterLandsAtItsPositionInTheCurrentTemplate)
{
    api.setInt(CurrentTemplate, 4);
    api.setString(name(0, 4), "AB");
    // Position 5 lies past the end of "AB", so positions 2 to 4 are filled with spaces before the
    // X.
    EXPECT_TRUE(feed(keyboard::parameterChange(0x00, 0x05, {'X'})));
    EXPECT_EQ(text(name(0, 4)), "AB   X");
    // Overwriting the X with a space leaves only spaces after "AB", and they are cut off on
    // storing.
    EXPECT_TRUE(feed(keyboard::parameterChange(0x00, 0x05, {' '})));
    EXPECT_EQ(text(name(0, 4)), "AB") << "trailing spaces are removed";
    // The instrument name starts at 0x0D, right after the 13 characters of the template name. 0x0D
    // + 11 = 0x18 is the last of its 12 characters.
    feed(keyboard::parameterChange(0x00, 0x0D + 11, {'Z'}));
    EXPECT_EQ(text(instrument(0, 4)), "           Z");
    // A knob's display name starts at 0x09, after the nine characters of the remote id. 0x09 + 14
    // = 0x17 is its last character; the next address, 0x18, is already the CC number.
    feed(keyboard::parameterChange(0x13, 0x09 + 14, {'q'}));
    EXPECT_EQ(text(knob(0, 4, 3, MemAddress::DisplayName)), "              q");
    EXPECT_EQ(text(name(0, 0)), "") << "only the current template";
}

TEST_F(DecoderTest, ARemoteParameterIdIsReplacedWhole)
{
    feed(keyboard::parameterChange(0x1B, 0x00, bytes("31 61 32 62 33 63 34 64 35")));
    EXPECT_EQ(text(knob(0, 0, 11, MemAddress::RemoteNumber)), "1a2b3c4d5");
    // The new id is shorter than the old one. Nothing of "1a2b3c4d5" may show behind "abc", and
    // the six padding spaces are not kept.
    feed(keyboard::parameterChange(0x1B, 0x00, bytes("61 62 63 20 20 20 20 20 20")));
    EXPECT_EQ(text(knob(0, 0, 11, MemAddress::RemoteNumber)), "abc");
}

TEST_F(DecoderTest, ARemoteParameterIdAddressedInsideTheFieldStopsAtTheFieldsEnd)
{
    api.setString(knob(0, 0, 0, MemAddress::RemoteNumber), "204143dff");
    api.setString(knob(0, 0, 0, MemAddress::DisplayName), "Cutoff");
    // Nine characters are offered from position 4 of a nine-character field: five fit, and "2041"
    // stays in front of them. The other four would fall on the display name, which follows at
    // 0x09, so they have to be dropped.
    feed(keyboard::parameterChange(0x10, 0x04, bytes("78 78 78 78 78 78 78 78 78")));
    EXPECT_EQ(text(knob(0, 0, 0, MemAddress::RemoteNumber)), "2041xxxxx");
    EXPECT_EQ(text(knob(0, 0, 0, MemAddress::DisplayName)), "Cutoff");
    // Five characters fit from position 4: a message with just those is enough.
    feed(keyboard::parameterChange(0x10, 0x04, bytes("79 79 79 79 79")));
    EXPECT_EQ(text(knob(0, 0, 0, MemAddress::RemoteNumber)), "2041yyyyy");
}

TEST_F(DecoderTest, NumbersFlagsAndTheKeyboardsStore)
{
    api.setInt(CurrentTemplate, 9);
    EXPECT_TRUE(feed(keyboard::parameterChange(0x10, 0x18, {64})));
    EXPECT_EQ(value(knob(0, 9, 0, MemAddress::CcNumber)), 64);
    // The low byte 0x19 means different fields depending on the middle byte: the display format
    // with a knob's 0x1B, the control type with the template's 0x00.
    feed(keyboard::parameterChange(0x1B, 0x19, {1}));
    EXPECT_EQ(value(knob(0, 9, 11, MemAddress::DisplayFormat)), 1);
    feed(keyboard::parameterChange(0x00, 0x19, {1}));
    EXPECT_EQ(value(MemAddress(MemAddress::EditArea, 9, MemAddress::ControlType)), 1);
    feed(keyboard::parameterChange(0x1B, 0x19, {2}));
    EXPECT_EQ(value(knob(0, 9, 11, MemAddress::DisplayFormat)), 1) << "out of range: refused";
    feed(keyboard::parameterChange(0x23, 0x00, {1}));
    EXPECT_EQ(value(MemAddress(MemAddress::BankEditFlag)), 1);

    feed(keyboard::parameterChange(0x20, 0x00, {3}));
    EXPECT_EQ(value(CurrentTemplate), 3);
    EXPECT_EQ(completions.templateNotified.load(), 1);
    // A refused number still raises the notification: the count goes to 2 while the current
    // template stays at 3.
    feed(keyboard::parameterChange(0x20, 0x00, {50}));
    EXPECT_EQ(value(CurrentTemplate), 3) << "no template 50";
    EXPECT_EQ(completions.templateNotified.load(), 2);

    // The keyboard stored its edit buffer: the editor follows only while
    // its edit buffer is the keyboard's (online).
    api.setString(name(0, 3), "Edited");
    // The store command has an address but no data byte. It is accepted in both states, so the
    // return value says nothing about whether the templates were copied; only area 1 does.
    EXPECT_TRUE(feed(bytes("F0 7D 10 7F 19 01 22 00 F7")));
    EXPECT_EQ(text(name(1, 3)), "") << "offline: the editor holds other edit templates";
    api.setOnline(1);
    EXPECT_TRUE(feed(bytes("F0 7D 10 7F 19 01 22 00 F7")));
    EXPECT_EQ(text(name(1, 3)), "Edited") << "online: its stored templates follow";
}

TEST_F(DecoderTest, AKeyboardEditLandsInTheTemplateTheKeyboardNamedLast)
{
    auto ccOf = [&](int templ) { return value(knob(0, templ, 0, MemAddress::CcNumber)); };
    // Nothing named yet: the editor's current template is all there is.
    api.setInt(CurrentTemplate, 9);
    // With no template number received so far, the decoder falls back on the editor's current
    // template, 9.
    feed(keyboard::parameterChange(0x10, 0x18, {11}));
    EXPECT_EQ(ccOf(9), 11);

    // The keyboard chooses 12; the editor then sends 20, which the keyboard
    // has not taken when the next edit was made there.
    api.setOnline(1);
    feed(keyboard::parameterChange(0x20, 0x00, {12}));
    ASSERT_EQ(value(CurrentTemplate), 12);
    // This changes only the editor's side. The last number that came from the keyboard is still
    // 12, and that number decides where the next edit lands.
    ASSERT_TRUE(api.setInt(CurrentTemplate, 20));
    feed(keyboard::parameterChange(0x10, 0x18, {22}));
    EXPECT_EQ(ccOf(12), 22) << "made on the keyboard's template 12";
    EXPECT_NE(ccOf(20), 22);
    // Its echo of 20: from here on its edits change template 20.
    feed(keyboard::parameterChange(0x20, 0x00, {20}));
    EXPECT_EQ(value(CurrentTemplate), 20);
    feed(keyboard::parameterChange(0x10, 0x18, {33}));
    EXPECT_EQ(ccOf(20), 33);
    EXPECT_EQ(ccOf(12), 22);

    // While the editor is offline with another current template (a bank
    // opened, not sent yet), edits still go where the keyboard made them.
    api.setOnline(0);
    // The editor's current template is now 31 while the keyboard last named 20. Going offline must
    // not make the decoder forget that number.
    api.setInt(CurrentTemplate, 31);
    feed(keyboard::parameterChange(0x00, 0x00, {'Q'}));
    EXPECT_EQ(text(name(0, 20)).left(1), "Q");
    EXPECT_NE(text(name(0, 31)).left(1), "Q");
}

TEST_F(DecoderTest, TransmissionIsRestoredToWhatItWas)
{
    // Both starting states are needed: a decoder that simply switched transmission on after each
    // write would pass this first check and fail the one after the load has switched it off.
    feed(keyboard::parameterChange(0x10, 0x18, {1}));
    EXPECT_TRUE(api.isTransmitEnabled());
    api.setTransmitEnabled(false); // a bank file load is running
    feed(keyboard::parameterChange(0x10, 0x18, {2}));
    feed(keyboard::parameterChange(0x00, 0x00, {'A'}));
    EXPECT_FALSE(api.isTransmitEnabled());
    EXPECT_EQ(value(knob(0, 0, 0, MemAddress::CcNumber)), 2);
}

// --- Bulk dumps ------------------------------------------------------------------

TEST_F(DecoderTest, ABulkOfTheStoredTemplatesFillsAreaTwoAndOfTheEditBufferAreaThree)
{
    // Code 0x60 stands for the stored templates and fills area 2, code 0x6F for the edit buffer
    // and fills area 3. The last argument is the CC number of knob 0, and each further knob has
    // one more.
    feedAll(keyboard::bulk(0x60, 12, "Stored 12", 10));
    EXPECT_EQ(text(name(2, 12)), "Stored 12");
    EXPECT_EQ(text(instrument(2, 12)), "Synth");
    EXPECT_EQ(value(MemAddress(MemAddress::ReceivedStoredArea, 12, MemAddress::ControlType)), 1);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(value(knob(2, 12, k, MemAddress::CcNumber)), 10 + k);
        EXPECT_EQ(value(knob(2, 12, k, MemAddress::DisplayFormat)), k % 2);
        EXPECT_EQ(text(knob(2, 12, k, MemAddress::DisplayName)), QString("K%1").arg(k));
        // The remainder keeps the id at nine characters: knobs 10 and 11 end in 0 and 1 again, as
        // in "1000000a1" for knob 11.
        EXPECT_EQ(text(knob(2, 12, k, MemAddress::RemoteNumber)), QString("1000000a%1").arg(k % 10));
    }
    EXPECT_EQ(text(name(3, 12)), "");

    feedAll(keyboard::bulk(0x6F, 12, "Edit 12", 20));
    EXPECT_EQ(text(name(3, 12)), "Edit 12");
    // Knob 11 counts up from the base of this dump: 20 + 11 = 31.
    EXPECT_EQ(value(knob(3, 12, 11, MemAddress::CcNumber)), 31);
    EXPECT_EQ(text(name(2, 12)), "Stored 12");
}

TEST_F(DecoderTest, BulksAreIgnoredWhileNoTransferIsActive)
{
    // The other bulk tests can feed dumps straight away because this fixture starts with a
    // transfer active; here it is ended first.
    api.clearTransferActive();
    // The snapshot holds the areas as text lines, and an empty first difference means that no line
    // changed.
    const QStringList before = memtest::memoryLines(api, {2, 3});
    feedAll(keyboard::bulk(0x60, 0, "Late", 5));
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api, {2, 3})), "");
}

TEST_F(DecoderTest, DataBlocksWithoutAHeaderOrWithAWrongChecksumChangeNothing)
{
    const QStringList before = memtest::memoryLines(api, {0, 1, 2, 3});
    auto messages = keyboard::bulk(0x60, 0, "Headless", 5);
    messages.erase(messages.begin());
    feedAll(messages); // no header
    auto corrupt = keyboard::bulk(0x60, 1, "Corrupt", 5);
    // The loop leaves out the first and the last message, so the header and the bulk end stay
    // intact and just the data blocks are damaged. Flipping the lowest bit keeps the byte below
    // 0x80, so it is the checksum that has to catch it.
    for (size_t i = 1; i + 1 < corrupt.size(); ++i)
        corrupt[i][20] ^= 0x01;
    feedAll(corrupt);
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api, {0, 1, 2, 3})), "");
}

TEST_F(DecoderTest, AShortDataBlockLeavesTheFieldsItCannotHold)
{
    api.setString(name(2, 0), "Old name");
    api.setString(instrument(2, 0), "Old synth");
    // Without this header the block would be refused for having no transfer, and its length would
    // not be tested.
    feed(keyboard::bulkFrame(0x0E, 0x60, 0));
    // A common block that ends after the template name.
    std::vector<uint8_t> block {0x7D, 0x00, 0x7F, 0x19, 0x00, 0x0D, 0x01, 0x00, 0x00};
    const auto newName = field("New name", 13);
    block.insert(block.end(), newName.begin(), newName.end());
    // The checksum is taken before the F0 is put in front, so the helper sees the block from 7D
    // on.
    block.push_back(checksum(block));
    block.push_back(0xF7);
    block.insert(block.begin(), 0xF0);
    feed(block);
    EXPECT_EQ(text(name(2, 0)), "New name");
    EXPECT_EQ(text(instrument(2, 0)), "Old synth");
}

TEST_F(DecoderTest, TheLastExpectedBulkEndCompletesTheReceptionOnce)
{
    // Two dumps are expected, and completion may be told only when the count reaches 0. Each one
    // has to be announced to the link first, since a dump that is not awaited does not count.
    api.setBulkReceiving(true);
    decoder.incrementExpectedBulks();
    decoder.incrementExpectedBulks();
    link.awaitAnswer(AwaitedAnswer::dump(0x60, 0));
    feedAll(keyboard::bulk(0x60, 0, "First", 1));
    EXPECT_EQ(decoder.expectedBulks(), 1);
    EXPECT_EQ(completions.received.load(), 0);
    link.awaitAnswer(AwaitedAnswer::dump(0x6F, 0));
    feedAll(keyboard::bulk(0x6F, 0, "Second", 1));
    EXPECT_EQ(decoder.expectedBulks(), 0);
    EXPECT_EQ(completions.received.load(), 1);
    EXPECT_FALSE(api.isBulkReceiving());
    // This end belongs to no open dump and comes when nothing is expected any more, so it must
    // neither lower the count nor tell completion again.
    feed(keyboard::bulkFrame(0x0F, 0x60, 1));
    EXPECT_EQ(decoder.expectedBulks(), 0) << "never below 0";
    EXPECT_EQ(completions.received.load(), 1);
}

// An acknowledge says nothing of what it answers: it counts only while the
// send queue awaits one, and then once.
TEST_F(DecoderTest, AnAcknowledgeCountsOnlyWhileOneIsAwaited)
{
    // One acknowledge is pending in the decoder's count, but the link awaits none. The count alone
    // is not enough for an acknowledge to be accepted.
    decoder.incrementPendingAcks();
    EXPECT_FALSE(feed(bytes("F0 7D 6F 02 F7"))) << "none is awaited";
    EXPECT_EQ(decoder.lastRefusal(), MessageDecoder::Refusal::NotAwaited);
    EXPECT_EQ(decoder.pendingAcks(), 1);
    link.awaitAnswer(AwaitedAnswer::dump(0x60, 3));
    EXPECT_FALSE(feed(keyboard::acknowledge())) << "a dump is awaited, not an acknowledge";
    EXPECT_EQ(decoder.pendingAcks(), 1);
    EXPECT_TRUE(answers().isEmpty());

    link.awaitAnswer(AwaitedAnswer::acknowledge());
    EXPECT_TRUE(feed(bytes("F0 7D 6F 02 F7")));
    EXPECT_EQ(decoder.pendingAcks(), 0);
    EXPECT_EQ(answers(), QStringList {"answer acknowledge"});
    // The first acknowledge used up what the link awaited, so this one is refused although nothing
    // else changed.
    EXPECT_FALSE(feed(keyboard::acknowledge())) << "a repeated acknowledge answers nothing";
    EXPECT_EQ(answers(), QStringList {"answer acknowledge"});

    decoder.incrementPendingAcks();
    link.awaitAnswer(AwaitedAnswer::acknowledge());
    // The model bytes after the command make this a different message, even though its command and
    // its 02 look like an acknowledge.
    feed(bytes("F0 7D 60 7F 19 02 F7"));
    EXPECT_EQ(decoder.pendingAcks(), 1) << "command 6 of the model itself is no acknowledge";
    link.awaitAnswer(AwaitedAnswer::acknowledge());
    // The link awaits an acknowledge while the count is already 0. The message is accepted as the
    // answer, and the count stays where it is.
    decoder.resetPendingAcks();
    EXPECT_TRUE(feed(keyboard::acknowledge()));
    EXPECT_EQ(decoder.pendingAcks(), 0) << "never below 0";
    decoder.incrementPendingAcks();
    // Taking 5 from 1 stops at 0 instead of going to -4.
    decoder.decrementPendingAcks(5);
    EXPECT_EQ(decoder.pendingAcks(), 0);
}

// A dump counts as the answer to its request only when it came whole: its
// header, each of its 13 blocks and its own end, for the template whose
// request is under way. A bulk end alone, a repeated one or one of another
// template, a dump with a block missing and a dump nobody asked for end
// nothing (what they carry is still written, as the keyboard's content).
TEST_F(DecoderTest, OnlyAWholeDumpOfTheRequestedTemplateAnswersItsRequest)
{
    using Messages = std::vector<std::vector<uint8_t>>;
    // The messages are taken by value, so each case edits its own copy and the whole dump stays
    // intact for the next one.
    auto without = [](Messages messages, size_t index) {
        messages.erase(messages.begin() + long(index));
        return messages;
    };
    auto withInserted = [](Messages messages, size_t index, const std::vector<uint8_t>& extra) {
        messages.insert(messages.begin() + long(index), extra);
        return messages;
    };
    // A dump is 15 messages: the header at index 0, the common block at 1, knobs 0 to 11 at 2 to
    // 13 and the end at 14. The indices in the table below rely on this order; index 13, for
    // example, is the last knob.
    const Messages whole = keyboard::bulk(0x60, 7, "Seven", 2);
    const struct {
        const char* what;
        Messages messages;
        bool answers;
        MessageDecoder::Refusal reason; // of the last message, when it answers nothing
    } cases[] = {
        {"the whole dump", whole, true, MessageDecoder::Refusal::None},
        {"a bulk end alone", {keyboard::bulkFrame(0x0F, 0x60, 7)}, false, MessageDecoder::Refusal::NoTransfer},
        {"the common block missing", without(whole, 1), false, MessageDecoder::Refusal::Incomplete},
        {"knob D3's block missing", without(whole, 13), false, MessageDecoder::Refusal::Incomplete},
        {"the header missing", without(whole, 0), false, MessageDecoder::Refusal::NoTransfer},
        {"a dump of another template", keyboard::bulk(0x60, 8, "Eight", 2), false, MessageDecoder::Refusal::NotAwaited},
        {"a dump of the other memory", keyboard::bulk(0x6F, 7, "Edit seven", 2), false,
         MessageDecoder::Refusal::NotAwaited},
        {"a block cut short",
         [&] {
             Messages cut = whole;
             // Knob 3 has the middle byte 0x13 and sits at index 2 + 3 = 5. Its block still
             // arrives but carries no data, so it must not count as received.
             cut[5] = keyboard::bulkFrame(0x01, 0x13, 0x00); // knob D1's block without its data
             return cut;
         }(),
         false, MessageDecoder::Refusal::Incomplete},
        {"another template's end inside, then its own", withInserted(whole, 6, keyboard::bulkFrame(0x0F, 0x60, 6)),
         true, MessageDecoder::Refusal::None},
    };
    // All cases run on one decoder, so a dump refused in one case must not stay open into the
    // next: the case without a header expects NoTransfer right after an incomplete dump.
    for (const auto& c : cases) {
        link.calls().clear();
        link.awaitAnswer(AwaitedAnswer::dump(0x60, 7));
        // Each case starts with exactly one dump expected and one awaited. The completion signal
        // cannot be reset here, so its count is compared with the value before the case.
        decoder.resetExpectedBulks();
        decoder.incrementExpectedBulks();
        api.setBulkReceiving(true);
        const int completed = completions.received.load();
        feedAll(c.messages);
        EXPECT_EQ(answers().size(), c.answers ? 1 : 0) << c.what;
        EXPECT_EQ(decoder.expectedBulks(), c.answers ? 0 : 1) << c.what;
        EXPECT_EQ(completions.received.load() - completed, c.answers ? 1 : 0) << c.what;
        // The last refusal is not cleared by an accepted message, so after a dump that answered it
        // would still show the reason of an earlier case.
        if (!c.answers) {
            // Comparing the texts instead of the enum values makes a failure print the names of
            // both reasons.
            EXPECT_STREQ(MessageDecoder::refusalText(decoder.lastRefusal()), MessageDecoder::refusalText(c.reason))
                << c.what;
        }
        // A repeated end afterwards answers nothing either.
        feed(keyboard::bulkFrame(0x0F, 0x60, 7));
        EXPECT_EQ(answers().size(), c.answers ? 1 : 0) << c.what;
    }
    EXPECT_EQ(text(name(2, 7)), "Seven");
    EXPECT_EQ(text(name(2, 8)), "Eight") << "a dump nobody asked for is still the keyboard's content";
}

// --- Hostile input ------------------------------------------------------------------

using Refusal = MessageDecoder::Refusal;

// One refused message and the check it must fail at. The reason keeps a row from passing because
// some other check happened to refuse it.
struct HostileCase {
    const char* what;
    std::string hex; // with F0
    Refusal reason; // the check that must refuse it
};

// GoogleTest finds this overload by the argument's type and prints the row's description instead
// of its raw bytes.
void PrintTo(const HostileCase& row, std::ostream* os)
{
    *os << row.what;
}

class HostileMessages : public DecoderTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileMessages, ChangeNothing)
{
    // The fields the messages aim at get known contents first, so that even overwriting them with
    // blanks would show.
    api.setString(name(0, 0), "Keep");
    api.setString(knob(0, 0, 0, MemAddress::RemoteNumber), "204143dff");
    api.setString(knob(0, 0, 0, MemAddress::DisplayName), "Cutoff");
    api.setString(name(2, 0), "Stored");
    // With one acknowledge and one dump outstanding, a message wrongly taken as either answer
    // would bring its count to 0.
    decoder.incrementPendingAcks();
    decoder.incrementExpectedBulks();
    // With a bulk open, data blocks get as far as their own length, address and checksum checks
    // instead of being refused as NoTransfer.
    feed(keyboard::bulkFrame(0x0E, 0x60, 0)); // a bulk is being received
    const QStringList before = memtest::memoryLines(api, {0, 1, 2, 3});

    const int ignoredBefore = decoder.ignoredCount();
    EXPECT_FALSE(feed(bytes(GetParam().hex)));
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api, {0, 1, 2, 3})), "");
    EXPECT_EQ(decoder.pendingAcks(), 1);
    EXPECT_EQ(decoder.expectedBulks(), 1);
    EXPECT_STREQ(MessageDecoder::refusalText(decoder.lastRefusal()), MessageDecoder::refusalText(GetParam().reason));
    EXPECT_EQ(decoder.ignoredCount(), ignoredBefore + 1) << "one ignored message counts once";
}

// Bulk rows meant for another check carry a matching checksum, so a change to a row must update
// it. The checksum brings the low seven bits of the sum to 0. For the end of template 0, 0F + 60 +
// 00 = 6F and 11 makes it 80; the row with a wrong checksum has 10 instead. For template 50, 0F +
// 60 + 32 = A1, whose low seven bits are 21, so 5F fits.
const HostileCase hostileCases[] = {
    {"no bytes", "F0", Refusal::TooShort},
    {"end only", "F0 F7", Refusal::TooShort},
    {"maker only", "F0 7D F7", Refusal::TooShort},
    {"maker and command", "F0 7D 10 F7", Refusal::TooShort},
    {"another maker", "F0 43 10 7F 19 01 10 18 40 F7", Refusal::NotSysEx},
    {"no final F7", "F0 7D 10 7F 19 01 10 18 40", Refusal::NoFinalF7},
    {"F7 inside", "F0 7D 10 7F 19 01 10 18 F7 40 F7", Refusal::DataByteHigh},
    {"status byte inside", "F0 7D 10 7F 19 01 10 18 C0 F7", Refusal::DataByteHigh},
    {"acknowledge without its F7", "F0 7D 60 02", Refusal::TooShort},
    {"acknowledge with a status byte", "F0 7D 60 02 90 F7", Refusal::DataByteHigh},
    {"parameter change without address", "F0 7D 10 7F 19 F7", Refusal::TooShort},
    {"parameter change with half an address", "F0 7D 10 7F 19 01 10 F7", Refusal::TooShort},
    {"parameter change without data", "F0 7D 10 7F 19 01 10 18 F7", Refusal::TooShort},
    {"name character without data", "F0 7D 10 7F 19 01 00 03 F7", Refusal::TooShort},
    {"remote parameter id with two of nine characters", "F0 7D 10 7F 19 01 10 00 31 32 F7", Refusal::TooShort},
    {"remote parameter id at position 4 with four of five", "F0 7D 10 7F 19 01 10 04 31 32 33 34 F7",
     Refusal::TooShort},
    {"current template number without data", "F0 7D 10 7F 19 01 20 00 F7", Refusal::TooShort},
    {"unknown address", "F0 7D 10 7F 19 01 30 00 05 F7", Refusal::UnknownAddress},
    {"address past a knob's fields", "F0 7D 10 7F 19 01 10 1A 05 F7", Refusal::UnknownAddress},
    {"knob 12", "F0 7D 10 7F 19 01 1C 18 05 F7", Refusal::UnknownAddress},
    {"item 16", "F0 7D 10 7F 19 01 00 1A 01 F7", Refusal::OutOfRange},
    {"display format out of range", "F0 7D 10 7F 19 01 10 19 05 F7", Refusal::OutOfRange},
    {"current template 50", "F0 7D 10 7F 19 01 20 00 32 F7", Refusal::OutOfRange},
    {"dump request from the keyboard", "F0 7D 20 7F 19 0E 60 00 F7", Refusal::NotSysEx},
    {"command 6 with the model bytes", "F0 7D 60 7F 19 02 F7", Refusal::NotSysEx},
    {"bulk message without address", "F0 7D 00 7F 19 00 00 F7", Refusal::TooShort},
    {"bulk header cut after its address", "F0 7D 00 7F 19 00 00 0E 72 F7", Refusal::TooShort},
    {"bulk end without template", "F0 7D 00 7F 19 00 00 0F 60 11 F7", Refusal::TooShort},
    {"bulk end with a wrong checksum", "F0 7D 00 7F 19 00 00 0F 60 00 10 F7", Refusal::BadChecksum},
    {"bulk end of memory 61", "F0 7D 00 7F 19 00 00 0F 61 00 10 F7", Refusal::UnknownAddress},
    {"bulk end of template 50", "F0 7D 00 7F 19 00 00 0F 60 32 5F F7", Refusal::OutOfRange},
    {"data block without its mid byte", "F0 7D 00 7F 19 00 00 01 7F F7", Refusal::TooShort},
    {"common block cut inside the name", "F0 7D 00 7F 19 00 1B 01 00 00 41 42 43 1E F7", Refusal::TooShort},
    {"knob block of knob 12", "F0 7D 00 7F 19 00 1A 01 1C 00 41 08 F7", Refusal::OutOfRange},
    {"block at another address", "F0 7D 00 7F 19 00 1A 01 05 00 41 1F F7", Refusal::UnknownAddress},
    {"empty bulk from the keyboard", "F0 7D 00 7F 19 00 00 11 00 00 6F F7", Refusal::UnknownAddress},
};

// Each row becomes a test of its own with a fresh fixture, so no row depends on the ones before
// it.
INSTANTIATE_TEST_SUITE_P(Table, HostileMessages, ::testing::ValuesIn(hostileCases));

TEST_F(DecoderTest, AcceptedMessagesLeaveTheReasonAndTheCountAlone)
{
    // A new decoder has refused nothing, and the accepted message that follows must not count as
    // ignored.
    EXPECT_EQ(decoder.lastRefusal(), Refusal::None);
    EXPECT_TRUE(feed(keyboard::parameterChange(0x10, 0x18, {0x40})));
    EXPECT_EQ(decoder.ignoredCount(), 0);
    EXPECT_FALSE(feed(bytes("F0 7D 10 7F 19 01 30 00 05 F7")));
    EXPECT_EQ(decoder.lastRefusal(), Refusal::UnknownAddress);
    EXPECT_TRUE(feed(keyboard::parameterChange(0x10, 0x18, {0x41})));
    EXPECT_EQ(decoder.lastRefusal(), Refusal::UnknownAddress) << "the last refusal stays until the next one";
    EXPECT_EQ(decoder.ignoredCount(), 1);
    // Data blocks without a header, and bulks while no transfer is under way.
    EXPECT_FALSE(feed(keyboard::commonBlock("Name", "Inst", 0)));
    EXPECT_EQ(decoder.lastRefusal(), Refusal::NoTransfer);
    api.clearTransferActive();
    EXPECT_FALSE(feed(keyboard::bulkFrame(0x0E, 0x60, 0)));
    EXPECT_EQ(decoder.lastRefusal(), Refusal::NoTransfer);
    // The three refusals are the unknown address, the common block without a header and the bulk
    // header while no transfer is active.
    EXPECT_EQ(decoder.ignoredCount(), 3);
}

TEST_F(DecoderTest, EventsOtherThanSysExAreNotLookedAt)
{
    // This is a complete parameter change that would set knob 0's CC number to 0x40, so an event
    // wrongly taken would show in the check at the end.
    uint8_t data[] = {0x7D, 0x10, 0x7F, 0x19, 0x01, 0x10, 0x18, 0x40, 0xF7};
    MPEVENT event;
    event.type = MPEVENT_SYSEX_CONTINUE;
    event.sysexData = data;
    event.length = int(sizeof data);
    EXPECT_FALSE(decoder.process(event));
    event.type = MPEVENT_CONTROL_CHANGE;
    EXPECT_FALSE(decoder.process(event));
    EXPECT_EQ(decoder.lastRefusal(), Refusal::NotSysEx);
    event.type = MPEVENT_SYSEX;
    // The length still says nine bytes, so the null pointer has to be noticed on its own.
    event.sysexData = nullptr;
    EXPECT_FALSE(decoder.process(event));
    EXPECT_EQ(value(knob(0, 0, 0, MemAddress::CcNumber)), 0);
}

// Random bytes, and real messages truncated, flipped and stretched: whatever
// arrives, nothing is read past a message and every field of the memory stays
// within what the keyboard's fields can hold.
TEST_F(DecoderTest, RandomAndMangledInputKeepsTheMemorySound)
{
    // The fixed seed makes every run produce the same messages, so a failing run can be repeated.
    std::mt19937 random(20240611);
    std::vector<std::vector<uint8_t>> pool;
    for (uint8_t code : {uint8_t(0x60), uint8_t(0x6F)})
        for (const auto& message : keyboard::bulk(code, uint8_t(random() % 50), "Template", 3))
            pool.push_back(message);
    pool.push_back(keyboard::parameterChange(0x00, 0x04, {'Q'}));
    pool.push_back(keyboard::parameterChange(0x15, 0x00, bytes("61 62 63 64 65 66 67 68 69")));
    // Two characters from position 7 just fill the nine-character id, so this short message is
    // valid until it is mangled.
    pool.push_back(keyboard::parameterChange(0x15, 0x07, bytes("61 62")));
    pool.push_back(keyboard::parameterChange(0x20, 0x00, {7}));
    pool.push_back(keyboard::parameterChange(0x22, 0x00, {}));
    pool.push_back(keyboard::acknowledge());

    api.setBulkReceiving(true);
    for (int round = 0; round < 100000; ++round) {
        std::vector<uint8_t> message;
        // Two of the four values fall to the default branch, so about half of the rounds use real
        // messages.
        switch (random() % 4) {
        case 0: // noise
            message.push_back(0xF0);
            for (size_t n = random() % 48; n > 0; --n)
                message.push_back(uint8_t(random()));
            break;
        case 1: // noise in the keyboard's frame
            // Maker and model are right and the bytes stay below 0x80, so this noise gets past the
            // first checks that plain noise mostly fails. Only the command byte varies.
            message = {0xF0, 0x7D, uint8_t(random() % 0x80), 0x7F, 0x19};
            for (size_t n = random() % 40; n > 0; --n)
                message.push_back(uint8_t(random() % 0x80));
            message.push_back(0xF7);
            break;
        default: { // a real message, mangled
            message = pool[random() % pool.size()];
            // With no edits a message goes in intact, so that real headers can open a dump for the
            // mangled blocks that follow.
            const int edits = int(random() % 3);
            for (int e = 0; e < edits && message.size() > 1; ++e) {
                // The position starts at 1, so the F0 is kept. Cutting at 1 leaves just the F0,
                // and the loop then has to end, since the remainder by size - 1 would divide by
                // zero.
                const size_t at = 1 + random() % (message.size() - 1);
                switch (random() % 4) {
                case 0:
                    message.resize(at);
                    break;
                case 1:
                    message[at] = uint8_t(random() % 0x80);
                    break;
                case 2:
                    message.insert(message.begin() + long(at), uint8_t(random() % 0x80));
                    break;
                default:
                    message.erase(message.begin() + long(at));
                    break;
                }
            }
            break;
        }
        }
        feed(message);
        // Tops the counters up 40 times over the run, so that random acknowledges and bulk ends
        // have something to count down and the checks for negative values are not idle.
        if (round % 2500 == 0) {
            decoder.incrementPendingAcks();
            decoder.incrementExpectedBulks();
        }
    }

    EXPECT_GE(decoder.pendingAcks(), 0);
    EXPECT_GE(decoder.expectedBulks(), 0);
    // All four areas are checked, since parameter changes write to area 0, the store command to
    // area 1 when online, and bulks to areas 2 and 3.
    for (int area = 0; area < 4; ++area) {
        const int current = value(MemAddress(area, MemAddress::CurrentTemplateNumber));
        EXPECT_TRUE(current >= 0 && current < 50);
        for (int templ = 0; templ < 50; ++templ) {
            // A text is sound when it is no wider than its field and holds only seven-bit
            // characters; it may be shorter, as trailing spaces are not stored.
            auto sound = [&](const MemAddress& address, int width) {
                const QString stored = text(address);
                EXPECT_LE(stored.size(), width) << area << "/" << templ << ": " << stored.toStdString();
                for (QChar c : stored)
                    EXPECT_LT(c.unicode(), 0x80);
            };
            // The widths follow from the keyboard's addresses: the template name takes 0x00 to
            // 0x0C (13) and the instrument name 0x0D to 0x18 (12). In a knob, the remote id takes
            // 0x00 to 0x08 (9) and the display name 0x09 to 0x17 (15).
            sound(name(area, templ), 13);
            sound(instrument(area, templ), 12);
            for (int k = 0; k < 12; ++k) {
                sound(knob(area, templ, k, MemAddress::DisplayName), 15);
                sound(knob(area, templ, k, MemAddress::RemoteNumber), 9);
            }
        }
    }
}

} // namespace
