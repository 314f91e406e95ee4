/*
 * Window placement and screen geometry each pass through a replaceable global. placeWindow
 * forwards to the current placement, by default the built-in one, which changes the stays-on-top
 * flag and then raises the window. Work area queries all start from workAreas, so an override
 * reaches the primary and nearest lookups too.
 */
#include "WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <limits>

namespace platform {

namespace {

class SystemPlacement : public WindowPlacement {
public:
    void place(QWidget* window, ZOrder order) override
    {
        if (!window)
            return;
        Qt::WindowFlags flags = window->windowFlags();
        flags.setFlag(Qt::WindowStaysOnTopHint, order == ZOrder::Topmost);
        applyWindowFlags(window, flags);
        // The raise follows for both orders, so a window that loses topmost still ends up in front
        // of the ordinary ones.
        if (window->isVisible() && window->windowHandle())
            window->windowHandle()->raise();
    }
};

SystemPlacement systemPlacement;
// Never null: setWindowPlacement maps null to the built-in placement, so placeWindow needs no
// check.
WindowPlacement* currentPlacement = &systemPlacement;
std::optional<QList<QRect>> workAreaOverride;

// Zero inside the area, edges included. For an area at 0,0 of 1920x1080, right() is 1919 and
// bottom() 1079, so the point 1922,1083 gives 3*3 + 4*4 = 25. Squares order like the distances
// themselves.
qint64 distanceSquared(const QRect& area, const QPoint& point)
{
    const qint64 dx = point.x() < area.left() ? area.left() - point.x()
        : point.x() > area.right()            ? point.x() - area.right()
                                              : 0;
    const qint64 dy = point.y() < area.top() ? area.top() - point.y()
        : point.y() > area.bottom()          ? point.y() - area.bottom()
                                             : 0;
    return dx * dx + dy * dy;
}

} // namespace

Qt::WindowFlags framelessWindowFlags()
{
    return Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
}

void applyWindowFlags(QWidget* window, Qt::WindowFlags flags)
{
    if (!window || window->windowFlags() == flags)
        return;
    QWindow* handle = window->windowHandle();
    if (!window->isVisible() || !handle) {
        window->setWindowFlags(flags);
        return;
    }
    // Tell the widget without re-creating its window, then the window.
    window->overrideWindowFlags(flags);
    handle->setFlags(flags);
}

void placeWindow(QWidget* window, ZOrder order)
{
    currentPlacement->place(window, order);
}

WindowPlacement* setWindowPlacement(WindowPlacement* placement)
{
    WindowPlacement* previous = currentPlacement;
    currentPlacement = placement ? placement : &systemPlacement;
    return previous;
}

void RecordingWindowPlacement::place(QWidget* window, ZOrder order)
{
    calls.append({window, order});
    // Goes to the built-in placement directly: through currentPlacement, an installed recorder
    // would call itself without end.
    if (m_passOn)
        systemPlacement.place(window, order);
}

QList<QRect> workAreas()
{
    // An override with an empty list still counts as set; primaryWorkArea then returns a null
    // rectangle.
    if (workAreaOverride)
        return *workAreaOverride;
    QList<QRect> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            areas.append(screen->availableGeometry());
    }
    return areas;
}

QRect primaryWorkArea()
{
    const QList<QRect> areas = workAreas();
    return areas.isEmpty() ? QRect() : areas.front();
}

QRect workAreaNearest(const QPoint& point)
{
    QRect nearest;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect& area : workAreas()) {
        const qint64 distance = distanceSquared(area, point);
        // On a tie the earlier area wins, so the primary screen is preferred. Without areas the
        // result stays a null rectangle.
        if (distance < best) {
            best = distance;
            nearest = area;
        }
    }
    return nearest;
}

void setWorkAreasOverride(std::optional<QList<QRect>> areas)
{
    workAreaOverride = std::move(areas);
}

} // namespace platform
