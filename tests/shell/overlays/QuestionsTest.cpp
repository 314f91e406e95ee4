// The questions and the port messages: which keys answer each, what each
// answer changes, and the save question's three reasons.
#include "tests/support/editor/EditorWithKeyboard.h"
#include "tests/support/editor/MainWindowTestPeer.h"

#include "tests/support/TestSupport.h"

#include "memory/MemAddress.h"
#include "pages/EditorTemplate.h"
#include "shell/overlays/About.h"
#include "shell/overlays/CloseConfirm.h"
#include "shell/overlays/ExitAnywayConfirm.h"
#include "shell/overlays/FactorysetConfirm.h"
#include "shell/overlays/PortNotFound.h"
#include "shell/overlays/PortOpenError.h"
#include "shell/overlays/ResetStoredConfirm.h"
#include "shell/overlays/RestoreHWConfirm.h"
#include "shell/overlays/StoreConfirm.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace overlaytest;

namespace {

// Opens the main window's question and message overlays, answers them with key presses and checks
// what each answer changes in the edit flags, the templates, the bank file and the window. SetUp
// builds a window with no port assigned and requires that no overlay is open. A test then opens an
// overlay by slot name or by a show call, reads it through MainWindowTestPeer and usually answers
// it with answerWith, which returns once the overlay is gone or the wait has run out. Flags and
// templates carry over within a test, so the order of its steps matters.
class QuestionsTest : public EditorWithKeyboard {
protected:
    void SetUp() override
    {
        resetEditorSettings(QStringLiteral("Not Assigned"));
        makeWindow(false);
        // overlay() takes the first overlay it finds, so one left open here would be mistaken for
        // the one under test.
        ASSERT_EQ(window->overlayCount(), 0);
    }
    void setFlag(const char* name, int value)
    {
        // The name is resolved through the API's address table, so tests set a flag by the same
        // name that flag() reads it by.
        MemAddress address(api().addressTable());
        address.setByName(-1, -1, -1, name);
        api().setInt(address, value);
    }
    // Goes through the meta-object, which ignores C++ access, so slots that are not public can be
    // called too. An unknown name only gives a Qt warning, which is why callers check afterwards
    // that the overlay really opened.
    void invoke(const char* slot) { QMetaObject::invokeMethod(window.get(), slot); }
    // The one overlay open now.
    EditorOverlap* overlay() { return window->findChildren<EditorOverlap*>().value(0); }
    // A key, then the 100 ms of the animated click and the deletion (or a
    // while longer for a key that answers nothing).
    void answerWith(int key)
    {
        // Taken before the key is pressed, since the answer may delete the overlay; the guarded
        // pointer then turns null instead of dangling.
        QPointer<QObject> shown = overlay();
        pressKey(window.get(), key);
        // The result is dropped on purpose: for a key that answers nothing the 800 ms run out and
        // the overlay stays. The caller decides which outcome is right.
        waitDestroyed(shown, 800);
        deleteClosed();
    }

    // The save question's test puts its bank file here. GoogleTest builds a new fixture object for
    // each test, so the folder is not shared between tests.
    testsupport::TempFolder folder;
};

// One row of the key table: the object name expected of the overlay, the call that opens it, the
// key to press, and whether that key must make the overlay go away.
struct KeyCase {
    const char* overlay;
    std::function<void(EditorMainWindow&)> open;
    int key;
    bool answers;
};

TEST_F(QuestionsTest, EachOverlayAnswersOnlyItsOwnKeys)
{
    // Turns a slot name into an opener with the signature KeyCase needs. The lambda keeps only the
    // pointer, which is enough because the names are string literals.
    auto slot = [](const char* name) { return [name](EditorMainWindow& w) { QMetaObject::invokeMethod(&w, name); }; };
    const auto store = slot("viewStore");
    const auto about = slot("helpAbout");
    const auto resetFactory = slot("editResetFactory");
    const auto resetStored = slot("editResetStored");
    const auto portError = [](EditorMainWindow& w) { w.showPortOpenError(QStringLiteral("X")); };
    const auto notFound = [](EditorMainWindow& w) { w.showPortNotFound(); };
    // Reason 1 and not 0: answering No to reason 0 closes the window, as the save question's test
    // shows, and the window has to stay usable for the whole table.
    const auto closeNew = [](EditorMainWindow& w) { w.showCloseConfirm(1); };

    // The rows share one window, and an accepted key carries out its answer, so StoreConfirm with
    // Y really stores. Return and Enter have their own rows because Qt gives the main key and the
    // keypad key different codes.
    const KeyCase cases[] = {
        {"StoreConfirm", store, Qt::Key_Y, true},
        {"StoreConfirm", store, Qt::Key_N, true},
        {"StoreConfirm", store, Qt::Key_Return, true},
        {"StoreConfirm", store, Qt::Key_Escape, true},
        {"StoreConfirm", store, Qt::Key_Space, false},
        {"About", about, Qt::Key_Escape, true},
        {"About", about, Qt::Key_Return, false},
        {"About", about, Qt::Key_Enter, false},
        {"About", about, Qt::Key_Y, false},
        {"FactorysetConfirm", resetFactory, Qt::Key_Return, true},
        {"FactorysetConfirm", resetFactory, Qt::Key_Enter, true},
        {"FactorysetConfirm", resetFactory, Qt::Key_Escape, true},
        {"FactorysetConfirm", resetFactory, Qt::Key_Y, false},
        {"FactorysetConfirm", resetFactory, Qt::Key_N, false},
        {"ResetStoredConfirm", resetStored, Qt::Key_Y, false},
        {"ResetStoredConfirm", resetStored, Qt::Key_Escape, true},
        {"PortOpenError", portError, Qt::Key_Escape, true},
        {"PortOpenError", portError, Qt::Key_Return, false},
        {"PortOpenError", portError, Qt::Key_Enter, false},
        {"PortNotFound", notFound, Qt::Key_Escape, true},
        {"PortNotFound", notFound, Qt::Key_Return, true},
        {"PortNotFound", notFound, Qt::Key_Enter, true},
        {"PortNotFound", notFound, Qt::Key_Y, false},
        {"CloseConfirm", closeNew, Qt::Key_Escape, true},
        {"CloseConfirm", closeNew, Qt::Key_N, true},
        {"CloseConfirm", closeNew, Qt::Key_Space, false},
    };
    for (const KeyCase& c : cases) {
        const std::string label = std::string(c.overlay) + " key " + QKeySequence(c.key).toString().toStdString();
        c.open(*window);
        QPointer<EditorOverlap> shown = overlay();
        ASSERT_NE(shown, nullptr) << label;
        EXPECT_EQ(shown->objectName(), QString::fromLatin1(c.overlay)) << label;
        // The same rectangle is required in each row, so an overlay added to the table must cover
        // the same panel: 442 by 419 pixels from (14, 31), that is x 14 to 455 and y 31 to 449.
        EXPECT_EQ(shown->geometry(), QRect(14, 31, 442, 419)) << label;
        answerWith(c.key);
        // The guarded pointer is null only after the overlay was destroyed, so hiding it would not
        // count as an answer.
        EXPECT_EQ(shown.isNull(), c.answers) << label;
        // Reached when the key answered nothing: the overlay has to be removed by hand before the
        // next row opens its own.
        if (shown) {
            shown->close();
            // A busy question refuses close(), so it is left through its own cancelClose. The
            // pointer is tested again because close() may already have destroyed the overlay.
            if (shown && shown->isBusy()) {
                QMetaObject::invokeMethod(shown, "cancelClose");
            }
            deleteClosed();
        }
        // Fatal, because a leftover overlay would make the following rows check the wrong one.
        ASSERT_EQ(window->overlayCount(), 0) << label;
    }
}

TEST_F(QuestionsTest, AKeyPressesItsButtonForAMomentThenActsLikeAClick)
{
    invoke("helpAbout");
    About* about = MainWindowTestPeer(*window).aboutOverlay();
    ASSERT_NE(about, nullptr);
    QPointer<QObject> guarded = about;
    pressKey(window.get(), Qt::Key_Escape);
    // Checked before the event loop gets time to run on: the button is down, but its click has not
    // been carried out yet.
    EXPECT_TRUE(about->btnClose->isDown());
    // Carries out deletions that are already due without waiting for the animation. The overlay
    // outliving this shows that the key had not closed it yet; the wait below then sees it go.
    deleteClosed();
    EXPECT_FALSE(guarded.isNull());
    EXPECT_TRUE(waitDestroyed(guarded, 2000));

    // The port error's Escape closes at once, without the pressed look.
    window->showPortOpenError(QStringLiteral("Varelo TK37/TK52"));
    guarded = MainWindowTestPeer(*window).portOpenErrorOverlay();
    pressKey(window.get(), Qt::Key_Escape);
    // Here the same call is enough to destroy the overlay with no wait, which is the difference
    // from About above.
    deleteClosed();
    EXPECT_TRUE(guarded.isNull());
}

TEST_F(QuestionsTest, TheSaveQuestionBeforeExitSavesOrDropsTheChangesOrStays)
{
    // The space and the non-ASCII letters also check that the name gets from the dialog to the
    // file system unchanged.
    const QString path = folder.filePath(QStringLiteral("Bänk Ω.Q7M"));
    struct Case {
        const char* label;
        int key;
        QString savedTo; // what the save dialog answers
        bool windowCloses;
        int fileEditAfter;
        bool fileWritten;
    };
    // The "no" row offers a valid path as well, so its missing file shows that nothing was saved,
    // not that the dialog was cancelled. In the cancelled row the window must stay and the mark
    // remain 1, or the changes would be lost.
    const Case cases[] = {
        {"yes, saved", Qt::Key_Y, path, true, 0, true},
        {"return, saved", Qt::Key_Return, path, true, 0, true},
        {"yes, save cancelled", Qt::Key_Y, QString(), false, 1, false},
        {"no", Qt::Key_N, path, true, 0, false},
        {"escape", Qt::Key_Escape, path, false, 1, false},
    };
    for (const Case& c : cases) {
        // Removes what an earlier row saved, so that the existence check at the end speaks for
        // this row alone.
        QFile::remove(path);
        // No bank file yet: saving asks for a name.
        api().setString(MemAddress(MemAddress::FileName), QString());
        // Three of the rows close the window, and the same window serves the next row, so it must
        // be active again before a key is sent to it.
        activate(window.get());
        // Stands in for the file dialog. The reference to c stays good after the iteration because
        // it refers to an element of cases, which outlives the loop.
        window->editorTemplate()->setSaveFileDialog(
            [&c](QWidget*, const QString&, const QString&, const QString&) { return c.savedTo; });
        setFlag("fileEditFlag", 1);
        window->showCloseConfirm(0);
        CloseConfirm* question = MainWindowTestPeer(*window).closeConfirmOverlay();
        ASSERT_NE(question, nullptr) << c.label;
        EXPECT_EQ(question->txtMessage->text(), QStringLiteral(" Save changes?"));
        // While the question is busy the window's close button is hidden and close() is refused,
        // so the user has to answer it. Once answered, the button must be back, even when the
        // window itself has closed.
        EXPECT_TRUE(question->isBusy()) << c.label;
        EXPECT_TRUE(window->btnWindowClose->isHidden()) << c.label;
        EXPECT_FALSE(question->close()) << c.label;
        if (c.key == Qt::Key_Y)
            guitest::saveScreenshot(window.get(), QStringLiteral("overlay-close-confirm"));

        answerWith(c.key);
        EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr) << c.label;
        EXPECT_FALSE(window->btnWindowClose->isHidden()) << c.label;
        EXPECT_EQ(window->isVisible(), !c.windowCloses) << c.label;
        EXPECT_EQ(flag("fileEditFlag"), c.fileEditAfter) << c.label;
        EXPECT_EQ(QFileInfo::exists(path), c.fileWritten) << c.label;
        EXPECT_EQ(window->overlayCount(), 0) << c.label;
    }
}

TEST_F(QuestionsTest, OpeningABankAfterTheQuestionKeepsTheMarkWhenNothingWasOpened)
{
    setFlag("fileEditFlag", 1);
    // No to reason 2 goes on to the open dialog. When nothing is opened the edited bank is still
    // the current one, so clearing the mark on the answer alone would lose the warning about its
    // changes.
    window->showCloseConfirm(2);
    answerWith(Qt::Key_N);
    EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
    EXPECT_EQ(flag("fileEditFlag"), 1);
    EXPECT_TRUE(window->isVisible());

    // The open dialog that the answer showed took the activation.
    activate(window.get());
    window->showCloseConfirm(1);
    answerWith(Qt::Key_N);
    EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
    EXPECT_FALSE(window->btnWindowClose->isHidden());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(QuestionsTest, ExitAnywayOnTheLibraryPageClearsBothMarksOrKeepsThem)
{
    window->viewLibrary();
    struct Case {
        int key;
        bool exits;
    };
    // Y comes last because it closes the window. N and Escape leave it on the library page, so the
    // one viewLibrary call before the loop serves all three rows.
    for (const Case& c : {Case {Qt::Key_N, false}, Case {Qt::Key_Escape, false}, Case {Qt::Key_Y, true}}) {
        activate(window.get());
        setFlag("fileEditFlag", 0);
        setFlag("libraryEditFlag", 1);
        // The same call and reason as for the save question; with the library page showing and
        // only its mark set, it opens the exit question instead.
        window->showCloseConfirm(0);
        ExitAnywayConfirm* question = MainWindowTestPeer(*window).exitAnywayConfirmOverlay();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
        EXPECT_EQ(question->txtMessage->text(), QStringLiteral("Unsaved changes. Exit anyway?"));
        if (!c.exits)
            guitest::saveScreenshot(window.get(), QStringLiteral("overlay-exit-anyway"));
        answerWith(c.key);
        EXPECT_EQ(MainWindowTestPeer(*window).exitAnywayConfirmOverlay(), nullptr);
        EXPECT_EQ(flag("libraryEditFlag"), c.exits ? 0 : 1);
        EXPECT_EQ(flag("fileEditFlag"), 0);
        EXPECT_EQ(window->isVisible(), !c.exits);
    }
}

TEST_F(QuestionsTest, StoreYesCopiesTheEditBufferIntoTheStoredTemplates)
{
    // The name marks template 4 of the edit area, so finding it in the stored area later proves
    // the copy.
    api().setString(MemAddress(MemAddress::EditArea, 4, MemAddress::TemplateName), QStringLiteral("Stored now"));
    invoke("viewStore");
    StoreConfirm* question = MainWindowTestPeer(*window).storeConfirmOverlay();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->txtMessage->text(), QStringLiteral("Are you sure?"));
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-store-confirm"));
    // No has to be tried first: after Y the stored area holds the name, and the check that it is
    // absent could no longer pass.
    answerWith(Qt::Key_N);
    EXPECT_NE(api().string(MemAddress(MemAddress::StoredArea, 4, MemAddress::TemplateName)),
              QStringLiteral("Stored now"));

    invoke("viewStore");
    answerWith(Qt::Key_Y);
    EXPECT_EQ(api().string(MemAddress(MemAddress::StoredArea, 4, MemAddress::TemplateName)),
              QStringLiteral("Stored now"));
}

TEST_F(QuestionsTest, TheResetQuestionsOpenOnlyWhenTheirResetCanRun)
{
    // Offline, the stored data can always be restored.
    invoke("editResetStored");
    ASSERT_NE(MainWindowTestPeer(*window).resetStoredConfirmOverlay(), nullptr);
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-reset-stored"));
    answerWith(Qt::Key_Escape);

    // Online with nothing unstored on the keyboard: nothing to reset.
    api().setOnline(1);
    // The flag is the only thing changed between the two online attempts, so it alone decides
    // whether the question opens.
    setFlag("bankEditFlag", 0);
    invoke("editResetStored");
    EXPECT_EQ(window->overlayCount(), 0);
    setFlag("bankEditFlag", 1);
    invoke("editResetStored");
    EXPECT_NE(MainWindowTestPeer(*window).resetStoredConfirmOverlay(), nullptr);
    answerWith(Qt::Key_Escape);
    // Back to offline, so the checks below do not run in the online state set for the reset
    // question.
    api().setOnline(0);

    // The hardware backup needs both received areas.
    invoke("editRestoreHW");
    EXPECT_EQ(window->overlayCount(), 0);
    // The flags are set one at a time, giving neither, stored only, then both; the middle step
    // shows that one received area is not enough.
    api().setInt(MemAddress(MemAddress::ReceivedStoredArea, MemAddress::BankAvailableFlag), 1);
    invoke("editRestoreHW");
    EXPECT_EQ(window->overlayCount(), 0);
    api().setInt(MemAddress(MemAddress::ReceivedEditArea, MemAddress::BankAvailableFlag), 1);
    invoke("editRestoreHW");
    ASSERT_NE(MainWindowTestPeer(*window).restoreHWConfirmOverlay(), nullptr);
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-reset-original"));
    answerWith(Qt::Key_Return);
    EXPECT_EQ(window->overlayCount(), 0);

    invoke("editResetFactory");
    ASSERT_NE(MainWindowTestPeer(*window).factorysetConfirmOverlay(), nullptr);
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-reset-factoryset"));
    answerWith(Qt::Key_Enter);
    EXPECT_EQ(window->overlayCount(), 0);
}

TEST_F(QuestionsTest, MessagesAndPicturesForReview)
{
    window->showPortNotFound();
    ASSERT_NE(MainWindowTestPeer(*window).portNotFoundOverlay(), nullptr);
    EXPECT_EQ(MainWindowTestPeer(*window).portNotFoundOverlay()->txtMessage->text(),
              QStringLiteral(" MIDI port is not found."));
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-port-not-found"));
    answerWith(Qt::Key_Return);

    // A name wider than its field stays centred and is cut at both ends.
    const QString wide = QStringLiteral("Varelo TK37/TK52 with a very long port name that does not fit (port 5)");
    window->showPortOpenError(wide);
    PortOpenError* error = MainWindowTestPeer(*window).portOpenErrorOverlay();
    ASSERT_NE(error, nullptr);
    // text() still returns the whole name: the cut happens only in what is drawn, and the label
    // keeps its 292 by 14 pixels.
    EXPECT_EQ(error->txtMessage->text(), wide);
    EXPECT_EQ(error->txtMessage->size(), QSize(292, 14));
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-port-open-error-wide"));
    answerWith(Qt::Key_Escape);

    window->viewTemplate();
    invoke("helpAbout");
    About* about = MainWindowTestPeer(*window).aboutOverlay();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->txtEditorNameAndVersion->text(), QStringLiteral("TK37/TK52 Corvane Ver.1.0.5"));
    EXPECT_FALSE(about->txtCopyright->text().isEmpty());
    // Measured with the label's own font, so a longer text or a larger font that needs more than
    // 304 pixels fails here.
    const QFontMetrics metrics(about->txtCopyright->font());
    EXPECT_LE(metrics.horizontalAdvance(about->txtCopyright->text()), 304);
    EXPECT_LE(metrics.horizontalAdvance(about->txtCopyright2->text()), 304);
    // A click on the panel does nothing.
    QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    // An overlay closed by the click would be deleted here, so the check below does not pass
    // merely because a deletion was still waiting.
    deleteClosed();
    EXPECT_NE(MainWindowTestPeer(*window).aboutOverlay(), nullptr);
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-about"));
}

} // namespace
