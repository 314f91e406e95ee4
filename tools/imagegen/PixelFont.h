#pragma once

#include <QColor>
#include <QString>

class QImage;

// The captions of the editor's pictures come from two small bitmap fonts
// kept in this program, so that the pictures never depend on the fonts that
// happen to be installed where the build runs.
namespace pixelfont {

enum class Face {
    Regular, // proportional, capitals 7 pixels high, descenders 2 below
    Tiny, // capitals and digits only, 5 pixels high
};

struct Style {
    Face face = Face::Regular;
    int scale = 1; // whole multiples only: each glyph pixel becomes scale x scale
    bool bold = false; // every stroke doubled one pixel to the right
    bool underlineFirst = false;
};

// Height of the capitals and of the whole line (with descenders), in pixels.
int capHeight(const Style& style);
int lineHeight(const Style& style);

// Width of the text as drawn, without trailing spacing.
int textWidth(const QString& text, const Style& style);

// Draws the text with the top of its capitals at `top`; `left` is the left
// edge of the first glyph. Characters without a glyph draw a hollow box.
void drawText(QImage& image, int left, int top, const QString& text, const QColor& colour,
              const Style& style = Style());

// Draws the text centred in the box (horizontally and on its capitals).
void drawCentred(QImage& image, int x, int y, int width, int height, const QString& text, const QColor& colour,
                 const Style& style = Style());

// Characters that drawText was asked for but has no glyph for (drawn as
// hollow boxes), so that the program can refuse to ship such a picture.
QString missingGlyphs();

} // namespace pixelfont
