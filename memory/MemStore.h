#pragma once

#include "memory/MemAddress.h"
#include "memory/MemArea.h"
#include "memory/RangedValue.h"
#include "memory/TemplateRecord.h"

#include <QString>

#include <memory>
#include <vector>

// The whole parameter memory: the memory areas (position = area number),
// the editor flags (fileEditFlag, libraryEditFlag, bankEditFlag, isOnline,
// fileName), the default template of new and initialised templates, and the
// transmitEnabled switch. A plain data structure: it neither locks nor
// notifies nor sends; RemoteMemAPI does all of that around it.
//
// Areas: 0 edit buffer, 1 stored templates, 2 and 3 the stored and
// edit-buffer templates of the last bulk receive, 4 an imported bank, 5 the
// library's working copy; 6, 7 and 8 (appended by the main window) the
// backups taken when loading and the factory bank.
//
// A write returns true only when it changed the stored value; an equal
// value, a value out of range, a text over its limit and an address that
// names nothing all return false and change nothing. The file name is the
// one exception: its write always counts as a change.
class MemStore {
public:
    // Areas 0..5; area 0 with bankAvailableFlag 1, areas 1..5 with 0.
    MemStore();
    ~MemStore();
    MemStore(const MemStore&) = delete;
    MemStore& operator=(const MemStore&) = delete;

    // The area with that number; null when it does not exist.
    MemArea* area(int number);
    const MemArea* area(int number) const;
    MemArea* areaFor(const MemAddress& address) { return area(address.area()); }
    const MemArea* areaFor(const MemAddress& address) const { return area(address.area()); }
    int areaCount() const { return int(m_areas.size()); }
    // Appends an area with bankAvailableFlag 1 and returns its number.
    int appendArea();

    bool setInt(const MemAddress& address, int value);
    bool setString(const MemAddress& address, const QString& text);
    // A copy of the ranged record at the address; the null record when it names none.
    RangedValue valueRange(const MemAddress& address) const;
    // The stored ranged record at the address; null when it names none.
    const RangedValue* findRange(const MemAddress& address) const;
    QString string(const MemAddress& address) const;

    bool isOnline() const { return m_isOnline.value() == 1; }
    bool setOnline(int value) { return m_isOnline.setValue(value); }
    void setTransmitEnabled(bool enabled) { m_transmitEnabled = enabled; }
    bool isTransmitEnabled() const { return m_transmitEnabled; }

    // A copy of the template; a default TemplateRecord (not the default
    // template) when the area or index names nothing.
    TemplateRecord templateAt(int area, int index) const;
    const TemplateRecord& defaultTemplate() const { return m_defaultTemplate; }

    // Area `to` becomes a copy of area `from` and then holds a bank
    // (bankAvailableFlag 1). Nothing when either area does not exist.
    void copyArea(int from, int to);
    // False for a bad area or index and for equal templates; else copies.
    bool copyTemplate(int fromArea, int fromIndex, int toArea, int toIndex);
    // False for a bad area or index and for equal templates; else swaps.
    bool exchangeTemplates(int areaA, int indexA, int areaB, int indexB);
    // False for a bad area, template or knob and for equal knobs; else swaps
    // the two knobs (which may lie in different templates and areas).
    bool swapKnobs(int areaA, int templateA, int knobA, int areaB, int templateB, int knobB);
    // Replaces the template by the default template when it differs from it.
    bool initializeTemplate(int area, int index);
    // The default template becomes template 49 of area 8 (a default template
    // while area 8 does not exist) with empty names and controlType 0; the
    // knobs stay those of the factory template.
    void refreshDefaultTemplate();
    // The template that refreshDefaultTemplate would make, built afresh.
    TemplateRecord buildDefaultTemplate() const;

private:
    static bool isTemplateIndex(int index) { return index >= 0 && index < MemAddress::TemplateCount; }
    static bool isKnobIndex(int index) { return index >= 0 && index < MemAddress::KnobCount; }
    TemplateRecord* storedTemplate(int area, int index);
    RangedValue* flagRecord(int area);
    const RangedValue* flagRecord(int area) const;

    RangedValue m_fileEditFlag;
    RangedValue m_libraryEditFlag;
    RangedValue m_bankEditFlag;
    TemplateRecord m_defaultTemplate;
    std::vector<std::unique_ptr<MemArea>> m_areas;
    QString m_fileName;
    RangedValue m_isOnline;
    bool m_transmitEnabled = true;
};
