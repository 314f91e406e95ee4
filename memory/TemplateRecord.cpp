/*
 * Keeps the values of one template and reaches them by address. Writes enter through setInt() and
 * setString(), which choose the field by the kind of address and hand knob fields to writeKnob().
 * Reads go through valueRange() and string(), the former by way of findRange(). An address that
 * fits no field changes nothing and reads as a default value.
 */
#include "memory/TemplateRecord.h"

TemplateRecord::TemplateRecord()
{
    m_controlType.init(0, 1, 0);
}

bool TemplateRecord::setName(const QString& text)
{
    if (text == m_name)
        return false;
    m_name = text;
    return true;
}

bool TemplateRecord::setZpxiName(const QString& text)
{
    if (text == m_zpxiName)
        return false;
    m_zpxiName = text;
    return true;
}

bool TemplateRecord::setControlTypeRecord(const RangedValue& record)
{
    if (record.sameValue(m_controlType))
        return false;
    m_controlType = record;
    return true;
}

KnobRecord TemplateRecord::knob(int index) const
{
    // The caller gets a copy, so a change to it reaches the template only through setKnob().
    return isKnobIndex(index) ? m_knobs[size_t(index)] : KnobRecord();
}

bool TemplateRecord::setKnob(const KnobRecord& knob, int index)
{
    KnobRecord* target = knobAt(index);
    if (!target)
        return false;
    *target = knob;
    // Unlike the setters above, this does not compare first: an equal knob also gives true.
    return true;
}

// The index is checked before the write runs: a CC number address with item 12 finds no knob and
// gives false. Otherwise the result is that of the knob's own setter. The definition can stay in
// this file because only the two functions below use it.
template <typename Write> bool TemplateRecord::writeKnob(const MemAddress& address, Write write)
{
    KnobRecord* target = knobAt(address.item());
    return target && write(*target);
}

bool TemplateRecord::setInt(const MemAddress& address, int value)
{
    if (address.isCcNumber())
        return writeKnob(address, [value](KnobRecord& knob) { return knob.setCcNumber(value); });
    if (address.isDisplayFormat())
        return writeKnob(address, [value](KnobRecord& knob) { return knob.setDisplayFormat(value); });
    if (address.isControlType())
        return m_controlType.setValue(value);
    return false;
}

bool TemplateRecord::setString(const MemAddress& address, const QString& text)
{
    if (address.isTemplateName())
        return setName(text);
    if (address.isZpxiName())
        return setZpxiName(text);
    if (address.isDisplayName())
        return writeKnob(address, [&text](KnobRecord& knob) { return knob.setDisplayName(text); });
    if (address.isRemoteNumber())
        return writeKnob(address, [&text](KnobRecord& knob) { return knob.setRemoteNumber(text); });
    return false;
}

// The pointer leads into this object, so it shows later writes and must not outlive the template;
// valueRange() returns a copy instead.
const RangedValue* TemplateRecord::findRange(const MemAddress& address) const
{
    if (address.hasKnobIndex()) {
        // The item is used as an array index without a further check, so this relies on
        // hasKnobIndex() holding for 0..11 only.
        const KnobRecord& knob = m_knobs[size_t(address.item())];
        if (address.isCcNumber())
            return &knob.ccNumberRange();
        if (address.isDisplayFormat())
            return &knob.displayFormatRange();
    }
    if (address.isControlType())
        return &m_controlType;
    return nullptr;
}

RangedValue TemplateRecord::valueRange(const MemAddress& address) const
{
    const RangedValue* record = findRange(address);
    return record ? *record : RangedValue();
}

QString TemplateRecord::string(const MemAddress& address) const
{
    if (address.isTemplateName())
        return m_name;
    if (address.isZpxiName())
        return m_zpxiName;
    if (address.hasKnobIndex()) {
        const KnobRecord& knob = m_knobs[size_t(address.item())];
        if (address.isDisplayName())
            return knob.displayName();
        if (address.isRemoteNumber())
            return knob.remoteNumber();
    }
    return QString();
}

bool TemplateRecord::operator==(const TemplateRecord& other) const
{
    // The control type counts by its value alone, as in setControlTypeRecord().
    return m_name == other.m_name && m_controlType.sameValue(other.m_controlType) && m_zpxiName == other.m_zpxiName
        && m_knobs == other.m_knobs;
}
