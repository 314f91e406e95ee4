#include "SliderSupport.h"

#include "MemProxy.h"

#include <QAbstractSlider>

namespace slidersupport {

void takeParameterRange(QAbstractSlider& slider, MemProxy& proxy, bool& takingRange)
{
    if (!proxy.isActive())
        return;
    takingRange = true;
    slider.setMinimum(proxy.minimumValue());
    slider.setMaximum(proxy.maximumValue());
    takingRange = false;
    slider.setValue(proxy.value());
}

} // namespace slidersupport
