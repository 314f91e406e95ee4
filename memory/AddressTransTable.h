#pragma once

#include <QHash>
#include <QString>

// The table of parameter names: turns the names by which widgets and
// messages are bound ("templateName", "knobA1", "ccNumber", "fileEditFlag",
// ...) into the numbers of a MemAddress. Names are compared exactly
// (case-sensitive). Which address component a number lands in is decided by
// the MemAddress operation that looks it up.
class AddressTransTable {
public:
    AddressTransTable();
    virtual ~AddressTransTable();

    // A copy of the name -> number table (28 entries).
    QHash<QString, int> names() const { return m_names; }

    // The number of a name; -1 when the name is not in the table.
    int number(const QString& name) const { return m_names.value(name, -1); }

private:
    QHash<QString, int> m_names;
};
