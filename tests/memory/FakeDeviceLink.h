#pragma once

// A recording stand-in for the memory API's keyboard link, linked into the
// memory tests in place of the real one: "opening" the ports creates
// placeholder endpoints (so the API sees an encoder and receivers), and
// every call the API makes into the link is logged in order.

#include <QStringList>

namespace fakelink {

// Calls made into the link since the last reset, e.g. "value 0 7 3 1 = 64",
// "text 0 7 13 -1 = Piano", "template 4", "knob 7 2", "store", "flush".
QStringList& calls();
// Forgets the calls and makes the next openPorts succeed.
void reset();
// Whether openPorts succeeds.
void setOpenSucceeds(bool succeeds);

} // namespace fakelink
