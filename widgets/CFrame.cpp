#include "widgets/CFrame.h"

#include <QPainter>

CFrame::CFrame(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags), DoubleBuffer(this)
{
    setFocusPolicy(Qt::ClickFocus);
}

CFrame::~CFrame() = default;

void CFrame::setBackgroundPixmap(const QPixmap& pixmap)
{
    m_backgroundPixmap = pixmap;
    invalidate();
}

QSize CFrame::sizeHint() const
{
    return QSize(100, 100);
}

QSize CFrame::minimumSizeHint() const
{
    return QSize(0, 0);
}

bool CFrame::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    // The generic handler on purpose: QFrame would draw its frame shape.
    return QWidget::event(event);
}

// The mouse stays with the frame: pages and overlays must not pass clicks on
// to the widgets below them.
void CFrame::mousePressEvent(QMouseEvent*) {}
void CFrame::mouseReleaseEvent(QMouseEvent*) {}
void CFrame::mouseMoveEvent(QMouseEvent*) {}

void CFrame::drawBuffer(QPainter& painter)
{
    if (!m_backgroundPixmap.isNull())
        painter.drawPixmap(0, 0, m_backgroundPixmap);
}
