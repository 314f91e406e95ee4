#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

class QKeyEvent;
class QMouseEvent;

namespace widgettest {

// A parent that counts the key and mouse-press events that reach it.
class EventCounter : public QWidget {
public:
    int keys = 0; // key presses
    int keyReleases = 0;
    int presses = 0; // mouse presses

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// A distinct, opaque colour for each cell of a test image strip.
QColor cellColour(int column, int row);

// An image strip of columns x rows cells of the given size, each cell filled
// with cellColour(column, row).
QPixmap makeStrip(int columns, int rows, const QSize& cell);

// The widget as it appears on screen (its paint event rendered to an image).
QImage grabImage(QWidget* widget);

// How a button's place looks in the window as drawn (grabbed from the whole
// window, so that whatever lies under or over the place counts). A hidden
// button's place shows the button greyed: face, frame and a caption or
// symbol inside, none of which is as light as a live button's caption; never
// an empty dark box (one colour inside, whatever its rim shows).
::testing::AssertionResult showsGreyed(QWidget* window, QWidget* button);
// The same for a button place of a background, in parent's coordinates,
// where the form has no button at all.
::testing::AssertionResult placeShowsGreyed(QWidget* window, QWidget* parent, const QRect& place, const QString& name);
// A shown button draws its own light caption over its place.
::testing::AssertionResult showsLive(QWidget* window, QWidget* button);

// The contrast ratio of two opaque colours as the web's accessibility
// guidelines measure it (relative luminance of sRGB): from 1 (the same
// light) to 21 (black on white); 4.5 is their least for normal text.
double contrastRatio(const QColor& a, const QColor& b);

// What a text drawn into a box shows: for each pixel the drawing changed
// between `before` and `after` (two grabs of one size), the contrast ratio
// of its new colour with its old one. `changed` counts those pixels,
// `legible` those with at least `least`.
struct TextPixels {
    int changed = 0;
    int legible = 0;
};
TextPixels textPixels(const QImage& before, const QImage& after, double least = 4.5);

// The text drawn in an area of an image (the whole image when the area is
// empty): its ground, the area's most common colour, and its ink, of the
// colours that differ from the ground the one that stands out most, with
// their contrast ratio and how many pixels have the ink. Without any other
// colour the ink is the ground and the contrast 1.
struct TextLook {
    QColor ground;
    QColor ink;
    double contrast = 1.0;
    int inkPixels = 0;
};
TextLook textLook(const QImage& image, const QRect& area = QRect());

// Shows a top-level widget and waits until it is exposed.
void showAndWait(QWidget* widget);

// Synthesised mouse events with explicit held buttons (QTest cannot drag).
void sendMouse(QWidget* widget, int type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A press and release followed by the double-click event, as a real double click.
void doubleClick(QWidget* widget, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton);
// A vertical wheel step at pos (positive: away from the user).
void sendWheel(QWidget* widget, const QPoint& pos, int deltaY, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Every shown text label (CText), line edit and list view below root draws
// its text inside its own box in its own font: the lines of a label or an
// edit's text fit its height, a one-line text its width, a list row's text
// its row height. Names the widgets whose text does not fit.
::testing::AssertionResult textsFitTheirBoxes(QWidget* root);

// The text as the font draws it, black on white, left-aligned and
// vertically centred in an image of the given size.
QImage drawnText(const QFont& font, const QString& text, const QSize& size = QSize(120, 24));

// The glyphs the text is laid out in with the font: one per character,
// unless characters are joined into one glyph (a ligature such as "fi").
int laidOutGlyphs(const QFont& font, const QString& text);

// Every widget of the tree (root included) whose font is one of the pixel
// fonts lays the text out one glyph per character. Names the widgets that
// join characters.
::testing::AssertionResult pixelFontsDrawEachCharacter(QWidget* root, const QString& text);

} // namespace widgettest
