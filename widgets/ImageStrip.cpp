/*
 * Cuts one cell out of a combined picture and paints it unscaled: drawCell derives the cell size
 * from the row and column counts and has cellPosition place it in the widget.
 */
#include "widgets/ImageStrip.h"

#include <QPainter>

namespace imagestrip {

QPoint cellPosition(Qt::Alignment alignment, const QSize& widgetSize, const QSize& cellSize)
{
    // The flags are split by mask and compared whole, so AlignRight combined with AlignAbsolute
    // stays at 0. A centred cell 30 wide in a widget 20 wide starts at -5.
    const int horizontal = int(alignment) & 0x1F;
    const int vertical = int(alignment) & 0xE0;
    int x = 0;
    if (horizontal == Qt::AlignRight)
        x = widgetSize.width() - cellSize.width();
    else if (horizontal == Qt::AlignHCenter)
        x = (widgetSize.width() - cellSize.width()) / 2;
    int y = 0;
    if (vertical == Qt::AlignBottom)
        y = widgetSize.height() - cellSize.height();
    else if (vertical == Qt::AlignVCenter)
        y = (widgetSize.height() - cellSize.height()) / 2;
    return QPoint(x, y);
}

void drawCell(QPainter& painter, const QPixmap& image, int categories, int rows, int row, int column,
              Qt::Alignment alignment, const QSize& widgetSize)
{
    if (image.isNull() || categories < 1 || rows < 1)
        return;
    // Integer division: 101 pixels in two columns give cells 50 wide, and the last pixel column is
    // never drawn.
    const QSize cell(image.width() / categories, image.height() / rows);
    const QPoint at = cellPosition(alignment, widgetSize, cell);
    painter.drawPixmap(at, image, QRect(column * cell.width(), row * cell.height(), cell.width(), cell.height()));
}

} // namespace imagestrip
