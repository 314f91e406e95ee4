// The main window's own frame: dragging, staying on top, the re-show after
// a restore, and the two window sizes.
#include "FramelessFrame.h"

#include "EditorMainWindow.h"

#include "ui/ShellDefinitions.h"

#include "platform/desktop/WindowSystem.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QWindowStateChangeEvent>

using namespace MainWindowDefinitions;

namespace {

// The two window sizes and what goes with them.
const QSize NormalWindowSize(470, 465);
const QSize ShrunkWindowSize(470, 324);
const QSize NormalStackSize(442, 402);
const QSize ShrunkStackSize(442, 261);
const QRect NormalContractPlace(437, 455, 19, 10);
const QRect ShrunkContractPlace(437, 314, 19, 10);

// A dragged window stays reachable: this much of its top strip and of its
// sides must lie inside some work area.
constexpr int TitleStripDepth = 22;
constexpr int SideOverlap = 11;
constexpr int LeftPullBack = 10;

// A restored position keeps this much of the window inside the work area.
constexpr int RestoreMargin = 20;

} // namespace

void FramelessFrame::restore(const EditorSettings::WindowState& stored)
{
    m_shrunk = stored.shrunk;
    m_keepOnTop = stored.onTop;
    m_window.btnWindowStaysOnTop->setChecked(m_keepOnTop);

    if (!stored.x || !stored.y)
        return;
    const QRect work = platform::primaryWorkArea();
    const int w = m_window.width();
    // A shrunk window takes its smaller height at the first refresh of the
    // background: the place must keep that height reachable (the full one
    // then reaches further into the work area).
    const int h = m_shrunk ? ShrunkWindowSize.height() : m_window.height();
    const int left = qBound(work.left() - w + RestoreMargin, *stored.x, work.right() - (RestoreMargin - 1));
    const int top = qBound(work.top() - h + RestoreMargin, *stored.y, work.bottom() - (RestoreMargin - 1));
    m_window.move(left, top);
}

// --- Staying on top ----------------------------------------------------------------

void FramelessFrame::setTopmost(bool on)
{
    platform::placeWindow(&m_window, on ? platform::ZOrder::Topmost : platform::ZOrder::NotTopmost);
}

void FramelessFrame::setStaysOnTop(bool on)
{
    if (on != m_keepOnTop) {
        m_keepOnTop = on;
        setTopmost(on);
    }
    m_window.setFocus(Qt::OtherFocusReason);
}

void FramelessFrame::applyStaysOnTop()
{
    setTopmost(m_keepOnTop);
}

void FramelessFrame::raiseToFront()
{
    if (m_keepOnTop)
        return;
    setTopmost(true);
    setTopmost(false);
}

void FramelessFrame::shown()
{
    if (m_keepOnTop) {
        setTopmost(false);
        setTopmost(true);
    }
}

bool FramelessFrame::stepBack()
{
    if (!m_keepOnTop)
        return false;
    m_keepOnTop = false;
    setTopmost(false);
    m_window.setFocus(Qt::OtherFocusReason);
    return true;
}

void FramelessFrame::comeBack()
{
    if (!m_keepOnTop) {
        m_keepOnTop = true;
        setTopmost(true);
    }
    m_window.setFocus(Qt::OtherFocusReason);
}

// --- Size and background ------------------------------------------------------------

void FramelessFrame::updateBackground(bool full)
{
    // The shrunk size applies again once nothing asks for the full one.
    if (!full && m_shrunk) {
        m_window.viewMainStack->resize(ShrunkStackSize);
        m_window.resize(ShrunkWindowSize);
        m_window.setBackgroundPixmap(QPixmap(ShrunkBackgroundImage));
        m_window.btnWindowContract->setGeometry(ShrunkContractPlace);
        m_window.btnWindowContract->setImageCategory(0);
    } else {
        m_window.setBackgroundPixmap(QPixmap(NormalBackgroundImage));
        m_window.viewMainStack->resize(NormalStackSize);
        m_window.resize(NormalWindowSize);
        m_window.btnWindowContract->setGeometry(NormalContractPlace);
        m_window.btnWindowContract->setImageCategory(1);
    }
    m_window.btnWindowContract->setVisible(!full);
    m_window.invalidate();
}

void FramelessFrame::stateChanged(const QWindowStateChangeEvent& change)
{
    if (change.oldState() == Qt::WindowMinimized) {
        // Show the whole window afresh after a restore.
        m_window.setAttribute(Qt::WA_WState_Hidden);
        m_window.show();
    }
}

// --- Dragging -----------------------------------------------------------------------

void FramelessFrame::mousePress(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return;
    m_dragOffset = event.globalPos() - m_window.pos();
    m_dragging = true;
}

void FramelessFrame::mouseMove(const QMouseEvent& event)
{
    if (!m_dragging || !(event.buttons() & Qt::LeftButton))
        return;
    m_window.move(event.globalPos() - m_dragOffset);
    m_window.update();
}

void FramelessFrame::mouseRelease(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return;

    const QRect frame = m_window.frameGeometry();
    bool reachable = false;
    for (const QRect& a : platform::workAreas()) {
        if (frame.top() >= a.top() && frame.top() + TitleStripDepth < a.bottom()
            && frame.left() + SideOverlap < a.right() && frame.right() - SideOverlap > a.left()) {
            reachable = true;
            break;
        }
    }

    if (!reachable) {
        const QPoint cursor = event.globalPos();
        const QRect a = platform::workAreaNearest(cursor);
        QPoint p = cursor - m_dragOffset;
        const int w = frame.width();
        if (p.y() < a.top())
            p.setY(a.top());
        else if (p.y() + TitleStripDepth > a.bottom())
            p.setY(a.bottom() - TitleStripDepth);
        if (p.x() + (w - 1) - LeftPullBack < a.left())
            p.setX(a.left() - (w - 1) + LeftPullBack);
        else if (p.x() + SideOverlap > a.right())
            p.setX(a.right() - SideOverlap);
        m_window.move(p);
        m_window.update();
    }

    m_dragging = false;
    m_dragOffset = QPoint(0, 0);
}
