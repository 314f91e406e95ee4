// Popup pickers: modal choice by keys and mouse, dismissal, placement.
#include "tests/support/gui/WidgetTestSupport.h"
#include "widgets/CPopupList.h"
#include "widgets/CPopupTree.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace widgettest;

namespace {

// Runs `steps` once the popup's local loop is running; a watchdog closes the
// popup if a step left it open, so no test can hang.
class PopupDriver {
public:
    // Create the driver before calling pick() and keep it alive until pick() returns. The steps
    // wait in the event queue, and destroying the driver also ends the watchdog.
    PopupDriver(QWidget* popup, std::function<void()> steps)
    {
        // A zero timer fires once an event loop runs, which here is the loop inside pick(). With
        // the popup as context, the steps are dropped if the popup is destroyed first.
        QTimer::singleShot(0, popup, std::move(steps));
        m_watchdog.setSingleShot(true);
        // Closing the popup ends the waiting loop. The test then fails on its own checks and does
        // not block the run. The connection ends with the popup if that is deleted earlier.
        QObject::connect(&m_watchdog, &QTimer::timeout, popup, &QWidget::close);
        m_watchdog.start(5000);
    }

private:
    QTimer m_watchdog;
};

// The popup's outer rectangle. Real popups have no frame; the offscreen test
// platform gives every top-level window a small one, which counts here.
QRect outerGeometry(QWidget* popup)
{
    // windowHandle() is null until the widget has a native window, so call this after the popup
    // has been shown.
    const QMargins margins = popup->windowHandle()->frameMargins();
    return popup->geometry().marginsAdded(margins);
}

void flushDeferredDeletes()
{
    // Qt holds back deletions requested with deleteLater() until control returns to a suitable
    // event loop, and a test body never does that. Sending the events by hand makes a QPointer
    // turn null at a known moment.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class PopupFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(200, 200);
        showAndWait(&parent);
    }

    // The popup is a child of the fixture's parent widget, so a test that does not delete it
    // leaves that to the parent.
    CPopupList* makeList(int items)
    {
        auto* popup = new CPopupList(&parent);
        for (int i = 0; i < items; ++i)
            popup->listWidget()->addItem(QStringLiteral("Item %1").arg(i));
        return popup;
    }

    // Two groups of three leaves each.
    CPopupTree* makeTree()
    {
        auto* popup = new CPopupTree(&parent);
        for (int g = 0; g < 2; ++g) {
            auto* group = new QTreeWidgetItem(popup->treeWidget(), {QStringLiteral("Group %1").arg(g)});
            for (int l = 0; l < 3; ++l)
                new QTreeWidgetItem(group, {QStringLiteral("Leaf %1.%2").arg(g).arg(l)});
        }
        return popup;
    }

    // Covers x 20 to 59, so a popup placed right of it starts at x = 60, level with its top at y =
    // 30.
    const QRect trigger {20, 30, 40, 16};
    QWidget parent;
};

} // namespace

TEST_F(PopupFixture, ListKeysPickTheChosenRow)
{
    CPopupList* popup = makeList(6);
    // Tells whether the popup still exists after pick(), which a plain pointer cannot do.
    QPointer<CPopupList> guard(popup);
    PopupDriver driver(popup, [popup] {
        QWidget* view = popup->listWidget();
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->listWidget()->currentRow(), 0) << "the first item is current";
        // Two steps down from row 0 make row 2 current, and Return chooses it.
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
    });
    // Blocks in a local event loop until the popup is closed or a row is chosen. The driver's
    // steps run inside this call.
    QListWidgetItem* chosen = popup->pick(trigger);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(), QStringLiteral("Item 2"));
    // The returned item belongs to the popup's list, so the popup has to outlive the choice. After
    // a successful pick the caller deletes it.
    ASSERT_TRUE(guard) << "a chosen popup lives on";
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(outerGeometry(popup).topLeft(), QPoint(60, 30)) << "right of the trigger, at its top";
    delete popup;
}

TEST_F(PopupFixture, ListKeepsACallerChosenCurrentItem)
{
    CPopupList* popup = makeList(6);
    // Set before pick(), which makes the first row current when there is no current row yet but
    // must not replace this one. Enter, the keypad key, chooses just as Return does.
    popup->listWidget()->setCurrentRow(4);
    PopupDriver driver(popup, [popup] { QTest::keyClick(popup->listWidget(), Qt::Key_Enter); });
    QListWidgetItem* chosen = popup->pick(trigger);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(), QStringLiteral("Item 4"));
}

TEST_F(PopupFixture, ListMouseReleaseOnASelectedItemChooses)
{
    CPopupList* popup = makeList(6);
    PopupDriver driver(popup, [popup] {
        QListWidget* view = popup->listWidget();
        // Item rectangles are in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the view.
        const QPoint onItem = view->visualItemRect(view->item(3)).center();
        // A right click chooses nothing and leaves the popup open.
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, onItem);
        EXPECT_TRUE(popup->isVisible());
        // A release without a left press inside chooses nothing.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, onItem);
        EXPECT_TRUE(popup->isVisible());
        // A click below the last item chooses nothing.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, view->viewport()->height() - 3));
        EXPECT_TRUE(popup->isVisible());
        // The earlier attempts must leave no state behind that would spoil this complete left
        // click, the one that ends pick().
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onItem);
    });
    QListWidgetItem* chosen = popup->pick(trigger);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(), QStringLiteral("Item 3"));
}

TEST_F(PopupFixture, EscapeReturnsNothingAndThePopupDeletesItself)
{
    CPopupList* popup = makeList(3);
    QPointer<CPopupList> guard(popup);
    PopupDriver driver(popup, [popup] { QTest::keyClick(popup->listWidget(), Qt::Key_Escape); });
    EXPECT_EQ(popup->pick(trigger), nullptr);
    // The popup deletes itself later, not within pick(), so the pending deletion has to run before
    // the pointer can be checked.
    flushDeferredDeletes();
    EXPECT_FALSE(guard);
}

TEST_F(PopupFixture, ClickOutsideReturnsNothingAndThePopupDeletesItself)
{
    CPopupTree* popup = makeTree();
    QPointer<CPopupTree> guard(popup);
    // The click goes to the popup's own window at a negative position, because an open popup also
    // receives the mouse presses made outside it.
    PopupDriver driver(
        popup, [popup] { QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(-30, -30)); });
    EXPECT_EQ(popup->pick(trigger), nullptr);
    flushDeferredDeletes();
    EXPECT_FALSE(guard);
}

TEST_F(PopupFixture, EmptyListCanOnlyBeDismissed)
{
    CPopupList* popup = makeList(0);
    PopupDriver driver(popup, [popup] {
        // With no current item there is nothing to choose, so Return must neither close the popup
        // nor return a null item as if it were a choice.
        QTest::keyClick(popup->listWidget(), Qt::Key_Return);
        EXPECT_TRUE(popup->isVisible());
        QTest::keyClick(popup->listWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(popup->pick(trigger), nullptr);
}

TEST_F(PopupFixture, PopupDestroyedWhileWaitingReturnsNothing)
{
    // A parent of its own, so that the popup can be destroyed through its owner while the
    // fixture's parent stays alive.
    auto* owner = new QWidget(&parent);
    auto* popup = new CPopupList(owner);
    popup->listWidget()->addItem(QStringLiteral("only"));
    // The popup is destroyed while its own pick() is still on the stack. pick() has to notice this
    // and return nullptr without touching its members, and the pointer must not be used
    // afterwards.
    PopupDriver driver(popup, [owner] { delete owner; });
    EXPECT_EQ(popup->pick(trigger), nullptr);
}

TEST_F(PopupFixture, TreePicksOnlyLeaves)
{
    CPopupTree* popup = makeTree();
    PopupDriver driver(popup, [popup] {
        QTreeWidget* view = popup->treeWidget();
        // As in the list, the first entry becomes current by itself. In the tree that entry is a
        // group, so Return at once chooses nothing.
        EXPECT_EQ(view->currentItem(), view->topLevelItem(0));
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_TRUE(popup->isVisible()) << "a group is never chosen";
        QTest::keyClick(view, Qt::Key_Right); // expand
        // Once the group is expanded, the first step down reaches Leaf 0.0 and the second Leaf
        // 0.1.
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
    });
    QTreeWidgetItem* chosen = popup->pick(trigger);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(0), QStringLiteral("Leaf 0.1"));
}

TEST_F(PopupFixture, TreeMouseClickOnAGroupKeepsThePopupOpen)
{
    CPopupTree* popup = makeTree();
    PopupDriver driver(popup, [popup] {
        QTreeWidget* view = popup->treeWidget();
        QTreeWidgetItem* group = view->topLevelItem(1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualItemRect(group).center());
        EXPECT_TRUE(popup->isVisible());
        // A leaf in a collapsed group has no visible rectangle, so the group must be open before
        // the click position is computed.
        group->setExpanded(true);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualItemRect(group->child(2)).center());
    });
    QTreeWidgetItem* chosen = popup->pick(trigger);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(0), QStringLiteral("Leaf 1.2"));
}

TEST_F(PopupFixture, PlacementIsClampedToTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A popup is 150 by 250 pixels and normally starts at the trigger's right edge, level with its
    // top. The cases overflow on the right, at the bottom and at both. QRect::right() is the last
    // pixel inside, hence the + 1: with right() = 799 the popup starts at 650 and covers 650 to
    // 799. The second case still has its normal x, 100 + 20 = 120.
    struct Case {
        QRect trigger;
        QPoint expected;
    } const cases[] = {
        {QRect(screen.right() - 30, 100, 20, 20), QPoint(screen.right() - 150 + 1, 100)},
        {QRect(100, screen.bottom() - 50, 20, 20), QPoint(120, screen.bottom() - 250 + 1)},
        {QRect(screen.right() - 10, screen.bottom() - 10, 5, 5),
         QPoint(screen.right() - 150 + 1, screen.bottom() - 250 + 1)},
    };
    for (const Case& c : cases) {
        CPopupList* popup = makeList(2);
        // Filled in by the steps while the popup is open. After Escape the popup deletes itself
        // and can no longer be asked.
        QRect shown;
        PopupDriver driver(popup, [popup, &shown] {
            shown = outerGeometry(popup);
            QTest::keyClick(popup->listWidget(), Qt::Key_Escape);
        });
        EXPECT_EQ(popup->pick(c.trigger), nullptr);
        EXPECT_EQ(shown.topLeft(), c.expected);
        // Removes this popup before the next case opens another one.
        flushDeferredDeletes();
    }
}

TEST_F(PopupFixture, InnerViewsCarryTheirStyleNames)
{
    CPopupList* list = makeList(1);
    CPopupTree* tree = makeTree();
    // Style sheets can select a widget by its object name, so a changed name would silently drop
    // the styling.
    EXPECT_EQ(list->listWidget()->objectName(), QStringLiteral("CPopupListWidget"));
    EXPECT_EQ(tree->treeWidget()->objectName(), QStringLiteral("CPopupTreeWidget"));
    EXPECT_EQ(list->sizeHint(), QSize(150, 250));
    EXPECT_EQ(tree->size(), QSize(150, 250));
    // Closing deletes the popup, which is what a dismissed pick() relies on. A chosen popup has to
    // be hidden in another way to live on.
    EXPECT_TRUE(list->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(list->windowType(), Qt::Popup);
}
