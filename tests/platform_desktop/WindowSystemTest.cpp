// The frameless window's flags, its z-order placement and the work areas.
#include "platform/desktop/WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(WindowFlags, FramelessWithSystemMenuAndMinimiseOnly)
{
    const Qt::WindowFlags flags = framelessWindowFlags();
    // The window type is a value in the low bits, not one flag. Qt::Dialog and Qt::Tool contain
    // the Qt::Window bit too, so testFlag(Qt::Window) would accept them; masking and comparing
    // does not.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
}

TEST(WindowFlags, AShownWindowKeepsShowingWhenItsFlagsChange)
{
    QWidget window;
    applyWindowFlags(&window, framelessWindowFlags());
    EXPECT_EQ(window.windowFlags(), framelessWindowFlags());
    EXPECT_FALSE(window.isVisible()) << "a hidden window stays hidden";

    window.resize(120, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken before the flags change, so the comparison below can tell a kept native window from a
    // recreated one. QWidget::setWindowFlags hides a visible widget, which is why visibility is
    // checked as well.
    QWindow* handle = window.windowHandle();
    const Qt::WindowFlags onTop = framelessWindowFlags() | Qt::WindowStaysOnTopHint;
    applyWindowFlags(&window, onTop);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowHandle(), handle) << "the native window is kept";
    EXPECT_EQ(window.windowFlags(), onTop);
    // The widget and its QWindow each hold flags, so a change that reached only one of them would
    // fail here or on the line above.
    EXPECT_EQ(handle->flags(), onTop);
}

TEST(WindowPlacement, TheSystemPlacementSetsAndClearsStaysOnTop)
{
    QWidget window(nullptr, framelessWindowFlags());
    // No native window exists yet, so the flag can only be kept on the widget. The check after
    // show() proves that the QWindow is then created with it.
    placeWindow(&window, ZOrder::Topmost);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.isVisible()) << "placing does not show";

    window.resize(100, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

    // Raising to the front: topmost and at once not topmost again.
    placeWindow(&window, ZOrder::NotTopmost);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    placeWindow(&window, ZOrder::Topmost);
    placeWindow(&window, ZOrder::NotTopmost);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint)) << "the other flags stay";
    // Passes by returning: a null window must be accepted without being dereferenced.
    placeWindow(nullptr, ZOrder::Topmost); // nothing to place
}

TEST(WindowPlacement, ARecorderSeesEveryCallInOrderAndIsRemovedAfterward)
{
    QWidget a;
    QWidget b;
    // Declared outside the inner block because its calls are read after the scope has ended.
    RecordingWindowPlacement recorder;
    {
        // From here to the closing brace placeWindow goes to the recorder. The scope's destructor
        // puts the system placement back.
        ScopedWindowPlacement scope(&recorder);
        placeWindow(&a, ZOrder::Topmost);
        placeWindow(&a, ZOrder::NotTopmost);
        placeWindow(&b, ZOrder::Topmost);
    }
    using Call = std::pair<QWidget*, ZOrder>;
    EXPECT_EQ(recorder.calls, (QVector<Call> {{&a, ZOrder::Topmost}, {&a, ZOrder::NotTopmost}, {&b, ZOrder::Topmost}}));
    EXPECT_FALSE(a.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "recorded, not passed on";

    // The same function now bypasses the recorder: its count stays at 3 and the flag really
    // changes on the widget.
    placeWindow(&a, ZOrder::Topmost);
    EXPECT_EQ(recorder.calls.size(), 3) << "the system placement is back";
    EXPECT_TRUE(a.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // With true the recorder both notes the call and hands it on, so one call gives one entry and
    // a changed flag. It is declared before its scope and so is destroyed after it.
    RecordingWindowPlacement passing(true);
    ScopedWindowPlacement scope(&passing);
    placeWindow(&b, ZOrder::Topmost);
    EXPECT_EQ(passing.calls.size(), 1);
    EXPECT_TRUE(b.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(WorkAreas, ComeFromTheScreensPrimaryFirst)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QList<QRect> areas = workAreas();
    // An assertion rather than an expectation, since front() on an empty list is undefined.
    ASSERT_EQ(areas.size(), QGuiApplication::screens().size());
    EXPECT_EQ(areas.front(), primary->availableGeometry());
    EXPECT_EQ(primaryWorkArea(), primary->availableGeometry());
    EXPECT_EQ(workAreaNearest(primary->availableGeometry().center()), primary->availableGeometry());
    // Expects the primary screen to be the one nearest to this far upper left point, which depends
    // on how the screens are arranged.
    EXPECT_EQ(workAreaNearest(QPoint(-5000, -5000)), primary->availableGeometry())
        << "a point off every screen belongs to the nearest";
}

TEST(WorkAreas, AnOverrideStandsForSeveralScreens)
{
    // QRect's right and bottom edges are inclusive: this one covers x 0 to 1919 and y 0 to 1039,
    // so 1920 is the first column of the next area.
    const QRect left(0, 0, 1920, 1040); // panel below
    const QRect right(1920, 200, 1280, 1024); // lower, to the right
    const QRect above(0, -768, 1024, 768);
    // The override outlasts this call and replaces the real screens until it is cleared at the end
    // of the test. The first entry counts as the primary area.
    setWorkAreasOverride(QList<QRect> {left, right, above});
    EXPECT_EQ(workAreas(), (QList<QRect> {left, right, above}));
    EXPECT_EQ(primaryWorkArea(), left);

    // Points outside all three areas go to the closest one. (2500, 100) is 100 pixels above the
    // right area but 581 from the left one's last column; (1000, 1060) is 21 below the left area
    // and 920 from the right one.
    const struct {
        QPoint point;
        QRect area;
    } cases[] = {
        {{100, 100}, left},   {{1919, 1039}, left}, // last pixel inside
        {{1920, 200}, right}, // first pixel of the next
        {{2500, 100}, right}, // above the right screen: nearest is it
        {{500, -10}, above},  {{1000, 1060}, left}, // on the panel
        {{9000, 600}, right}, {{-300, 500}, left},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workAreaNearest(c.point), c.area) << c.point.x() << "," << c.point.y();

    // Must run before the test ends, or later tests would see the three made-up areas. A failed
    // EXPECT in the loop does not return, so this is still reached.
    setWorkAreasOverride(std::nullopt);
    EXPECT_EQ(primaryWorkArea(), QGuiApplication::primaryScreen()->availableGeometry());
}

} // namespace
