/*
 * Drawing primitives and a shared palette for generated images. Lines, frames and triangles all
 * reduce to fill, which clips to the image, so shapes may hang over the edge. Those shapes
 * overwrite pixels with the exact colour, whereas disc and ring go through an antialiasing
 * QPainter and blend at their rims. The text functions only work out positions and leave the
 * glyphs to pixelfont.
 */
#include "Draw.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace draw {

const QColor Surface(153, 153, 153);
const QColor Ink(24, 15, 2);
const QColor Green(0, 204, 0);
const QColor Face(62, 62, 62);
const QColor FacePressed(34, 34, 34);
const QColor ButtonEdge(8, 8, 8);
const QColor Caption(236, 236, 236);
const QColor PanelDark(35, 35, 35);
const QColor FieldLight(204, 204, 204);
const QColor LcdLight(196, 210, 240);
const QColor LcdInk(18, 38, 142);
const QColor LcdDark(14, 26, 78);
const QColor LcdDim(167, 185, 225);
const QColor Transparent(0, 0, 0, 0);

// Pixels are replaced, not blended, so filling with Transparent clears an area of an image that
// has an alpha channel.
void fill(QImage& image, const QRect& rect, const QColor& colour)
{
    const QRect r = rect.intersected(image.rect());
    const QRgb rgb = colour.rgba();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            image.setPixel(x, y, rgb);
    }
}

// QRect's right and bottom are its last column and row, so the border lies inside the rectangle.
void frame(QImage& image, const QRect& rect, const QColor& colour)
{
    hline(image, rect.left(), rect.right(), rect.top(), colour);
    hline(image, rect.left(), rect.right(), rect.bottom(), colour);
    vline(image, rect.left(), rect.top(), rect.bottom(), colour);
    vline(image, rect.right(), rect.top(), rect.bottom(), colour);
}

// The ends may come in either order and both are painted; equal ends give a single pixel.
void hline(QImage& image, int x1, int x2, int y, const QColor& colour)
{
    fill(image, QRect(QPoint(std::min(x1, x2), y), QPoint(std::max(x1, x2), y)), colour);
}

void vline(QImage& image, int x, int y1, int y2, const QColor& colour)
{
    fill(image, QRect(QPoint(x, std::min(y1, y2)), QPoint(x, std::max(y1, y2))), colour);
}

void dot(QImage& image, int x, int y, const QColor& colour)
{
    if (image.rect().contains(x, y))
        image.setPixel(x, y, colour.rgba());
}

// Column i, counted back from the tip, is 2i + 1 pixels high: size 4 gives a triangle 4 wide and 7
// high at its base.
void triangleRight(QImage& image, int tipX, int centreY, int size, const QColor& colour)
{
    for (int i = 0; i < size; ++i)
        vline(image, tipX - i, centreY - i, centreY + i, colour);
}

void triangleDown(QImage& image, int centreX, int tipY, int size, const QColor& colour)
{
    for (int i = 0; i < size; ++i)
        hline(image, centreX - i, centreX + i, tipY - i, colour);
}

void triangleUp(QImage& image, int centreX, int tipY, int size, const QColor& colour)
{
    for (int i = 0; i < size; ++i)
        hline(image, centreX - i, centreX + i, tipY + i, colour);
}

// Pixels with equal x + y share a colour, which makes diagonals rising to the right. With period 6
// and width 2, phases 0 and 1 are stripe and 2 to 5 base. The period must not be zero.
void stripes(QImage& image, const QRect& rect, const QColor& base, const QColor& stripe, int period, int width)
{
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // Measured from the corner of rect, not of the clipped r, so clipping does not shift
            // the pattern.
            const int phase = ((x - rect.left()) + (y - rect.top())) % period;
            image.setPixel(x, y, (phase < width ? stripe : base).rgba());
        }
    }
}

// No other painter may be active on the image during the call; the same holds for ring.
void disc(QImage& image, const QPointF& centre, qreal radius, const QColor& colour)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

// The width extends inwards: radius 10 and width 3 leave a hole of radius 7. Odd-even filling
// counts the inner ellipse as outside, so whatever lies beneath the hole stays visible.
void ring(QImage& image, const QPointF& centre, qreal radius, qreal width, const QColor& colour)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    path.addEllipse(centre, radius - width, radius - width);
    path.setFillRule(Qt::OddEvenFill);
    painter.fillPath(path, colour);
}

// Products are truncated, so 153 at factor 0.5 becomes 76, and alpha is kept. The factor should
// lie between 0 and 1, as qRgba keeps only the low eight bits: 204 at 1.5 would wrap from 306 to
// 50.
void darken(QImage& image, qreal factor)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y,
                           qRgba(int(qRed(p) * factor), int(qGreen(p) * factor), int(qBlue(p) * factor), qAlpha(p)));
        }
    }
}

void warningSign(QImage& image, int left, int top)
{
    // Outline in ink, amber inside, a two-pixel-wide exclamation mark.
    const QColor amber(236, 168, 0);
    const int centre = left + 6;
    for (int row = 0; row < 12; ++row) {
        // Each width lasts two rows, growing from 1 pixel at the top to 11 at the bottom, so the
        // sign spans left + 1 to left + 11.
        const int half = row / 2;
        hline(image, centre - half, centre + half, top + row, Ink);
        // In the first two rows half is 0, and hline would swap the crossed ends and paint three
        // amber pixels; the last row stays ink as the base line.
        if (row > 1 && row < 11)
            hline(image, centre - half + 1, centre + half - 1, top + row, amber);
    }
    vline(image, centre, top + 4, top + 7, Ink);
    dot(image, centre, top + 9, Ink);
}

void text(QImage& image, int left, int top, const QString& text, const QColor& colour, const pixelfont::Style& style)
{
    pixelfont::drawText(image, left, top, text, colour, style);
}

void textCentred(QImage& image, const QRect& box, const QString& text, const QColor& colour,
                 const pixelfont::Style& style)
{
    pixelfont::drawCentred(image, box.x(), box.y(), box.width(), box.height(), text, colour, style);
}

// The + 1 makes right the last column of the text: a width of 20 ending at 100 starts at 81.
void textRight(QImage& image, int right, int top, const QString& text, const QColor& colour,
               const pixelfont::Style& style)
{
    pixelfont::drawText(image, right - pixelfont::textWidth(text, style) + 1, top, text, colour, style);
}

pixelfont::Style bold()
{
    pixelfont::Style style;
    style.bold = true;
    return style;
}

} // namespace draw
