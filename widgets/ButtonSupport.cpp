#include "ButtonSupport.h"

#include "ImageStrip.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace buttonsupport {

void drawButtonCell(QPainter& painter, const QAbstractButton& button, const QPixmap& image,
                    int categories, bool hasDownImage, int category, Qt::Alignment alignment)
{
    int row = 0;
    if (hasDownImage && button.isDown())
        row = 2;
    else if (button.isChecked() || button.isDown())
        row = 1;
    imagestrip::drawCell(painter, image, categories, hasDownImage ? 3 : 2, row, category, alignment,
                         button.size());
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
