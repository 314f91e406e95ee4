#pragma once

#include <QPixmap>
#include <QPoint>
#include <QSize>

class QPainter;

// The combined pictures of the image buttons and the spin button: one column
// per image category, one row per state, all cells of equal size.
namespace imagestrip {

// Top-left corner of a cell of the given size placed in a widget by the
// alignment: only exactly right / h-centred and bottom / v-centred move it.
QPoint cellPosition(Qt::Alignment alignment, const QSize& widgetSize, const QSize& cellSize);

// Draws cell (row, column) of an image cut into `categories` columns and
// `rows` rows, unscaled, placed by the alignment. A null image draws nothing.
void drawCell(QPainter& painter, const QPixmap& image, int categories, int rows, int row, int column,
              Qt::Alignment alignment, const QSize& widgetSize);

} // namespace imagestrip
