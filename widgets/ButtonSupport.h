#pragma once

#include <QPixmap>
#include <QSize>

class QAbstractButton;
class QKeyEvent;
class QPainter;

// What the two image buttons share.
namespace buttonsupport {

// The strip cell of a button: row 2 while down (with a down image), row 1
// while checked or down, else row 0.
void drawButtonCell(QPainter& painter, const QAbstractButton& button, const QPixmap& image,
                    int categories, bool hasDownImage, int category, Qt::Alignment alignment);

bool isArrowKey(const QKeyEvent* event);

} // namespace buttonsupport
