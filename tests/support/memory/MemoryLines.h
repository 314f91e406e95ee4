#pragma once

// The parameter memory as text, one line per parameter, for comparing it
// before and after a step and saying what differs. Free of any test
// framework: the tests and the fuzz targets share it.

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace memtest {

// The editor's memory as the main window sets it up: nine areas, the edit
// buffer and the stored templates marked as holding a bank.
void setUpEditorAreas(RemoteMemAPI& api);

// One knob's or one template's parameters, one line each.
QStringList knobLines(RemoteMemAPI& api, int area, int templ, int knob);
QStringList templateLines(RemoteMemAPI& api, int area, int templ);
// Every parameter of one area, one line each, without the area's number.
QStringList areaLines(RemoteMemAPI& api, int area);
// The editor's flags, then every parameter of the listed areas.
QStringList memoryLines(RemoteMemAPI& api, const QList<int>& areas);

// The first line in which two line lists differ, as "before  ->  after", or
// the two lengths when one list is a prefix of the other; an empty string
// when they are the same. Characters outside printable ASCII show as \uXXXX.
QString firstDifference(const QStringList& before, const QStringList& after);

} // namespace memtest
