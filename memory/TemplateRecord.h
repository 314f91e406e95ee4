#pragma once

#include "memory/KnobRecord.h"
#include "memory/MemAddress.h"
#include "memory/RangedValue.h"

#include <QString>

#include <array>

// One control template: name, control type 0..1, the 12 knobs in knob order
// (A1, B1, C1, D1, A2, B2, C2, D2, A3, B3, C3, D3) and the instrument
// (zpxi) name. The model sets no length limit on the two names; the
// keyboard's fields hold 13 and 12 characters.
class TemplateRecord {
public:
    static constexpr int KnobCount = MemAddress::KnobCount;

    TemplateRecord();

    // Store the text when it differs from the current one; true when stored.
    bool setName(const QString& text);
    bool setZpxiName(const QString& text);
    QString name() const { return m_name; }
    QString zpxiName() const { return m_zpxiName; }

    RangedValue controlTypeRange() const { return m_controlType; }
    // When the record's value differs from controlType's, the whole record
    // (all four fields) replaces controlType: true. Equal values: false.
    bool setControlTypeRecord(const RangedValue& record);

    // A copy of knob 0..11; a default knob for any other index.
    KnobRecord knob(int index) const;
    // Replaces knob 0..11 with a copy: true; any other index: false.
    bool setKnob(const KnobRecord& knob, int index);

    // Parameter access by address (item and sub-field; area and template are
    // the caller's). Writes return true only when they changed the value.
    bool setInt(const MemAddress& address, int value);
    bool setString(const MemAddress& address, const QString& text);
    // The ranged record at the address; the null record for anything else
    // (text parameters included).
    RangedValue valueRange(const MemAddress& address) const;
    // The text at the address; an empty string for anything else.
    QString string(const MemAddress& address) const;
    // The stored ranged record at the address, or null when it names none.
    const RangedValue* findRange(const MemAddress& address) const;

    // Name, controlType value, zpxiName and all 12 knobs are equal.
    bool operator==(const TemplateRecord& other) const;
    bool operator!=(const TemplateRecord& other) const { return !(*this == other); }

private:
    static bool isKnobIndex(int index) { return index >= 0 && index < KnobCount; }
    KnobRecord* knobAt(int index) { return isKnobIndex(index) ? &m_knobs[size_t(index)] : nullptr; }
    // Applies the write to the knob named by the address's item; false for no knob.
    template <typename Write> bool writeKnob(const MemAddress& address, Write write);

    QString m_name;
    RangedValue m_controlType;
    std::array<KnobRecord, KnobCount> m_knobs;
    QString m_zpxiName;
};
