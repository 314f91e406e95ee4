#pragma once

#include "memory/MemAddress.h"
#include "memory/RangedValue.h"
#include "memory/TemplateRecord.h"

#include <array>

// One bank: 50 templates, the bankAvailableFlag (the area holds a bank) and
// the area's current template number 0..49.
class MemArea {
public:
    static constexpr int TemplateCount = MemAddress::TemplateCount;

    explicit MemArea(int bankAvailable = 1);

    bool setBankAvailable(int value) { return m_bankAvailable.setValue(value); }
    // The flag's record itself, not a copy: a caller may change it through
    // its setValue, which notifies nobody.
    RangedValue& bankAvailableRange() { return m_bankAvailable; }
    const RangedValue& bankAvailableRange() const { return m_bankAvailable; }

    // A copy of template 0..49 (a default template for any other index).
    TemplateRecord templateAt(int index) const;
    // Replaces template 0..49 whole when it differs from the stored one.
    bool setTemplate(const TemplateRecord& record, int index);
    // The stored template named by the address's template component; null
    // unless that is 0..49.
    TemplateRecord* templateFor(const MemAddress& address);
    const TemplateRecord* templateFor(const MemAddress& address) const;

    // By the template component: 51 bankAvailableFlag, 52 currentTemplateNumber,
    // 0..49 that template's parameter; anything else names nothing.
    bool setInt(const MemAddress& address, int value);
    bool setString(const MemAddress& address, const QString& text);
    RangedValue valueRange(const MemAddress& address) const;
    QString string(const MemAddress& address) const;

    // The stored ranged record at the address, or null.
    const RangedValue* findRange(const MemAddress& address) const;

private:
    static bool isTemplateIndex(int index) { return index >= 0 && index < TemplateCount; }

    std::array<TemplateRecord, TemplateCount> m_templates;
    RangedValue m_bankAvailable;
    RangedValue m_currentTemplate;
};
