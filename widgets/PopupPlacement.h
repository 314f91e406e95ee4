#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Placement shared by the popup pickers.
namespace popupplacement {

// Whole geometry (task bar included) of the screen that holds the point, or
// of the screen nearest to it when no screen holds it.
QRect screenRectAt(const QPoint& globalPos);

// Start right of the trigger at its top, then pull the popup back inside the
// right and bottom screen edges.
QPoint besideTrigger(const QRect& trigger, const QSize& popupSize);

// A position flipped to the left / upwards when the popup would reach past
// the right / bottom edge of its screen.
QPoint flippedInside(const QPoint& pos, const QSize& popupSize);

} // namespace popupplacement
