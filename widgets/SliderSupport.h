#pragma once

class MemProxy;
class QAbstractSlider;

// What the two bound sliders (text slider, spin button) share.
namespace slidersupport {

// After binding: the slider takes the parameter's range and then its value.
// `takingRange` is set while the range changes, so that a clamp of the old
// value is not written into the memory as if the user had chosen it.
void takeParameterRange(QAbstractSlider& slider, MemProxy& proxy, bool& takingRange);

} // namespace slidersupport
