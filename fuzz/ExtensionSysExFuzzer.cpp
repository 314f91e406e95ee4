// The keyboard's SysEx as the extension receives it through the host: the
// host hands every MIDI event from the keyboard's port to the remote
// device (onMidiInput, with the event's bytes), the device filters and
// forwards the keyboard's messages through the receiving queue, and the
// service dispatches them at its idle calls (track name, assignments, knob
// positions, hello) and answers.
//
// The input is a run of events: each a 2-byte little-endian length (the low
// 10 bits) and that many bytes; a length of 0 lets the host's idle calls
// run until nothing moves. The session around it is a project whose Synth
// channel holds an instrument with parameters, so that assignments bind
// and values go back.
//
// Checked: whatever the keyboard sends, every message the extension sends
// it is well-formed (header, length, 7-bit data, a known address); the
// extension gives back every reference to host objects it took.
#include "fuzz/support/ExtensionSession.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ExtensionSession session(fuzz::ExtensionSession::Options {});
    session.activateProject();
    session.settle();

    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = (size_t(data[at]) | size_t(data[at + 1]) << 8) & 0x3FF;
        at += 2;
        if (length == 0) {
            session.settle();
            continue;
        }
        const size_t taken = length < size - at ? length : size - at;
        session.keyboard().sendRaw(std::vector<uint8_t>(data + at, data + at + taken));
        at += taken;
        session.idle();
    }
    session.settle();
    session.checkKeyboardMessages();
    return 0;
}
