#pragma once

// The parameter memory as text, one line per parameter, for comparing it
// before and after a step and saying what differs. Free of any test
// framework: the tests and the fuzz targets share it.

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <QList>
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

} // namespace memtest
