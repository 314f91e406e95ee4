#pragma once

// The window-system calls of the frameless main window, in Qt terms: its
// frame and system-menu flags, its stays-on-top (topmost) placement, and
// the work areas of the screens.
//
// Z-order changes go through a replaceable WindowPlacement, so that tests
// can record them where a window manager would be needed to see them.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QVector>
#include <Qt>

#include <optional>
#include <utility>

class QWidget;

namespace platform {

// No caption and no sizing border; the system menu and the minimise box, no
// maximise box. The window menu of the desktop then offers restore, move,
// minimise and close.
Qt::WindowFlags framelessWindowFlags();

// Gives the window these flags. A hidden window takes them as Qt does; a
// shown one keeps showing: its native window is changed in place rather
// than re-created (QWidget::setWindowFlags would hide it).
void applyWindowFlags(QWidget* window, Qt::WindowFlags flags);

enum class ZOrder {
    Topmost, // above every window that is not topmost, and stays there
    NotTopmost, // an ordinary window again, at the top of the ordinary ones
};

class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    virtual void place(QWidget* window, ZOrder order) = 0;
};

// Places the window through the current placement.
void placeWindow(QWidget* window, ZOrder order);
// Replaces the placement (null: the system's own) and returns the previous
// one; the caller keeps ownership.
WindowPlacement* setWindowPlacement(WindowPlacement* placement);

// Records every placement in order; optionally passes it on to the system.
class RecordingWindowPlacement : public WindowPlacement {
public:
    explicit RecordingWindowPlacement(bool passOn = false) : m_passOn(passOn) {}
    void place(QWidget* window, ZOrder order) override;

    QVector<std::pair<QWidget*, ZOrder>> calls;

private:
    bool m_passOn;
};

// Installs a placement for the life of the object and puts the previous one
// back afterwards.
class ScopedWindowPlacement {
public:
    explicit ScopedWindowPlacement(WindowPlacement* placement) : m_previous(setWindowPlacement(placement)) {}
    ~ScopedWindowPlacement() { setWindowPlacement(m_previous); }
    ScopedWindowPlacement(const ScopedWindowPlacement&) = delete;
    ScopedWindowPlacement& operator=(const ScopedWindowPlacement&) = delete;

private:
    WindowPlacement* m_previous;
};

// Work areas (available geometry: the screen without panels and docks), in
// screen order; the primary screen's comes first.
QList<QRect> workAreas();
QRect primaryWorkArea();
// The work area that holds the point, or the one nearest to it when none
// does (a point over a panel belongs to the work area beside it).
QRect workAreaNearest(const QPoint& point);
// Replaces the screens' work areas (first = primary) until reset with
// std::nullopt, for layouts the test machine's one screen cannot show.
void setWorkAreasOverride(std::optional<QList<QRect>> areas);

} // namespace platform
