#include "FlashFrame.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QTimerEvent>

namespace {

const QColor FlashColor(0, 255, 0, 255);

constexpr int ShowMs = 500;
constexpr int HoldPollMs = 100;

} // namespace

FlashFrame::FlashFrame(QWidget* parent) : QLabel(parent, Qt::WindowFlags())
{
    setFocusPolicy(Qt::ClickFocus);
}

void FlashFrame::timerEvent(QTimerEvent* event)
{
    killTimer(event->timerId());
    if (hasFocus() && QApplication::mouseButtons() != Qt::NoButton) {
        if (!m_outlineCleared) {
            setPixmap(QPixmap());
            repaint();
            m_outlineCleared = true;
        }
        startTimer(HoldPollMs, Qt::PreciseTimer);
        return;
    }
    hide();
    if (QWidget* parent = parentWidget())
        parent->repaint();
    deleteLater();
}

void flashWidget(QWidget* target, const QRect& area)
{
    if (!target)
        return;
    if (area.isValid())
        flashRect(target, area.left(), area.top(), area.width(), area.height());
    else
        flashRect(target, 0, 0, target->width(), target->height());
}

void flashRect(QWidget* target, int x, int y, int w, int h)
{
    if (!target)
        return;
    QPixmap picture(w, h);
    picture.fill(Qt::transparent);
    QPainter painter;
    // An empty rectangle has no picture to paint on; the frame still comes
    // and goes like any other.
    if (!picture.isNull() && painter.begin(&picture)) {
        QPen pen(FlashColor);
        pen.setWidth(0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawRect(0, 0, w - 1, h - 1);
        painter.end();
    }
    auto* frame = new FlashFrame(target);
    frame->setGeometry(x, y, w, h);
    frame->setPixmap(picture);
    frame->show();
    frame->repaint();
    // Precise: a coarse timer may fire up to 5 % early, and the outline is
    // promised for the whole half second.
    frame->startTimer(ShowMs, Qt::PreciseTimer);
}
