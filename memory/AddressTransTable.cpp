/*
 * Fills the name table once, at construction; afterwards it is only read.
 */
#include "memory/AddressTransTable.h"

AddressTransTable::AddressTransTable()
{
    // Numbers are unique only within one address component: knobA1 and displayName are both 0,
    // knobB1 and ccNumber both 1. The entry "none" has the same -1 that number() returns for an
    // unknown name, so a caller cannot tell the two apart.
    static const struct {
        const char* name;
        int number;
    } entries[] = {
        {"bankName", 50},
        {"knobA1", 0},
        {"knobB1", 1},
        {"knobC1", 2},
        {"knobD1", 3},
        {"knobA2", 4},
        {"knobB2", 5},
        {"knobC2", 6},
        {"knobD2", 7},
        {"knobA3", 8},
        {"knobB3", 9},
        {"knobC3", 10},
        {"knobD3", 11},
        {"templateName", 13},
        {"controlType", 14},
        {"displayName", 0},
        {"ccNumber", 1},
        {"displayFormat", 2},
        {"remoteNumber", 3},
        {"zpxiName", 15},
        {"none", -1},
        {"isOnline", -2},
        {"fileName", -4},
        {"bankEditFlag", -6},
        {"fileEditFlag", -3},
        {"libraryEditFlag", -5},
        {"bankAvailableFlag", 51},
        {"currentTemplateNumber", 52},
    };
    m_names.reserve(int(sizeof entries / sizeof entries[0]));
    for (const auto& entry : entries)
        m_names.insert(QString::fromLatin1(entry.name), entry.number);
}

AddressTransTable::~AddressTransTable() = default;
