// The MIDI byte stream from an input port into the transport's parser, run
// by run as the push thread hands it over. The input is a series of runs,
// each a length byte and that many bytes.
//
// Checked: every event is one the parser may make (a known kind, a channel
// 0..15); every SysEx message ends in F7, holds no more than the cap and no
// more bytes than arrived; and whatever came before, a complete message
// after a status byte arrives whole and alone.
#include "fuzz/support/FuzzSupport.h"

#include "device/MPEvent.h"
#include "device/TMIDITransport.h"

#include <cstdint>
#include <vector>

namespace {

class ParserProbe : public TMIDITransport, public TMIDIReaderRefConInterface {
public:
    ParserProbe() { m_receiver = this; }
    bool openInput(int, TMIDIReaderRefConInterface*, int) override { return false; }
    void closeInput() override {}
    bool openOutput(int) override { return false; }
    void closeOutput() override {}
    bool send(int, const uint8_t*, uint8_t) override { return false; }

    void deliver(MPEVENT& event) override
    {
        Event copy {event.type, event.channel, {}};
        if (event.type & MPEVENT_SYSEX_MASK) {
            fuzz::check(event.length >= 0 && event.length <= MaxSysExBytes, "SysEx length out of bounds",
                        QString::number(event.length));
            fuzz::check(event.length == 0 || event.sysexData, "SysEx without its bytes");
            copy.bytes.assign(event.sysexData, event.sysexData + event.length);
        }
        events.push_back(copy);
    }

    struct Event {
        int type;
        int channel;
        std::vector<uint8_t> bytes;
    };
    std::vector<Event> events;
};

bool knownKind(int type)
{
    switch (type) {
    case MPEVENT_SYSEX:
    case MPEVENT_SYSEX_CONTINUE:
    case MPEVENT_ACTIVE_SENSING:
    case MPEVENT_NOTE_OFF:
    case MPEVENT_NOTE_ON:
    case MPEVENT_POLY_PRESSURE:
    case MPEVENT_CONTROL_CHANGE:
    case MPEVENT_PROGRAM_CHANGE:
    case MPEVENT_CHANNEL_PRESSURE:
    case MPEVENT_PITCH_BEND:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ParserProbe parser;
    size_t delivered = 0;
    size_t arrived = 0;
    size_t runs = 0;
    for (size_t at = 0; at < size;) {
        // A run of up to 255 bytes; a long SysEx comes as several runs.
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        ++at;
        if (length == 0)
            continue;
        // Each run in a buffer of its own size, so that a read past it shows.
        std::vector<uint8_t> run(data + at, data + at + length);
        parser.processInput(int(run.size()), run.data());
        arrived += length;
        ++runs;
        at += length;
    }
    for (const ParserProbe::Event& event : parser.events) {
        fuzz::check(knownKind(event.type), "unknown event kind", QString::number(event.type, 16));
        fuzz::check(event.channel >= 0 && event.channel < 16, "channel out of range");
        if (event.type & MPEVENT_SYSEX_MASK) {
            // A lone F7 opens and ends an empty continuation at once.
            fuzz::check(event.bytes.empty() ? event.type == MPEVENT_SYSEX_CONTINUE : event.bytes.back() == 0xF7,
                        "SysEx without its final F7");
            delivered += event.bytes.size();
        }
    }
    // A SysEx cut short by a status byte gets one F7 of the parser's own.
    fuzz::check(delivered <= arrived + runs, "more SysEx bytes delivered than arrived");

    // Whatever state the stream left the parser in, a status byte ends it
    // and the next complete message comes through whole.
    const size_t before = parser.events.size();
    const std::vector<uint8_t> probe = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    parser.processInput(int(probe.size()), probe.data());
    fuzz::check(!parser.insideSysEx(), "the parser stays inside a SysEx after its end");
    fuzz::check(!parser.events.empty() && parser.events.back().type == MPEVENT_SYSEX
                    && parser.events.back().bytes == std::vector<uint8_t>(probe.begin() + 1, probe.end()),
                "a complete message after the stream is not delivered whole");
    fuzz::check(parser.events.size() - before <= 2, "the probe message was delivered in pieces");
    return 0;
}
