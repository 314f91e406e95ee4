/*
 * Keeps one knob's values within their limits; the setters report whether something changed, so
 * false means either refused or already equal.
 */
#include "memory/KnobRecord.h"

const QString KnobRecord::NoAssignId = QStringLiteral("204143dff");

// The id already has nine characters, so the zero padding adds nothing to it.
KnobRecord::KnobRecord() : m_remoteNumber(NoAssignId.rightJustified(RemoteNumberLimit, QLatin1Char('0')))
{
    m_ccNumber.init(0, 127, 0);
    m_displayFormat.init(0, 1, 0);
}

bool KnobRecord::setDisplayName(const QString& text)
{
    if (text.size() > DisplayNameLimit || text == m_displayName)
        return false;
    m_displayName = text;
    return true;
}

bool KnobRecord::setRemoteNumber(const QString& text)
{
    // Lower-casing comes before the comparison, so "204143DFF" on a new knob counts as unchanged.
    const QString lower = text.toLower();
    if (lower.size() > RemoteNumberLimit || lower == m_remoteNumber)
        return false;
    m_remoteNumber = lower;
    return true;
}

bool KnobRecord::operator==(const KnobRecord& other) const
{
    return m_displayName == other.m_displayName && m_remoteNumber == other.m_remoteNumber
        && m_ccNumber.sameValue(other.m_ccNumber) && m_displayFormat.sameValue(other.m_displayFormat);
}
