#include "widgets/DoubleBuffer.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

DoubleBuffer::DoubleBuffer(QWidget* owner) : m_owner(owner) {}

DoubleBuffer::~DoubleBuffer() = default;

void DoubleBuffer::invalidate()
{
    if (!m_polished)
        return;
    m_dirty = true;
    m_owner->update();
}

void DoubleBuffer::render()
{
    if (!m_dirty)
        return;
    const int w = m_owner->width();
    const int h = m_owner->height();
    if (w < 1 || h < 1)
        return;

    const QPixmap ready = readyContent();
    if (!ready.isNull() && ready.size() == QSize(w, h) && ready.devicePixelRatio() == 1.0) {
        m_pixmap = ready;
        m_dirty = false;
        return;
    }

    m_pixmap = QPixmap(w, h);
    m_pixmap.fill(Qt::transparent);
    QPainter painter(&m_pixmap);
    painter.setPen(m_owner->palette().color(m_owner->foregroundRole()));
    painter.setBrush(m_owner->palette().brush(m_owner->backgroundRole()));
    painter.setFont(m_owner->font());
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    drawBuffer(painter);
    painter.end();
    m_dirty = false;
}

bool DoubleBuffer::handleEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        render();
        QPainter painter(m_owner);
        painter.drawPixmap(QPointF(0.0, 0.0), m_pixmap);
        return true;
    }
    case QEvent::Show:
        render();
        return false;
    case QEvent::Polish:
        m_polished = true;
        render();
        return true;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        // What the content is drawn with changed (a label takes the text
        // colour of the colour group its enabled state selects): the old
        // picture would show the previous colours until some setter
        // happened to invalidate it.
        invalidate();
        return false;
    case QEvent::Resize:
        // A buffer of another size would show cut or with gaps; draw it anew.
        if (m_pixmap.size() != m_owner->size())
            invalidate();
        return false;
    default:
        return false;
    }
}
