// The main window's overlay bookkeeping: the count and the menu bar, the
// requests refused or deferred while an overlay is open and the order of
// their replay, the library page's keys, and the overlays' end with the
// window.
#include "tests/support/editor/EditorWithKeyboard.h"
#include "tests/support/editor/MainWindowTestPeer.h"

#include "tests/support/TestSupport.h"

#include "pages/EditorLibrary.h"
#include "shell/overlays/About.h"
#include "shell/overlays/AnalyzeZPXi.h"
#include "shell/overlays/AutoSync.h"
#include "shell/overlays/CloseConfirm.h"
#include "shell/overlays/ExitAnywayConfirm.h"
#include "shell/overlays/PortNotFound.h"
#include "shell/overlays/PortOpenError.h"
#include "shell/overlays/StoreConfirm.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace overlaytest;

namespace {

class OverlayFrameworkTest : public EditorWithKeyboard {
protected:
    // A keyboard without Active Sensing: nothing starts by itself.
    EditorMainWindow& quietWindow()
    {
        kbemu::Options quiet;
        quiet.activeSensingMs = 0;
        addKeyboard(quiet);
        resetEditorSettings(KeyboardName);
        EditorMainWindow& built = makeWindow(false);
        EXPECT_TRUE(MainWindowTestPeer(built).arePortsOpen());
        EXPECT_EQ(built.overlayCount(), 0);
        return built;
    }
    void invoke(const char* slot) { QMetaObject::invokeMethod(window.get(), slot); }
    // Closes the overlay and lets the event loop delete it.
    ::testing::AssertionResult closeAndDelete(QWidget* overlay)
    {
        if (!overlay)
            return ::testing::AssertionFailure() << "no overlay";
        QPointer<QObject> guarded = overlay;
        overlay->close();
        if (!waitDestroyed(guarded, 15000))
            return ::testing::AssertionFailure() << "still there";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(OverlayFrameworkTest, DeferredRequestsReplayOneAtATimeInTheirFixedOrder)
{
    quietWindow();
    invoke("helpAbout");
    ASSERT_NE(MainWindowTestPeer(*window).aboutOverlay(), nullptr);
    EXPECT_EQ(window->overlayCount(), 1);
    EXPECT_FALSE(window->menuBarObject()->isEnabled());

    // Requested in the reverse of the replay order; two synchronisations
    // leave one, with the arguments of the second.
    window->showPortNotFound();
    window->showPortOpenError(QStringLiteral("not kept"));
    window->showAutoSync(true, false);
    window->showAutoSync(false, true);
    window->showAnalyzeZPXi();
    EXPECT_EQ(window->overlayCount(), 1);
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
    EXPECT_EQ(MainWindowTestPeer(*window).analyzeZPXiOverlay(), nullptr);

    ASSERT_TRUE(closeAndDelete(MainWindowTestPeer(*window).aboutOverlay()));
    // The scan comes first; it runs and closes by itself.
    AnalyzeZPXi* scan = MainWindowTestPeer(*window).analyzeZPXiOverlay();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(window->overlayCount(), 1);
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
    ASSERT_TRUE(waitDestroyed(QPointer<QObject>(scan), 15000));

    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    EXPECT_FALSE(sync->isSendMode());
    EXPECT_TRUE(sync->isEditOnly());
    EXPECT_EQ(MainWindowTestPeer(*window).portOpenErrorOverlay(), nullptr);
    ASSERT_TRUE(closeAndDelete(sync));

    PortOpenError* error = MainWindowTestPeer(*window).portOpenErrorOverlay();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(MainWindowTestPeer(*window).portNotFoundOverlay(), nullptr);
    ASSERT_TRUE(closeAndDelete(error));

    PortNotFound* notFound = MainWindowTestPeer(*window).portNotFoundOverlay();
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(window->overlayCount(), 1);
    ASSERT_TRUE(closeAndDelete(notFound));

    EXPECT_EQ(window->overlayCount(), 0);
    EXPECT_TRUE(window->menuBarObject()->isEnabled());
    for (EditorOverlap* left : window->findChildren<EditorOverlap*>())
        ADD_FAILURE() << left->objectName().toStdString() << " is still there";
}

TEST_F(OverlayFrameworkTest, AReplayedPortErrorNamesTheKeyboardThatFailedLast)
{
    kbemu::Options quiet;
    quiet.activeSensingMs = 0;
    addKeyboard(quiet);
    keyboard->toEditor(1)->setRefuseOpen(true);
    resetEditorSettings(KeyboardName);
    makeWindow();
    // The start-up open failed: its error is shown at once, nothing else.
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
    PortOpenError* first = MainWindowTestPeer(*window).portOpenErrorOverlay();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->txtMessage->text(), KeyboardName);
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-port-open-error"));

    // A second failure while the first error is shown waits for it.
    window->showPortOpenError(QStringLiteral("something else"));
    ASSERT_TRUE(closeAndDelete(first));
    PortOpenError* replayed = MainWindowTestPeer(*window).portOpenErrorOverlay();
    ASSERT_NE(replayed, nullptr);
    EXPECT_NE(replayed, first);
    EXPECT_EQ(replayed->txtMessage->text(), KeyboardName);
}

TEST_F(OverlayFrameworkTest, AHeldBackPortErrorIsDroppedWhenTheKeyboardOpensMeanwhile)
{
    quietWindow();
    invoke("helpAbout");
    QPointer<QObject> about = MainWindowTestPeer(*window).aboutOverlay();
    ASSERT_FALSE(about.isNull());

    // The keyboard refuses to open while About is shown: the error waits.
    window->selectPort(0);
    keyboard->toEditor(1)->setRefuseOpen(true);
    window->selectPort(1);
    ASSERT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_EQ(MainWindowTestPeer(*window).portOpenErrorOverlay(), nullptr);

    // Then it opens: the error would no longer be true.
    keyboard->toEditor(1)->setRefuseOpen(false);
    window->selectPort(1);
    ASSERT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
    ASSERT_TRUE(closeAndDelete(MainWindowTestPeer(*window).aboutOverlay()));
    EXPECT_EQ(MainWindowTestPeer(*window).portOpenErrorOverlay(), nullptr);
    EXPECT_EQ(window->overlayCount(), 0);

    // A failure that still holds is shown once the overlay is gone.
    invoke("helpAbout");
    window->selectPort(0);
    keyboard->toEditor(1)->setRefuseOpen(true);
    window->selectPort(1);
    ASSERT_TRUE(closeAndDelete(MainWindowTestPeer(*window).aboutOverlay()));
    PortOpenError* error = MainWindowTestPeer(*window).portOpenErrorOverlay();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->txtMessage->text(), KeyboardName);
}

TEST_F(OverlayFrameworkTest, TheDialogsThatAskAreRefusedOverAnotherOverlayAndTheCloseQuestionsOpenOverAnything)
{
    quietWindow();
    // Areas 2 and 3 hold a bank, so the hardware restore could open.
    for (int area : {2, 3})
        api().setInt(MemAddress(area, MemAddress::BankAvailableFlag), 1);
    window->showPortNotFound();
    ASSERT_EQ(window->overlayCount(), 1);

    for (const char* slot :
         {"fileSetup", "viewStore", "helpAbout", "editResetStored", "editRestoreHW", "editResetFactory"}) {
        invoke(slot);
        EXPECT_EQ(window->overlayCount(), 1) << slot;
    }
    testsupport::spinFor(50);
    EXPECT_EQ(window->findChildren<EditorOverlap*>().size(), 1);

    window->showCloseConfirm(1);
    EXPECT_EQ(window->overlayCount(), 2);
    CloseConfirm* question = MainWindowTestPeer(*window).closeConfirmOverlay();
    ASSERT_NE(question, nullptr);
    // Asked again: the same question is raised, not a second one.
    window->showCloseConfirm(1);
    EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), question);
    EXPECT_EQ(window->overlayCount(), 2);

    // Closed ports: the synchronisation is not even deferred.
    QMetaObject::invokeMethod(question, "cancelClose");
    window->selectPort(0);
    window->showAutoSync(true, true);
    ASSERT_TRUE(closeAndDelete(MainWindowTestPeer(*window).portNotFoundOverlay()));
    deleteClosed();
    EXPECT_EQ(window->overlayCount(), 0);
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
}

TEST_F(OverlayFrameworkTest, ASynchronisationAskedForWhilePortsAreClosedWaitsForAPortAndTheKeyboard)
{
    quietWindow();
    window->selectPort(0);
    window->showPortNotFound();
    // The keyboard is seen while the ports are closed and an overlay is open.
    QMetaObject::invokeMethod(window.get(), "activePort");
    EXPECT_TRUE(api().isAutoSyncActive());
    ASSERT_TRUE(closeAndDelete(MainWindowTestPeer(*window).portNotFoundOverlay()));
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);

    // With the port open again the next synchronisation starts at once.
    window->selectPort(1);
    ASSERT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
    window->showAutoSync(false, true);
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->isTransferring());
}

TEST_F(OverlayFrameworkTest, LibraryKeysAreOffWhileAboutAResetQuestionOrTheExitQuestionExists)
{
    quietWindow();
    window->viewLibrary();
    QList<QAction*> keys;
    for (QAction* action : window->editorLibrary()->actions()) {
        const QString key = action->shortcut().toString(QKeySequence::PortableText);
        if (key == QLatin1String("Return") || key == QLatin1String("Enter") || key == QLatin1String("Esc"))
            keys.append(action);
    }
    ASSERT_FALSE(keys.isEmpty());
    auto allEnabled = [&keys](bool on) {
        for (QAction* action : keys)
            if (action->isEnabled() != on)
                return false;
        return true;
    };
    ASSERT_TRUE(allEnabled(true));

    struct Opener {
        const char* label;
        std::function<void()> open;
    };
    const Opener openers[] = {
        {"about", [this] { invoke("helpAbout"); }},
        {"factory reset", [this] { invoke("editResetFactory"); }},
        {"exit anyway", [this] { window->showCloseConfirm(0); }},
    };
    for (const Opener& o : openers) {
        o.open();
        EditorOverlap* overlay = window->findChildren<EditorOverlap*>().value(0);
        ASSERT_NE(overlay, nullptr) << o.label;
        EXPECT_TRUE(allEnabled(false)) << o.label;
        ASSERT_TRUE(closeAndDelete(overlay)) << o.label;
        EXPECT_TRUE(allEnabled(true)) << o.label;
    }

    // The other overlays leave them alone.
    window->showPortNotFound();
    EXPECT_TRUE(allEnabled(true));
}

// On the library page a synchronisation holds the page's Return, Enter and
// Escape; a port error over it holds Escape while it shows. When the error
// goes, the keys are the synchronisation's again, not the page's as well
// (two owners of a key and neither acts); the page has them back once the
// synchronisation is gone.
TEST_F(OverlayFrameworkTest, OverTheLibraryPageEachKeyHasOneOwnerAfterAPortError)
{
    quietWindow();
    window->viewLibrary();
    ASSERT_EQ(window->currentPageIndex(), 1);
    window->showAutoSync(true, false);
    QPointer<AutoSync> sync = window->autoSyncOverlay();
    ASSERT_FALSE(sync.isNull());
    unplugKeyboard();

    // Start (and later Retry) finds no keyboard: the port error says so.
    auto portErrorAfter = [this](int key) -> QPointer<PortOpenError> {
        activate(window.get());
        pressKey(window.get(), key);
        testsupport::waitUntil([&] { return MainWindowTestPeer(*window).portOpenErrorOverlay() != nullptr; }, 3000);
        return MainWindowTestPeer(*window).portOpenErrorOverlay();
    };
    QPointer<PortOpenError> error = portErrorAfter(Qt::Key_Return);
    ASSERT_FALSE(error.isNull()) << "Start did not reach the synchronisation";
    ASSERT_TRUE(sync->hasFailed());
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(QPointer<QObject>(error.data())));
    ASSERT_FALSE(sync.isNull()) << "Escape closed the synchronisation under the error";

    // Return is Retry's: the error comes again.
    error = portErrorAfter(Qt::Key_Return);
    ASSERT_FALSE(error.isNull()) << "Return after the error did not reach the synchronisation";
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-port-error-over-library-sync"));
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(QPointer<QObject>(error.data())));

    // Escape is Close's: the synchronisation goes, the library page stays.
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(QPointer<QObject>(sync.data()))) << "Escape after the error did not close it";
    EXPECT_EQ(window->currentPageIndex(), 1);
    EXPECT_EQ(window->overlayCount(), 0);

    // The page's own Escape works again: Cancel leaves it.
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->currentPageIndex() == 0; }, 2000))
        << "the library page's Escape did not come back";
}

TEST_F(OverlayFrameworkTest, OverlaysStillOpenWhenTheWindowGoesAreDeletedFirstAndCallNothingBack)
{
    quietWindow();
    window->showAutoSync(false, true);
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    sync->start();
    ASSERT_TRUE(sync->isTransferring());
    window->showCloseConfirm(0);
    window->showPortNotFound();
    QPointer<QObject> guardedSync = sync;
    QPointer<QObject> guardedQuestion = MainWindowTestPeer(*window).closeConfirmOverlay();

    window.reset();
    EXPECT_TRUE(guardedSync.isNull());
    EXPECT_TRUE(guardedQuestion.isNull());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OverlayFrameworkTest, TheCountRepairsItselfAndTheMenuBarFollowsIt)
{
    quietWindow();
    window->overlayClosed();
    EXPECT_EQ(window->overlayCount(), 0);
    EXPECT_TRUE(window->menuBarObject()->isEnabled());
    window->overlayOpened();
    EXPECT_EQ(window->overlayCount(), 1);
    EXPECT_FALSE(window->menuBarObject()->isEnabled());
    window->overlayClosed();
    EXPECT_EQ(window->overlayCount(), 0);
    EXPECT_TRUE(window->menuBarObject()->isEnabled());
}

TEST_F(OverlayFrameworkTest, PullDownEntriesArePaddedToTheMenusWidth)
{
    quietWindow();
    invoke("fileSetup");
    EditorOverlap* setup = window->findChildren<EditorOverlap*>().value(0);
    ASSERT_NE(setup, nullptr);
    choosePopupEntry(-1);
    QTest::mouseClick(setup->findChild<QAbstractButton*>(QStringLiteral("btnDAWName")), Qt::LeftButton);
    QMenu* menu = setup->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->width(), 265);
    const QFontMetrics metrics(menu->font());
    for (QAction* action : menu->actions())
        EXPECT_GE(metrics.horizontalAdvance(action->text() + QLatin1Char(' ')), 230);
    EXPECT_EQ(menu->actions().value(0)->text().trimmed(), QStringLiteral("Other"));
}

} // namespace
