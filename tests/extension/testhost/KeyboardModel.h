#pragma once

// A model of the keyboard on one remote device's MIDI: it decodes every SysEx
// message the device sent to the keyboard (knob names, knob values, the
// track name, the channel kind, the device's hello), keeps what the
// keyboard's display would show, and checks each message's header, length
// and 7-bit data. It plays the keyboard's side too: its hello, its track
// name, knob assignments of its templates, knob positions and knob turns.
//
// Like the real keyboard, when it is sent a track name it switches to the
// template of that name (when it has one) and answers with the template's
// name and its 12 assignments.

#include "HostFakes.h"

#include <array>
#include <string>
#include <vector>

namespace testhost {

class KeyboardModel {
public:
    using Bytes = std::vector<uint8>;

    struct Assignment {
        int type = 2; // 0 instrument parameter id, 1 special id, 2 none
        uint32 id = 0;
    };
    using Assignments = std::array<Assignment, 12>;

    struct Knob {
        std::string name; // 24 characters as shown
        std::string valueText; // 8 characters as shown
        int notPickedUp = -1;
        int position = -1;
        int nameMessages = 0;
        int valueMessages = 0;
    };

    KeyboardModel(IHWRemote2* device, FakeRemoteDeviceHost* deviceHost);

    // Decodes what the device sent since the last call and answers as the
    // keyboard does.
    void pump();

    void addTemplate(const std::string& name, const Assignments& assignments);
    // The template shown when none matches (made current).
    void setCurrentTemplate(const std::string& name);
    const std::string& currentTemplate() const { return m_current; }
    bool autoAnswer = true;

    // Messages from the keyboard.
    void sendHello(uint8 data = 1);
    void sendTrackName(const std::string& name);
    void sendAssignments(const Assignments& assignments);
    void sendAssignment(int knob, const Assignment& assignment);
    void sendPositions(int group, std::array<int, 4> positions);
    // A knob turned to a 7-bit position (the pitch-bend value position * 128).
    void turnKnob(int knob, int position);
    void sendRaw(const Bytes& message);

    // What the display shows.
    Knob knobs[12];
    std::string trackName; // 12 characters as last sent, empty before
    int channelKind = -1;
    int hellos = 0;
    // Every decoded message in arrival order: "hello", "kind <n>",
    // "track <12 chars>", "name <k> <24 chars>", "value <k> <8 chars> <flag> <pos>".
    std::vector<std::string> log;
    // Messages that broke the format (header, length, 8-bit data, unknown
    // address), as a description each.
    std::vector<std::string> faults;

    // Names as shown with the padding blanks removed.
    static std::string trimmed(const std::string& text);
    // The assignment field of 9 characters.
    static std::string field(const Assignment& assignment);

private:
    void decode(const Bytes& message);
    void answerTrackName(const std::string& name);

    IHWRemote2* m_device;
    FakeRemoteDeviceHost* m_deviceHost;
    std::size_t m_read = 0;
    std::vector<std::pair<std::string, Assignments>> m_templates;
    std::string m_current = "Generic";
};

} // namespace testhost
