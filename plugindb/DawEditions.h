#pragma once

// The table of the maker's host DAW editions, newest release first.

#include "PluginRecords.h"

#include <QList>

const QList<DawEdition>& dawEditionTable();
