#pragma once

// Drives one host parameter from one of the keyboard's absolute knobs: binds
// the knob to the parameter, decides when the knob has picked up the
// parameter's current value (soft takeover), turns knob positions 0..127 into
// parameter values (continuously, or by buckets for parameters of at most 11
// steps), writes them inside an edit gesture that the service ends 2000 ms
// after the last write, registers for the parameter's change notifications,
// and remembers the value read back after its own last write so that changes
// made elsewhere can be told apart.
//
// The controller owns one reference to its parameter. It takes no lock: the
// service calls it from the host's thread only.

#include "CursorKnobManager.h"
#include "extension/interfaces/HostInterfaces.h"

#include <string>
#include <vector>

namespace Quendor {

using Brannik::int32;

class ParameterController {
public:
    // Takeover states.
    enum Takeover : int32 { Undecided = 0, KnobBelow = 1, KnobAbove = 2, PickedUp = 3, NoTakeover = 4 };
    // Binding modes.
    enum Mode : int32 { Relative = 2, Absolute = 3, Unbound = 4 };

    // The marker for "no value" of valueFor7Bit.
    static const double NoValue;
    // The last value of a controller that has not written.
    static const float NoLastValue;

    ParameterController() = default;
    virtual ~ParameterController();

    ParameterController(const ParameterController&) = delete;
    ParameterController& operator=(const ParameterController&) = delete;

    // Releases the parameter and forgets the takeover, the pending positions
    // and the touch stamp. An edit gesture still open is ended on the
    // parameter without writing its display value back (endEdit does that
    // write), so that no gesture the controller began is ever left open.
    virtual void unbind();
    virtual Brannik::IHostParameter* parameter() const { return m_parameter; }
    // Takes the reference the caller hands over with object in every case:
    // when the object is a host parameter, the controller holds it (after
    // ending a gesture still open on what it held before, as unbind does,
    // and releasing it); otherwise the reference is given back and nothing
    // changes. Mode Unbound takes the kind the parameter answers
    // (0..2); any other mode is stored as given. True when bound to it.
    virtual bool bind(Brannik::FUnknown* object, int32 mode, int32 state);
    virtual bool isBound() const { return m_parameter != nullptr; }
    virtual int32 mode() const { return m_mode; }
    virtual void setTakeoverState(int32 state) { m_takeover = state; }
    virtual int32 takeoverState() const { return m_takeover; }
    // Adds / removes the dependent for the parameter with the host's update
    // registry; true when the host answered ResultOk.
    virtual bool watch(Brannik::IHostApplication* host, Brannik::IDependent* dependent);
    virtual bool unwatch(Brannik::IHostApplication* host, Brannik::IDependent* dependent);
    // Queues a knob position for the next onKnobMove.
    virtual void pushStep(int32 position);
    virtual bool hasPendingSteps() const { return m_hasPending; }
    // The display value (normalised, display set) or the value; false when
    // unbound.
    virtual bool getValue(float* value, bool display);
    virtual void setValue(float value, bool display);
    virtual float lastValue() const { return m_lastValue; }
    // Bound, and the parameter's value is exactly the one read back after the
    // controller's last write.
    virtual bool isUnchanged();
    // Compares a knob position with the parameter and sets the takeover
    // state; see the source for the rules.
    virtual bool takeOver(int32 position);
    virtual bool isPickedUp() const { return m_takeover == PickedUp || m_takeover == NoTakeover; }
    // Applies the pending positions; false when there were none.
    virtual bool onKnobMove(Brannik::IHostApplication* host, bool touchFirst, int32 category);
    // Ends the edit gesture when ms have passed since the last write. A
    // gesture whose write could not be stamped (no clock) is stamped here
    // once the clock reads, and ends ms after that.
    virtual bool endEditAfter(Brannik::IHostApplication* host, int32 ms);
    // Opens the edit gesture (once) and stamps the host time; the gesture is
    // opened also when the time cannot be read.
    virtual void touch(Brannik::IHostApplication* host);
    virtual bool isEditing() const { return m_editing; }
    virtual bool mayEndEdit(Brannik::IHostApplication* host, int32 ms);
    // Closes the edit gesture and writes the display value back unchanged;
    // false when bound to nothing or not editing.
    virtual bool endEdit();
    // Relative knobs: no knob of this system is relative (false).
    virtual bool applyRelativeSteps(Brannik::IHostApplication* host, int32 steps);

    // At most 11 steps (highest >= lowest, highest - lowest <= 10).
    bool isDiscrete() const;
    // The 7-bit range [low, high) of the current step's bucket.
    bool currentBucket(int32* low, int32* high) const;
    // The range [low, high) of bucket s of n steps.
    static void bucket(int32 steps, int32 s, int32* low, int32* high);
    // lo + (hi - lo) * p / 127, clamped; NoValue for p outside 0..127 or when
    // unbound.
    double valueFor7Bit(int32 position) const;
    // (hi - lo) / 127; -1 when unbound.
    double stepSize() const;

protected:
    void applyAbsolute(Brannik::IHostApplication* host, bool touchFirst);
    // Ends an open gesture on the parameter without the display write-back.
    void closeGesture();
    // The step whose bucket holds the position (127: the highest), as a
    // host step number; false when not stepped.
    bool stepForPosition(int32 position, int32* step) const;
    void takeOverStepped(int32 position);

    Brannik::IHostParameter* m_parameter = nullptr; // owned
    int32 m_mode = Unbound;
    TimeStamp m_touch;
    std::vector<int32> m_pending;
    int32 m_takeover = Undecided;
    float m_lastValue = NoLastValue;
    bool m_hasPending = false;
    bool m_editing = false;
};

// The controller each knob slot holds; adds the state of repeated steps,
// which relative knobs would use.
class ParameterController2 : public ParameterController {
public:
    ParameterController2() = default;
    ~ParameterController2() override = default;

    void unbind() override;
    bool endEdit() override;
    bool applyRelativeSteps(Brannik::IHostApplication* host, int32 steps) override;
    virtual bool applyRepeatedSteps(Brannik::IHostApplication* host, int32 steps);

private:
    int32 m_repeatCount = 0;
    std::u16string m_valueText;
    float m_valueBeforeRepeat = 0.0f;
};

} // namespace Quendor
