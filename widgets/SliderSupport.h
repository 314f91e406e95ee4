#pragma once

class MemProxy;
class QAbstractSlider;

// What the two bound sliders (text slider, spin button) share.
namespace slidersupport {

// After binding and on every refresh: the slider takes the parameter's range
// (it may have moved to another parameter, e.g. by a rename) and then its
// value. `takingRange` is set meanwhile, so that neither a clamp of the old
// value nor the value read is written into the memory as if the user had
// chosen it.
void takeParameterRange(QAbstractSlider& slider, MemProxy& proxy, bool& takingRange);

} // namespace slidersupport
