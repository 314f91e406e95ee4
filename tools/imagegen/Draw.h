#pragma once

#include "PixelFont.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

// Pixel-exact drawing helpers for the editor's pictures: every edge lands on
// whole pixels, and nothing is scaled, so the pictures stay crisp at 1:1.
namespace draw {

// The program's colours.
extern const QColor Surface; // grey surfaces
extern const QColor Ink; // dark brown text and lines
extern const QColor Green; // on or pressed
extern const QColor Face; // dark grey face of an image button
extern const QColor FacePressed; // the same face while pressed
extern const QColor ButtonEdge; // black border of an image button
extern const QColor Caption; // light caption on a button face
extern const QColor PanelDark; // dark boxes, bars and places
extern const QColor FieldLight; // light text fields
extern const QColor LcdLight; // lit display cell
extern const QColor LcdInk; // dark blue of display text and borders
extern const QColor LcdDark; // unlit display field
extern const QColor LcdDim; // unlit display text
extern const QColor Transparent;

// Sets every pixel of the rectangle (clipped to the image), alpha included.
void fill(QImage& image, const QRect& rect, const QColor& colour);
// A one-pixel outline along the inside of the rectangle.
void frame(QImage& image, const QRect& rect, const QColor& colour);
void hline(QImage& image, int x1, int x2, int y, const QColor& colour);
void vline(QImage& image, int x, int y1, int y2, const QColor& colour);
void dot(QImage& image, int x, int y, const QColor& colour);

// Solid triangles made of whole-pixel rows or columns. `size` is the number
// of rows (or columns) from the tip to the base; the base is 2*size-1 long.
void triangleRight(QImage& image, int tipX, int centreY, int size, const QColor& colour);
void triangleDown(QImage& image, int centreX, int tipY, int size, const QColor& colour);
void triangleUp(QImage& image, int centreX, int tipY, int size, const QColor& colour);

// Diagonal stripes of `period` pixels, the first `width` of each in `stripe`.
void stripes(QImage& image, const QRect& rect, const QColor& base, const QColor& stripe, int period, int width);

// A smooth ring or disc; round shapes are the only antialiased ones.
void disc(QImage& image, const QPointF& centre, qreal radius, const QColor& colour);
void ring(QImage& image, const QPointF& centre, qreal radius, qreal width, const QColor& colour);

// Multiplies the colour channels of every pixel by `factor`.
void darken(QImage& image, qreal factor);

// A warning sign: amber triangle with a dark exclamation mark, 13 x 12.
void warningSign(QImage& image, int left, int top);

// Text through the built-in bitmap fonts.
void text(QImage& image, int left, int top, const QString& text, const QColor& colour,
          const pixelfont::Style& style = pixelfont::Style());
void textCentred(QImage& image, const QRect& box, const QString& text, const QColor& colour,
                 const pixelfont::Style& style = pixelfont::Style());
void textRight(QImage& image, int right, int top, const QString& text, const QColor& colour,
               const pixelfont::Style& style = pixelfont::Style());

pixelfont::Style bold();

} // namespace draw
