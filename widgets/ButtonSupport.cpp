/*
 * Picks the strip cell an image button shows, and tells the caller whether the button's down or
 * checked state differs from the last one seen, so that several signals for one change count once.
 */
#include "widgets/ButtonSupport.h"

#include "widgets/ImageStrip.h"

#include <QKeyEvent>

#include <algorithm>

namespace buttonsupport {

void StripState::setCategories(int categories)
{
    m_categories = std::max(categories, 1);
}

bool StripState::changed(const QAbstractButton& button)
{
    if (button.isDown() == m_lastDown && button.isChecked() == m_lastChecked)
        return false;
    m_lastDown = button.isDown();
    m_lastChecked = button.isChecked();
    return true;
}

void StripState::draw(QPainter& painter, const QAbstractButton& button, int category) const
{
    int row = 0;
    if (hasDownImage && button.isDown())
        row = 2;
    else if (button.isChecked() || button.isDown())
        row = 1;
    // The row count passed must match the row chosen above: without a down image the strip has two
    // rows, and a held button shows row 1.
    imagestrip::drawCell(painter, image, m_categories, hasDownImage ? 3 : 2, row, category, alignment, button.size());
}

bool isArrowKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

} // namespace buttonsupport
