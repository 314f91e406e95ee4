/*
 * Drives widgets with synthetic mouse and wheel events and judges what they draw by grabbing them
 * into images and examining the pixels. contrastRatio is the common measure behind textPixels,
 * which compares two images, and textLook, which reads one, while placeLook supplies the figures
 * for the greyed and live button checks. The two checks that walk a widget tree gather the misfits
 * into one message and fail when they found nothing to check. Widgets must be shown before their
 * texts are checked, since hidden ones are skipped.
 */
#include "tests/support/gui/WidgetTestSupport.h"

#include "ui/InterfaceUtilities.h"
#include "widgets/CListView.h"
#include "widgets/CText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace widgettest {

// A key that a focused child ignores travels up to here and is counted; one that the child accepts
// is not. QWidget's own handler normally ignores it again, so it can go on to the next parent.
void EventCounter::keyPressEvent(QKeyEvent* event)
{
    ++keys;
    QWidget::keyPressEvent(event);
}

void EventCounter::keyReleaseEvent(QKeyEvent* event)
{
    ++keyReleases;
    QWidget::keyReleaseEvent(event);
}

void EventCounter::mousePressEvent(QMouseEvent* event)
{
    ++presses;
    QWidget::mousePressEvent(event);
}

// QColor takes components up to 255, so columns and rows must stay within 0 to 3: column 4 would
// need red 280. Column 2, row 1 gives (160, 100, 100).
QColor cellColour(int column, int row)
{
    return QColor(40 + 60 * column, 30 + 70 * row, 200 - 50 * column);
}

QPixmap makeStrip(int columns, int rows, const QSize& cell)
{
    // The image starts with undefined pixels; the cells tile it without gaps, so no clearing is
    // needed.
    QImage image(columns * cell.width(), rows * cell.height(), QImage::Format_ARGB32);
    QPainter painter(&image);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            painter.fillRect(QRect(c * cell.width(), r * cell.height(), cell.width(), cell.height()), cellColour(c, r));
    painter.end();
    return QPixmap::fromImage(image);
}

double contrastRatio(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& colour) {
        auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TextPixels textPixels(const QImage& before, const QImage& after, double least)
{
    TextPixels pixels;
    // Images of different sizes cannot be compared pixel by pixel; both counts stay 0, just as for
    // two equal images.
    if (before.size() != after.size())
        return pixels;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QRgb old = before.pixel(x, y);
            const QRgb now = after.pixel(x, y);
            if (old == now)
                continue;
            ++pixels.changed;
            // The limit itself counts as legible. A pixel that differs in alpha alone is changed,
            // but has a contrast of 1.
            if (contrastRatio(QColor(old), QColor(now)) >= least)
                ++pixels.legible;
        }
    return pixels;
}

TextLook textLook(const QImage& image, const QRect& area)
{
    // An area that lies wholly outside the image leaves nothing to count: the colours then stay
    // invalid and the contrast 1.
    const QRect r = area.isEmpty() ? image.rect() : area.intersected(image.rect());
    QHash<QRgb, int> counts;
    // Alpha is forced to opaque, so that one colour with different alpha values is counted as one.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    TextLook look;
    int groundCount = 0;
    // The ground must be known before any contrast can be measured, hence two passes. Of 90 white,
    // 8 black and 2 grey pixels the first finds white, the second black with contrast 21 and 8 ink
    // pixels. When two colours are equally common, the hash order decides.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > groundCount) {
            groundCount = it.value();
            look.ground = QColor(it.key());
        }
    }
    look.ink = look.ground;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double contrast = contrastRatio(QColor(it.key()), look.ground);
        if (contrast > look.contrast) {
            look.contrast = contrast;
            look.ink = QColor(it.key());
            look.inkPixels = it.value();
        }
    }
    return look;
}

// One fixed pixel format lets two grabs be compared by their raw pixel values.
QImage grabImage(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

namespace {

// The colours of a place in the window as drawn, those of its inside (two
// pixels in from its edges, where a button draws its symbol or caption and a
// background its bare box), and the grey of its lightest pixel.
struct PlaceLook {
    int colours = 0;
    int insideColours = 0;
    int lightest = 0;
};

PlaceLook placeLook(QWidget* window, QWidget* parent, const QRect& place)
{
    QApplication::processEvents();
    // The place is in parent's coordinates and the grab in the window's, so window must be parent
    // itself or one of its ancestors.
    const QImage shot = window->grab(QRect(parent->mapTo(window, place.topLeft()), place.size())).toImage();
    // A place of 20 x 10 image pixels has an inside of 16 x 6; one less than 5 pixels wide or high
    // has none, and its inside colours stay 0.
    const QRect inside = shot.rect().adjusted(2, 2, -2, -2);
    QSet<QRgb> colours;
    QSet<QRgb> insideColours;
    PlaceLook look;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            colours.insert(pixel);
            if (inside.contains(x, y))
                insideColours.insert(pixel);
            look.lightest = std::max(look.lightest, qGray(pixel));
        }
    look.colours = colours.size();
    look.insideColours = insideColours.size();
    return look;
}

} // namespace

::testing::AssertionResult placeShowsGreyed(QWidget* window, QWidget* parent, const QRect& place, const QString& name)
{
    const PlaceLook look = placeLook(window, parent, place);
    // This comes before the test for grey, which an empty dark box would pass. Face, frame and
    // caption make at least three colours, and a caption on its face at least two inside.
    if (look.colours < 3 || look.insideColours < 2)
        return ::testing::AssertionFailure() << qPrintable(name) << "'s place is an empty box";
    // The limits for greyed (at most 150) and live (at least 200) leave a gap, so a place whose
    // lightest grey is 175 passes neither check.
    if (look.lightest > 150)
        return ::testing::AssertionFailure() << qPrintable(name) << "'s place is not greyed: grey " << look.lightest;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult showsGreyed(QWidget* window, QWidget* button)
{
    // isHidden tells the button's own state; isVisible would also be false for a button whose
    // window is not shown.
    if (!button->isHidden())
        return ::testing::AssertionFailure() << qPrintable(button->objectName()) << " is shown";
    return placeShowsGreyed(window, button->parentWidget(), button->geometry(), button->objectName());
}

::testing::AssertionResult showsLive(QWidget* window, QWidget* button)
{
    if (button->isHidden())
        return ::testing::AssertionFailure() << qPrintable(button->objectName()) << " is hidden";
    const PlaceLook look = placeLook(window, button->parentWidget(), button->geometry());
    if (look.lightest < 200)
        return ::testing::AssertionFailure()
            << qPrintable(button->objectName()) << " draws greyed: grey " << look.lightest;
    return ::testing::AssertionSuccess();
}

// A window that is not exposed or active in time gives only a warning, so the test goes on and may
// fail later for want of focus.
void showAndWait(QWidget* widget)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget->window()))
        qWarning("window not exposed");
    // Keyboard focus needs an active window.
    widget->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(widget->window()))
        qWarning("window not active");
}

// The event goes straight to the widget and is handled before this returns. As Qt reports it,
// buttons is the state after the event: a press includes its button, a release does not, and a
// move while dragging has no button but names the held one.
void sendMouse(QWidget* widget, int type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(QEvent::Type(type), pos, widget->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

void doubleClick(QWidget* widget, const QPoint& pos, Qt::MouseButton button)
{
    sendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
    sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
    // Qt delivers the second press of a double click as this event instead of a press, so it needs
    // a release of its own.
    sendMouse(widget, QEvent::MouseButtonDblClick, pos, button, button);
    sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

void sendWheel(QWidget* widget, const QPoint& pos, int deltaY, Qt::KeyboardModifiers modifiers)
{
    // Only the angle is given, in eighths of a degree, so a usual wheel notch is 120; the pixel
    // distance is left at zero.
    QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(0, 0), QPoint(0, deltaY), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace widgettest

namespace widgettest {

::testing::AssertionResult textsFitTheirBoxes(QWidget* root)
{
    QStringList misfits;
    int checked = 0;
    const auto check = [&](QWidget* widget, const QString& text, int flags, const QRect& box) {
        if (!widget->isVisible() || text.isEmpty())
            return;
        // Counted only after hidden widgets and empty texts are left out, so that these cannot
        // make the check pass.
        ++checked;
        const QFontMetrics metrics(widget->font());
        const QRect needed = metrics.boundingRect(box, flags, text);
        // A text with line breaks is judged by height alone. A single line that needs 130 x 14 in
        // a box of 120 x 20 is reported for its width.
        const bool oneLine = !text.contains(QLatin1Char('\n'));
        if (needed.height() > box.height() || (oneLine && needed.width() > box.width()))
            misfits << QStringLiteral("%1 \"%2\" needs %3 x %4 in %5 x %6")
                           .arg(widget->objectName(), QString(text).replace(QLatin1Char('\n'), QLatin1Char('|')))
                           .arg(needed.width())
                           .arg(needed.height())
                           .arg(box.width())
                           .arg(box.height());
    };
    for (CText* label : root->findChildren<CText*>())
        check(label, label->text(), int(label->alignment()), label->rect());
    for (QLineEdit* edit : root->findChildren<QLineEdit*>())
        check(edit, edit->text(), int(edit->alignment()), edit->rect());
    // The cell's box is the row height less both margins, 16 for a height of 20 and a margin of 2,
    // and so wide that only the height can fail.
    for (CListView* list : root->findChildren<CListView*>()) {
        // Rows are cut to their cells' widths by the list itself.
        const QRect row(0, 0, QWIDGETSIZE_MAX, list->rowHeight() - 2 * list->itemMarginHeight());
        // maximum() is itself a row to check, so the bound is inclusive.
        for (int r = 0; r <= list->maximum(); ++r) {
            for (int c = 0; c < list->columnCount(); ++c)
                check(list, list->itemText(r, c), int(list->alignment()), row);
        }
    }
    if (checked == 0)
        return ::testing::AssertionFailure() << "no text was shown";
    if (!misfits.isEmpty())
        return ::testing::AssertionFailure() << qPrintable(misfits.join(QStringLiteral("; ")));
    return ::testing::AssertionSuccess() << checked << " texts fit";
}

// Size, colours and alignment do not depend on the font, so images made with two fonts can be
// compared directly.
QImage drawnText(const QFont& font, const QString& text, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

int laidOutGlyphs(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    // A layout can return several runs, for instance when a fallback font supplies some
    // characters, so their glyphs are added up.
    for (const QGlyphRun& run : layout.glyphRuns())
        glyphs += run.glyphIndexes().size();
    return glyphs;
}

::testing::AssertionResult pixelFontsDrawEachCharacter(QWidget* root, const QString& text)
{
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns descendants only, so the root is added by hand.
    widgets.prepend(root);
    QStringList joining;
    int checked = 0;
    for (QWidget* widget : widgets) {
        if (pixelFontSize(widget->font().family()) <= 0)
            continue;
        ++checked;
        const int glyphs = laidOutGlyphs(widget->font(), text);
        // size() counts UTF-16 units, so the text should hold only characters of one unit that get
        // a glyph each. "fi" drawn as a ligature gives 1 glyph against 2.
        if (glyphs != text.size())
            joining << QStringLiteral("%1 (%2, %3 glyphs)")
                           .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()))
                           .arg(glyphs);
    }
    if (checked == 0)
        return ::testing::AssertionFailure() << "no widget draws in a pixel font";
    if (!joining.isEmpty())
        return ::testing::AssertionFailure() << qPrintable(text) << " (" << text.size() << " characters) is joined in "
                                             << qPrintable(joining.join(", "));
    return ::testing::AssertionSuccess() << checked << " widgets draw each character";
}

} // namespace widgettest
