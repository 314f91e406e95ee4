/*
 * Runs an image-strip button whose checked state and bound value follow each other. State changes
 * lead to checkUpdate(), which writes the on or off value, while refreshFromMemory() reads the
 * value and sets the checked state to match. Comparisons in both directions keep this round trip
 * from going on forever. The drawing settings live in m_strip, and changing one invalidates the
 * buffer.
 */
#include "widgets/COnOffButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

COnOffButton::COnOffButton(QWidget* parent) : QPushButton(parent), DoubleBuffer(this), m_strip(*this)
{
    setFocusPolicy(Qt::ClickFocus);
    buttonsupport::connectStateChanges(this, &COnOffButton::checkUpdate);
}

COnOffButton::~COnOffButton() = default;

void COnOffButton::setAlignment(Qt::Alignment alignment)
{
    m_strip.alignment = alignment;
    invalidate();
}

// A checked button writes the new number at once. If onValue goes from 1 to 5 while checked, the
// bound value would otherwise stay at 1 and no longer match the state shown.
void COnOffButton::setOnValue(int value)
{
    m_onValue = value;
    if (isChecked())
        MemProxy::setValue(value);
}

void COnOffButton::setOffValue(int value)
{
    m_offValue = value;
    if (!isChecked())
        MemProxy::setValue(value);
}

void COnOffButton::setCombinedImage(const QPixmap& image)
{
    m_strip.image = image;
    invalidate();
}

void COnOffButton::setHasDownImage(bool hasDownImage)
{
    m_strip.hasDownImage = hasDownImage;
    invalidate();
}

void COnOffButton::setImageCategories(int categories)
{
    m_strip.setCategories(categories);
    invalidate();
}

void COnOffButton::setImageCategory(int category)
{
    // Clamps against the present number of categories, so set that number first: with 3
    // categories, 7 becomes 2. std::clamp also needs that number to be at least 1.
    m_category = std::clamp(category, 0, m_strip.categories() - 1);
    invalidate();
}

void COnOffButton::bindController()
{
    bindAndRefresh();
}

void COnOffButton::refreshFromMemory()
{
    if (!isActive() || !isCheckable())
        return;
    // A value that equals neither number leaves the state alone: with on 1 and off 0, reading 2
    // changes nothing.
    const int v = MemProxy::value();
    if (v == m_onValue && !isChecked())
        setChecked(true);
    else if (v == m_offValue && isChecked())
        setChecked(false);
}

void COnOffButton::checkUpdate()
{
    if (!m_strip.changed(*this))
        return;
    if (isActive()) {
        const int wanted = isChecked() ? m_onValue : m_offValue;
        // After a refresh the state already matches the value, so nothing is written back and the
        // loop ends here.
        if (wanted != MemProxy::value())
            MemProxy::setValue(wanted);
    }
    invalidate();
}

bool COnOffButton::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void COnOffButton::mousePressEvent(QMouseEvent* event)
{
    if (isCheckable() && event->button() == Qt::LeftButton) {
        // Both tests look at the state before the press, so a press with
        // both triggers set switches the button once.
        const bool wasChecked = isChecked();
        if (m_onStateTrigger == buttonPush && !wasChecked)
            click();
        else if (m_offStateTrigger == buttonPush && wasChecked)
            click();
    }
    QPushButton::mousePressEvent(event);
}

void COnOffButton::keyPressEvent(QKeyEvent* event)
{
    // QAbstractButton would move the focus to a neighbouring button on an arrow key. Accepting the
    // event without calling the base prevents that and keeps the key from the parent widget.
    if (buttonsupport::isArrowKey(event)) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void COnOffButton::keyReleaseEvent(QKeyEvent* event)
{
    if (buttonsupport::isArrowKey(event)) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void COnOffButton::drawBuffer(QPainter& painter)
{
    m_strip.draw(painter, *this, m_category);
}
