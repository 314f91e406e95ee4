#pragma once

#include "memory/RangedValue.h"

#include <QString>

// One assignable knob of a template: display name (at most 15 characters),
// remote parameter id (lower-case, at most 9 characters), control-change
// number 0..127 and display format 0..1.
class KnobRecord {
public:
    static constexpr int DisplayNameLimit = 15;
    static constexpr int RemoteNumberLimit = 9;

    // The No Assign remote parameter id, a knob's default remote number.
    static const QString NoAssignId;

    KnobRecord();

    // False when the text has more than 15 characters (refused whole, never
    // cut) or equals the current name; otherwise stores it.
    bool setDisplayName(const QString& text);
    // The text is lower-cased first; false when that has more than 9
    // characters or equals the current id; otherwise stores it. Shorter ids
    // are stored as they are.
    bool setRemoteNumber(const QString& text);
    bool setCcNumber(int value) { return m_ccNumber.setValue(value); }
    bool setDisplayFormat(int value) { return m_displayFormat.setValue(value); }

    QString displayName() const { return m_displayName; }
    QString remoteNumber() const { return m_remoteNumber; }
    const RangedValue& ccNumberRange() const { return m_ccNumber; }
    const RangedValue& displayFormatRange() const { return m_displayFormat; }

    // Both texts and both values are equal (bounds not compared).
    bool operator==(const KnobRecord& other) const;
    bool operator!=(const KnobRecord& other) const { return !(*this == other); }

private:
    QString m_displayName;
    QString m_remoteNumber;
    RangedValue m_ccNumber;
    RangedValue m_displayFormat;
};
