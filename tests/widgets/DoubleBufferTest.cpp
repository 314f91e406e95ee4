// Back buffer, frame and text label.
#include "tests/support/gui/WidgetTestSupport.h"
#include "widgets/CFrame.h"
#include "widgets/CText.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace widgettest;

namespace {

// A label that counts how often its content is drawn into the back buffer.
class CountingText : public CText {
public:
    using CText::CText;
    // Starts at 0 and is never reset, so the expectations in a test read it as a running total.
    int renders = 0;

protected:
    void drawBuffer(QPainter& painter) override
    {
        // Counted before the base class draws, so a render of an empty text counts too.
        ++renders;
        CText::drawBuffer(painter);
    }
};

// Any alpha above zero counts, including a faint edge pixel. An image without rows or columns
// gives false.
bool hasOpaquePixel(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

} // namespace

TEST(DoubleBuffer, RendersOncePerChangeAndBlitsOnPaint)
{
    CountingText label;
    label.resize(80, 20);
    label.setText(QStringLiteral("Knob"));
    EXPECT_EQ(label.renders, 0) << "setters before polish only store";

    showAndWait(&label);
    EXPECT_EQ(label.renders, 1) << "first render at polish";

    // repaint() paints at once, where update() would merge several requests into one, so these are
    // five separate paint events.
    for (int i = 0; i < 5; ++i)
        label.repaint();
    // Kept as the reference for both comparisons below: equal after the same text is set again,
    // different after "Other".
    const QImage first = grabImage(&label);
    EXPECT_EQ(label.renders, 1) << "paint events only copy the buffer";

    // Setting an equal text still invalidates the buffer: the count goes from 1 to 2, and the
    // second of the two repaints adds nothing.
    label.setText(QStringLiteral("Knob"));
    label.repaint();
    label.repaint();
    EXPECT_EQ(label.renders, 2) << "one render per invalidation";
    EXPECT_EQ(grabImage(&label), first) << "same text, same picture";

    label.setText(QStringLiteral("Other"));
    label.repaint();
    EXPECT_EQ(label.renders, 3);
    EXPECT_NE(grabImage(&label), first);
}

TEST(DoubleBuffer, ZeroSizedWidgetNeverRendersUntilItHasASize)
{
    QWidget parent;
    parent.resize(100, 100);
    // The parent owns the label and deletes it, so there is no delete here.
    auto* label = new CountingText(&parent);
    label->setText(QStringLiteral("x"));
    // Zero width with a real height comes first, zero height with a real width further down:
    // either one alone must hold back the render.
    label->setGeometry(0, 0, 0, 20);
    showAndWait(&parent);
    label->repaint();
    EXPECT_EQ(label->renders, 0);
    EXPECT_TRUE(label->bufferPixmap().isNull());
    // The buffer stays marked dirty, so the render is still owed and takes place once both sides
    // are above zero.
    EXPECT_TRUE(label->isBufferDirty());

    label->resize(30, 0);
    label->repaint();
    EXPECT_EQ(label->renders, 0);

    label->resize(30, 20);
    label->repaint();
    EXPECT_EQ(label->renders, 1);
    EXPECT_EQ(label->bufferPixmap().size(), QSize(30, 20));
}

TEST(DoubleBuffer, TextSetBeforeShowIsInTheFirstPicture)
{
    CText label;
    label.resize(60, 20);
    label.setText(QStringLiteral("WWWW"));
    showAndWait(&label);
    EXPECT_TRUE(hasOpaquePixel(label.bufferPixmap().toImage()));

    // The counterpart without text: since this buffer stays fully transparent, the opaque pixels
    // found above can only come from the letters.
    CText empty;
    empty.resize(60, 20);
    showAndWait(&empty);
    EXPECT_FALSE(hasOpaquePixel(empty.bufferPixmap().toImage())) << "no background is painted";
}

TEST(DoubleBuffer, ResizeDrawsTheBufferAnewAtTheNewSize)
{
    CountingText label;
    label.resize(40, 20);
    showAndWait(&label);
    // The test is about the increase, so it takes the count after showing as its base instead of
    // assuming a number.
    const int before = label.renders;
    label.resize(70, 25);
    label.repaint();
    EXPECT_EQ(label.renders, before + 1);
    EXPECT_EQ(label.bufferPixmap().size(), QSize(70, 25));
}

// The single colour of the drawn text (transparent pixels left out); an
// invalid colour when the picture holds more than one or none.
QColor textColour(const QImage& picture)
{
    // A default QColor is invalid, which serves both as "nothing seen yet" and as the answer for a
    // picture without drawn pixels.
    QColor seen;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // fromRgba keeps the alpha, which the plain QRgb constructor would drop. The
            // comparison below includes it, so a half-transparent pixel of the same colour counts
            // as a second colour; callers must therefore draw without antialiasing.
            const QColor c = QColor::fromRgba(picture.pixel(x, y));
            if (c.alpha() == 0)
                continue;
            if (seen.isValid() && c != seen)
                return QColor();
            seen = c;
        }
    return seen;
}

// Compares the alpha as well: an opaque colour is found only where a pixel has it at full
// strength, not in a blended edge.
bool holdsColour(const QImage& picture, const QColor& colour)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (QColor::fromRgba(picture.pixel(x, y)) == colour)
                return true;
    return false;
}

// A label whose colour group decides its text colour, as the knob cells:
// dark while enabled, light while disabled.
struct ColouredLabel {
    // Owns the label, which therefore lives exactly as long as the fixture.
    QWidget parent;
    CText* label;
    ColouredLabel()
    {
        label = new CText(&parent);
        QPalette palette = label->palette();
        // Active and Inactive get the same colour, so the result does not depend on whether the
        // test window is the active one.
        palette.setColor(QPalette::Active, QPalette::Text, QColor(18, 38, 142));
        palette.setColor(QPalette::Inactive, QPalette::Text, QColor(18, 38, 142));
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(167, 185, 225));
        label->setPalette(palette);
        QFont pixelFont = label->font();
        // Without antialiasing a pixel is either the full text colour or untouched, which
        // textColour() needs to find a single colour.
        pixelFont.setStyleStrategy(QFont::NoAntialias);
        label->setFont(pixelFont);
        label->setGeometry(0, 0, 71, 21);
        label->setText(QStringLiteral("CC007"));
        // Disabled before the first show, so the first render uses the Disabled group and each
        // case starts from the light colour.
        label->setEnabled(false);
        parent.resize(80, 30);
        showAndWait(&parent);
    }
};

TEST(DoubleBuffer, AChangeOfTheColoursDrawsTheContentAgain)
{
    const QColor dark(18, 38, 142);
    const QColor light(167, 185, 225);
    const QColor red(200, 0, 0);
    // One way to change the colours: change is applied to a fresh, already drawn ColouredLabel,
    // and expected is the one text colour the buffer must hold afterwards.
    struct Case {
        const char* what;
        std::function<void(ColouredLabel&)> change;
        QColor expected;
    };
    const Case cases[] = {
        {"enabled", [](ColouredLabel& f) { f.label->setEnabled(true); }, dark},
        {"enabled through its parent",
         [](ColouredLabel& f) {
             // The label is enabled first and the events are processed, so that it leaves its
             // light starting state before the parent is disabled. Without this step the label
             // would be light from start to end and the case would show nothing.
             f.label->setEnabled(true);
             QApplication::processEvents();
             f.parent.setEnabled(false);
         },
         light},
        {"new palette",
         [&](ColouredLabel& f) {
             QPalette palette = f.label->palette();
             // Only the Disabled group changes, because the label stays disabled in this case.
             palette.setColor(QPalette::Disabled, QPalette::Text, red);
             f.label->setPalette(palette);
         },
         red},
        {"palette of its parent",
         [&](ColouredLabel& f) {
             f.label->setPalette(QPalette()); // takes its colours from the parent again
             QPalette palette = f.parent.palette();
             // The label is disabled, so this is the group it draws with. Its own Text colour
             // would win over the parent's, which is why it gives up its palette first.
             palette.setColor(QPalette::Disabled, QPalette::Text, red);
             f.parent.setPalette(palette);
         },
         red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColouredLabel fixture;
        EXPECT_EQ(textColour(fixture.label->bufferPixmap().toImage()), light) << "drawn disabled at first";
        c.change(fixture);
        // Delivers events that the change may have posted before the repaint asks for the picture.
        QApplication::processEvents();
        fixture.label->repaint();
        EXPECT_EQ(textColour(fixture.label->bufferPixmap().toImage()), c.expected);
        // Buffer and screen are checked apart, as a correct buffer does not prove that it was
        // copied to the widget.
        const QImage screen = grabImage(fixture.label);
        EXPECT_TRUE(holdsColour(screen, c.expected)) << "the screen shows the new picture";
        // When the expected colour is the light one itself, there is no old colour that could have
        // been left behind.
        if (c.expected != light) {
            EXPECT_FALSE(holdsColour(screen, light));
        }
    }
}

TEST(CFrame, ShowsItsPictureUnscaledAndClipped)
{
    const QPixmap picture = makeStrip(2, 2, QSize(20, 15)); // 40 x 30
    CFrame small;
    // Larger than the picture by 20 pixels each way. If the picture were stretched to 60 x 50,
    // pixel (25, 5) would come from column 16 and show cell (0, 0) instead of (1, 0).
    small.resize(60, 50);
    small.setBackgroundPixmap(picture);
    showAndWait(&small);
    const QImage buffer = small.bufferPixmap().toImage();
    EXPECT_EQ(QColor(buffer.pixel(0, 0)), cellColour(0, 0));
    EXPECT_EQ(QColor(buffer.pixel(39, 29)), cellColour(1, 1));
    EXPECT_EQ(QColor(buffer.pixel(25, 5)), cellColour(1, 0));
    // x = 45 lies right of the 40 pixel wide picture, and y = 35 in the next line lies below its
    // 30 rows.
    EXPECT_EQ(qAlpha(buffer.pixel(45, 10)), 0) << "the rest stays transparent";
    EXPECT_EQ(qAlpha(buffer.pixel(10, 35)), 0);
    const QImage screen = grabImage(&small);
    EXPECT_EQ(QColor(screen.pixel(5, 20)), cellColour(0, 1));

    CFrame clipped;
    clipped.resize(30, 20);
    clipped.setBackgroundPixmap(picture);
    showAndWait(&clipped);
    const QImage cut = clipped.bufferPixmap().toImage();
    EXPECT_EQ(cut.size(), QSize(30, 20));
    // Cell (1, 1) starts at (20, 15), so the last pixel of the 30 x 20 cut falls into it.
    EXPECT_EQ(QColor(cut.pixel(29, 19)), cellColour(1, 1));
}

// A picture of exactly the frame's size is the frame's whole content: the
// buffer holds its pixels as painting would give them, transparent ones
// included, and follows a new picture and a new size.
TEST(CFrame, APictureOfTheFramesSizeIsItsWholeContent)
{
    // Three opaque cells and a transparent one.
    QPixmap picture(40, 30);
    // A new QPixmap has undefined content; the transparent fill also gives it its alpha channel.
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        // The upper row whole, then only the left cell of the lower one: x 20 to 39, y 15 to 29
        // stays transparent.
        painter.drawPixmap(0, 0, makeStrip(2, 2, QSize(20, 15)).copy(0, 0, 40, 15));
        painter.drawPixmap(0, 15, makeStrip(2, 2, QSize(20, 15)).copy(0, 15, 20, 15));
    }
    // Without an alpha channel the checks of the transparent cell would mean nothing, so the test
    // stops here.
    ASSERT_TRUE(picture.hasAlphaChannel());
    EventCounter parent;
    parent.resize(60, 50);
    auto* frame = new CFrame(&parent);
    frame->setGeometry(0, 0, 40, 30);
    frame->setBackgroundPixmap(picture);
    showAndWait(&parent);

    // QImage compares the format along with the pixels, so both sides are brought to the same one.
    const QImage buffer = frame->bufferPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(buffer.size(), QSize(40, 30));
    EXPECT_EQ(buffer, picture.toImage().convertToFormat(QImage::Format_ARGB32));
    const QImage screen = grabImage(&parent);
    EXPECT_EQ(QColor(screen.pixel(5, 5)), cellColour(0, 0));
    // With the frame hidden, the same grab gives what the parent paints at this place. (30, 20)
    // lies in the transparent cell, so both grabs must agree there.
    frame->hide();
    const QImage behind = grabImage(&parent);
    frame->show();
    EXPECT_EQ(screen.pixel(30, 20), behind.pixel(30, 20)) << "the parent shows through";

    // An opaque picture of the same size: the pixel that let the parent through must now show the
    // cell's colour.
    frame->setBackgroundPixmap(makeStrip(1, 1, QSize(40, 30)));
    QApplication::processEvents();
    EXPECT_EQ(QColor(grabImage(&parent).pixel(30, 20)), cellColour(0, 0));
    frame->resize(30, 20);
    QApplication::processEvents();
    EXPECT_EQ(frame->bufferPixmap().size(), QSize(30, 20));
}

TEST(CFrame, NullPictureLeavesTheFrameTransparent)
{
    CFrame frame;
    frame.resize(20, 20);
    showAndWait(&frame);
    EXPECT_FALSE(hasOpaquePixel(frame.bufferPixmap().toImage()));
}

TEST(CFrame, SwallowsTheMouseAndNamesItsMixin)
{
    // Qt passes a mouse event that a widget ignores on to its parent, so a press the frame let
    // through would be counted here.
    EventCounter parent;
    parent.resize(100, 100);
    auto* frame = new CFrame(&parent);
    frame->setGeometry(10, 10, 50, 50);
    showAndWait(&parent);

    QTest::mouseClick(frame, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseDClick(frame, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(parent.presses, 0);
    // Outside the frame, which ends before x = 60.
    QTest::mouseClick(&parent, Qt::LeftButton, Qt::NoModifier, QPoint(80, 80));
    EXPECT_EQ(parent.presses, 1) << "the counter itself works";

    // With several base classes the mixin's part can lie at another address than the frame. The
    // inner cast moves the pointer there before the type is dropped, and qt_metacast must return
    // that same address.
    EXPECT_EQ(frame->qt_metacast("DoubleBuffer"), static_cast<void*>(static_cast<DoubleBuffer*>(frame)));
    EXPECT_EQ(frame->qt_metacast("CFrame"), static_cast<void*>(frame));
    EXPECT_EQ(frame->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(frame->sizeHint(), QSize(100, 100));
    EXPECT_EQ(frame->minimumSizeHint(), QSize(0, 0));
}

TEST(CText, PropertiesAreSettableByNameWithTheirDefaults)
{
    CText label;
    EXPECT_EQ(label.property("alignment").toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    // setProperty() returns true only for a property the class declares; for an unknown name it
    // would add a dynamic one and return false.
    EXPECT_TRUE(label.setProperty("text", QStringLiteral("Hello")));
    EXPECT_TRUE(label.setProperty("alignment", QVariant::fromValue(Qt::Alignment(Qt::AlignRight))));
    EXPECT_EQ(label.text(), QStringLiteral("Hello"));
    EXPECT_EQ(label.alignment(), Qt::Alignment(Qt::AlignRight));
    EXPECT_EQ(label.sizeHint(), QSize(100, 20));
    EXPECT_EQ(label.qt_metacast("DoubleBuffer"), static_cast<void*>(static_cast<DoubleBuffer*>(&label)));
}

TEST(CText, DrawsInThePaletteTextColourAndCutsLongText)
{
    CText label;
    QPalette palette = label.palette();
    // Without a group, the colour is set for all of them, so the window's activation does not
    // matter.
    palette.setColor(QPalette::Text, QColor(255, 0, 0));
    label.setPalette(palette);
    QFont pixelFont = label.font(); // the program's pixel fonts draw without antialiasing
    pixelFont.setStyleStrategy(QFont::NoAntialias);
    label.setFont(pixelFont);
    label.resize(12, 20);
    label.setText(QStringLiteral("MMMMMMMMMMMMMMMM"));
    showAndWait(&label);
    const QImage buffer = label.bufferPixmap().toImage();
    EXPECT_EQ(buffer.size(), QSize(12, 20));
    // The colour check in the loop runs only for drawn pixels; a blank buffer would pass it, so
    // this flag makes sure that something was drawn.
    bool red = false;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x) {
            const QColor c = QColor::fromRgba(buffer.pixel(x, y));
            if (c.alpha() != 0) {
                EXPECT_EQ(c, QColor(255, 0, 0)) << "only the text colour on transparency";
                red = true;
            }
        }
    EXPECT_TRUE(red);
}
