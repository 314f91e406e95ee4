#pragma once

// An integer parameter with its bounds: value, maximum, minimum and initial
// value, in that order. A ranged value changes only when the new value differs
// from the current one and lies within the bounds; nothing is ever clamped.
class RangedValue {
public:
    // The null record: all four fields 0. Its range is 0..0, so setValue on it
    // never changes anything; reads of a parameter that does not exist yield it.
    RangedValue() = default;
    RangedValue(int value, int maximum, int minimum, int initial)
        : m_value(value)
        , m_maximum(maximum)
        , m_minimum(minimum)
        , m_initial(initial)
    {
    }

    // Sets the bounds and the initial value, then the value to the initial
    // value by the rule of setValue.
    void init(int minimum, int maximum, int initial);

    // Stores the value and returns true, unless it equals the current value or
    // lies outside minimum..maximum (then nothing changes and false).
    bool setValue(int value);

    int value() const { return m_value; }
    int maximum() const { return m_maximum; }
    int minimum() const { return m_minimum; }
    int initial() const { return m_initial; }

    // The two values are equal; the bounds are not compared.
    bool sameValue(const RangedValue& other) const { return m_value == other.m_value; }

    // True when the value would be accepted by the bounds (equality aside).
    bool inRange(int value) const { return value >= m_minimum && value <= m_maximum; }

private:
    int m_value = 0;
    int m_maximum = 0;
    int m_minimum = 0;
    int m_initial = 0;
};
