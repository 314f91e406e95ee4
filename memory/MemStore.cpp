/*
 * Keeps the parameter memory and resolves addresses to what they name: a memory area's address
 * goes on to its MemArea, while other addresses select an editor flag or the file name. The
 * results of the writes tell the caller whether there is anything to notify or send. Operations on
 * whole templates and knobs work on pointers from storedTemplate and check them before touching
 * anything. The default template is a snapshot, so refreshDefaultTemplate has to run after the
 * factory bank is filled and before initializeTemplate relies on it.
 */
#include "memory/MemStore.h"

#include <utility>

namespace {
constexpr int DefaultTemplateSource = 49;
}

MemStore::MemStore()
{
    // init takes minimum, maximum, initial, whereas the RangedValue constructor takes value,
    // maximum, minimum, initial.
    m_fileEditFlag.init(0, 1, 0);
    m_libraryEditFlag.init(0, 1, 0);
    m_bankEditFlag.init(0, 1, 0);
    m_isOnline.init(0, 1, 0);
    // The position in the vector is the area number, so area 0 has to be pushed first.
    m_areas.push_back(std::make_unique<MemArea>(1));
    // The backups and the factory bank come later, from the main window.
    for (int number = MemAddress::StoredArea; number < MemAddress::LoadTargetBackupArea; ++number) {
        m_areas.push_back(std::make_unique<MemArea>(1));
        m_areas.back()->setBankAvailable(0);
    }
}

MemStore::~MemStore() = default;

MemArea* MemStore::area(int number)
{
    // The sign is tested before the cast, since size_t would turn -1 into a huge index.
    return number >= 0 && number < areaCount() ? m_areas[size_t(number)].get() : nullptr;
}

const MemArea* MemStore::area(int number) const
{
    return number >= 0 && number < areaCount() ? m_areas[size_t(number)].get() : nullptr;
}

int MemStore::appendArea()
{
    m_areas.push_back(std::make_unique<MemArea>(1));
    // The first call on a new store returns 6, because the constructor made areas 0 to 5.
    return areaCount() - 1;
}

RangedValue* MemStore::flagRecord(int area)
{
    // The const overload holds the only switch. Casting const away is allowed because this
    // overload runs on a non-const store.
    return const_cast<RangedValue*>(std::as_const(*this).flagRecord(area));
}

const RangedValue* MemStore::flagRecord(int area) const
{
    switch (area) {
    case MemAddress::OnlineFlag:
        return &m_isOnline;
    case MemAddress::FileEditFlag:
        return &m_fileEditFlag;
    case MemAddress::LibraryEditFlag:
        return &m_libraryEditFlag;
    case MemAddress::BankEditFlag:
        return &m_bankEditFlag;
    // Null here becomes false in setInt and the null record in valueRange.
    default:
        return nullptr;
    }
}

bool MemStore::setInt(const MemAddress& address, int value)
{
    if (address.isMemoryArea()) {
        MemArea* target = areaFor(address);
        return target && target->setInt(address, value);
    }
    RangedValue* flag = flagRecord(address.area());
    return flag && flag->setValue(value);
}

bool MemStore::setString(const MemAddress& address, const QString& text)
{
    if (address.isFileName()) {
        m_fileName = text;
        return true;
    }
    MemArea* target = areaFor(address);
    return target && target->setString(address, text);
}

const RangedValue* MemStore::findRange(const MemAddress& address) const
{
    if (address.isMemoryArea()) {
        const MemArea* target = areaFor(address);
        return target ? target->findRange(address) : nullptr;
    }
    return flagRecord(address.area());
}

RangedValue MemStore::valueRange(const MemAddress& address) const
{
    const RangedValue* record = findRange(address);
    return record ? *record : RangedValue();
}

QString MemStore::string(const MemAddress& address) const
{
    if (address.isFileName())
        return m_fileName;
    const MemArea* target = areaFor(address);
    return target ? target->string(address) : QString();
}

TemplateRecord MemStore::templateAt(int areaNumber, int index) const
{
    const MemArea* source = area(areaNumber);
    return source && isTemplateIndex(index) ? source->templateAt(index) : TemplateRecord();
}

TemplateRecord* MemStore::storedTemplate(int areaNumber, int index)
{
    MemArea* target = area(areaNumber);
    // templateFor accepts 0..49 only, so 51 and 52, which name parameters in setInt, give null
    // here.
    return target ? target->templateFor(MemAddress(areaNumber, index)) : nullptr;
}

void MemStore::copyArea(int from, int to)
{
    const MemArea* source = area(from);
    MemArea* target = area(to);
    if (!source || !target)
        return;
    *target = *source;
    // The copy also brings the source's flag, so the flag is set afterwards; before the copy it
    // would be overwritten.
    target->setBankAvailable(1);
}

bool MemStore::copyTemplate(int fromArea, int fromIndex, int toArea, int toIndex)
{
    const TemplateRecord* source = storedTemplate(fromArea, fromIndex);
    TemplateRecord* target = storedTemplate(toArea, toIndex);
    // Copying a template onto itself ends here too, as it equals itself.
    if (!source || !target || *source == *target)
        return false;
    *target = *source;
    return true;
}

bool MemStore::exchangeTemplates(int areaA, int indexA, int areaB, int indexB)
{
    TemplateRecord* a = storedTemplate(areaA, indexA);
    TemplateRecord* b = storedTemplate(areaB, indexB);
    if (!a || !b || *a == *b)
        return false;
    std::swap(*a, *b);
    return true;
}

bool MemStore::swapKnobs(int areaA, int templateA, int knobA, int areaB, int templateB, int knobB)
{
    TemplateRecord* a = storedTemplate(areaA, templateA);
    TemplateRecord* b = storedTemplate(areaB, templateB);
    if (!a || !b || !isKnobIndex(knobA) || !isKnobIndex(knobB))
        return false;
    // Both knobs are copied before either is written, since a and b may be the same template.
    // Swapping knobs 2 and 5 there writes old 5 into 2 and then old 2 into 5; without the copies
    // the second write would read a knob already replaced.
    const KnobRecord first = a->knob(knobA);
    const KnobRecord second = b->knob(knobB);
    if (first == second)
        return false;
    a->setKnob(second, knobA);
    b->setKnob(first, knobB);
    return true;
}

bool MemStore::initializeTemplate(int areaNumber, int index)
{
    TemplateRecord* target = storedTemplate(areaNumber, index);
    // Until refreshDefaultTemplate has run, the default template is a plain TemplateRecord.
    if (!target || *target == m_defaultTemplate)
        return false;
    *target = m_defaultTemplate;
    return true;
}

TemplateRecord MemStore::buildDefaultTemplate() const
{
    // templateAt returns a copy, so the edits below leave the factory bank as it is.
    TemplateRecord result = templateAt(MemAddress::FactoryBankArea, DefaultTemplateSource);
    result.setName(QString());
    result.setZpxiName(QString());
    // Replaces the whole record, bounds included: value 0, maximum 1, minimum 0, initial 0.
    result.setControlTypeRecord(RangedValue(0, 1, 0, 0));
    return result;
}

void MemStore::refreshDefaultTemplate()
{
    // Later changes to the factory bank show up only after another call.
    m_defaultTemplate = buildDefaultTemplate();
}
