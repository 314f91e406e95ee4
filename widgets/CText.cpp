/*
 * Paints one text into the back buffer; both setters call invalidate() so that the change gets
 * drawn.
 */
#include "widgets/CText.h"

#include <QPainter>

CText::CText(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), DoubleBuffer(this)
{
    setFocusPolicy(Qt::ClickFocus);
}

CText::~CText() = default;

void CText::setText(const QString& text)
{
    m_text = text;
    invalidate();
}

void CText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

QSize CText::sizeHint() const
{
    return QSize(100, 20);
}

QSize CText::minimumSizeHint() const
{
    return QSize(0, 0);
}

bool CText::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void CText::drawBuffer(QPainter& painter)
{
    painter.setPen(palette().color(QPalette::Text));
    // Without Qt::TextWordWrap in m_alignment the text is not wrapped, and what does not fit the
    // rectangle is clipped.
    painter.drawText(QRect(0, 0, width(), height()), int(m_alignment), m_text);
}
