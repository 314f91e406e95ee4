#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QAbstractItemView;
class QEventLoop;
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

// Moves the popup to the position (flipped inside its screen), gives the
// inner view the whole popup and the focus, and shows the popup.
void showAt(QWidget* popup, QAbstractItemView* view, const QPoint& globalPos);

// The local loop of a pick: places the popup beside the trigger, calls
// popupAt (which shows it), and waits until it hides. `loopSlot` names the
// running loop meanwhile, for the popup's hideEvent. False when the popup
// was deleted while waiting; then nothing of it may be touched.
template <class Popup> bool runPick(Popup* popup, QEventLoop*& loopSlot, const QRect& trigger);

} // namespace popupplacement

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

template <class Popup> bool popupplacement::runPick(Popup* popup, QEventLoop*& loopSlot, const QRect& trigger)
{
    const QPoint at = besideTrigger(trigger, popup->size());
    QPointer<Popup> self(popup);
    QEventLoop loop;
    loopSlot = &loop;
    popup->popupAt(at);
    if (popup->isVisible())
        loop.exec(QEventLoop::AllEvents);
    if (!self)
        return false;
    loopSlot = nullptr;
    return true;
}
