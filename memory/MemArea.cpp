/*
 * Stores one memory area: its templates, its bank-available flag and its current template number.
 * Reads and writes by address test the two per-area parameters first and pass everything else to
 * the addressed template record. Setters return false when nothing was stored, and reads of an
 * address without a record give default values.
 */
#include "memory/MemArea.h"

MemArea::MemArea(int bankAvailable)
{
    m_bankAvailable.init(0, 1, bankAvailable);
    m_currentTemplate.init(0, TemplateCount - 1, 0);
}

TemplateRecord MemArea::templateAt(int index) const
{
    // The result is a copy, so changing it leaves the area as it was; a bad index gives a default
    // record.
    return isTemplateIndex(index) ? m_templates[size_t(index)] : TemplateRecord();
}

bool MemArea::setTemplate(const TemplateRecord& record, int index)
{
    if (!isTemplateIndex(index) || m_templates[size_t(index)] == record)
        return false;
    m_templates[size_t(index)] = record;
    return true;
}

TemplateRecord* MemArea::templateFor(const MemAddress& address)
{
    // Template codes such as 51 and 52 lie outside 0 to 49 and give null, which callers must
    // check.
    return address.hasTemplateIndex() ? &m_templates[size_t(address.templ())] : nullptr;
}

const TemplateRecord* MemArea::templateFor(const MemAddress& address) const
{
    return address.hasTemplateIndex() ? &m_templates[size_t(address.templ())] : nullptr;
}

bool MemArea::setInt(const MemAddress& address, int value)
{
    if (address.isBankAvailableFlag())
        return m_bankAvailable.setValue(value);
    if (address.isCurrentTemplateNumber())
        return m_currentTemplate.setValue(value);
    TemplateRecord* record = templateFor(address);
    return record && record->setInt(address, value);
}

bool MemArea::setString(const MemAddress& address, const QString& text)
{
    TemplateRecord* record = templateFor(address);
    return record && record->setString(address, text);
}

const RangedValue* MemArea::findRange(const MemAddress& address) const
{
    if (address.isBankAvailableFlag())
        return &m_bankAvailable;
    if (address.isCurrentTemplateNumber())
        return &m_currentTemplate;
    const TemplateRecord* record = templateFor(address);
    return record ? record->findRange(address) : nullptr;
}

RangedValue MemArea::valueRange(const MemAddress& address) const
{
    // The pointer refers into this area, so it is copied before being handed out.
    const RangedValue* record = findRange(address);
    return record ? *record : RangedValue();
}

QString MemArea::string(const MemAddress& address) const
{
    const TemplateRecord* record = templateFor(address);
    return record ? record->string(address) : QString();
}
