// The device layer beneath the transport: input buffers, callbacks and the
// port names of the RtMidi backend.

#include "tests/support/device/DeviceTestSupport.h"

#include "platform/midi/RtMidiBackend.h"

#include "platform/midi/SysCalls.h"

#include <QElapsedTimer>

#include <mutex>

using namespace devicetest;

namespace {

// Checks the input side of the device layer, the port names and failure paths of the RtMidi
// backend, and the settable tick clock. For the input tests, the layer's callback gets the address
// of a log and writes each event into it as a line of text, which the test takes and compares
// after sending bytes through a virtual port. A buffer must be prepared before it is added and
// returned before it can be unprepared, and data arrives only after the start.
struct InputLog {
    std::mutex mutex;
    std::vector<std::string> entries;

    static void callback(pmidi::InHandle, pmidi::InMsg msg, uintptr_t instance, uintptr_t p1, uintptr_t)
    {
        auto* log = reinterpret_cast<InputLog*>(instance);
        std::string text;
        switch (msg) {
        case pmidi::InMsg::Open:
            text = "open";
            break;
        case pmidi::InMsg::Close:
            text = "close";
            break;
        case pmidi::InMsg::Data: {
            // A short message comes packed in p1, lowest byte first: 90 3C 40 is 0x403C90. Three
            // bytes are logged whatever the message's length, so a lone FE reads FE 00 00.
            const uint8_t bytes[3] = {uint8_t(p1), uint8_t(p1 >> 8), uint8_t(p1 >> 16)};
            text = "data " + hex(bytes, 3);
            break;
        }
        case pmidi::InMsg::LongData:
        case pmidi::InMsg::LongError: {
            // For long messages p1 is the address of the returned header. bytesRecorded says how
            // much of the buffer is filled, and 0 leaves just the word and a space.
            auto* header = reinterpret_cast<pmidi::Header*>(p1);
            text = std::string(msg == pmidi::InMsg::LongData ? "long " : "longerror ")
                + hex(header->data, header->bytesRecorded);
            break;
        }
        default:
            text = "other";
            break;
        }
        std::lock_guard<std::mutex> lock(log->mutex);
        log->entries.push_back(text);
    }

    // Empties the log as well, so each comparison covers only what came since the last take.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> result;
        result.swap(entries);
        return result;
    }
};

// Opens the one input and prepares three buffers, but neither adds them nor starts input: each
// test picks how many to queue and when.
class MidiLayerTest : public VirtualMidiTest {
protected:
    void SetUp() override
    {
        port = midi->addInput("In");
        // The layer counts devices from 0, unlike the port ids of the controller. It keeps the
        // address of the log, which must outlive the handle.
        ASSERT_EQ(pmidi::inOpen(&handle, 0, &InputLog::callback, reinterpret_cast<uintptr_t>(&log)), pmidi::Ok);
        for (int i = 0; i < 3; ++i) {
            headers[i].data = blocks[i];
            // Four bytes each, so that even a six-byte SysEx has to be split.
            headers[i].bufferLength = sizeof blocks[i];
            ASSERT_EQ(pmidi::inPrepareHeader(handle, &headers[i]), pmidi::Ok);
        }
    }
    void TearDown() override
    {
        // Null when the open failed or the test has closed the device itself.
        if (!handle)
            return;
        // Reset comes first because it returns the queued buffers. Until then unprepare and close
        // answer ErrStillPlaying.
        pmidi::inReset(handle);
        for (auto& header : headers)
            pmidi::inUnprepareHeader(handle, &header);
        EXPECT_EQ(pmidi::inClose(handle), pmidi::Ok);
    }
    void add(int i) { ASSERT_EQ(pmidi::inAddBuffer(handle, &headers[i]), pmidi::Ok); }

    std::shared_ptr<pmidi::VirtualInputPort> port;
    pmidi::InHandle handle = nullptr;
    InputLog log;
    pmidi::Header headers[3];
    uint8_t blocks[3][4];
};

TEST_F(MidiLayerTest, NothingArrivesBeforeStart)
{
    add(0);
    // An open device with a queued buffer is not enough: without inStart the message is refused
    // and nothing is logged.
    EXPECT_FALSE(port->sendShort(0x90, 1, 2));
    EXPECT_EQ(log.take(), std::vector<std::string> {"open"});
}

TEST_F(MidiLayerTest, SysExFillsTheOldestBufferAndReturnsItFullOrAtF7)
{
    add(0);
    add(1);
    add(2);
    ASSERT_EQ(pmidi::inStart(handle), pmidi::Ok);
    // Throws away the open entry, so that the comparison below holds only the messages.
    log.take();
    // 6 bytes: a full buffer and a second one ending at F7; then the next
    // message starts in a buffer of its own.
    port->sendSysEx({0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7});
    port->sendSysEx({0xF0, 0x05, 0xF7});
    EXPECT_EQ(log.take(), (std::vector<std::string> {"long F0 01 02 03", "long 04 F7", "long F0 05 F7"}));
    // The flags show that the buffer has gone back to its owner: done, and no longer queued.
    EXPECT_TRUE(headers[0].flags & pmidi::HeaderDone);
    EXPECT_FALSE(headers[0].flags & pmidi::HeaderInQueue);
}

TEST_F(MidiLayerTest, ShortMessagesPassThroughASysExAndAStatusByteCutsIt)
{
    add(0);
    add(1);
    ASSERT_EQ(pmidi::inStart(handle), pmidi::Ok);
    log.take();
    // FE may stand inside a SysEx: it is passed on at once, and 01 and 02 stay together in the
    // buffer. 90 ends the message without an F7, so the partial buffer comes back as an error
    // before the note itself is reported.
    port->sendBytes({0xF0, 0x01, 0xFE, 0x02, 0x90, 0x3C, 0x40});
    EXPECT_EQ(log.take(), (std::vector<std::string> {"data FE 00 00", "longerror F0 01 02", "data 90 3C 40"}));
}

TEST_F(MidiLayerTest, SysExBytesWithoutABufferAreDroppedAndCounted)
{
    add(0);
    ASSERT_EQ(pmidi::inStart(handle), pmidi::Ok);
    log.take();
    // Seven bytes meet one buffer of four: F0 01 02 03 is returned, and 04 05 F7 make the three
    // dropped bytes.
    port->sendSysEx({0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7});
    EXPECT_EQ(log.take(), std::vector<std::string> {"long F0 01 02 03"});
    EXPECT_EQ(port->droppedSysExBytes(), 3u);
    // A buffer added in the middle of a message takes its continuation.
    port->sendBytes({0xF0, 0x01, 0x02, 0x03, 0x04});
    // Buffer 0 has not been added again, so the five bytes before this were lost without a log
    // entry. What follows starts at 05, with no F0 to mark a beginning.
    add(1);
    port->sendBytes({0x05, 0xF7});
    EXPECT_EQ(log.take(), (std::vector<std::string> {"long 05 F7"}));
}

TEST_F(MidiLayerTest, ResetReturnsEveryBufferAndCloseWaitsForThem)
{
    add(0);
    add(1);
    ASSERT_EQ(pmidi::inStart(handle), pmidi::Ok);
    // Leaves buffer 0 with two bytes and buffer 1 untouched, the two states that reset has to
    // return.
    port->sendBytes({0xF0, 0x01});
    log.take();
    // A refused close leaves the handle valid, so the calls below can still use it.
    EXPECT_EQ(pmidi::inClose(handle), pmidi::ErrStillPlaying);
    EXPECT_EQ(pmidi::inUnprepareHeader(handle, &headers[1]), pmidi::ErrStillPlaying);
    EXPECT_EQ(pmidi::inReset(handle), pmidi::Ok);
    // Buffers come back in queue order and as plain long messages, not errors. The untouched one
    // has length 0.
    EXPECT_EQ(log.take(), (std::vector<std::string> {"long F0 01", "long "}));
    EXPECT_FALSE(port->sendShort(0x90, 1, 2)) << "reset stops input";
    for (auto& header : headers)
        EXPECT_EQ(pmidi::inUnprepareHeader(handle, &header), pmidi::Ok);
    EXPECT_EQ(pmidi::inClose(handle), pmidi::Ok);
    // Keeps TearDown from using the closed handle.
    handle = nullptr;
    EXPECT_EQ(log.take(), std::vector<std::string> {"close"});
    EXPECT_FALSE(port->isOpen());
}

TEST_F(MidiLayerTest, BuffersMustBePreparedAndDevicesOpenOnce)
{
    pmidi::Header unprepared;
    uint8_t block[4];
    unprepared.data = block;
    unprepared.bufferLength = 4;
    EXPECT_EQ(pmidi::inAddBuffer(handle, &unprepared), pmidi::ErrUnprepared);
    pmidi::InHandle second = nullptr;
    // Device 0 is already open from SetUp, and 1 lies past the only port. The callback writes
    // through its instance value, so passing 0 works only because both opens are refused.
    EXPECT_EQ(pmidi::inOpen(&second, 0, &InputLog::callback, 0), pmidi::ErrAllocated);
    EXPECT_EQ(pmidi::inOpen(&second, 1, &InputLog::callback, 0), pmidi::ErrBadDevice);
    EXPECT_EQ(second, nullptr);
}

struct NameCase {
    const char* name;
    // Names as the system lists them, followed by the expected pairs of raw index and shown name.
    std::vector<std::string> raw;
    std::vector<std::pair<unsigned, std::string>> presented;
};

// Found by GoogleTest, which then prints the case's name in failure messages and not its raw
// bytes.
void PrintTo(const NameCase& value, std::ostream* out)
{
    *out << value.name;
}

class RtMidiNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(RtMidiNames, PresentsPortsAsClientAndPosition)
{
    EXPECT_EQ(pmidi::RtMidiBackend::presentNames(GetParam().raw), GetParam().presented);
}

// The client is the text before the first colon, and the number is the port's place among that
// client's ports, not one taken from its name: Port-0 becomes Midi Through-1. The program's own
// clients are left out, but the indexes stay those of the raw list, so Synth:other keeps 3 and is
// shown as Synth-2.
INSTANTIATE_TEST_SUITE_P(
    Table, RtMidiNames,
    ::testing::Values(NameCase {"FivePortKeyboardOnJack",
                                {"Varelo TK37/TK52:out-1", "Varelo TK37/TK52:out-2", "Varelo TK37/TK52:out-3",
                                 "Varelo TK37/TK52:out-4", "Varelo TK37/TK52:out-5"},
                                {{0, "Varelo TK37/TK52-1"},
                                 {1, "Varelo TK37/TK52-2"},
                                 {2, "Varelo TK37/TK52-3"},
                                 {3, "Varelo TK37/TK52-4"},
                                 {4, "Varelo TK37/TK52-5"}}},
                      NameCase {"ClientsCountedApartAndOwnClientsLeftOut",
                                {"Synth:midi_in", "Corvane MIDI Out:out", "Varelo TK37/TK52:out-1", "Synth:other",
                                 "Corvane MIDI Out-01:out", "Varelo TK37/TK52:out-2"},
                                {{0, "Synth-1"}, {2, "Varelo TK37/TK52-1"}, {3, "Synth-2"}, {5, "Varelo TK37/TK52-2"}}},
                      NameCase {"AlsaForm",
                                {"Midi Through:Midi Through Port-0 14:0", "USB Keys:USB Keys MIDI 1 20:0",
                                 "USB Keys:USB Keys MIDI 2 20:1"},
                                {{0, "Midi Through-1"}, {1, "USB Keys-1"}, {2, "USB Keys-2"}}},
                      NameCase {"NoSeparator", {"Lonely"}, {{0, "Lonely-1"}}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(RtMidiBackendTest, AnUnreachableSystemListsNothingAndOpensNothing)
{
    // ALSA has no sequencer on machines without sound hardware; whatever the
    // outcome, no error escapes and the lists stay consistent.
    pmidi::RtMidiBackend alsa("alsa");
    if (alsa.api() == pmidi::RtMidiBackend::Api::None) {
        EXPECT_TRUE(alsa.inputNames().empty());
        EXPECT_TRUE(alsa.outputNames().empty());
        pmidi::InDevice* in = nullptr;
        EXPECT_NE(alsa.openInput(0, nullptr, 0, &in), pmidi::Ok);
        EXPECT_EQ(in, nullptr);
    } else {
        EXPECT_EQ(alsa.api(), pmidi::RtMidiBackend::Api::Alsa);
        // What is listed depends on the machine, so the call only shows that listing raises no
        // error.
        alsa.inputNames();
    }
    pmidi::RtMidiBackend automatic("");
    EXPECT_NE(automatic.api(), pmidi::RtMidiBackend::Api::None) << "JACK is there to fall back to";
    pmidi::OutDevice* out = nullptr;
    // An index far past the end of the port list must fail and leave the pointer null.
    EXPECT_NE(automatic.openOutput(100000, nullptr, 0, &out), pmidi::Ok);
    EXPECT_EQ(out, nullptr);
}

} // namespace

namespace {

TEST(TickCount, ATestSetsTheClockAndMovesItWithoutWaiting)
{
    const uint32_t realBefore = psys::tickCountMs();
    // 16 ticks before the 32-bit counter wraps, so advancing by 0x20 passes zero and ends at 0x10.
    psys::setTickCountMs(0xFFFFFFF0u);
    EXPECT_TRUE(psys::isTickCountSet());
    EXPECT_EQ(psys::tickCountMs(), 0xFFFFFFF0u);
    EXPECT_EQ(psys::tickCountMs(), 0xFFFFFFF0u) << "it stands still";
    psys::advanceTickCountMs(0x20);
    EXPECT_EQ(psys::tickCountMs(), 0x10u) << "and wraps like a 32-bit counter";
    QElapsedTimer real;
    real.start();
    psys::sleepMs(60000);
    EXPECT_EQ(psys::tickCountMs(), 0x10u + 60000u) << "a sleep moves the set clock";
    EXPECT_LT(real.elapsed(), 1000) << "instead of waiting";
    // The set clock is not tied to a fixture, so it has to be given back here or later tests in
    // the process would go on with it.
    psys::useRealTickCount();
    EXPECT_FALSE(psys::isTickCountSet());
    EXPECT_GE(psys::tickCountMs() - realBefore, 0u);
    // Unsigned subtraction stays right if the real counter wraps between the two readings. The
    // minute slept on the set clock must not show up in the real one.
    EXPECT_LT(psys::tickCountMs() - realBefore, 60000u);
}

} // namespace
