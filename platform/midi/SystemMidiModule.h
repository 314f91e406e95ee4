#pragma once
// The system's MIDI is a module of its own beside the program
// (SystemMidiModuleFile), loaded at its first use: RtMidi, ALSA and JACK are
// large libraries whose every symbol is resolved when they are loaded, and
// the program needs none of them before its window is shown.

namespace pmidi {

// The module's file name, beside the program.
inline constexpr const char* SystemMidiModuleFile = "libcorvane_midi_system.so";
// Its entry: makes the system backend (owned by the caller).
inline constexpr const char* SystemMidiModuleEntry = "corvane_create_system_midi_backend";

} // namespace pmidi
