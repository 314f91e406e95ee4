#include "widgets/SliderSupport.h"

#include "widgets/MemProxy.h"

#include <QAbstractSlider>

namespace slidersupport {

void takeParameterRange(QAbstractSlider& slider, MemProxy& proxy, bool& takingRange)
{
    if (!proxy.isActive())
        return;
    // The value comes from the memory: whatever the slider's range or its
    // clamping makes of it on the way is not written back.
    const bool outer = takingRange;
    takingRange = true;
    slider.setMinimum(proxy.minimumValue());
    slider.setMaximum(proxy.maximumValue());
    slider.setValue(proxy.value());
    takingRange = outer;
}

} // namespace slidersupport
