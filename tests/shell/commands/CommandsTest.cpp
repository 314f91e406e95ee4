// The main window's File, Edit and Help commands on the real window,
// offscreen: opening bank files (with the open dialog answered by the test),
// load errors, the save question before New and Open, opens that wait for a
// running synchronisation or an open overlay, Save and Save As, the manual,
// the menu entries of each page, the close handling with its question, and
// the toolkit's own file dialogs as the commands open them.
// Where the keyboard takes part it is the emulator over the virtual MIDI system.
#include "tests/support/editor/EditorWithKeyboard.h"
#include "tests/support/editor/MainWindowTestPeer.h"
#include "tests/support/gui/Screenshot.h"
#include "tests/support/gui/WidgetTestSupport.h"

#include "tests/support/TestSupport.h"
#include "tests/support/UnusualFiles.h"
#include "tests/support/memory/MemoryTestSupport.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "pages/EditorLibrary.h"
#include "pages/EditorTemplate.h"
#include "shell/overlays/About.h"
#include "shell/overlays/AutoSync.h"
#include "shell/overlays/CloseConfirm.h"
#include "shell/overlays/EditorOverlap.h"
#include "shell/overlays/ExitAnywayConfirm.h"
#include "shell/overlays/PortOpenError.h"
#include "shell/overlays/Setup.h"
#include "shell/overlays/StoreConfirm.h"
#include "ui/AppDefinitions.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVector>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <optional>
#include <random>

using namespace overlaytest;
using namespace prototest;
using kbemu::Memory;

namespace {

const MemAddress CurrentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);

// Processor time of this process (all threads), in milliseconds.
double processorMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Runs the event loop for `ms`, sleeping while no event comes (unlike
// spinFor, which polls): what the program itself costs meanwhile shows in
// processorMs.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class CommandsTest : public EditorWithKeyboard {
protected:
    // A bank file of random stored and edit templates and a current
    // template number; the expected content stays in `expected`.
    QString writeBank(const QString& name, unsigned seed, int current = 23)
    {
        std::mt19937 random(seed);
        expected = std::make_unique<RemoteMemAPI>();
        for (int area : {0, 1})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                writeTemplate(*expected, area, t, randomTemplate(random));
        expected->setInt(CurrentTemplate, current);
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QString message;
        EXPECT_TRUE(BankFile::save(*expected, 1, &file, &message)) << message.toStdString();
        return path;
    }

    ::testing::AssertionResult holdsTheBank(int storedArea = 1, int editArea = 0)
    {
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            for (auto [from, to] : {std::pair {1, storedArea}, std::pair {0, editArea}}) {
                const TemplateRecord want = readTemplate(*expected, from, t);
                const TemplateRecord have = readTemplate(api(), to, t);
                if (want != have)
                    return ::testing::AssertionFailure() << "area " << to << " template " << t << "\n want "
                                                         << describe(want) << "\n have " << describe(have);
            }
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult keyboardHoldsTheBank()
    {
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            for (auto [memory, area] : {std::pair {Memory::Stored, 1}, std::pair {Memory::Edit, 0}}) {
                const TemplateRecord want = readTemplate(*expected, area, t);
                const TemplateRecord have = keyboard->templateAt(memory, t);
                if (want != have)
                    return ::testing::AssertionFailure()
                        << "keyboard template " << t << "\n want " << describe(want) << "\n have " << describe(have);
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The window with the open dialog answered from `answers` (empty: cancelled).
    EditorMainWindow& makeOfflineWindow()
    {
        // No keyboard chosen: no port message at start-up.
        resetEditorSettings(QStringLiteral("Not Assigned"));
        makeWindow(false);
        window->setOpenFileDialog(
            [this](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
                EXPECT_EQ(parent, window.get());
                EXPECT_EQ(caption, QStringLiteral("Open"));
                EXPECT_EQ(filter, QStringLiteral("Q7M Files (*.Q7M)"));
                dialogStarts.append(start);
                return answers.isEmpty() ? QString() : answers.takeFirst();
            });
        return *window;
    }

    QString fileName() { return api().string(MemAddress(MemAddress::FileName)); }
    void setFlag(const char* name, int value)
    {
        MemAddress address(api().addressTable());
        address.setByName(-1, -1, -1, name);
        api().setInt(address, value);
    }

    // The editor after its start-up receive from a keyboard of random content.
    void onlineWindow(unsigned seed)
    {
        addKeyboard();
        std::mt19937 random(seed);
        for (Memory m : {Memory::Stored, Memory::Edit})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                keyboard->setTemplate(m, t, randomTemplate(random));
        makeWindow();
        ASSERT_TRUE(synchronised());
        ASSERT_EQ(flag("isOnline"), 1);
        keyboard->clearLog();
    }

    // What the keyboard received since its log was last cleared. The send
    // can end before the keyboard has taken its last messages (a pending
    // store or empty bulk goes out without waiting for acknowledges), so
    // give the keyboard's thread time to take them.
    ::testing::AssertionResult keyboardGot(int bulks, int stores, int emptyBulks)
    {
        auto matches = [&](const kbemu::Counters& c) {
            return c.bulksReceived == bulks && c.stores == stores && c.emptyBulks == emptyBulks;
        };
        testsupport::waitUntil([&] { return matches(keyboard->counters()); }, 10000);
        const kbemu::Counters c = keyboard->counters();
        if (matches(c))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "bulks " << c.bulksReceived << ", stores " << c.stores << ", empty bulks " << c.emptyBulks;
    }

    // The editor at start-up while its receive from a slow keyboard runs.
    AutoSync* receiveRunning()
    {
        addKeyboard();
        keyboard->setAnswerDelay(5);
        makeWindow();
        AutoSync* sync = window->autoSyncOverlay();
        if (sync && !testsupport::waitUntil([&] { return sync->isTransferring(); }, 5000))
            return nullptr;
        return sync;
    }

    testsupport::TempFolder folder;
    std::unique_ptr<RemoteMemAPI> expected;
    QStringList answers;
    QStringList dialogStarts;
};

TEST_F(CommandsTest, OpenLoadsTheChosenBankAndRemembersItsFolder)
{
    makeOfflineWindow();
    QDir().mkpath(folder.filePath("Bänke ✓"));
    const QString path = writeBank("Bänke ✓/Set €.Q7M", 1, 37);
    setFlag("fileEditFlag", 0);

    answers << path;
    MainWindowTestPeer(*window).actionOpen()->trigger();

    EXPECT_TRUE(holdsTheBank());
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 37);
    EXPECT_EQ(fileName(), path);
    EXPECT_EQ(flag("fileEditFlag"), 0);
    EXPECT_EQ(window->currentPageIndex(), 0);
    EXPECT_EQ(storedSetting("WorkingFolder"), QFileInfo(path).absolutePath());
    EXPECT_TRUE(answerer.texts().isEmpty()) << answerer.texts().join('|').toStdString();
    // Offline: nothing goes to a keyboard.
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
    EXPECT_EQ(window->overlayCount(), 0);

    // The next dialog starts in that folder; a cancelled dialog opens nothing.
    EXPECT_FALSE(window->fileOpen());
    ASSERT_EQ(dialogStarts.size(), 2);
    EXPECT_EQ(dialogStarts.at(1), QFileInfo(path).absolutePath());
    EXPECT_EQ(fileName(), path);
    guitest::saveScreenshot(window.get(), QStringLiteral("commands-bank-opened"));
}

TEST_F(CommandsTest, ABankThatCannotBeLoadedIsReportedAndChangesNothing)
{
    makeOfflineWindow();
    const QString good = writeBank("good.Q7M", 2, 5);
    answers << good;
    ASSERT_TRUE(window->fileOpen());
    const QString workingFolder = storedSetting("WorkingFolder");

    struct Case {
        const char* label;
        QString path;
        QString message; // how the message starts; empty: nothing is shown
    };
    const Case cases[] = {
        {"missing", folder.filePath("none.Q7M"), QString()},
        {"empty name", QString(), QString()},
        {"not xml", folder.writeFile("sub/not-xml.Q7M", "plain text"), QStringLiteral("Parse error at line ")},
        {"other document", folder.writeFile("sub/other.Q7M", "<?xml version=\"1.0\"?><!DOCTYPE other><other/>"),
         QStringLiteral("File is not an editor file.")},
        {"folder", folder.filePath("sub"), QStringLiteral("File could not be opened.")},
    };
    for (const Case& c : cases) {
        const int before = answerer.texts().size();
        answers << c.path;
        EXPECT_FALSE(window->fileOpen()) << c.label;
        const QStringList shown = answerer.texts().mid(before);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << c.label << shown.join('|').toStdString();
        } else {
            ASSERT_EQ(shown.size(), 1) << c.label;
            EXPECT_TRUE(shown.first().startsWith(c.message)) << c.label << shown.first().toStdString();
        }
        EXPECT_TRUE(holdsTheBank()) << c.label;
        EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 5) << c.label;
        EXPECT_EQ(fileName(), good) << c.label;
        EXPECT_EQ(storedSetting("WorkingFolder"), workingFolder) << c.label;
        EXPECT_EQ(window->currentPageIndex(), 0) << c.label;
    }
}

// A named pipe, a folder and a file without read rights are refused at every
// open with the loader's message for a file it cannot open, and nothing is
// read. Loading a pipe would wait for a writer forever on the interface
// thread: the watchdog plays that writer, so the test fails instead of
// hanging when the pipe is opened.
TEST_F(CommandsTest, OnlyReadableRegularFilesAreOpenedOrImported)
{
    makeOfflineWindow();
    const QString imported = writeBank("imported.Q7M", 4);
    QVector<TemplateRecord> importArea;
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        importArea.append(readTemplate(*expected, 1, t));
    window->editorLibrary()->setOpenFileDialog(
        [&](QWidget*, const QString&, const QString&, const QString&) { return imported; });
    window->viewLibrary();
    MainWindowTestPeer(*window).actionImportTemplate()->trigger();
    ASSERT_TRUE(window->editorLibrary()->isImportLoaded());
    window->viewTemplate();
    const QString good = writeBank("good.Q7M", 3, 7);
    answers << good;
    ASSERT_TRUE(window->fileOpen());
    auto importAreaKept = [&] {
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            if (readTemplate(api(), 4, t) != importArea.at(t))
                return false;
        }
        return true;
    };

    // Open to others, so that an ordinary user reaches the unreadable file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString pipe = folder.filePath("special/pipe.Q7M");
    ASSERT_TRUE(testsupport::makePipe(pipe));
    const QString folderPath = folder.filePath("special/folder.Q7M");
    ASSERT_TRUE(QDir().mkpath(folderPath));
    const QString unreadable
        = testsupport::writeUnreadableFile(folder.filePath("special/unreadable.Q7M"), folder.readFile("good.Q7M"));
    ASSERT_FALSE(unreadable.isEmpty());
    testsupport::PipeWatchdog watchdog(pipe);

    enum class Way { CommandLine, Dialog, Import };
    const struct {
        const char* what;
        QString path;
        bool asOrdinaryUser;
    } kinds[] = {
        {"pipe", pipe, false},
        {"folder", folderPath, false},
        {"unreadable file", unreadable, true},
    };
    const struct {
        const char* what;
        Way way;
    } ways[]
        = {{"command line or second start", Way::CommandLine}, {"open dialog", Way::Dialog}, {"import", Way::Import}};

    for (const auto& kind : kinds) {
        for (const auto& way : ways) {
            const std::string label = std::string(kind.what) + " by " + way.what;
            const int before = answerer.texts().size();
            {
                std::optional<testsupport::OrdinaryUserReads> rights;
                if (kind.asOrdinaryUser)
                    rights.emplace();
                switch (way.way) {
                case Way::CommandLine:
                    emit window->fileOpenRequest(kind.path);
                    testsupport::waitUntil([&] { return answerer.texts().size() > before; }, 10000);
                    break;
                case Way::Dialog:
                    answers << kind.path;
                    EXPECT_FALSE(window->fileOpen()) << label;
                    break;
                case Way::Import:
                    window->viewLibrary();
                    window->editorLibrary()->setOpenFileDialog(
                        [&](QWidget*, const QString&, const QString&, const QString&) { return kind.path; });
                    MainWindowTestPeer(*window).actionImportTemplate()->trigger();
                    EXPECT_FALSE(window->editorLibrary()->isImportLoaded()) << label;
                    window->viewTemplate();
                    break;
                }
            }
            const QStringList shown = answerer.texts().mid(before);
            EXPECT_EQ(shown, QStringList {QStringLiteral("File could not be opened.")}) << label;
            EXPECT_TRUE(holdsTheBank()) << label;
            EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 7) << label;
            EXPECT_EQ(fileName(), good) << label;
            EXPECT_TRUE(importAreaKept()) << label;
            EXPECT_EQ(window->currentPageIndex(), 0) << label;
        }
    }
    EXPECT_EQ(watchdog.readersReleased(), 0) << "the pipe was opened for reading";
}

TEST_F(CommandsTest, OpenAndNewAskFirstWhenTheBankWasEdited)
{
    makeOfflineWindow();
    activate(window.get());
    const QString path = writeBank("asked.Q7M", 3);

    // Open: the question in its open mode; "No" goes on to the dialog.
    setFlag("fileEditFlag", 1);
    EXPECT_FALSE(window->fileOpen());
    CloseConfirm* question = MainWindowTestPeer(*window).closeConfirmOverlay();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(dialogStarts.isEmpty());
    answers << path;
    QTest::mouseClick(question->btnNo, Qt::LeftButton);
    deleteClosed();
    EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
    EXPECT_EQ(dialogStarts.size(), 1);
    // The bank opens once the question is gone.
    EXPECT_TRUE(testsupport::waitUntil([&] { return fileName() == path; }, 5000));
    EXPECT_TRUE(holdsTheBank());
    EXPECT_EQ(flag("fileEditFlag"), 0);

    // An open request for a path (the command line, a second start): the
    // question, then that path without a dialog.
    const QString second = writeBank("second.Q7M", 4);
    setFlag("fileEditFlag", 1);
    emit window->fileOpenRequest(second);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return MainWindowTestPeer(*window).closeConfirmOverlay() != nullptr; }, 5000));
    QTest::mouseClick(MainWindowTestPeer(*window).closeConfirmOverlay()->btnNo, Qt::LeftButton);
    deleteClosed();
    EXPECT_TRUE(testsupport::waitUntil([&] { return fileName() == second; }, 5000));
    EXPECT_EQ(dialogStarts.size(), 1);
    EXPECT_TRUE(holdsTheBank());

    // New: the question in its new mode; Cancel keeps everything.
    setFlag("fileEditFlag", 1);
    MainWindowTestPeer(*window).actionNew()->trigger();
    ASSERT_NE(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
    QTest::mouseClick(MainWindowTestPeer(*window).closeConfirmOverlay()->btnCancel, Qt::LeftButton);
    deleteClosed();
    EXPECT_EQ(fileName(), second);
    EXPECT_TRUE(holdsTheBank());
    EXPECT_EQ(flag("fileEditFlag"), 1);
    // "No" starts the new bank.
    window->fileNew();
    QTest::mouseClick(MainWindowTestPeer(*window).closeConfirmOverlay()->btnNo, Qt::LeftButton);
    deleteClosed();
    EXPECT_EQ(fileName(), QString());
    EXPECT_EQ(flag("fileEditFlag"), 0);
}

TEST_F(CommandsTest, NoInTheSaveQuestionKeepsTheEditedMarkWhenTheBankFailsToLoad)
{
    // "No" lets the edits go only for a bank that really opens; one that
    // cannot be loaded leaves the bank as edited, so that the exit still
    // asks.
    struct Case {
        const char* label;
        bool handedOver; // the path came from a second start, else from the dialog
    };
    const Case cases[] = {{"from the dialog", false}, {"handed over", true}};
    for (const Case& c : cases) {
        window.reset();
        makeOfflineWindow();
        activate(window.get());
        const QString broken = folder.writeFile("broken.Q7M", "plain text");
        const int messagesBefore = answerer.texts().size();
        setFlag("fileEditFlag", 1);
        if (c.handedOver) {
            emit window->fileOpenRequest(broken);
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return MainWindowTestPeer(*window).closeConfirmOverlay() != nullptr; }, 5000))
                << c.label;
        } else {
            answers << broken;
            EXPECT_FALSE(window->fileOpen()) << c.label;
        }
        CloseConfirm* question = MainWindowTestPeer(*window).closeConfirmOverlay();
        ASSERT_NE(question, nullptr) << c.label;
        QTest::mouseClick(question->btnNo, Qt::LeftButton);
        deleteClosed();
        // The load is tried and reported once the question is gone.
        ASSERT_TRUE(testsupport::waitUntil([&] { return answerer.texts().size() > messagesBefore; }, 5000)) << c.label;
        testsupport::spinFor(200);
        EXPECT_EQ(answerer.texts().size(), messagesBefore + 1) << c.label;
        EXPECT_EQ(flag("fileEditFlag"), 1) << c.label;
        EXPECT_EQ(fileName(), QString()) << c.label;
        EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr) << c.label;

        // So leaving the program asks (the test cancels the question).
        QTimer::singleShot(100, [&] {
            if (CloseConfirm* exitQuestion = MainWindowTestPeer(*window).closeConfirmOverlay())
                exitQuestion->btnCancel->click();
        });
        EXPECT_FALSE(window->close()) << c.label;
        EXPECT_TRUE(window->isVisible()) << c.label;
        deleteClosed();
    }
}

TEST_F(CommandsTest, ASaveQuestionLeftWithoutOpeningForgetsTheHandedOverPath)
{
    // The question for a handed-over file is left by Cancel, by the close
    // box, or by Yes with a save that does not happen: the path is
    // forgotten, so that a later File > Open asks with the dialog.
    struct Case {
        const char* label;
        const char* button;
    };
    const Case cases[] = {{"cancel", "btnCancel"}, {"close box", "btnClose"}, {"yes, save cancelled", "btnYes"}};
    for (const Case& c : cases) {
        window.reset();
        dialogStarts.clear();
        makeOfflineWindow();
        activate(window.get());
        // An unnamed bank: Yes asks for a file name, and the test cancels it.
        window->editorTemplate()->setSaveFileDialog(
            [](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
        const QString handed = writeBank("handed.Q7M", 14);
        setFlag("fileEditFlag", 1);
        emit window->fileOpenRequest(handed);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return MainWindowTestPeer(*window).closeConfirmOverlay() != nullptr; }, 5000))
            << c.label;
        auto* button = MainWindowTestPeer(*window).closeConfirmOverlay()->findChild<QAbstractButton*>(
            QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr) << c.label;
        QTest::mouseClick(button, Qt::LeftButton);
        deleteClosed();
        ASSERT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr) << c.label;
        EXPECT_EQ(flag("fileEditFlag"), 1) << c.label;

        // Later, with nothing left unsaved, File > Open shows the dialog
        // (cancelled here) and opens nothing.
        setFlag("fileEditFlag", 0);
        EXPECT_FALSE(window->fileOpen()) << c.label;
        EXPECT_EQ(dialogStarts.size(), 1) << c.label;
        testsupport::spinFor(200);
        EXPECT_NE(fileName().toStdString(), handed.toStdString()) << c.label;
    }
}

TEST_F(CommandsTest, AnOpenCompletesAfterTheKeyboardsOutputPortFailedToOpen)
{
    // The keyboard's inputs open but its output does not: the port error is
    // shown, and the keyboard's Active Sensing on the open inputs starts no
    // synchronisation that nothing could ever end.
    addKeyboard();
    keyboard->fromEditor(5)->setRefuseOpen(true);
    makeWindow();
    ASSERT_NE(MainWindowTestPeer(*window).portOpenErrorOverlay(), nullptr);
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
    ASSERT_TRUE(keyboard->toEditor(1)->isStarted());
    // Some Active Sensing reaches the editor.
    testsupport::spinFor(1000);
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);

    QPointer<QObject> error = MainWindowTestPeer(*window).portOpenErrorOverlay();
    MainWindowTestPeer(*window).portOpenErrorOverlay()->close();
    ASSERT_TRUE(waitDestroyed(error));
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);

    const QString path = writeBank("after-port-error.Q7M", 15, 8);
    emit window->fileOpenRequest(path);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fileName() == path; }, 5000));
    EXPECT_TRUE(holdsTheBank());
    EXPECT_FALSE(api().isFileOpenPending());
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
}

TEST_F(CommandsTest, StoreSendsTheStoreCommandOnlyWhileTheKeyboardIsOnline)
{
    ASSERT_NO_FATAL_FAILURE(onlineWindow(23));
    auto storeYes = [&] {
        QMetaObject::invokeMethod(window.get(), "viewStore");
        ASSERT_NE(MainWindowTestPeer(*window).storeConfirmOverlay(), nullptr);
        QTest::mouseClick(MainWindowTestPeer(*window).storeConfirmOverlay()->btnYes, Qt::LeftButton);
        deleteClosed();
        testsupport::spinFor(300);
    };

    // Online: the keyboard stores its edit buffer too.
    ASSERT_NO_FATAL_FAILURE(storeYes());
    EXPECT_EQ(keyboard->counters().stores, 1);

    // The keyboard goes quiet (no answers, no Active Sensing) while a send
    // runs: the send ends on the failure screen, which is closed. The
    // keyboard holds a half-written edit buffer and counts offline.
    keyboard->setSilent(true);
    api().setOnline(0);
    std::mt19937 random(5);
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        writeTemplate(api(), 0, t, randomTemplate(random));
    window->showAutoSync(true, true);
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    sync->setTimeOuts(400, 400);
    sync->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->hasFailed(); }, 5000));
    QPointer<QObject> guarded = sync;
    sync->close();
    ASSERT_TRUE(waitDestroyed(guarded));
    ASSERT_EQ(flag("isOnline"), 0);
    keyboard->clearLog();

    // Store now makes the editor's own stored templates follow its edit
    // templates, and tells the keyboard nothing.
    ASSERT_NO_FATAL_FAILURE(storeYes());
    EXPECT_EQ(keyboard->counters().stores, 0);
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        EXPECT_EQ(readTemplate(api(), 1, t), readTemplate(api(), 0, t)) << t;
}

TEST_F(CommandsTest, NewOfflineResetsTheEditTemplatesAtOnce)
{
    makeOfflineWindow();
    answers << writeBank("before-new.Q7M", 5, 41);
    ASSERT_TRUE(window->fileOpen());
    ASSERT_EQ(api().valueRange(CurrentTemplate).value(), 41);

    MainWindowTestPeer(*window).actionNew()->trigger();
    EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
    EXPECT_EQ(fileName(), QString());
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 0);
    EXPECT_EQ(flag("fileEditFlag"), 0);
    EXPECT_EQ(flag("isOnline"), 0);
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
    // Every edit template is the default template; the stored ones stay.
    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        api().initializeTemplate(7, t);
        EXPECT_EQ(readTemplate(api(), 0, t), readTemplate(api(), 7, t)) << t;
        EXPECT_EQ(readTemplate(api(), 1, t), readTemplate(*expected, 1, t)) << t;
    }
}

TEST_F(CommandsTest, NewWhileOnlineSendsTheEditTemplatesAndStoresThem)
{
    ASSERT_NO_FATAL_FAILURE(onlineWindow(21));
    setFlag("fileEditFlag", 0);
    MainWindowTestPeer(*window).actionNew()->trigger();

    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->isSendMode());
    EXPECT_TRUE(sync->isEditOnly());
    EXPECT_EQ(flag("isOnline"), 0);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());

    EXPECT_TRUE(keyboardGot(50, 1, 0));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 0));
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_EQ(fileName(), QString());
    EXPECT_TRUE(keyboard->errors().empty());
}

TEST_F(CommandsTest, OpenWhileOnlineSendsTheWholeBankAndTheEmptyBulk)
{
    ASSERT_NO_FATAL_FAILURE(onlineWindow(22));
    setFlag("fileEditFlag", 0);
    const QString path = writeBank("online.Q7M", 6, 12);
    window->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    ASSERT_TRUE(window->fileOpen());

    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->isSendMode());
    EXPECT_FALSE(sync->isEditOnly());
    EXPECT_EQ(flag("isOnline"), 0);
    EXPECT_TRUE(holdsTheBank());
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());

    EXPECT_TRUE(keyboardGot(100, 0, 1));
    EXPECT_TRUE(keyboardHoldsTheBank());
    EXPECT_EQ(keyboard->currentTemplate(), 12);
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(keyboard->errors().empty());
}

TEST_F(CommandsTest, AnOpenWaitsForARunningSynchronisationAndThenSendsTheBank)
{
    ASSERT_NE(receiveRunning(), nullptr);

    // As the command line or a second start does, while the receive runs.
    const QString path = writeBank("waits.Q7M", 7, 3);
    emit window->fileOpenRequest(path);
    testsupport::spinFor(200);
    EXPECT_TRUE(api().isFileOpenPending());
    EXPECT_NE(fileName(), path);

    // The receive ends; the waiting open loads the bank and sends it.
    ASSERT_TRUE(synchronised());
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->autoSyncOverlay() != nullptr; }, 5000));
    EXPECT_EQ(fileName(), path);
    EXPECT_TRUE(holdsTheBank());
    // The receive did not mark the bank edited: it was followed by an open.
    EXPECT_EQ(flag("fileEditFlag"), 0);
    EXPECT_TRUE(window->autoSyncOverlay()->isSendMode());
    // The keyboard was slow only so that the open came while the receive ran.
    // Its log is kept: the send may already have begun by itself (the
    // keyboard's sign of life starts it), and the receive sent no template.
    keyboard->setAnswerDelay(0);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    EXPECT_TRUE(keyboardGot(100, 0, 1));
    EXPECT_TRUE(keyboardHoldsTheBank());
}

// A bank named at the start and then one handed over by a second start,
// both while the start-up receive runs: the later one is opened and sent to
// the keyboard; the earlier one is never loaded over it, or at all.
TEST_F(CommandsTest, TheLastOfTheOpenRequestsThatWaitForASynchronisationWins)
{
    ASSERT_NE(receiveRunning(), nullptr);
    const QString earlier = writeBank("earlier.Q7M", 21, 5);
    const QString later = writeBank("later.Q7M", 22, 9);
    memtest::AddressObserver opened(api(), MemAddress(MemAddress::FileName));

    emit window->fileOpenRequest(earlier);
    // The earlier request waits a few turns before the later one comes.
    testsupport::spinFor(120);
    ASSERT_TRUE(api().isFileOpenPending());
    emit window->fileOpenRequest(later);

    ASSERT_TRUE(synchronised());
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->autoSyncOverlay() != nullptr; }, 5000));
    EXPECT_EQ(fileName(), later);
    EXPECT_TRUE(holdsTheBank());
    keyboard->setAnswerDelay(0);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    EXPECT_TRUE(keyboardHoldsTheBank());
    // Nothing else is opened afterwards.
    testsupport::waitUntil([&] { return opened.count() > 1; }, 1000);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(fileName(), later);
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
}

TEST_F(CommandsTest, ARefusedCloseDuringAReceiveLeavesAHandedOverFileWaiting)
{
    // A keyboard whose sign of life comes once, so that nothing but the
    // close touches the synchronisation while it receives.
    kbemu::Options quiet;
    quiet.activeSensingMs = 0;
    addKeyboard(quiet);
    // The 20th dump comes late: the receive is still running meanwhile.
    keyboard->delayAnswer(20, 3000);
    makeWindow();
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    QMetaObject::invokeMethod(window.get(), "activePort");
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().dumpsSent >= 19; }, 5000));
    const QString path = writeBank("waits-through-close.Q7M", 16, 5);
    emit window->fileOpenRequest(path);
    testsupport::spinFor(200);
    ASSERT_TRUE(api().isFileOpenPending());

    // The user closes the window: the running receive refuses, and nothing
    // changes.
    ASSERT_TRUE(sync->isTransferring());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(api().isAutoSyncActive());
    testsupport::spinFor(200);
    EXPECT_TRUE(api().isFileOpenPending());

    // The receive ends and the file opens, without a save question: nobody
    // edited the received bank.
    ASSERT_TRUE(synchronised());
    ASSERT_TRUE(testsupport::waitUntil([&] { return fileName() == path; }, 5000));
    EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
    EXPECT_TRUE(holdsTheBank());
    EXPECT_EQ(flag("fileEditFlag"), 0);
}

TEST_F(CommandsTest, AnOpenCompletesWhenADeferredSynchronisationCannotStart)
{
    // The keyboard is switched on while another overlay is open: its
    // synchronisation waits for that overlay. By the time it goes the
    // keyboard's ports are closed, so none can start; a bank opened
    // afterwards opens at once.
    struct Case {
        const char* label;
        bool unplugged; // the keyboard goes while About is open; else "Not Assigned" in Setup
    };
    const Case cases[] = {{"Not Assigned chosen in Setup", false}, {"keyboard unplugged under About", true}};
    unsigned seed = 30;
    for (const Case& c : cases) {
        startOver();
        addKeyboard();
        keyboard->setSilent(true);
        makeWindow();
        MainWindowTestPeer(*window).setKeyboardPortCheckInterval(100);
        // Switched off: the user closes the waiting synchronisation.
        QPointer<QObject> startUp = window->autoSyncOverlay();
        ASSERT_FALSE(startUp.isNull()) << c.label;
        activate(window.get());
        pressKey(window.get(), Qt::Key_Escape);
        ASSERT_TRUE(waitDestroyed(startUp)) << c.label;
        ASSERT_FALSE(api().isAutoSyncActive()) << c.label;

        QPointer<EditorOverlap> open;
        if (c.unplugged) {
            QMetaObject::invokeMethod(window.get(), "helpAbout");
            open = MainWindowTestPeer(*window).aboutOverlay();
        } else {
            QMetaObject::invokeMethod(window.get(), "fileSetup");
            open = MainWindowTestPeer(*window).setupOverlay();
        }
        ASSERT_FALSE(open.isNull()) << c.label;
        // Switched on: its Active Sensing asks for a synchronisation, which
        // waits for the overlay.
        keyboard->setSilent(false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return api().isAutoSyncActive(); }, 5000)) << c.label;
        EXPECT_EQ(window->autoSyncOverlay(), nullptr) << c.label;

        if (c.unplugged) {
            unplugKeyboard();
            ASSERT_TRUE(testsupport::waitUntil([&] { return !MainWindowTestPeer(*window).arePortsOpen(); }, 5000))
                << c.label;
            open->close();
        } else {
            auto* setup = static_cast<::Setup*>(open.data());
            choosePopupEntry(0);
            QTest::mouseClick(setup->btnMidiPort, Qt::LeftButton);
            ASSERT_EQ(setup->txtMidiPort->text(), QStringLiteral("Not Assigned")) << c.label;
            QTest::mouseClick(setup->btnOK, Qt::LeftButton);
        }
        ASSERT_TRUE(waitDestroyed(QPointer<QObject>(open.data()))) << c.label;
        EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen()) << c.label;
        EXPECT_EQ(window->autoSyncOverlay(), nullptr) << c.label;

        const QString path = writeBank("after-deferred.Q7M", seed++, 6);
        window->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
        setFlag("fileEditFlag", 0);
        window->fileOpen();
        ASSERT_TRUE(testsupport::waitUntil([&] { return fileName() == path; }, 5000)) << c.label;
        EXPECT_TRUE(holdsTheBank()) << c.label;
        EXPECT_FALSE(api().isFileOpenPending()) << c.label;
        EXPECT_FALSE(api().isAutoSyncActive()) << c.label;
        EXPECT_EQ(window->overlayCount(), 0) << c.label;
    }
}

TEST_F(CommandsTest, AnOpenWaitsForAnOverlayWithoutKeepingTheProcessorBusy)
{
    makeOfflineWindow();
    setFlag("fileEditFlag", 0);
    const QString path = writeBank("after-about.Q7M", 8);
    QMetaObject::invokeMethod(window.get(), "helpAbout");
    QPointer<QObject> about = MainWindowTestPeer(*window).aboutOverlay();
    ASSERT_FALSE(about.isNull());

    emit window->fileOpenRequest(path);
    idleFor(100);
    const double before = processorMs();
    idleFor(1000);
    const double spent = processorMs() - before;
    EXPECT_NE(fileName(), path);
    EXPECT_FALSE(api().isFileOpenPending());
    // A request re-posted at every turn of the event loop would take a
    // whole core while it waits.
    EXPECT_LT(spent, 250.0);

    MainWindowTestPeer(*window).aboutOverlay()->close();
    ASSERT_TRUE(waitDestroyed(about));
    ASSERT_TRUE(testsupport::waitUntil([&] { return fileName() == path; }, 5000));
    EXPECT_TRUE(holdsTheBank());
}

TEST_F(CommandsTest, OpenOnTheLibraryPageIsIgnored)
{
    makeOfflineWindow();
    const QString path = writeBank("library.Q7M", 9);
    window->viewLibrary();
    ASSERT_EQ(window->currentPageIndex(), 1);
    emit window->fileOpenRequest(path);
    testsupport::spinFor(200);
    EXPECT_NE(fileName(), path);
    EXPECT_EQ(window->currentPageIndex(), 1);
    answers << path;
    EXPECT_FALSE(window->openBankWithDialog());
    EXPECT_TRUE(dialogStarts.isEmpty());
    EXPECT_FALSE(window->fileSaveBank());
    EXPECT_FALSE(window->fileSaveBankAs());
}

TEST_F(CommandsTest, ImportReadsABankIntoTheLibraryOnlyOnTheLibraryPage)
{
    makeOfflineWindow();
    const QString path = writeBank("import/Bibliothek ö.Q7M", 12);
    QStringList asked;
    window->editorLibrary()->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString& filter) {
        EXPECT_EQ(filter, QStringLiteral("Q7M Files (*.Q7M)"));
        asked << filter;
        return path;
    });

    // On the template page the entry is off and the command does nothing.
    EXPECT_FALSE(MainWindowTestPeer(*window).actionImportTemplate()->isEnabled());
    QMetaObject::invokeMethod(window.get(), "fileImportTemplate");
    EXPECT_TRUE(asked.isEmpty());

    window->viewLibrary();
    ASSERT_TRUE(MainWindowTestPeer(*window).actionImportTemplate()->isEnabled());
    MainWindowTestPeer(*window).actionImportTemplate()->trigger();
    ASSERT_EQ(asked.size(), 1);
    // The bank's stored templates are in the library's import area; the
    // editor's own templates and file stay as they were.
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        EXPECT_EQ(readTemplate(api(), 4, t), readTemplate(*expected, 1, t)) << t;
    EXPECT_EQ(fileName(), QString());
    EXPECT_EQ(storedSetting("WorkingFolder"), QFileInfo(path).absolutePath());
    guitest::saveScreenshot(window.get(), QStringLiteral("commands-bank-imported"));
}

TEST_F(CommandsTest, SaveAsThenSaveWriteTheBankThatOpensAgain)
{
    makeOfflineWindow();
    answers << writeBank("source.Q7M", 10, 44);
    ASSERT_TRUE(window->fileOpen());

    const QString target = folder.filePath("Kopie ü");
    QStringList saveStarts;
    window->editorTemplate()->setSaveFileDialog([&](QWidget*, const QString&, const QString& start, const QString&) {
        saveStarts << start;
        return target;
    });
    setFlag("fileEditFlag", 1);
    ASSERT_TRUE(MainWindowTestPeer(*window).actionSaveAs()->isEnabled());
    MainWindowTestPeer(*window).actionSaveAs()->trigger();
    EXPECT_EQ(fileName(), target + ".Q7M");
    EXPECT_EQ(flag("fileEditFlag"), 0);
    ASSERT_TRUE(QFileInfo::exists(target + ".Q7M"));

    // Save writes into the named file without asking.
    api().setString(MemAddress(MemAddress::StoredArea, 0, MemAddress::TemplateName), QStringLiteral("Changed"));
    writeTemplate(*expected, 1, 0, readTemplate(api(), 1, 0));
    setFlag("fileEditFlag", 1);
    EXPECT_TRUE(window->fileSaveBank());
    EXPECT_EQ(saveStarts.size(), 1);
    EXPECT_EQ(flag("fileEditFlag"), 0);

    // What was written opens again as it was.
    window->fileNew();
    answers << target + ".Q7M";
    ASSERT_TRUE(window->fileOpen());
    EXPECT_TRUE(holdsTheBank());
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 44);
}

TEST_F(CommandsTest, TheFileDialogsShowTheirNameBoxAndTheNameBeingTyped)
{
    // The system's own dialogs of Open, Save As and Import, as the commands
    // open them: the file name box shows as a field, and a name typed into
    // it stands out from it as any text the user reads. Under the colours
    // the system gives, and under those of a desktop with dark windows and
    // light fields, where text drawn for a field is dark.
    makeOfflineWindow();
    window->setOpenFileDialog(nullptr);
    const QString typed = QStringLiteral("Bänke für die Bühne 1");
    const QPalette systemColours = QApplication::palette();
    QPalette darkWindows = systemColours;
    for (auto role : {QPalette::Window, QPalette::Button})
        darkWindows.setColor(role, QColor(53, 53, 53));
    for (auto role : {QPalette::WindowText, QPalette::ButtonText})
        darkWindows.setColor(role, QColor(240, 240, 240));
    darkWindows.setColor(QPalette::Base, QColor(255, 255, 255));
    darkWindows.setColor(QPalette::Text, QColor(0, 0, 0));
    struct Colours {
        const char* label;
        const char* screenshot;
        QPalette palette;
    };
    const Colours colours[] = {{"system colours", "", systemColours}, {"dark windows", "-dark", darkWindows}};
    struct Command {
        const char* label;
        const char* screenshot;
        std::function<void()> run;
    };
    const Command commands[] = {
        {"Open", "file-dialog-open", [&] { window->fileOpen(); }},
        {"Save As", "file-dialog-save-as", [&] { window->fileSaveBankAs(); }},
        {"Import", "file-dialog-import",
         [&] {
             window->viewLibrary();
             MainWindowTestPeer(*window).actionImportTemplate()->trigger();
             window->viewTemplate();
         }},
    };
    for (const Colours& scheme : colours) {
        QApplication::setPalette(scheme.palette);
        for (const Command& command : commands) {
            const std::string label = std::string(command.label) + ", " + scheme.label;
            QString shown;
            QColor fill;
            QColor field;
            widgettest::TextPixels pixels;
            bool looked = false;
            answerer.lookAtEach([&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                auto* box = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                if (!box || looked)
                    return;
                looked = true;
                box->clear();
                QApplication::processEvents();
                // The box as the dialog draws it, over whatever lies beneath.
                const QRect place(box->mapTo(dialog, QPoint(0, 0)), box->size());
                const QImage before = widgettest::grabImage(dialog).copy(place);
                // Key by key, as typed (QTest's own keys know ASCII only).
                for (const QChar ch : typed) {
                    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
                    QApplication::sendEvent(box, &press);
                    QApplication::sendEvent(box, &release);
                }
                shown = box->text();
                const QImage after = widgettest::grabImage(dialog).copy(place);
                pixels = widgettest::textPixels(before, after);
                // Right of the name, inside the box.
                fill = QColor(after.pixel(after.width() - 6, after.height() / 2));
                field = box->palette().color(QPalette::Base);
                guitest::saveScreenshot(dialog, QString::fromLatin1(command.screenshot) + scheme.screenshot);
            });
            command.run();
            answerer.lookAtEach(nullptr);
            ASSERT_TRUE(looked) << label << ": no file dialog";
            EXPECT_EQ(shown, typed) << label;
            EXPECT_EQ(fill.name(), field.name()) << label << ": the box is not filled as a field";
            // Every character draws pixels of its own; a text cursor alone
            // would be a few.
            EXPECT_GE(pixels.legible, 3 * typed.size())
                << label << ": " << pixels.legible << " of " << pixels.changed << " pixels stand out";
        }
    }
    QApplication::setPalette(systemColours);
}

TEST_F(CommandsTest, AMissingManualIsReportedWithItsPath)
{
    makeOfflineWindow();
    const QString manual = QDir::toNativeSeparators(
        QDir(QCoreApplication::applicationDirPath()).filePath(AppDefinitions::ManualFileName));
    ASSERT_FALSE(QFileInfo::exists(manual));
    QMetaObject::invokeMethod(window.get(), "helpManual");
    ASSERT_EQ(answerer.texts().size(), 1);
    EXPECT_EQ(
        answerer.texts().first(),
        QStringLiteral("Failed to load \"%1\" help document.\r\nPlease try re-installing the package.").arg(manual));
}

TEST_F(CommandsTest, MenuEntriesFollowThePage)
{
    makeOfflineWindow();
    struct Entry {
        const char* label;
        QAction* action;
        bool onTemplatePage;
        bool onLibraryPage;
    };
    const Entry entries[] = {
        {"New", MainWindowTestPeer(*window).actionNew(), true, false},
        {"Open", MainWindowTestPeer(*window).actionOpen(), true, false},
        {"Save", MainWindowTestPeer(*window).actionSave(), true, false},
        {"Setup", MainWindowTestPeer(*window).actionSetup(), true, false},
        {"Import", MainWindowTestPeer(*window).actionImportTemplate(), false, true},
        {"Copy", MainWindowTestPeer(*window).actionCopy(), true, window->editorLibrary()->canCopy()},
        {"Initialize", MainWindowTestPeer(*window).actionInitialize(), true, window->editorLibrary()->canInitialize()},
        {"Factory", MainWindowTestPeer(*window).actionResetFactory(), true, true},
        // Offline, so the stored data can always be taken back.
        {"Reset stored", MainWindowTestPeer(*window).actionResetStored(), true, true},
        // Nothing was received from a keyboard.
        {"Restore", MainWindowTestPeer(*window).actionRestoreHW(), false, false},
        // Only "Other" is known as host here.
        {"Database", MainWindowTestPeer(*window).actionZPXiDatabase(), false, false},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(e.action->isEnabled(), e.onTemplatePage) << e.label;
    window->viewLibrary();
    for (const Entry& e : entries)
        EXPECT_EQ(e.action->isEnabled(), e.onLibraryPage) << e.label;
    window->viewTemplate();
    for (const Entry& e : entries)
        EXPECT_EQ(e.action->isEnabled(), e.onTemplatePage) << e.label;
}

TEST_F(CommandsTest, EditInitializeResetsTheCurrentTemplate)
{
    makeOfflineWindow();
    answers << writeBank("init.Q7M", 11, 9);
    ASSERT_TRUE(window->fileOpen());
    MainWindowTestPeer(*window).actionInitialize()->trigger();
    api().initializeTemplate(7, 9);
    EXPECT_EQ(readTemplate(api(), 0, 9), readTemplate(api(), 7, 9));
    EXPECT_EQ(readTemplate(api(), 0, 8), readTemplate(*expected, 0, 8));
    EXPECT_EQ(flag("fileEditFlag"), 1);
}

// --- Closing ----------------------------------------------------------------------

TEST_F(CommandsTest, CloseWithoutEditsClosesAtOnce)
{
    makeOfflineWindow();
    setFlag("fileEditFlag", 0);
    setFlag("libraryEditFlag", 0);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
}

TEST_F(CommandsTest, CloseWithEditsAsksAndWaitsForTheAnswer)
{
    struct Case {
        const char* label;
        int page;
        const char* button; // of the question
        bool closes;
    };
    const Case cases[] = {
        {"template, no", 0, "btnNo", true},
        {"template, cancel", 0, "btnCancel", false},
        {"template, close button", 0, "btnClose", false},
        {"library, yes", 1, "btnYes", true},
        {"library, no", 1, "btnNo", false},
    };
    for (const Case& c : cases) {
        window.reset();
        makeOfflineWindow();
        activate(window.get());
        if (c.page == 1)
            window->viewLibrary();
        setFlag(c.page == 1 ? "libraryEditFlag" : "fileEditFlag", 1);

        // The answer comes while the close handler waits; the handler must
        // sleep meanwhile, not poll.
        double waitingMs = -1;
        bool secondCloseRefused = false;
        QTimer::singleShot(100, [&] {
            const double before = processorMs();
            idleFor(700);
            waitingMs = processorMs() - before;
            EditorOverlap* question = c.page == 1
                ? static_cast<EditorOverlap*>(MainWindowTestPeer(*window).exitAnywayConfirmOverlay())
                : static_cast<EditorOverlap*>(MainWindowTestPeer(*window).closeConfirmOverlay());
            ASSERT_NE(question, nullptr) << c.label;
            EXPECT_TRUE(question->isVisible()) << c.label;
            // A second close request while the question is open changes
            // nothing (the toolkit does not even enter the handler again).
            window->close();
            secondCloseRefused = window->isVisible() && question->isVisible();
            auto* button = question->findChild<QAbstractButton*>(QString::fromLatin1(c.button));
            ASSERT_NE(button, nullptr) << c.label;
            button->click();
        });
        const bool closed = window->close();
        EXPECT_EQ(closed, c.closes) << c.label;
        EXPECT_EQ(window->isVisible(), !c.closes) << c.label;
        EXPECT_TRUE(secondCloseRefused) << c.label;
        EXPECT_GE(waitingMs, 0.0) << c.label;
        EXPECT_LT(waitingMs, 200.0) << c.label;
        deleteClosed();
        EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr) << c.label;
        EXPECT_EQ(MainWindowTestPeer(*window).exitAnywayConfirmOverlay(), nullptr) << c.label;
    }
}

TEST_F(CommandsTest, CloseIsRefusedWhileASynchronisationRuns)
{
    ASSERT_NE(receiveRunning(), nullptr);
    setFlag("fileEditFlag", 1);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(MainWindowTestPeer(*window).closeConfirmOverlay(), nullptr);
    ASSERT_TRUE(synchronised());
}

} // namespace
