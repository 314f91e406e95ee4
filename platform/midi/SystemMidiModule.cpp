// The module that brings the system's MIDI (RtMidi with ALSA and JACK) into
// the program when it is first used (see MidiApi.cpp): its one entry makes
// the system backend.
#include "platform/midi/SystemMidiModule.h"
#include "platform/midi/MidiDevice.h"
#include "platform/midi/RtMidiBackend.h"

extern "C" __attribute__((visibility("default"))) pmidi::Backend* corvane_create_system_midi_backend()
{
    return new pmidi::RtMidiBackend();
}
