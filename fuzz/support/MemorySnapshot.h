#pragma once

// The parameter memory as text, for comparing it before and after an input.

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "tests/support/memory/MemoryLines.h"

#include <QList>
#include <QStringList>

namespace fuzz {

// A memory set up as the editor sets it up, every area filled with values
// of its own, that goes back to that state quickly before each input: a
// pristine copy of areas 0..8 is kept in areas 9..17.
class FilledMemory {
public:
    FilledMemory();
    RemoteMemAPI& api() { return m_api; }
    void restore();
    // How an area differs from its state after restore(); empty when not.
    QString differenceFromStart(int area);
    static const QList<int>& editorAreas();

private:
    RemoteMemAPI m_api;
};

// Gives every parameter of the area a value of its own that differs from
// the defaults, so that a change anywhere shows.
void fillArea(RemoteMemAPI& api, int area, int seed);

// The same content in a compact form, quick to take and compare; the lines
// are for saying what differs.
QByteArray areaDigest(RemoteMemAPI& api, int area);
QByteArray memoryDigest(RemoteMemAPI& api, const QList<int>& areas);
// Every listed area (without the flags) but one template (or, with
// knob >= 0, one knob of it) of area 0.
QByteArray digestAllBut(RemoteMemAPI& api, const QList<int>& areas, int templ, int knob);

} // namespace fuzz
