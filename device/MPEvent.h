#pragma once
// One MIDI event as the transport, the protocol and the output dispatcher
// pass it around, and the result codes of the MIDI output layer.

#include <cstdint>

struct MPEVENT {
    int type = 0; // event kind, one of the MPEVENT_* flags
    int portId = 0; // input that delivered it, or output that is to send it
    int channel = 0; // 0..15
    uint64_t sequence = 0; // running number over all delivered input events
    int received = 0; // 1 for every event delivered from an input
    int length = 0; // SysEx: bytes at sysexData; 0 for a note-on that is to be sent
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t data3 = 0;
    uint8_t data4 = 0;
    uint8_t* sysexData = nullptr; // the bytes after F0 through F7; owned by whoever made the event
};
static_assert(sizeof(MPEVENT) == 48, "MPEVENT is a 48-byte record");

enum : int {
    MPEVENT_SYSEX = 0x10000, // began with F0
    MPEVENT_SYSEX_CONTINUE = 0x20000, // began with F7
    MPEVENT_NRPN = 0x2,
    MPEVENT_RPN = 0x4,
    MPEVENT_BANK_PROGRAM = 0x8,
    MPEVENT_ACTIVE_SENSING = 0x10,
    MPEVENT_NOTE_OFF = 0x20,
    MPEVENT_NOTE_ON = 0x40,
    MPEVENT_POLY_PRESSURE = 0x80,
    MPEVENT_CONTROL_CHANGE = 0x100,
    MPEVENT_PROGRAM_CHANGE = 0x200,
    MPEVENT_CHANNEL_PRESSURE = 0x400,
    MPEVENT_PITCH_BEND = 0x800,
    MPEVENT_SYSEX_MASK = 0x3F0000,
};

// Mode bits passed with every output event; bit 0 asks for sending now.
using MPASYNC_MODE = int;
enum : int { MPASYNC_SEND_NOW = 0x1 };

// Results of the MIDI output layer.
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
