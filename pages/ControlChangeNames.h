#pragma once

#include <QString>

// Names of the 128 MIDI control-change numbers: the long name shown in the
// control-change picker and the short name (at most 7 characters) that
// becomes a knob's display name. A number without a name of its own is
// "CC#=" followed by its three digits in both tables.
namespace ControlChangeNames {

constexpr int Count = 128;

// Out-of-range numbers give an empty text.
QString longName(int number);
QString shortName(int number);

} // namespace ControlChangeNames
