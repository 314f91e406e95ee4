/*
 * Computes where a popup goes, in global coordinates, and shows it there. Both placement functions
 * look up the screen of their starting point and correct only an overrun at the right or bottom,
 * one by sliding the popup and the other by flipping it.
 */
#include "widgets/PopupPlacement.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QScreen>

#include <limits>

namespace popupplacement {

QRect screenRectAt(const QPoint& globalPos)
{
    if (QScreen* screen = QGuiApplication::screenAt(globalPos))
        return screen->geometry();
    // Stays null when there are no screens, which the callers test before using any edge.
    QRect best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect r = screen->geometry();
        // Distance to the nearest edge, 0 within the screen's span: x = 2000 against a right edge
        // of 1919 gives 81. Squares are summed in 64 bits, and on a tie the earlier screen wins.
        const qint64 dx = globalPos.x() < r.left() ? r.left() - globalPos.x()
            : globalPos.x() > r.right()            ? globalPos.x() - r.right()
                                                   : 0;
        const qint64 dy = globalPos.y() < r.top() ? r.top() - globalPos.y()
            : globalPos.y() > r.bottom()          ? globalPos.y() - r.bottom()
                                                  : 0;
        const qint64 distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = r;
        }
    }
    return best;
}

QPoint besideTrigger(const QRect& trigger, const QSize& popupSize)
{
    int x = trigger.right() + 1;
    int y = trigger.top();
    const QRect screen = screenRectAt(trigger.topLeft());
    if (screen.isNull())
        return QPoint(x, y);
    // QRect::right() is the last column inside, hence the ones: at x = 1850 a popup 150 wide ends
    // at 1999, so with a right edge of 1919 it moves to 1770.
    if (x + popupSize.width() - 1 > screen.right())
        x = screen.right() - popupSize.width() + 1;
    if (y + popupSize.height() - 1 > screen.bottom())
        y = screen.bottom() - popupSize.height() + 1;
    return QPoint(x, y);
}

QPoint flippedInside(const QPoint& pos, const QSize& popupSize)
{
    int x = pos.x();
    int y = pos.y();
    const QRect screen = screenRectAt(pos);
    if (screen.isNull())
        return pos;
    // Moves by the full width, so the popup ends just left of the point: 1850 becomes 1700.
    if (x + popupSize.width() - 1 > screen.right())
        x -= popupSize.width();
    if (y + popupSize.height() - 1 > screen.bottom())
        y -= popupSize.height();
    return QPoint(x, y);
}

void showAt(QWidget* popup, QAbstractItemView* view, const QPoint& globalPos)
{
    popup->move(flippedInside(globalPos, popup->size()));
    if (view) {
        view->setGeometry(0, 0, popup->width(), popup->height());
        view->setFocus();
    }
    popup->show();
}

} // namespace popupplacement
