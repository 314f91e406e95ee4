/*
 * Runs an image-strip radio button that stands for one value of a bound parameter. Becoming
 * checked leads to checkUpdate(), which writes that value, and a refresh checks the button when
 * the parameter holds it. Becoming unchecked writes nothing, since the button that takes over
 * writes its own value.
 */
#include "widgets/CRadioButton.h"

#include <QMouseEvent>

#include <algorithm>

CRadioButton::CRadioButton(QWidget* parent) : QRadioButton(parent), DoubleBuffer(this), m_strip(*this)
{
    setFocusPolicy(Qt::ClickFocus);
    buttonsupport::connectStateChanges(this, &CRadioButton::checkUpdate);
}

CRadioButton::~CRadioButton() = default;

void CRadioButton::setAlignment(Qt::Alignment alignment)
{
    m_strip.alignment = alignment;
    invalidate();
}

// An unchecked button only stores the number; writing it would overwrite the value that another
// button of the group has selected.
void CRadioButton::setOnValue(int value)
{
    m_onValue = value;
    if (isChecked())
        MemProxy::setValue(value);
}

void CRadioButton::setCombinedImage(const QPixmap& image)
{
    m_strip.image = image;
    invalidate();
}

void CRadioButton::setHasDownImage(bool hasDownImage)
{
    m_strip.hasDownImage = hasDownImage;
    invalidate();
}

void CRadioButton::setImageCategories(int categories)
{
    m_strip.setCategories(categories);
    invalidate();
}

void CRadioButton::bindController()
{
    bindAndRefresh();
}

void CRadioButton::refreshFromMemory()
{
    if (!isActive() || !isCheckable())
        return;
    // Never unchecks itself: in a group, checking one unchecks the others.
    if (MemProxy::value() == m_onValue && !isChecked())
        setChecked(true);
}

void CRadioButton::checkUpdate()
{
    if (!m_strip.changed(*this))
        return;
    // The comparison skips the write when the check came from a refresh, as the value is then
    // already in place.
    if (isActive() && isChecked() && m_onValue != MemProxy::value())
        MemProxy::setValue(m_onValue);
    invalidate();
}

bool CRadioButton::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

bool CRadioButton::hitButton(const QPoint& pos) const
{
    // Makes the whole widget clickable. QRadioButton would accept only the area of its native
    // indicator and label, which need not match the drawn image.
    return rect().contains(pos);
}

void CRadioButton::mousePressEvent(QMouseEvent* event)
{
    // Only an unchecked button is clicked early, and the base class still gets the press for its
    // normal handling.
    if (isCheckable() && event->button() == Qt::LeftButton && m_radioStateTrigger == buttonPush && !isChecked())
        click();
    QRadioButton::mousePressEvent(event);
}

void CRadioButton::drawBuffer(QPainter& painter)
{
    // A radio button always shows the first image column.
    m_strip.draw(painter, *this, 0);
}
