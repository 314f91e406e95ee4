#pragma once

// Realistic bank contents for tests and benchmarks: instrument templates
// with names, plug-in names, knob names, control-change numbers and remote
// parameter ids as a factory bank has them, made deterministically from a
// seed (the same seed always gives the same bank).

#include <QString>

class RemoteMemAPI;

namespace bankfixture {

// Fills the 50 templates of the area.
void fillArea(RemoteMemAPI& api, int area, unsigned seed);

// The state written to the committed factory-like bank file: area 1 and the
// edit buffer (area 0) filled with two seeds, current template 17.
void fillFactoryLikeBank(RemoteMemAPI& api);

// Source path of the committed factory-like bank file.
QString factoryLikeBankPath();

} // namespace bankfixture
