#pragma once

// The 12 knob slots of the extension service: what the keyboard's template
// assigns to each knob, the host parameter each is bound to (an instrument
// parameter, the channel's volume or pan, or a quick control), knob
// positions reaching the parameters through the controllers, parameter
// changes going back to the keyboard, and the texts the keyboard shows.
//
// Owned by the service (CommonBase_BRX), built and destroyed with it. It runs
// on the host's thread that calls the service (idle calls, update, message
// dispatch) and has no lock of its own: message handlers run inside the
// service's lock "CommonBase_BRX", everything else outside it.
//
// It calls back through the service wherever the service's operations may
// be overridden (binding one knob, the senders, the display reset) and reads
// the selected channel and instrument from the service's selection.

#include "ParameterController.h"

#include "extension/base/ComponentModel.h"

#include <string>

namespace Quendor {

using Brannik::int32;
using Brannik::uint8;

class CommonBase_BRX;

constexpr int32 KnobCount = 12;

// What the keyboard's template assigns to one knob.
struct KnobAssignment {
    enum Type : uint8 { ParameterId = 0, SpecialId = 1, None = 2 };
    uint8 type = None;
    Brannik::uint32 id = 0;

    bool operator==(const KnobAssignment& other) const { return type == other.type && id == other.id; }
};

// One of the 12 knobs: its controller, the quick-control destination it
// shows the name of, its name on the keyboard, the last position the
// keyboard reported (-1: none yet) and the knob that leads its group.
struct KnobSlot {
    ParameterController2 controller;
    Brannik::IHostValue* destination = nullptr; // owned, watched
    std::string name;
    int32 lastPosition = -1;
    int32 leader = 0;
};

class KnobBindings {
public:
    explicit KnobBindings(CommonBase_BRX& service);
    KnobBindings(const KnobBindings&) = delete;
    KnobBindings& operator=(const KnobBindings&) = delete;

    static bool isKnob(int32 knob) { return knob >= 0 && knob < KnobCount; }
    const KnobSlot& slot(int32 knob) const { return m_knobs[knob]; }
    const KnobAssignment& assignment(int32 knob) const { return m_assignments[knob]; }

    // Assignments from the keyboard. Every handler of a keyboard message is
    // given the message's length (F0 to F7) and reads no field beyond it.
    int32 parseAssignment(const uint8* message, int32 length, int32 position, int32 knob);
    void onAllAssignments(const uint8* message, int32 length);
    void onKnobAssignment(const uint8* message, int32 length);

    // Binding.
    void bindAllKnobs();
    void bindKnob(int32 knob, bool flag);
    void bindSpecialParameter(int32 knob, int32 mode, int32 state);
    void watchKnobParameter(int32 knob);
    void unbindKnob(int32 knob, bool endEdit);
    std::string quickControlName(int32 number, Brannik::IHostValue* destination) const;
    bool allKnobsEmpty() const;
    int32 knobValue7(int32 knob) const;

    // Knob positions from the keyboard, and the idle step that applies them
    // (serviceKnobs: true when knob values changed since the last idle call).
    void onKnobValue(const uint8* message, int32 length);
    void onKnobValues4(const uint8* message, int32 length);
    bool serviceKnobs();

    // A change notification of a parameter that may be bound to knobs.
    bool dispatchParameterUpdate(Brannik::IHostValue* value, int32 message);
    // Re-reads the program names of the instrument's program list; true
    // when a knob's name changed.
    bool refreshProgramNames(Brannik::IHostObject* programList, Brannik::IHostObject* instrument);

    // The values to send: bit k = knob k's value; all 12 at once as one
    // send of all values. sendDirtyKnobValues sends them; false when none
    // was marked.
    void markDirty(int32 knob) { m_dirtyMask |= 1u << knob; }
    void markAllDirty() { m_dirtyMask = AllKnobs; }
    bool sendDirtyKnobValues();

    // Whether the keyboard shows the cleared display (blank names, zero
    // values) since the last clearDisplay of the service.
    bool isDisplayCleared() const { return m_displayCleared; }
    void setDisplayCleared() { m_displayCleared = true; }
    // Knobs were bound: the display shows them unless all are empty.
    void showBound();

    // Texts and values for the keyboard.
    std::u16string knobValueText(int32 knob);
    int32 writeKnobValueText(int32 knob, uint8* buffer, int32 position);
    // Writes exactly count bytes: the text while its bytes are below 0x80,
    // '-' from the first byte of 0x80 or above on, blanks after its end.
    static int32 writeDisplayText(const std::string& text, uint8* buffer, int32 position, int32 count);
    // The parameter's normalised value as a knob position for the keyboard.
    int32 knobValueByte(int32 knob, float value);
    int32 writeKnobState(int32 knob, uint8* buffer, int32 position);

private:
    static constexpr Brannik::uint32 AllKnobs = 0xFFF;

    // The host is destroying a parameter: the knobs bound to it are unbound
    // and named "*Not Found", a quick control showing it as its destination
    // drops it. True when any knob held it.
    bool letGoOfParameter(Brannik::IHostValue* value);
    bool onKnobParameterChanged(int32 knob, Brannik::IHostParameter* parameter, Brannik::IHostValue* value);
    void updateKnobNameFromParameter(int32 knob);

    CommonBase_BRX& m_service;
    KnobAssignment m_assignments[KnobCount];
    KnobSlot m_knobs[KnobCount];
    bool m_valuesChanged = false;
    Brannik::uint32 m_dirtyMask = 0;
    bool m_displayCleared = false;
};

} // namespace Quendor
