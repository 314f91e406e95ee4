// The frameless window's own frame: sizes and backgrounds, the shrink toggle,
// dragging the window and keeping it reachable, staying on top, Tab keys.
#include "ShellTestSupport.h"
#include "tests/support/editor/MainWindowTestPeer.h"
#include "tests/support/editor/WindowStartUp.h"
#include "tests/support/gui/ModalCloser.h"
#include "tests/support/gui/Screenshot.h"
#include "tests/support/gui/WidgetTestSupport.h"

#include "memory/RemoteMemAPI.h"
#include "pages/EditorTemplate.h"
#include "platform/desktop/WindowSystem.h"
#include "shell/EditorMainWindow.h"
#include "shell/overlays/About.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Each test gets a fresh editor window over its own RemoteMemAPI, with cleared settings and
// finished start-up, but not yet shown: a test calls showWindow itself, after any override or
// recorder it needs in place. Tests then act on the window through clicks, synthetic global mouse
// events or direct calls, and compare its geometry, drawn pixels, native flags or recorded z-order
// calls with fixed expectations. The shrink state and the on-top state live in the window, so
// within a test each step builds on the one before.
class MainWindowFrameTest : public ::testing::Test {
protected:
    // The order matters: the look is set before any widget exists, because later checks compare
    // drawn pixels, and the settings are written before the window is built, because it takes its
    // start-up choices from them.
    void SetUp() override
    {
        // Drawn as the program draws it: its style and its pixel-font mapping.
        guitest::useProgramLook();
        {
            // The inner block ends the life of this object before the window is built, so that its
            // values are written out by then.
            QSettings settings(QSettings::UserScope, QStringLiteral("Varelo"), QStringLiteral("TK37_TK52Corvane"));
            // Values left by an earlier test or run would otherwise decide how this window starts.
            settings.clear();
            // No keyboard chosen: no port overlay at start-up.
            settings.setValue("PortName", "Not Assigned");
        }
        window = std::make_unique<EditorMainWindow>(&api, true);
        EXPECT_TRUE(editortest::startUpCompleted(*window));
    }

    // Returns nothing because the fatal assertions need a void function. Exposure is awaited
    // before activation, since only a mapped window can become active, and the focus checks need
    // an active one.
    void showWindow()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // An image instead of the pixmap, because images compare by their pixels.
    QImage background() const { return window->backgroundPixmap().toImage(); }

    // A whole left-button drag of the window from one global point to another.
    void drag(const QPoint& from, const QPoint& to)
    {
        using shelltest::sendGlobalMouse;
        // Points are global because the window moves under the cursor during the drag; local ones
        // would shift with it. The last two arguments are the button that changed and the buttons
        // held: a move changes none but holds the left one, and the release leaves none held.
        sendGlobalMouse(window.get(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // A stop halfway makes the window follow in two steps, so a move that added up offsets
        // wrongly would end in the wrong place.
        sendGlobalMouse(window.get(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        sendGlobalMouse(window.get(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        sendGlobalMouse(window.get(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    // Reads the flag of the native window, not the editor's own on-top state, so tests can check
    // that the two agree. False while no native window exists yet.
    bool nativeOnTop() const
    {
        return window->windowHandle() && (window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    }

    // Member order is deliberate: members are destroyed in reverse, so the window goes first,
    // while the api it points to and this object still exist.
    guitest::ModalCloser answerer;
    RemoteMemAPI api;
    std::unique_ptr<EditorMainWindow> window;
};

// One complete appearance of the frame, compared as a whole by expectState. The toggle's place is
// in window coordinates, and background is the resource path of the picture expected behind the
// pages.
struct SizeState {
    QSize window;
    QSize stack;
    QRect toggle;
    int category;
    bool toggleShown;
    const char* background;
};

// Uses non-fatal checks, so one failing call reports every property that differs, each marked with
// the label of the step.
void expectState(EditorMainWindow& window, const SizeState& state, const char* label)
{
    EXPECT_EQ(window.size(), state.window) << label;
    EXPECT_EQ(window.viewMainStack->size(), state.stack) << label;
    EXPECT_EQ(window.btnWindowContract->geometry(), state.toggle) << label;
    EXPECT_EQ(window.btnWindowContract->imageCategory(), state.category) << label;
    // Asks for the toggle's own hidden flag; isVisible would also be false whenever the window
    // itself is not shown.
    EXPECT_EQ(!window.btnWindowContract->isHidden(), state.toggleShown) << label;
    EXPECT_EQ(window.backgroundPixmap().toImage(), QPixmap(state.background).toImage()) << label;
}

// Window, stack and toggle change together: shrinking takes 141 pixels from each height or top
// edge (465 to 324, 402 to 261, 455 to 314), so the toggle's last row stays the window's last row,
// 464 or 323.
const SizeState Normal {{470, 465}, {442, 402}, {437, 455, 19, 10}, 1, true, ":/images/tk_bak_1.png"};
const SizeState Shrunk {{470, 324}, {442, 261}, {437, 314, 19, 10}, 0, true, ":/images/tk_bak_s.png"};
// Equals Normal except that the toggle is hidden. The library page and overlays need this size
// even when the window was shrunk before.
const SizeState Full {{470, 465}, {442, 402}, {437, 455, 19, 10}, 1, false, ":/images/tk_bak_1.png"};

// The grey of the lightest pixel of the toggle's normal place as the window
// draws it.
int lightestAtTheTogglePlace(EditorMainWindow& window)
{
    QApplication::processEvents();
    // The place is that of the full height. In a shrunk window, 324 rows high, it would lie below
    // the bottom, so call this only at full height.
    const QImage shot = window.grab(Normal.toggle).toImage();
    int lightest = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            lightest = std::max(lightest, qGray(shot.pixel(x, y)));
    return lightest;
}

// The window's last row under the toggle's place runs on as the edge drawn
// beside it, whether the toggle is live or greyed.
::testing::AssertionResult bottomEdgeRunsOn(EditorMainWindow& window, const QRect& toggle)
{
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    const int y = shot.height() - 1;
    // QRect::bottom is top + height - 1, for example 455 + 10 - 1 = 464 in a window 465 high.
    // Without this check the row compared below might not belong to the toggle's place at all.
    if (toggle.bottom() != y)
        return ::testing::AssertionFailure() << "the toggle's place ends on row " << toggle.bottom() << ", not " << y;
    // The reference colour is taken four pixels left of the toggle, at x 433 for a toggle starting
    // at 437, outside anything the toggle draws.
    const QRgb edge = shot.pixel(toggle.left() - 4, y);
    int broken = 0;
    // right() is the last column inside the toggle, so the loop includes it: 437 to 455, all 19
    // pixels. Each differing pixel adds one.
    for (int x = toggle.left(); x <= toggle.right(); ++x)
        broken += shot.pixel(x, y) != edge;
    if (broken == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << broken << " of " << toggle.width()
                                         << " pixels of the edge under the toggle are not the edge's colour "
                                         << QColor(edge).name().toStdString();
}

} // namespace

TEST_F(MainWindowFrameTest, ShrinkToggleSwitchesBetweenTheTwoSizes)
{
    showWindow();
    QTest::mouseClick(window->btnWindowContract, Qt::LeftButton);
    EXPECT_TRUE(MainWindowTestPeer(*window).isShrunk());
    expectState(*window, Shrunk, "shrunk");
    guitest::saveScreenshot(window.get(), QStringLiteral("main-window-shrunk"));

    QTest::mouseClick(window->btnWindowContract, Qt::LeftButton);
    EXPECT_FALSE(MainWindowTestPeer(*window).isShrunk());
    expectState(*window, Normal, "normal");
}

TEST_F(MainWindowFrameTest, LibraryPageAndOverlaysHaveTheFullHeight)
{
    showWindow();
    // Measured before shrinking, as the reference for the greyed toggle, which is drawn at the
    // same place at full height.
    const int liveLightest = lightestAtTheTogglePlace(*window);
    EXPECT_TRUE(bottomEdgeRunsOn(*window, Normal.toggle)) << "live toggle";
    // Shrunk first, so that the checks below tell a page that forces the full height from a window
    // that already had it.
    window->controlWindowSize();
    expectState(*window, Shrunk, "shrunk");
    EXPECT_TRUE(bottomEdgeRunsOn(*window, Shrunk.toggle)) << "live toggle, shrunk";

    // Where the toggle cannot be used it is hidden; its place shows it
    // greyed, not an empty dark box.
    window->viewLibrary();
    expectState(*window, Full, "library page");
    // The full height is only borrowed: the shrink choice is kept, which is how the template page
    // gets the small size back.
    EXPECT_TRUE(MainWindowTestPeer(*window).isShrunk());
    EXPECT_TRUE(widgettest::showsGreyed(window.get(), window->btnWindowContract));
    // The margin of 40 grey levels asks for a clearly dimmer toggle, not just a slightly different
    // one.
    EXPECT_LT(lightestAtTheTogglePlace(*window), liveLightest - 40);
    EXPECT_TRUE(bottomEdgeRunsOn(*window, Full.toggle)) << "library page";
    guitest::saveScreenshot(window.get(), QStringLiteral("main-window-library-page"));
    window->viewTemplate();
    expectState(*window, Shrunk, "back on the template page");

    QMetaObject::invokeMethod(window.get(), "helpAbout");
    EXPECT_EQ(window->overlayCount(), 1);
    EXPECT_FALSE(window->menuBarObject()->isEnabled());
    expectState(*window, Full, "overlay open");
    EXPECT_TRUE(widgettest::showsGreyed(window.get(), window->btnWindowContract));
    EXPECT_TRUE(bottomEdgeRunsOn(*window, Full.toggle)) << "overlay open";
    MainWindowTestPeer(*window).aboutOverlay()->close();
    // Deferred deletions are not carried out by a plain processEvents call here, so they are
    // delivered by hand before the overlays are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->overlayCount(), 0);
    EXPECT_TRUE(window->menuBarObject()->isEnabled());
    expectState(*window, Shrunk, "overlay closed");
}

TEST_F(MainWindowFrameTest, RestoreFromMinimisedShowsTheWindowAgain)
{
    showWindow();
    // Shrunk before minimising, so that a restore falling back to the normal size would be
    // noticed.
    window->controlWindowSize();
    window->showMinimized();
    QApplication::processEvents();
    window->showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    expectState(*window, Shrunk, "restored");
}

TEST_F(MainWindowFrameTest, DraggingTheBackgroundMovesTheWindow)
{
    showWindow();
    window->move(100, 50);
    const QPoint grip = window->pos() + QPoint(200, 30);
    // From (100, 50) the grip is at (300, 80) and the drag ends at (340, 105); the window must
    // move by the same (40, 25), to (140, 75).
    drag(grip, grip + QPoint(40, 25));
    EXPECT_EQ(window->pos(), QPoint(140, 75));

    // Other buttons neither start nor end a drag.
    using shelltest::sendGlobalMouse;
    sendGlobalMouse(window.get(), QEvent::MouseButtonPress, grip, Qt::RightButton, Qt::RightButton);
    sendGlobalMouse(window.get(), QEvent::MouseMove, grip + QPoint(30, 30), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(window->pos(), QPoint(140, 75));
}

TEST_F(MainWindowFrameTest, ReleasedWindowIsPulledBackIntoTheWorkArea)
{
    showWindow();
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = window->width();
    struct Case {
        const char* label;
        QPoint target; // where the drag would put the window
        QPoint expected;
    };
    // The expected limits keep a grip reachable: a top edge at a.bottom() - 22 leaves 23 rows, a
    // left edge at a.right() - 11 leaves 12 columns. On the left, a width of 470 and a.left() of 0
    // turn a target of -464 into -459, whose last column is 10, leaving 11 columns.
    const Case cases[] = {
        {"inside stays", QPoint(a.left() + 30, a.top() + 40), QPoint(a.left() + 30, a.top() + 40)},
        {"top above the work area", QPoint(a.left() + 30, a.top() - 12), QPoint(a.left() + 30, a.top())},
        {"title strip below the bottom", QPoint(a.left() + 30, a.bottom() - 5), QPoint(a.left() + 30, a.bottom() - 22)},
        {"almost off the right", QPoint(a.right() - 5, a.top() + 40), QPoint(a.right() - 11, a.top() + 40)},
        {"almost off the left", QPoint(a.left() - w + 6, a.top() + 40), QPoint(a.left() - (w - 1) + 10, a.top() + 40)},
        {"off a corner", QPoint(a.right() + 200, a.bottom() + 300), QPoint(a.right() - 11, a.bottom() - 22)},
    };
    for (const Case& c : cases) {
        window->move(a.left() + 50, a.top() + 50);
        const QPoint grip = window->pos() + QPoint(100, 10);
        // The grip travels by the same offset the window should, so before any correction the
        // window would stand exactly at the target.
        drag(grip, grip + (c.target - window->pos()));
        EXPECT_EQ(window->pos(), c.expected) << c.label;
    }
}

TEST_F(MainWindowFrameTest, StaysOnTopFollowsItsButtonAndSurvivesRaising)
{
    showWindow();
    EXPECT_FALSE(nativeOnTop());
    QTest::mouseClick(window->btnWindowStaysOnTop, Qt::LeftButton);
    EXPECT_TRUE(MainWindowTestPeer(*window).staysOnTopState());
    EXPECT_TRUE(nativeOnTop());
    EXPECT_TRUE(window->isVisible());
    // The focus leaves the toggle.
    EXPECT_FALSE(window->btnWindowStaysOnTop->hasFocus());

    // Raising must not end by dropping the on-top flag, and neither must minimising and restoring.
    window->raiseToFront();
    EXPECT_TRUE(nativeOnTop());
    window->showMinimized();
    QApplication::processEvents();
    window->showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(nativeOnTop());

    QTest::mouseClick(window->btnWindowStaysOnTop, Qt::LeftButton);
    EXPECT_FALSE(MainWindowTestPeer(*window).staysOnTopState());
    EXPECT_FALSE(nativeOnTop());
    window->raiseToFront();
    EXPECT_FALSE(nativeOnTop());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowFrameTest, TabKeysDoNothingAnywhereInTheWindow)
{
    showWindow();
    // Two focusable editors on the window: Tab and Shift+Tab never move the focus.
    auto* first = new QLineEdit(window.get());
    auto* second = new QLineEdit(window.get());
    first->show();
    second->show();
    // These editors were made after the window was built, so they lack its filter until it is
    // installed here.
    window->installEventFilter(window.get());
    first->installEventFilter(window.get());
    second->installEventFilter(window.get());
    first->setFocus();
    // Focus may arrive later than the call, and keys sent before it would prove nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return first->hasFocus(); }));
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(first->hasFocus());

    // The page's own widgets got the filter when the window was built.
    QWidget* pageWidget = window->editorTemplate();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QObject* filter = window.get();
    // Called directly, true means the key is swallowed and false that it goes on to the widget.
    // The QObject pointer gives access to the public virtual function, which still runs the
    // window's version.
    EXPECT_TRUE(filter->eventFilter(pageWidget, &tab));
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(filter->eventFilter(pageWidget, &other));
}

TEST_F(MainWindowFrameTest, ScreenshotOfTheMainWindow)
{
    showWindow();
    guitest::saveScreenshot(window.get(), QStringLiteral("main-window-template-page"));
    // The states add up: the last picture shows the window online and on top.
    api.setOnline(1);
    QApplication::processEvents();
    guitest::saveScreenshot(window.get(), QStringLiteral("main-window-online"));
    window->btnWindowStaysOnTop->click();
    guitest::saveScreenshot(window.get(), QStringLiteral("main-window-on-top"));
}

TEST_F(MainWindowFrameTest, ZOrderCallsKeepTheWindowInFront)
{
    using platform::ZOrder;
    platform::RecordingWindowPlacement placement(true);
    // Declared after the recorder it points to, so it is gone before the recorder is destroyed.
    platform::ScopedWindowPlacement scoped(&placement);
    auto orders = [&] {
        QVector<ZOrder> result;
        for (const auto& call : placement.calls) {
            EXPECT_EQ(call.first, window.get());
            result.append(call.second);
        }
        // Reading empties the record, so each check sees just the calls made since the previous
        // one.
        placement.calls.clear();
        return result;
    };

    showWindow();
    EXPECT_TRUE(orders().isEmpty());
    // Brought to the front: topmost for a moment.
    window->raiseToFront();
    EXPECT_EQ(orders(), QVector<ZOrder>({ZOrder::Topmost, ZOrder::NotTopmost}));

    window->staysOnTop(true);
    EXPECT_EQ(orders(), QVector<ZOrder>({ZOrder::Topmost}));
    window->staysOnTop(true); // already so: nothing changes
    EXPECT_TRUE(orders().isEmpty());
    window->raiseToFront(); // a window on top is left alone
    EXPECT_TRUE(orders().isEmpty());
    window->hide();
    window->show();
    EXPECT_EQ(orders(), QVector<ZOrder>({ZOrder::NotTopmost, ZOrder::Topmost}));

    // A message box steps the window back and puts it on top again.
    window->warningMessage(QStringLiteral("Note"), QStringLiteral("Title"));
    EXPECT_EQ(orders(), QVector<ZOrder>({ZOrder::NotTopmost, ZOrder::Topmost}));
    EXPECT_TRUE(MainWindowTestPeer(*window).staysOnTopState());

    window->staysOnTop(false);
    EXPECT_EQ(orders(), QVector<ZOrder>({ZOrder::NotTopmost}));
    // Unlike a repeated staysOnTop, this applies the current state again even though nothing
    // changed.
    window->applyStaysOnTop();
    EXPECT_EQ(orders(), QVector<ZOrder>({ZOrder::NotTopmost}));
}

TEST_F(MainWindowFrameTest, WindowReachableOnOneOfTwoScreensStaysWhereItIs)
{
    const QRect left(0, 0, 800, 570);
    const QRect right(800, 0, 1024, 738);
    // Set before the window is shown, so that the results do not depend on the real screens.
    platform::setWorkAreasOverride(QList<QRect> {left, right});
    showWindow();
    const int w = window->width();
    struct Case {
        const char* label;
        QPoint target;
        QPoint expected;
    };
    // Bottom edges are 569 and 737, so the lowest allowed tops are 547 and 715: a top of 650 stays
    // on the right, while 560 on the left goes back to 547. The right screen ends at column 1823,
    // which pulls 1900 back to 1812.
    const Case cases[] = {
        // Across the boundary, reachable on the left screen.
        {"straddling", QPoint(700, 100), QPoint(700, 100)},
        // Below the left screen's work area but within the right one's
        // height: reachable on the right screen only.
        {"low on the right", QPoint(900, 650), QPoint(900, 650)},
        // Too low for the left screen, whose work area is nearest the cursor.
        {"too low on the left", QPoint(100, 560), QPoint(100, 570 - 1 - 22)},
        // Off the right screen's right edge.
        {"off the right screen", QPoint(1900, 100), QPoint(800 + 1024 - 1 - 11, 100)},
        // Off the left screen's left edge.
        {"off the left screen", QPoint(-w + 5, 100), QPoint(-(w - 1) + 10, 100)},
    };
    for (const Case& c : cases) {
        window->move(50, 50);
        const QPoint grip = window->pos() + QPoint(100, 10);
        drag(grip, grip + (c.target - window->pos()));
        EXPECT_EQ(window->pos(), c.expected) << c.label;
    }
    // The override is not tied to the fixture, so it is lifted here; otherwise it would reach
    // later tests in the same process.
    platform::setWorkAreasOverride(std::nullopt);
}
