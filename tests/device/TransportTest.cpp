// The transport over the virtual MIDI system: input on the push thread,
// output as short and long messages, failures as the system reports them.

#include "tests/support/device/DeviceTestSupport.h"

#include "device/TAppMIDI.h"
#include "device/TWinMIDI.h"
#include "platform/midi/SysCalls.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace devicetest;

namespace {

class TransportTest : public VirtualMidiTest {
protected:
    // These initialisers run right after the base constructor, so `midi` has to exist by then;
    // creating it in SetUp() would be too late. Each port is the first of its kind, which is why
    // the tests open number 1.
    std::shared_ptr<pmidi::VirtualInputPort> keyIn = midi->addInput("Keys In");
    std::shared_ptr<pmidi::VirtualOutputPort> keyOut = midi->addOutput("Keys Out");
};

TEST_F(TransportTest, ReceivesShortAndSysExOnThePushThread)
{
    Collector collector(1, 0);
    TAppMIDIIn in(&collector);
    ASSERT_TRUE(in.open(1, 0));
    ASSERT_TRUE(keyIn->isStarted());

    // The size includes F0 and F7. Two buffers take 8192 bytes and the third the remaining 1808.
    // The event leaves out F0, hence the 9999 bytes checked below.
    const auto big = sysexMessage(10000); // three 4096-byte buffers
    ASSERT_TRUE(keyIn->sendShort(0x90, 0x3C, 0x40));
    ASSERT_TRUE(keyIn->sendSysEx(big));
    ASSERT_TRUE(keyIn->sendShort(0xFE));
    ASSERT_TRUE(collector.waitForCount(3));

    const auto received = collector.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].text, "NoteOn ch0 3C 40");
    EXPECT_EQ(received[1].event.type, MPEVENT_SYSEX);
    EXPECT_EQ(received[1].sysex, std::vector<uint8_t>(big.begin() + 1, big.end()));
    EXPECT_EQ(received[1].event.length, 9999);
    EXPECT_EQ(received[2].text, "ActiveSensing FE");
    for (size_t i = 0; i < received.size(); ++i) {
        // Delivery happens on another thread than the test's, so the test has to wait for events
        // and read them through the collector.
        EXPECT_NE(received[i].thread, std::this_thread::get_id());
        EXPECT_EQ(received[i].event.portId, 1);
        EXPECT_EQ(received[i].event.received, 1);
        if (i > 0) {
            // The sequence number must rise strictly from event to event, across short messages
            // and SysEx alike.
            EXPECT_GT(received[i].event.sequence, received[i - 1].event.sequence);
        }
    }
    // Shows that the port had a buffer ready for every part of the long message.
    EXPECT_EQ(keyIn->droppedSysExBytes(), 0u);
}

TEST_F(TransportTest, SystemLayerExpandsRunningStatusAndSplitsTheStream)
{
    // The parser discards data bytes that come without a status byte, so 3E 41 can become a note
    // only if the layer below puts the 90 back in front. The clock byte F8 must neither end the
    // SysEx nor show up as an event, which leaves four.
    Collector collector;
    TAppMIDIIn in(&collector);
    ASSERT_TRUE(in.open(1, 0));
    // As on a cable: running status, a clock byte inside a SysEx.
    ASSERT_TRUE(keyIn->sendBytes({0x90, 0x3C, 0x40, 0x3E, 0x41, 0xF0, 0x7D, 0xF8, 0x01, 0xF7, 0xB1, 0x07, 0x64}));
    ASSERT_TRUE(collector.waitForCount(4));
    // The wait ends at the fourth event; the extra time lets a wrong fifth one arrive and fail the
    // comparison.
    testsupport::spinFor(50);
    EXPECT_EQ(collector.texts(),
              (std::vector<std::string> {"NoteOn ch0 3C 40", "NoteOn ch0 3E 41", "SysEx 7D 01 F7", "CC ch1 07 64"}));
}

// `expected` also holds the closing SysEx, since the test compares everything that was collected.
struct FilterCase {
    const char* name;
    int filterType;
    std::vector<std::string> expected;
};

void PrintTo(const FilterCase& value, std::ostream* out)
{
    *out << value.name;
}

class TransportFilter : public TransportTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(TransportFilter, PassesWhatTheFilterAllows)
{
    // The collector and the input get the same filter type, as both take part in the filtering
    // setup.
    Collector collector(1, GetParam().filterType);
    TAppMIDIIn in(&collector);
    ASSERT_TRUE(in.open(1, GetParam().filterType));
    keyIn->sendShort(0xB0, 0x07, 0x64);
    keyIn->sendShort(0xFE);
    keyIn->sendSysEx({0xF0, 0x7D, 0x01, 0xF7});
    keyIn->sendShort(0x80, 0x3C, 0x00);
    // A last SysEx marks the end of what was sent.
    keyIn->sendSysEx({0xF0, 0x7E, 0xF7});
    // How many events arrive depends on the filter, so the test waits for the closing message
    // instead of a count. That works because both filters let SysEx through, and because events
    // keep their order all earlier ones are in by then.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto texts = collector.texts();
            return !texts.empty() && texts.back() == "SysEx 7E F7";
        },
        5000));
    EXPECT_EQ(collector.texts(), GetParam().expected);
}

// Type 0 passes all five messages; type 6 keeps the two SysEx messages and drops the controller,
// the active sensing and the note.
INSTANTIATE_TEST_SUITE_P(Filters, TransportFilter,
                         ::testing::Values(FilterCase {"Everything",
                                                       0,
                                                       {"CC ch0 07 64", "ActiveSensing FE", "SysEx 7D 01 F7",
                                                        "NoteOff ch0 3C 00", "SysEx 7E F7"}},
                                           FilterCase {"SysExOnly", 6, {"SysEx 7D 01 F7", "SysEx 7E F7"}}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(TransportTest, InputSysExOverTheCapIsDroppedAndTheNextOneArrives)
{
    Collector collector;
    TAppMIDIIn in(&collector);
    ASSERT_TRUE(in.open(1, 0));
    // 70000 bytes fill 17 buffers and part of an eighteenth, so the cap is passed in the middle of
    // the message and the rest has to be skipped buffer by buffer.
    ASSERT_TRUE(keyIn->sendSysEx(sysexMessage(70000)));
    ASSERT_TRUE(keyIn->sendSysEx({0xF0, 0x7D, 0x05, 0xF7}));
    ASSERT_TRUE(collector.waitForCount(1));
    // Gives a wrongly delivered remainder time to show up next to the one expected message.
    testsupport::spinFor(50);
    EXPECT_EQ(collector.texts(), std::vector<std::string> {"SysEx 7D 05 F7"});
}

TEST_F(TransportTest, NoteOnCutsAnUnfinishedSysExSpreadOverBuffers)
{
    Collector collector;
    TAppMIDIIn in(&collector);
    ASSERT_TRUE(in.open(1, 0));
    // Without its F7 the message has 8999 bytes: two buffers of 4096 and 807 bytes in a third that
    // is not full when the note arrives.
    auto unfinished = sysexMessage(9000);
    unfinished.pop_back(); // no F7: two full buffers and a partial one
    ASSERT_TRUE(keyIn->sendBytes(unfinished));
    ASSERT_TRUE(keyIn->sendShort(0x90, 0x3C, 0x40));
    ASSERT_TRUE(collector.waitForCount(2));
    const auto received = collector.received();
    EXPECT_EQ(received[0].event.type, MPEVENT_SYSEX);
    // The two full buffers, ended as if F7 had come; the partial buffer came
    // back as an incomplete message.
    std::vector<uint8_t> expected(unfinished.begin() + 1, unfinished.begin() + 8192);
    // 8191 bytes follow F0 in the two full buffers, and the added F7 makes 8192. The 807 bytes of
    // the third buffer must not appear.
    expected.push_back(0xF7);
    EXPECT_EQ(received[0].sysex, expected);
    EXPECT_EQ(received[1].text, "NoteOn ch0 3C 40");
}

TEST_F(TransportTest, BurstOfShortMessagesArrivesInOrder)
{
    Collector collector;
    TAppMIDIIn in(&collector);
    ASSERT_TRUE(in.open(1, 0));
    const size_t total = 2000;
    for (size_t i = 0; i < total; ++i) {
        // Pace the peer like a cable would: the ring keeps room for about
        // 300 short messages ahead of the push thread.
        if (i % 100 == 0) {
            // Waits until all earlier messages have arrived, so no more than 100 are under way at
            // a time and a full ring cannot cause a loss.
            ASSERT_TRUE(collector.waitForCount(i));
        }
        // Each message carries its own index: controller times 16 plus channel gives i back. For i
        // = 1000 that is channel 8, controller 62 and value 104, so a lost or swapped message is
        // noticed at its exact place.
        keyIn->sendShort(uint8_t(0xB0 | (i % 16)), uint8_t((i / 16) % 128), uint8_t(i % 128));
    }
    ASSERT_TRUE(collector.waitForCount(total));
    const auto received = collector.received();
    for (size_t i = 0; i < total; ++i) {
        ASSERT_EQ(received[i].event.type, MPEVENT_CONTROL_CHANGE) << i;
        ASSERT_EQ(received[i].event.channel, int(i % 16)) << i;
        ASSERT_EQ(received[i].event.data1, (i / 16) % 128) << i;
        ASSERT_EQ(received[i].event.data2, i % 128) << i;
    }
}

TEST_F(TransportTest, CloseWhileInputIsArriving)
{
    std::atomic<bool> stop {false};
    // The peer ignores the results of its sends, because between two rounds the port is closed and
    // refusing them is expected.
    std::thread peer([&] {
        const auto sysex = sysexMessage(5000);
        while (!stop) {
            keyIn->sendShort(0x90, 0x3C, 0x40);
            keyIn->sendSysEx(sysex);
            keyIn->sendShort(0xFE);
        }
    });
    for (int round = 0; round < 10; ++round) {
        // Declared before the input, so it is still there while the input closes and its thread
        // delivers the last events.
        Collector collector;
        auto in = std::make_unique<TAppMIDIIn>(&collector);
        ASSERT_TRUE(in->open(1, 0));
        // Three events prove that the stream is running, so the close really falls in the middle
        // of it.
        ASSERT_TRUE(collector.waitForCount(3));
        in.reset(); // closes the device and ends the push thread mid-stream
        // Taken after the close has returned, while the peer is still sending. A push thread that
        // outlived the close would raise the count during the sleep.
        const size_t after = collector.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(collector.count(), after) << "nothing is delivered after the close";
        EXPECT_FALSE(keyIn->isOpen());
    }
    // Has to come before the join, since the peer's loop ends on this flag alone.
    stop = true;
    peer.join();
}

TEST_F(TransportTest, RefusedOrMissingDevicesDoNotOpen)
{
    Collector collector;
    // The devices are listed but refuse to open, and a failed open must not leave the port marked
    // as open.
    keyIn->setRefuseOpen(true);
    keyOut->setRefuseOpen(true);
    TAppMIDIIn in(&collector);
    EXPECT_FALSE(in.open(1, 0));
    TAppMIDIOut out;
    EXPECT_FALSE(out.open(1));
    EXPECT_FALSE(keyIn->isOpen());
    EXPECT_FALSE(keyOut->isOpen());

    TAppMIDIIn noPort(&collector);
    // Ports count from 1 and there is one device in each direction, so 0 and 2 are the nearest
    // numbers outside the range.
    EXPECT_FALSE(noPort.open(0, 0));
    TAppMIDIIn pastTheEnd(&collector);
    EXPECT_FALSE(pastTheEnd.open(2, 0));
    TAppMIDIOut outPastTheEnd;
    EXPECT_FALSE(outPastTheEnd.open(2));
    // Sending without an open device reports a failure instead of dropping the event silently.
    EXPECT_EQ(outPastTheEnd.send(MPEVENT()), E_FAIL);
}

// Fields not named here keep the defaults of MPEVENT. That matters for the length, because a
// note-on with a length is refused. The third and fourth data bytes serve the kinds that expand
// into several messages.
MPEVENT shortEvent(int type, int channel, uint8_t d1, uint8_t d2 = 0, uint8_t d3 = 0, uint8_t d4 = 0)
{
    MPEVENT event;
    event.type = type;
    event.channel = channel;
    event.data1 = d1;
    event.data2 = d2;
    event.data3 = d3;
    event.data4 = d4;
    return event;
}

// `sent` lists every message that reaches the device, in order, with long ones marked by a prefix.
// In the failing cases it is empty: a refused event must not be sent in part.
struct OutputCase {
    const char* name;
    MPEVENT event;
    HRESULT result;
    std::vector<std::string> sent;
};

void PrintTo(const OutputCase& value, std::ostream* out)
{
    *out << value.name;
}

class TransportOutput : public TransportTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(TransportOutput, SendsTheMessagesOfTheEvent)
{
    TAppMIDIOut out;
    ASSERT_TRUE(out.open(1));
    EXPECT_EQ(out.send(GetParam().event), GetParam().result);
    std::vector<std::string> sent;
    // The prefix makes the way of sending part of the comparison, so a SysEx that went out as
    // short messages would fail even with the right bytes.
    for (const auto& message : keyOut->sent())
        sent.push_back(std::string(message.isLong ? "long " : "") + hex(message.bytes));
    EXPECT_EQ(sent, GetParam().sent);
}

std::vector<OutputCase> outputCases()
{
    // A note-on alone cannot express a length, so the transport has to refuse the event instead of
    // sending a note that nothing ends.
    MPEVENT noteOnWithLength = shortEvent(MPEVENT_NOTE_ON, 0, 0x3C, 0x40);
    noteOnWithLength.length = 3;
    // Static because the events hold just a pointer to these bytes and are still used after this
    // function has returned.
    static uint8_t sysexBytes[] = {0x7D, 0x10, 0x7F, 0x17, 0x01, 0x20, 0x00, 0x05, 0xF7};
    MPEVENT sysex;
    sysex.type = MPEVENT_SYSEX;
    // The length covers the nine bytes here, F7 included. The leading F0 is not among them; the
    // transport adds it, or F7 for a continuation.
    sysex.length = int(sizeof sysexBytes);
    sysex.sysexData = sysexBytes;
    MPEVENT continuation = sysex;
    continuation.type = MPEVENT_SYSEX_CONTINUE;
    MPEVENT sysexWithoutBytes = sysex;
    sysexWithoutBytes.sysexData = nullptr;
    // The combined kinds depend on order. NRPN sends data1 to data4 to controllers 63, 62, 06 and
    // 26, so the parameter is selected before its value is set; RPN does the same with 65 and 64.
    // A bank select sends both bank bytes first, as the bank takes effect with the program change
    // after it.
    return {
        {"NoteOff", shortEvent(MPEVENT_NOTE_OFF, 1, 0x3C, 0x10), S_OK, {"81 3C 10"}},
        {"NoteOn", shortEvent(MPEVENT_NOTE_ON, 2, 0x3C, 0x40), S_OK, {"92 3C 40"}},
        {"NoteOnWithLengthIsRefused", noteOnWithLength, E_FAIL, {}},
        {"PolyPressure", shortEvent(MPEVENT_POLY_PRESSURE, 3, 0x3C, 0x11), S_OK, {"A3 3C 11"}},
        {"ControlChange", shortEvent(MPEVENT_CONTROL_CHANGE, 15, 0x07, 0x64), S_OK, {"BF 07 64"}},
        {"ProgramChange", shortEvent(MPEVENT_PROGRAM_CHANGE, 4, 0x05), S_OK, {"C4 05"}},
        {"ChannelPressure", shortEvent(MPEVENT_CHANNEL_PRESSURE, 5, 0x33), S_OK, {"D5 33"}},
        {"PitchBend", shortEvent(MPEVENT_PITCH_BEND, 0, 0x00, 0x40), S_OK, {"E0 00 40"}},
        {"Nrpn",
         shortEvent(MPEVENT_NRPN, 1, 0x01, 0x02, 0x03, 0x04),
         S_OK,
         {"B1 63 01", "B1 62 02", "B1 06 03", "B1 26 04"}},
        {"Rpn",
         shortEvent(MPEVENT_RPN, 1, 0x00, 0x00, 0x02, 0x00),
         S_OK,
         {"B1 65 00", "B1 64 00", "B1 06 02", "B1 26 00"}},
        {"BankSelectWithProgram",
         shortEvent(MPEVENT_BANK_PROGRAM, 9, 0x01, 0x02, 0x03),
         S_OK,
         {"B9 00 01", "B9 20 02", "C9 03"}},
        {"SysEx", sysex, S_OK, {"long F0 7D 10 7F 17 01 20 00 05 F7"}},
        {"SysExContinuation", continuation, S_OK, {"long F7 7D 10 7F 17 01 20 00 05 F7"}},
        {"SysExWithoutBytesIsRefused", sysexWithoutBytes, E_FAIL, {}},
        {"UnknownKindIsRefused", shortEvent(0x1000, 0, 1, 2), E_FAIL, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransportOutput, ::testing::ValuesIn(outputCases()),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// The event points into `bytes` and does not own them, so the vector must stay alive and unchanged
// until the send is over. It has to start with F0, which is skipped: 5001 bytes give a length of
// 5000.
MPEVENT sysexEvent(std::vector<uint8_t>& bytes)
{
    MPEVENT event;
    event.type = MPEVENT_SYSEX;
    event.sysexData = bytes.data() + 1; // after F0
    event.length = int(bytes.size()) - 1;
    return event;
}

// A 5000-byte SysEx goes out as two long buffers, the F0 in the first.
void expectTwoChunks(const std::vector<pmidi::SentMessage>& sent, const std::vector<uint8_t>& message)
{
    // A failed ASSERT leaves this helper but not the test that called it, so callers still check
    // the sizes they rely on.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].isLong && sent[1].isLong);
    EXPECT_EQ(sent[0].bytes.size(), 4096u);
    // The first chunk holds F0 and 4095 bytes of the event, which leaves 905 of its 5000.
    EXPECT_EQ(sent[1].bytes.size(), 905u);
    EXPECT_EQ(sent[0].bytes.front(), 0xF0);
    std::vector<uint8_t> joined = sent[0].bytes;
    joined.insert(joined.end(), sent[1].bytes.begin(), sent[1].bytes.end());
    // Joining the chunks shows that no byte is lost or doubled at the boundary and that the second
    // chunk gets no status byte of its own.
    EXPECT_EQ(joined, message);
}

// The pause runs from the start of a chunk's send to the start of the next,
// on the transport's own millisecond clock. On the test's clock the virtual
// device hands each chunk to the listener at the moment its send starts, so
// the gap between the stamps is exactly what the transport waited; a device
// that takes a while over the first chunk (the listener moves the clock on)
// shortens the pause by that much, and one slower than the pause gets none.
struct ChunkPauseCase {
    const char* name;
    // How far the listener moves the clock on for each chunk, standing for the time the device
    // takes.
    uint32_t deviceMs;
};

void PrintTo(const ChunkPauseCase& value, std::ostream* out)
{
    *out << value.name;
}

class ChunkPause : public TransportTest, public ::testing::WithParamInterface<ChunkPauseCase> {};

TEST_P(ChunkPause, RunsFromTheStartOfOneChunkToTheNext)
{
    const uint32_t deviceMs = GetParam().deviceMs;
    TAppMIDIOut out;
    ASSERT_TRUE(out.open(1));
    auto message = sysexMessage(5001); // F0 and 5000 bytes
    std::vector<uint32_t> starts;
    // From here the transport waits on a clock the test controls, so the result does not depend on
    // how busy the machine is.
    psys::setTickCountMs(1000);
    // The stamp comes before the clock is moved on. The other way round it would mark the end of
    // the device's work, and the gap would no longer run from start to start.
    keyOut->setListener([&](const pmidi::SentMessage&) {
        starts.push_back(psys::tickCountMs());
        psys::advanceTickCountMs(deviceMs);
    });
    EXPECT_EQ(out.send(sysexEvent(message)), S_OK);
    // The listener refers to local variables, so it is taken off before they go out of scope.
    keyOut->setListener(nullptr);

    expectTwoChunks(keyOut->sent(), message);
    ASSERT_EQ(starts.size(), 2u);
    // Unsigned subtraction gives the right distance even if the tick count wraps around between
    // the two stamps.
    const uint32_t gap = starts[1] - starts[0];
    EXPECT_GE(gap, uint32_t(TWinMIDI::ChunkPauseMs));
    // The longer of device time and pause decides, with 10 ms of slack. At 150 ms the gap has to
    // stay under 160 as long as the pause is the shorter one; a pause added after the device was
    // done would exceed that.
    EXPECT_LT(gap, std::max(deviceMs, uint32_t(TWinMIDI::ChunkPauseMs)) + 10) << "no pause on top of a slow device";
}

INSTANTIATE_TEST_SUITE_P(Device, ChunkPause,
                         ::testing::Values(ChunkPauseCase {"Quick", 0}, ChunkPauseCase {"TakesAThirdOfThePause", 30},
                                           ChunkPauseCase {"SlowerThanThePause", 150}),
                         [](const ::testing::TestParamInfo<ChunkPauseCase>& info) { return info.param.name; });

// The same on the system's clock, however loaded the machine: the second
// chunk starts at least the pause after the send began (the send's start
// is stamped before the transport reads the clock itself).
TEST_F(TransportTest, LongSysExGoesInChunksWithAPause)
{
    TAppMIDIOut out;
    ASSERT_TRUE(out.open(1));
    auto message = sysexMessage(5001);
    std::vector<uint32_t> starts;
    keyOut->setListener([&](const pmidi::SentMessage&) { starts.push_back(psys::tickCountMs()); });
    const uint32_t sendStarted = psys::tickCountMs();
    EXPECT_EQ(out.send(sysexEvent(message)), S_OK);
    keyOut->setListener(nullptr);

    expectTwoChunks(keyOut->sent(), message);
    ASSERT_EQ(starts.size(), 2u);
    // There is no upper bound here, since a loaded machine may delay the second chunk by any
    // amount.
    EXPECT_GE(starts[1] - sendStarted, uint32_t(TWinMIDI::ChunkPauseMs));
}

TEST_F(TransportTest, FailedSendsReportEFail)
{
    TAppMIDIOut out;
    ASSERT_TRUE(out.open(1));
    // Covers the three paths an event can take: one short message, a long buffer, and a group of
    // short messages.
    keyOut->setFailSends(true);
    auto message = sysexMessage(20);
    EXPECT_EQ(out.send(shortEvent(MPEVENT_CONTROL_CHANGE, 0, 1, 2)), E_FAIL);
    EXPECT_EQ(out.send(sysexEvent(message)), E_FAIL);
    // The group of four has to report the failure too, and the count below shows that none of its
    // messages got out.
    EXPECT_EQ(out.send(shortEvent(MPEVENT_NRPN, 0, 1, 2, 3, 4)), E_FAIL);
    EXPECT_EQ(keyOut->sentCount(), 0u);

    keyOut->setFailSends(false);
    EXPECT_EQ(out.send(sysexEvent(message)), S_OK) << "the failed buffers are free again";
}

TEST_F(TransportTest, StalledDeviceFailsWithinTheWaitLimit)
{
    // The limit is static and so applies to the output opened next. It is short, but still leaves
    // a measurable stretch between the start and giving up.
    TWinMIDI::setOutputWaitLimit(300);
    TAppMIDIOut out;
    ASSERT_TRUE(out.open(1));
    // The device now accepts long buffers without completing them, so a sender that waits for one
    // gets no answer.
    keyOut->setStallLongMessages(true);

    // A chunk that must be waited for never completes: the limit passes on
    // the test's clock, not in real time.
    auto big = sysexMessage(5001);
    psys::setTickCountMs(1000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(out.send(sysexEvent(big)), E_FAIL);
    // The lower bound shows that the full limit was waited out, not that the send failed for some
    // other reason.
    EXPECT_GE(psys::tickCountMs() - 1000, 300u);
    EXPECT_LT(psys::tickCountMs() - 1000, 400u) << "given up as soon as the limit passed";
    // This timer runs in real time and catches a wait that ignores the test's clock.
    EXPECT_LT(clock.elapsed(), 3000);

    // Single-chunk messages are not waited for; the device keeps the
    // buffers until none of the 8 is free.
    auto small = sysexMessage(10);
    int accepted = 0;
    clock.restart();
    // The bound of 20 ends the loop even if the sends never fail, which then shows up as a wrong
    // count.
    while (accepted < 20 && out.send(sysexEvent(small)) == S_OK)
        ++accepted;
    // The first chunk of the failed message is still with the device, so 7 of the 8 buffers can
    // take a message before a send is refused.
    EXPECT_EQ(accepted, TWinMIDI::OutputBuffers - 1) << "one buffer is held by the stalled chunk";
    EXPECT_LT(clock.elapsed(), 3000);

    // Stalling is switched off before the held buffers are let go, so messages sent from here on
    // complete normally.
    keyOut->setStallLongMessages(false);
    keyOut->releaseStalled();
    EXPECT_EQ(out.send(sysexEvent(small)), S_OK);
    // A message of two chunks has to wait for its first one, so its success shows that waiting
    // works again and not just that a buffer is free.
    EXPECT_EQ(out.send(sysexEvent(big)), S_OK);
}

TEST_F(TransportTest, DeviceThatDisappears)
{
    Collector collector;
    TAppMIDIIn in(&collector);
    ASSERT_TRUE(in.open(1, 0));
    TAppMIDIOut out;
    ASSERT_TRUE(out.open(1));

    // Both devices go while they are open, as when a cable is pulled. From then on the peer's send
    // and the program's send each have to report failure.
    midi->removeInput(keyIn);
    midi->removeOutput(keyOut);
    EXPECT_FALSE(keyIn->sendShort(0x90, 0x3C, 0x40));
    EXPECT_EQ(out.send(shortEvent(MPEVENT_NOTE_ON, 0, 0x3C, 0x40)), E_FAIL);
    // Closing has to return even though the device behind the handle is gone.
    out.close();
    // Leaves time for the refused note to turn up in case it got through after all.
    testsupport::spinFor(20);
    EXPECT_EQ(collector.count(), 0u);

    // A second input object is used because the first still holds the port it opened before the
    // removal.
    TAppMIDIIn again(&collector);
    EXPECT_FALSE(again.open(1, 0)) << "the device is no longer listed";
}

} // namespace
