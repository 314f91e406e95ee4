// The texts the host gives the extension: the instrument's type and name,
// parameter titles and value texts of the instrument and of the channel
// (volume, pan), the quick controls' destinations, the routing text of a
// MIDI channel, and the program of an instrument whose knob names follow
// its program. The service describes the selected track from them for the
// keyboard, names the knobs and shows their values, on the keyboard's
// 7-bit display.
//
// The input is UTF-16 (little endian, pairs of bytes) split at U+FFFF into
// the texts in the order of TextField; missing ones keep the session's own.
// The low bit of the first byte chooses a host of the older generation.
// The session answers the track name it is sent with the same name and
// knob assignments (instrument parameters, volume, pan, quick controls), so
// that the knobs bind and their names and values go out; then every value
// changes in the host.
//
// Checked: whatever the texts, every message to the keyboard is
// well-formed (header, length, 7-bit data, a known address), and the
// extension gives back every reference to host objects it took.
#include "fuzz/support/ExtensionSession.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace testhost;

namespace {

enum TextField {
    InstrumentType,
    InstrumentName,
    CutoffTitle,
    WaveformTitle,
    CutoffText,
    WaveformText,
    VolumeTitle,
    PanTitle,
    VolumeText,
    PanText,
    FirstDestination, // eight of them
    RoutingText = FirstDestination + 8,
    ProgramText,
    ProgramKnobTitle,
    FieldCount
};

std::vector<std::u16string> textsOf(const uint8_t* data, size_t size)
{
    std::vector<std::u16string> texts(1);
    for (size_t i = 1; i + 1 < size && texts.size() <= FieldCount; i += 2) {
        const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
        if (unit == 0xFFFF)
            texts.emplace_back();
        else
            texts.back().push_back(unit);
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::u16string> texts = textsOf(data, size);
    auto given = [&](TextField field) { return size_t(field) < texts.size(); };
    auto text = [&](TextField field) { return texts[size_t(field)]; };

    fuzz::ExtensionSession::Options options;
    options.olderHost = size > 0 && (data[0] & 1) != 0;
    if (given(InstrumentType))
        options.instrumentName = text(InstrumentType);
    fuzz::ExtensionSession session(options);
    Studio& studio = session.studio();
    TestHost& host = session.host();

    if (given(InstrumentName))
        studio.instrument->setName(text(InstrumentName));
    if (given(CutoffTitle))
        studio.instrument->titles[100] = text(CutoffTitle);
    for (IHostObject* child : studio.instrument->children) {
        auto* section = static_cast<FakeHostObject*>(child);
        if (given(WaveformTitle) && section->titles.count(101))
            section->titles[101] = text(WaveformTitle);
    }
    if (given(CutoffText))
        studio.cutoff->text = text(CutoffText);
    if (given(WaveformText))
        studio.waveform->text = text(WaveformText);
    if (given(VolumeTitle))
        studio.channel->titles[7] = text(VolumeTitle);
    for (IHostObject* child : studio.channel->children) {
        auto* panner = static_cast<FakeHostObject*>(child);
        if (given(PanTitle) && panner->titles.count(8))
            panner->titles[8] = text(PanTitle);
    }
    if (given(VolumeText))
        studio.volume->text = text(VolumeText);
    if (given(PanText))
        studio.pan->text = text(PanText);
    for (int q = 1; q <= 8; ++q) {
        if (given(TextField(FirstDestination + q - 1)))
            studio.destination[q]->text = text(TextField(FirstDestination + q - 1));
    }
    // A MIDI channel routed by its output text, and on an older host the
    // racks it names.
    FakeHostObject* midi = host.addChannel("MidiChannel");
    FakeParameter* output = studio.parameter("output", midi);
    midi->parameters[u"output"] = output;
    output->text = given(RoutingText) ? text(RoutingText) : u"02-Stratus";
    // An instrument whose knob names follow its program.
    FakeParameter* program = studio.parameter("bayProg", studio.instrument);
    studio.instrument->parameters[u"bayProg"] = program;
    if (given(ProgramText))
        program->text = text(ProgramText);
    FakeHostObject* programNames = studio.object("0", studio.instrument);
    programNames->titles[100] = given(ProgramKnobTitle) ? text(ProgramKnobTitle) : u"Brightness";
    if (options.olderHost) {
        // The older host keeps the instrument's type in the channel's slot
        // and its instruments in numbered racks.
        studio.slot->parameters[u"effectType"] = studio.effectType;
        auto* racks = studio.object("ZPX Instruments", studio.zpxMixer);
        auto* organ = host.make<FakeHostObject>(std::string(""), u"Organ");
        studio.object("Rack", racks)->children.push_back(organ);
        studio.object("Rack", racks)->children.push_back(studio.instrument);
    }

    session.activateProject();
    session.settle();

    // The keyboard takes the track name it was sent as its template's and
    // assigns the knobs.
    KeyboardModel& keyboard = session.keyboard();
    const std::string shown = keyboard.trackName;
    if (!shown.empty()) {
        KeyboardModel::Assignments assignments {};
        assignments[0] = {0, 100}; // cutoff
        assignments[1] = {0, 101}; // waveform
        assignments[2] = {1, 1025}; // volume
        assignments[3] = {1, 4201}; // pan
        for (int q = 0; q < 8; ++q)
            assignments[size_t(4 + q)] = {1, uint32(1 + q)}; // quick controls
        keyboard.sendTrackName(KeyboardModel::trimmed(shown));
        keyboard.sendAssignments(assignments);
        session.settle();
    }

    // Every value changes in the host, the program too.
    studio.cutoff->changeInHost(0.25f);
    studio.waveform->changeInHost(2.0f);
    studio.volume->changeInHost(0.5f);
    studio.pan->changeInHost(-0.5f);
    for (int q = 1; q <= 8; ++q)
        studio.destination[q]->report();
    program->report();
    output->report();
    session.settle();
    session.checkKeyboardMessages();
    return 0;
}
