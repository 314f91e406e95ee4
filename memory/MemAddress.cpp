/*
 * Turns parameter names and paths into the four numbers of an address and classifies the result.
 * Both binding routes first store the caller's numbers through set, then overwrite components with
 * what lookup finds in the table. The table must therefore be installed before binding by name, or
 * the looked-up components become -1. The classification tests compare components only and need no
 * table.
 */
#include "memory/MemAddress.h"

#include "memory/AddressTransTable.h"

#include <QStringList>

void MemAddress::set(int area, int templ, int item, int subField)
{
    // Since -1 means keep, this method cannot clear a component; the binding methods assign -1 to
    // the members directly for that.
    if (area != -1)
        m_area = area;
    if (templ != -1)
        m_template = templ;
    if (item != -1)
        m_item = item;
    if (subField != -1)
        m_subField = subField;
}

int MemAddress::component(int index) const
{
    switch (index) {
    case 0:
        return m_area;
    case 1:
        return m_template;
    case 2:
        return m_item;
    case 3:
        return m_subField;
    default:
        return -1;
    }
}

int MemAddress::lookup(const QString& name) const
{
    return m_table ? m_table->number(name) : -1;
}

int MemAddress::lookup(const char* name) const
{
    return lookup(QString::fromLatin1(name));
}

void MemAddress::setByName(int area, int templ, int item, const QString& name)
{
    set(area, templ, item, -1);
    if (name.isNull())
        return;

    const int number = lookup(name);
    // The number goes to the sub-field first; the branches below move it to another component for
    // names that are not knob fields.
    m_subField = number;

    if (name == QLatin1String("fileName") || name == QLatin1String("isOnline") || name == QLatin1String("bankEditFlag")
        || name == QLatin1String("fileEditFlag") || name == QLatin1String("libraryEditFlag")) {
        // The flag's number replaces the area the caller passed, because these parameters belong
        // to no memory area.
        m_area = number;
        m_template = -1;
        m_item = -1;
        m_subField = -1;
    } else if (name == QLatin1String("templateName") || name == QLatin1String("controlType")
               || name == QLatin1String("zpxiName")) {
        m_item = number;
        m_subField = -1;
    } else if (name == QLatin1String("bankAvailableFlag") || name == QLatin1String("currentTemplateNumber")) {
        m_template = number;
        m_item = -1;
        m_subField = -1;
    }
}

void MemAddress::setByName(int area, int templ, int item, const char* name)
{
    setByName(area, templ, item, name ? QString::fromLatin1(name) : QString());
}

void MemAddress::setByPath(int area, int templ, const QString& path, int subField)
{
    set(area, templ, -1, subField);
    if (path.isNull())
        return;

    // Only the first and last parts count: "knobA1/ccNumber" looks up knobA1 as item and ccNumber
    // as sub-field, and a part between them would be ignored.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        m_item = -1;
        m_subField = -1;
        return;
    }
    m_item = lookup(parts.first());
    m_subField = lookup(parts.last());
}

void MemAddress::setByPath(int area, int templ, const char* path, int subField)
{
    setByPath(area, templ, path ? QString::fromLatin1(path) : QString(), subField);
}

bool MemAddress::isTextParameter() const
{
    return m_item == TemplateName || m_item == ZpxiName || m_subField == DisplayName || m_subField == RemoteNumber;
}

bool MemAddress::isIntParameter() const
{
    return m_subField == CcNumber || m_subField == DisplayFormat || m_item == ControlType
        || m_template == BankAvailableFlag || m_template == CurrentTemplateNumber || m_area == OnlineFlag
        || m_area == FileEditFlag || m_area == BankEditFlag;
}

// The current template number is not in this list, so it does not count as local, unlike the
// bank-available flag beside it.
bool MemAddress::isLocalParameter() const
{
    return m_area == OnlineFlag || m_area == FileEditFlag || m_area == FileName || m_area == BankEditFlag
        || m_template == BankAvailableFlag;
}
