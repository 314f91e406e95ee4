// The flash frame: its outline, its half-second life, the held-button case.
#include "ui/FlashFrame.h"

#include "tests/support/TestSupport.h"
#include "tests/support/gui/Screenshot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// This is the form in which QImage::pixel returns a colour, so a comparison with it checks the
// alpha of 255 together with the colour.
const QRgb Green = qRgba(0, 255, 0, 255);
const QColor Surface(153, 153, 153);

// A shown, exposed top-level widget in the editor's grey.
std::unique_ptr<QWidget> makeTarget(const QSize& size = QSize(120, 90))
{
    auto target = std::make_unique<QWidget>();
    QPalette palette = target->palette();
    palette.setColor(QPalette::Window, Surface);
    target->setPalette(palette);
    target->setAutoFillBackground(true);
    target->resize(size);
    target->show();
    // EXPECT and not ASSERT, because gtest's fatal checks can only stand in functions that return
    // void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(target.get()));
    return target;
}

QList<FlashFrame*> framesOf(QWidget* target)
{
    // The list follows the target's child order, so of two frames the one made earlier comes
    // first. TwoFlashesLeaveIndependently relies on that.
    return target->findChildren<FlashFrame*>(QString(), Qt::FindDirectChildrenOnly);
}

// Only the border pixels of the picture are drawn, in pure green; the
// inside stays transparent.
void expectOutline(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const QRgb pixel = image.pixel(x, y);
            // ASSERT leaves this function at the first wrong pixel, so a wholly wrong picture
            // reports one position instead of thousands. The calling test still goes on.
            if (border)
                ASSERT_EQ(pixel, Green) << x << "," << y;
            else
                ASSERT_EQ(qAlpha(pixel), 0) << x << "," << y;
        }
    }
}

TEST(FlashFrame, OutlinesTheAreaAndIsGoneAfterHalfASecond)
{
    auto target = makeTarget();
    QElapsedTimer clock;
    // Started before the flash, so the time read later is never less than the frame's age and a
    // full half second cannot read as under 500.
    clock.start();
    flashWidget(target.get(), QRect(QPoint(10, 12), QPoint(49, 31))); // edges inclusive

    const auto frames = framesOf(target.get());
    ASSERT_EQ(frames.size(), 1);
    QPointer<FlashFrame> frame = frames.front();
    // A QRect made from two corner points counts both, so the width is 49 - 10 + 1 = 40 and the
    // height 31 - 12 + 1 = 20.
    EXPECT_EQ(frame->geometry(), QRect(10, 12, 40, 20));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->focusPolicy(), Qt::ClickFocus);
    ASSERT_FALSE(frame->pixmap(Qt::ReturnByValue).isNull());
    expectOutline(frame->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32));

    // On screen: the outline over the grey, the grey inside it.
    const QImage shown = target->grab().toImage();
    EXPECT_EQ(shown.pixelColor(10, 12), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(49, 31), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(30, 20), Surface);
    // One pixel to the left of the frame, where the target must be untouched.
    EXPECT_EQ(shown.pixelColor(9, 12), Surface);
    guitest::saveScreenshot(target.get(), QStringLiteral("flash-frame"));

    testsupport::spinFor(300);
    if (clock.elapsed() < 450) { // a loaded machine may have taken longer
        EXPECT_TRUE(frame && frame->isVisible()) << "still shown before 500 ms";
    }

    // A QPointer turns null when its object is destroyed, so this waits for the deletion and not
    // merely for the frame to be hidden.
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame.isNull(); }, 3000));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_TRUE(framesOf(target.get()).isEmpty());
    EXPECT_EQ(target->grab().toImage().pixelColor(10, 12), Surface) << "the outline is gone";
}

TEST(FlashFrame, AnInvalidAreaOutlinesTheWholeTarget)
{
    auto target = makeTarget(QSize(64, 40));
    flashWidget(target.get(), QRect());
    const auto frames = framesOf(target.get());
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.front()->geometry(), QRect(0, 0, 64, 40));
    expectOutline(frames.front()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32));
    const QImage shown = target->grab().toImage();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(63, 39), QColor(0, 255, 0));
}

TEST(FlashFrame, ANullTargetDoesNothing)
{
    flashWidget(nullptr, QRect(0, 0, 10, 10));
    flashWidget(nullptr, QRect());
    flashRect(nullptr, 0, 0, 10, 10);
    SUCCEED();
}

TEST(FlashFrame, TwoFlashesLeaveIndependently)
{
    auto target = makeTarget();
    flashRect(target.get(), 5, 5, 20, 20);
    // value(0) yields a null pointer on an empty list, which the ASSERT on both pointers below
    // then reports.
    QPointer<FlashFrame> first = framesOf(target.get()).value(0);
    // With this gap the first frame is due at about 500 ms and the second at about 750 ms, so the
    // second still has about a quarter second left when the first goes.
    testsupport::spinFor(250);
    flashRect(target.get(), 40, 40, 30, 20);
    ASSERT_EQ(framesOf(target.get()).size(), 2);
    QPointer<FlashFrame> second = framesOf(target.get()).value(1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);

    ASSERT_TRUE(testsupport::waitUntil([&] { return first.isNull(); }, 3000));
    EXPECT_FALSE(second.isNull()) << "the later flash has its own half second";
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.isNull(); }, 3000));
}

TEST(FlashFrame, AnAreaBeyondTheTargetIsCutAtItsEdges)
{
    auto target = makeTarget(QSize(100, 80));
    flashRect(target.get(), 90, 70, 30, 30);
    // The frame spans x 90 to 119 and y 70 to 99, of which the grab shows the 10 by 10 pixels
    // inside the target.
    const QImage shown = target->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(100, 80));
    EXPECT_EQ(shown.pixelColor(90, 70), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(99, 70), QColor(0, 255, 0)) << "the top edge runs to the target's edge";
    EXPECT_EQ(shown.pixelColor(90, 79), QColor(0, 255, 0));
    // This is the target's own corner but lies nine pixels inside the frame both ways, so the grey
    // shows through.
    EXPECT_EQ(shown.pixelColor(99, 79), Surface) << "the far corners lie outside";
    guitest::saveScreenshot(target.get(), QStringLiteral("flash-frame-cut"));
}

TEST(FlashFrame, AnEmptyAreaComesAndGoesWithoutAPicture)
{
    auto target = makeTarget();
    flashRect(target.get(), 10, 10, 0, 5);
    QPointer<FlashFrame> frame = framesOf(target.get()).value(0);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame.isNull(); }, 3000));
}

TEST(FlashFrame, AHeldClickKeepsTheFrameWithoutOutlineUntilReleased)
{
    auto target = makeTarget();
    QWindow* window = target->windowHandle();
    ASSERT_NE(window, nullptr);
    flashRect(target.get(), 20, 20, 40, 30);
    QPointer<FlashFrame> frame = framesOf(target.get()).value(0);
    ASSERT_TRUE(frame);

    // Sent to the window and not to the frame, so that Qt itself finds the widget under the point.
    // (30, 30) lies inside the frame, which spans 20 to 59 by 20 to 49.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    ASSERT_TRUE(frame->hasFocus()) << "a click gives the frame the focus";
    ASSERT_NE(QApplication::mouseButtons(), Qt::NoButton);

    // Well past the half second, so a frame that ignored the held button would be gone by now.
    testsupport::spinFor(700);
    ASSERT_FALSE(frame.isNull()) << "held: the frame stays";
    EXPECT_TRUE(frame->pixmap(Qt::ReturnByValue).isNull()) << "but its outline is cleared";
    EXPECT_EQ(target->grab().toImage().pixelColor(20, 20), Surface);

    // A fresh clock from the release on, so the 700 ms of holding do not count towards the limit
    // below.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame.isNull(); }, 3000));
    EXPECT_LT(clock.elapsed(), 1000) << "removed at the next 100 ms look";
}

} // namespace
