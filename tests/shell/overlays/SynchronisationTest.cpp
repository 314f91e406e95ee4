// The bulk synchronisation overlay against the keyboard emulator: the
// start-up receive, the sends of a new and of an opened bank, the failure
// screen with Retry, and the automatic start when the keyboard returns.
#include "tests/support/editor/EditorWithKeyboard.h"
#include "tests/support/editor/MainWindowTestPeer.h"

#include "tests/support/TestSupport.h"
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "pages/EditorLibrary.h"
#include "shell/overlays/AutoSync.h"
#include "shell/overlays/RestoreHWConfirm.h"
#include "shell/overlays/Setup.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

using namespace overlaytest;
using namespace prototest;
using kbemu::Memory;
using widgettest::showsGreyed;
using widgettest::showsLive;

namespace {

const MemAddress CurrentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);

class SynchronisationTest : public EditorWithKeyboard {
protected:
    void fillKeyboard(unsigned seed)
    {
        std::mt19937 random(seed);
        for (Memory m : {Memory::Stored, Memory::Edit})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                keyboard->setTemplate(m, t, randomTemplate(random));
    }
    // The editor starts with the keyboard present: the overlay opens, the
    // keyboard's Active Sensing starts it and it receives everything.
    void startUpReceive(unsigned seed, int currentTemplate = 0)
    {
        addKeyboard();
        fillKeyboard(seed);
        keyboard->setCurrentTemplate(currentTemplate);
        makeWindow();
        ASSERT_TRUE(synchronised());
        ASSERT_EQ(flag("isOnline"), 1);
        keyboard->clearLog();
    }
    std::vector<TemplateRecord> keyboardTemplates(kbemu::VirtualKeyboard& from, Memory memory)
    {
        std::vector<TemplateRecord> kept;
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            kept.push_back(from.templateAt(memory, t));
        return kept;
    }
    ::testing::AssertionResult keyboardHolds(kbemu::VirtualKeyboard& from, Memory memory,
                                             const std::vector<TemplateRecord>& wanted)
    {
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            const TemplateRecord held = from.templateAt(memory, t);
            if (held != wanted[size_t(t)])
                return ::testing::AssertionFailure() << "keyboard template " << t << "\n want "
                                                     << describe(wanted[size_t(t)]) << "\n have " << describe(held);
        }
        return ::testing::AssertionSuccess();
    }
    // Area `area` of the editor holds what area `from` of `other` holds.
    ::testing::AssertionResult sameArea(int area, RemoteMemAPI& other, int from)
    {
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            const TemplateRecord want = readTemplate(other, from, t);
            const TemplateRecord have = readTemplate(api(), area, t);
            if (want != have)
                return ::testing::AssertionFailure() << "area " << area << " template " << t << "\n want "
                                                     << describe(want) << "\n have " << describe(have);
        }
        return ::testing::AssertionSuccess();
    }
    // A bank file of random stored (area 1) and edit (area 0) templates,
    // kept in `bank` for comparing.
    QString writeBank(unsigned seed, int currentTemplate = 0)
    {
        std::mt19937 random(seed);
        bank = std::make_unique<RemoteMemAPI>();
        for (int area : {0, 1})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                writeTemplate(*bank, area, t, randomTemplate(random));
        bank->setInt(CurrentTemplate, currentTemplate);
        const QString path = folder.filePath(QStringLiteral("bank.Q7M"));
        QFile file(path);
        QString message;
        EXPECT_TRUE(BankFile::save(*bank, 1, &file, &message)) << message.toStdString();
        return path;
    }
    // Waits for the synchronisation the keyboard's Active Sensing starts.
    ::testing::AssertionResult automaticSynchronisation()
    {
        if (!testsupport::waitUntil([&] { return window->autoSyncOverlay() != nullptr; }, 5000))
            return ::testing::AssertionFailure() << "no synchronisation started";
        return synchronised();
    }

    testsupport::TempFolder folder;
    std::unique_ptr<RemoteMemAPI> bank;

    // A keyboard without Active Sensing, filled from keyboardSeed, and a
    // window that has received nothing from it, with edit templates from
    // editSeed and an overlay open to send them.
    void sendBeforeAnyReceive(unsigned keyboardSeed, unsigned editSeed)
    {
        kbemu::Options quiet;
        quiet.activeSensingMs = 0;
        addKeyboard(quiet);
        fillKeyboard(keyboardSeed);
        makeWindow(false);
        std::mt19937 random(editSeed);
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            writeTemplate(api(), 0, t, randomTemplate(random));
        window->showAutoSync(true, true);
        ASSERT_NE(window->autoSyncOverlay(), nullptr);
    }

    // The send of the bank at `path` just opened: the keyboard's Active
    // Sensing starts it (opening took the editor offline), or else a click
    // on Start. Not Return, whose animated click could land after the send
    // it meant to start had already been started and cut.
    ::testing::AssertionResult openedBankSendStarted(const QString& path)
    {
        // A synchronisation the keyboard's Active Sensing started before the
        // open is waited for: the open comes after it.
        const bool started = testsupport::waitUntil(
            [&] {
                AutoSync* sync = window->autoSyncOverlay();
                if (!sync || api().string(MemAddress(MemAddress::FileName)) != path || !sync->isSendMode())
                    return false;
                if (!sync->isTransferring() && !sync->hasFailed())
                    QTest::mouseClick(sync->btnStart, Qt::LeftButton);
                return sync->isTransferring();
            },
            20000);
        if (!started)
            return ::testing::AssertionFailure() << "the send of the opened bank did not start";
        return ::testing::AssertionSuccess();
    }

    // After the editor went offline, a send-mode overlay the way the file
    // commands open one, started with Return.
    void sendWithReturn(bool editOnly)
    {
        api().setOnline(0);
        window->showAutoSync(true, editOnly);
        ASSERT_NE(window->autoSyncOverlay(), nullptr);
    }
};

TEST_F(SynchronisationTest, AtStartUpTheKeyboardsTemplatesAreReceivedAndBecomeTheEditorsContent)
{
    addKeyboard();
    fillKeyboard(11);
    keyboard->setCurrentTemplate(17);
    keyboard->setAnswerDelay(5);
    makeWindow();

    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->txtMidiPort->text(), KeyboardName);
    EXPECT_FALSE(sync->isSendMode());
    EXPECT_TRUE(sync->isEditOnly());
    EXPECT_FALSE(window->menuBarObject()->isEnabled());
    EXPECT_EQ(sync->pos(), QPoint(14, 31));
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-start"));

    // The keyboard's Active Sensing starts it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->isTransferring(); }, 5000));
    EXPECT_TRUE(sync->isBusy());
    EXPECT_TRUE(window->btnWindowClose->isHidden());
    EXPECT_EQ(sync->txtMessage->text(), QStringLiteral("Receiving"));
    EXPECT_TRUE(sync->btnStart->isHidden());
    EXPECT_TRUE(sync->btnCancel->isHidden());
    EXPECT_FALSE(sync->close());
    // The hidden buttons, and the window's close box and shrink toggle,
    // show greyed.
    for (QWidget* button : std::initializer_list<QWidget*> {sync->btnStart, sync->btnCancel, sync->btnClose,
                                                            window->btnWindowClose, window->btnWindowContract})
        EXPECT_TRUE(showsGreyed(window.get(), button));
    testsupport::spinFor(300);
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-receiving"));

    ASSERT_TRUE(synchronised());
    EXPECT_EQ(keyboard->counters().dumpsSent, 100);
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 3));
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 17);
    EXPECT_EQ(areaFlag(2), 1);
    EXPECT_EQ(areaFlag(3), 1);
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_EQ(flag("fileEditFlag"), 1);
    EXPECT_FALSE(api().isAutoSyncActive());
    EXPECT_TRUE(api().isIdle());
    EXPECT_EQ(window->overlayCount(), 0);
    EXPECT_TRUE(window->menuBarObject()->isEnabled());
    EXPECT_FALSE(window->btnWindowClose->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, ANewBankWhileOnlineSendsTheEditAreaAndStores)
{
    ASSERT_NO_FATAL_FAILURE(startUpReceive(12));
    // As the new-bank command does: offline first, then the templates change.
    api().setOnline(0);
    std::mt19937 random(99);
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        writeTemplate(api(), 0, t, randomTemplate(random));

    ASSERT_NO_FATAL_FAILURE(sendWithReturn(true));
    api().setStorePending(true);
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-send-start"));
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());

    EXPECT_EQ(keyboard->counters().dumpsSent, 0);
    EXPECT_EQ(keyboard->counters().bulksReceived, 50);
    EXPECT_EQ(keyboard->counters().stores, 1);
    EXPECT_EQ(keyboard->counters().emptyBulks, 0);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 0));
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(api().isIdle());
    // The pending store's own flush sends on without waiting for every
    // acknowledge (the memory API's known way); every template still
    // arrives whole and is acknowledged once.
    EXPECT_TRUE(keyboard->errors().empty());
    EXPECT_EQ(keyboard->counters().acknowledgesSent, 50);
}

TEST_F(SynchronisationTest, AnOpenedBankWhileOnlineSendsBothAreasAndTheEmptyBulk)
{
    ASSERT_NO_FATAL_FAILURE(startUpReceive(13));
    // As opening a bank does: offline first, then the bank is loaded.
    api().setOnline(0);
    std::mt19937 random(7);
    for (int area : {0, 1})
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            writeTemplate(api(), area, t, randomTemplate(random));
    api().setInt(CurrentTemplate, 31);

    ASSERT_NO_FATAL_FAILURE(sendWithReturn(false));
    api().setEmptyBulkPending(true);
    pressKey(window.get(), Qt::Key_Enter);
    ASSERT_TRUE(synchronised());

    EXPECT_EQ(keyboard->counters().bulksReceived, 100);
    EXPECT_EQ(keyboard->counters().emptyBulks, 1);
    EXPECT_EQ(keyboard->counters().stores, 0);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_EQ(keyboard->currentTemplate(), 31);
    // As with a pending store, the empty bulk's flush does not wait for the
    // acknowledges still owed.
    EXPECT_TRUE(keyboard->errors().empty());
    EXPECT_EQ(keyboard->counters().acknowledgesSent, 100);
}

TEST_F(SynchronisationTest, ASendBeforeAnyReceiveFirstFetchesTheStoredTemplatesOnly)
{
    kbemu::Options quiet;
    quiet.activeSensingMs = 0;
    addKeyboard(quiet);
    fillKeyboard(14);
    std::vector<TemplateRecord> keyboardStored;
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        keyboardStored.push_back(keyboard->templateAt(Memory::Stored, t));
    makeWindow(false);
    EXPECT_EQ(window->autoSyncOverlay(), nullptr);
    std::mt19937 random(3);
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        writeTemplate(api(), 0, t, randomTemplate(random));
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);

    window->showAutoSync(true, false);
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    QTest::mouseClick(sync->btnStart, Qt::LeftButton);
    ASSERT_TRUE(synchronised());

    EXPECT_EQ(keyboard->counters().dumpsSent, 50);
    EXPECT_EQ(keyboard->counters().bulksReceived, 100);

    // Area 2 keeps what the keyboard had; the keyboard now holds the editor's.
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        EXPECT_EQ(readTemplate(api(), 2, t), keyboardStored[t]) << t;
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_EQ(areaFlag(2), 1);
    EXPECT_EQ(flag("isOnline"), 1);
    // A send leaves the file-edited mark as it was.
    EXPECT_EQ(flag("fileEditFlag"), 0);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, ASilentKeyboardEndsInTheFailureScreenAndRetryRecovers)
{
    kbemu::Options quiet;
    quiet.activeSensingMs = 0;
    addKeyboard(quiet);
    fillKeyboard(15);
    keyboard->setSilent(true);
    makeWindow();
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    sync->setTimeOuts(400, 400);

    // Another holder's busy bracket stays as it is through the failure.
    api().beginBusy();
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->isTransferring(); }, 2000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->hasFailed(); }, 5000));

    EXPECT_FALSE(sync->isTransferring());
    EXPECT_FALSE(sync->lblError->isHidden());
    EXPECT_FALSE(sync->btnRetry->isHidden());
    EXPECT_TRUE(sync->btnStart->isHidden());
    EXPECT_FALSE(sync->btnClose->isHidden());
    EXPECT_FALSE(sync->btnCancel->isHidden());
    EXPECT_FALSE(sync->btnMidiPort->isHidden());
    EXPECT_TRUE(sync->lblAnimation->isHidden());
    EXPECT_TRUE(sync->txtMessage->isHidden());
    EXPECT_FALSE(sync->isBusy());
    EXPECT_FALSE(window->btnWindowClose->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(api().isTransferActive());
    EXPECT_EQ(flag("isOnline"), 0);
    EXPECT_FALSE(api().isIdle());
    // A second abort (a late time-out, a failed send after a completion)
    // does not end a bracket that is not its own.
    sync->abortTransfer();
    EXPECT_FALSE(api().isIdle());
    api().endBusy();
    EXPECT_TRUE(api().isIdle());
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-failure"));

    // The keyboard's return does not restart a failure screen by itself.
    QMetaObject::invokeMethod(window.get(), "activePort");
    testsupport::spinFor(100);
    EXPECT_FALSE(sync->isTransferring());

    // Return clicks Retry.
    keyboard->setSilent(false);
    sync->setTimeOuts(30000, 30000);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(api().isIdle());
}

TEST_F(SynchronisationTest, TheKeyboardsReturnStartsAnAutomaticSend)
{
    ASSERT_NO_FATAL_FAILURE(startUpReceive(16));
    ASSERT_EQ(flag("fileEditFlag"), 1);
    writeTemplate(api(), 0, 5, keyboard->templateAt(Memory::Stored, 9));

    // The watcher marks the keyboard offline; its Active Sensing goes on.
    api().setOnline(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->autoSyncOverlay() != nullptr; }, 5000));
    AutoSync* sync = window->autoSyncOverlay();
    EXPECT_TRUE(sync->isSendMode());
    EXPECT_FALSE(sync->isEditOnly());
    ASSERT_TRUE(synchronised());

    EXPECT_EQ(keyboard->counters().dumpsSent, 0);
    EXPECT_EQ(keyboard->counters().bulksReceived, 100);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_FALSE(api().isAutoSyncActive());
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, AFileOpenThatWaitedLeavesTheEditMarkAndClearsTheWait)
{
    kbemu::Options quiet;
    quiet.activeSensingMs = 0;
    addKeyboard(quiet);
    fillKeyboard(17);
    makeWindow();
    api().setFileOpenPending(true);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    EXPECT_FALSE(api().isFileOpenPending());
    EXPECT_EQ(flag("fileEditFlag"), 0);
    EXPECT_EQ(flag("isOnline"), 1);
}

TEST_F(SynchronisationTest, NotAssignedInThePullDownHidesStartAndAPortAfterAFailureShowsRetry)
{
    kbemu::Options quiet;
    quiet.activeSensingMs = 0;
    addKeyboard(quiet);
    keyboard->setSilent(true);
    makeWindow();
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);

    choosePopupEntry(0);
    QTest::mouseClick(sync->btnMidiPort, Qt::LeftButton);
    EXPECT_EQ(sync->txtMidiPort->text(), QStringLiteral("Not Assigned"));
    EXPECT_EQ(sync->chosenPortIndex(), 0);
    EXPECT_TRUE(sync->btnStart->isHidden());
    EXPECT_TRUE(sync->btnRetry->isHidden());
    EXPECT_TRUE(showsGreyed(window.get(), sync->btnStart)) << "no port, no start";
    EXPECT_TRUE(showsLive(window.get(), sync->btnCancel));
    EXPECT_TRUE(showsLive(window.get(), sync->btnClose));
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-no-port"));
    // Only a start selects the port.
    EXPECT_TRUE(MainWindowTestPeer(*window).arePortsOpen());

    choosePopupEntry(1);
    QTest::mouseClick(sync->btnMidiPort, Qt::LeftButton);
    EXPECT_FALSE(sync->btnStart->isHidden());
    sync->setTimeOuts(200, 200);
    QTest::mouseClick(sync->btnStart, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->hasFailed(); }, 5000));

    choosePopupEntry(-1);
    QTest::mouseClick(sync->btnMidiPort, Qt::LeftButton);
    EXPECT_EQ(sync->chosenPortIndex(), 1);
    choosePopupEntry(1);
    QTest::mouseClick(sync->btnMidiPort, Qt::LeftButton);
    EXPECT_TRUE(sync->btnStart->isHidden());
    EXPECT_FALSE(sync->btnRetry->isHidden());
    for (QWidget* button :
         std::initializer_list<QWidget*> {sync->btnRetry, sync->btnCancel, sync->btnClose, window->btnWindowClose})
        EXPECT_TRUE(showsLive(window.get(), button));

    // Escape clicks the close box.
    QPointer<QObject> guarded = sync;
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitDestroyed(guarded, 2000));
    EXPECT_EQ(window->overlayCount(), 0);
}

TEST_F(SynchronisationTest, AKeyboardSwitchedOnAfterAnOfflineEditKeepsItsStoredTemplates)
{
    // The keyboard is connected but switched off: no Active Sensing, no
    // answers. The user closes the waiting synchronisation and edits a knob.
    addKeyboard();
    fillKeyboard(18);
    const std::vector<TemplateRecord> keyboardStored = keyboardTemplates(*keyboard, Memory::Stored);
    keyboard->setSilent(true);
    makeWindow();
    QPointer<QObject> startUp = window->autoSyncOverlay();
    ASSERT_FALSE(startUp.isNull());
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(startUp));
    ASSERT_TRUE(api().setInt(MemAddress(MemAddress::EditArea, 0, 3, MemAddress::CcNumber), 77));
    ASSERT_EQ(flag("fileEditFlag"), 1);

    // Switched on: its Active Sensing starts a send of the editor's content.
    keyboard->setSilent(false);
    ASSERT_TRUE(automaticSynchronisation());
    // The editor never held the keyboard's stored templates: it fetched them
    // for areas 2 and 3 and sent its edit templates only.
    EXPECT_EQ(keyboard->counters().dumpsSent, 50);
    EXPECT_EQ(keyboard->counters().bulksReceived, 50);
    EXPECT_TRUE(keyboardHolds(*keyboard, Memory::Stored, keyboardStored));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_EQ(keyboard->templateAt(Memory::Edit, 0).knob(3).ccNumberRange().value(), 77);
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, AReceiveOfTheStoredTemplatesOnlyMarksOnlyTheirArea)
{
    // A send before any receive fetches the keyboard's stored templates
    // only: its edit templates were not received, so area 3 holds nothing of
    // the keyboard's and the restore of the start-up data stays off.
    ASSERT_NO_FATAL_FAILURE(sendBeforeAnyReceive(19, 4));
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    ASSERT_EQ(keyboard->counters().dumpsSent, 50);

    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_EQ(areaFlag(2), 1);
    EXPECT_EQ(areaFlag(3), 0);
    EXPECT_FALSE(MainWindowTestPeer(*window).actionRestoreHW()->isEnabled());
    QMetaObject::invokeMethod(window.get(), "editRestoreHW");
    EXPECT_EQ(MainWindowTestPeer(*window).restoreHWConfirmOverlay(), nullptr);
    // Every later start sends (area 2 holds the keyboard's stored templates).
    keyboard->clearLog();
    api().setOnline(0);
    window->showAutoSync(false, true);
    ASSERT_NE(window->autoSyncOverlay(), nullptr);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    EXPECT_EQ(keyboard->counters().dumpsSent, 0);
    EXPECT_EQ(keyboard->counters().bulksReceived, 50);
}

TEST_F(SynchronisationTest, AnAbandonedNewStoresNothingLater)
{
    ASSERT_NO_FATAL_FAILURE(startUpReceive(20));
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    // The keyboard is switched off; the editor still counts it online.
    keyboard->setSilent(true);
    MainWindowTestPeer(*window).actionNew()->trigger();
    QPointer<QObject> newSend = window->autoSyncOverlay();
    ASSERT_FALSE(newSend.isNull());
    EXPECT_TRUE(window->autoSyncOverlay()->isSendMode());
    // Nobody answers: the user closes the waiting synchronisation and opens
    // a bank file instead (offline: nothing is sent yet).
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(newSend));
    const QString path = writeBank(21);
    window->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    ASSERT_TRUE(window->fileOpen());
    ASSERT_EQ(window->autoSyncOverlay(), nullptr);

    // The keyboard comes back: the opened bank goes to it as it is.
    keyboard->setSilent(false);
    ASSERT_TRUE(automaticSynchronisation());
    EXPECT_EQ(keyboard->counters().stores, 0);
    EXPECT_EQ(keyboard->counters().bulksReceived, 100);
    EXPECT_TRUE(sameArea(1, *bank, 1));
    EXPECT_TRUE(sameArea(0, *bank, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, AResetMadeOfflineIsNotCarriedOutOverTheBankThatReplacedIt)
{
    // The keyboard is switched off after the start-up receive. On the
    // library page the user resets the bank (which would store it, or send
    // the empty bulk, once sent), then replaces it, answering "No" to the
    // save question, and switches the keyboard on: the bank that replaced
    // the reset one goes to the keyboard as it is.
    enum class Reset { Factory, Stored, StartUp };
    enum class Replace { OpenDialog, HandOver, New };
    struct Case {
        const char* label;
        Reset reset;
        Replace replace;
    };
    const Case cases[] = {
        {"factory settings, then File > Open", Reset::Factory, Replace::OpenDialog},
        {"stored data, then a handed-over file", Reset::Stored, Replace::HandOver},
        {"start-up data, then File > Open", Reset::StartUp, Replace::OpenDialog},
        {"factory settings, then New", Reset::Factory, Replace::New},
        {"start-up data, then New", Reset::StartUp, Replace::New},
    };
    unsigned seed = 60;
    for (const Case& c : cases) {
        startOver();
        ASSERT_NO_FATAL_FAILURE(startUpReceive(seed++)) << c.label;
        const std::vector<TemplateRecord> keyboardStored = keyboardTemplates(*keyboard, Memory::Stored);
        keyboard->setSilent(true);
        api().setOnline(0);

        window->viewLibrary();
        ASSERT_EQ(window->currentPageIndex(), 1) << c.label;
        if (c.reset == Reset::Factory)
            window->applyResetFactorySet();
        else if (c.reset == Reset::Stored)
            window->applyResetStoredData();
        else
            window->applyRestoreHWBackup();
        ASSERT_EQ(window->currentPageIndex(), 0) << c.label;
        ASSERT_EQ(flag("fileEditFlag"), 1) << c.label;

        const QString path = writeBank(seed++);
        window->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
        if (c.replace == Replace::OpenDialog)
            EXPECT_FALSE(window->fileOpen()) << c.label;
        else if (c.replace == Replace::HandOver)
            emit window->fileOpenRequest(path);
        else
            window->fileNew();
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return MainWindowTestPeer(*window).closeConfirmOverlay() != nullptr; }, 5000))
            << c.label;
        QTest::mouseClick(MainWindowTestPeer(*window).closeConfirmOverlay()->btnNo, Qt::LeftButton);
        deleteClosed();
        const QString fileName = c.replace == Replace::New ? QString() : path;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return api().string(MemAddress(MemAddress::FileName)) == fileName && window->overlayCount() == 0; },
            5000))
            << c.label;
        ASSERT_EQ(window->autoSyncOverlay(), nullptr) << c.label;

        keyboard->clearLog();
        keyboard->setSilent(false);
        ASSERT_TRUE(automaticSynchronisation()) << c.label;
        ASSERT_TRUE(keyboard->waitIdle()) << c.label;
        EXPECT_EQ(keyboard->counters().stores, 0) << c.label;
        EXPECT_EQ(keyboard->counters().emptyBulks, 0) << c.label;
        if (c.replace == Replace::New) {
            EXPECT_TRUE(keyboardHolds(*keyboard, Memory::Stored, keyboardStored)) << c.label;
        } else {
            EXPECT_TRUE(sameArea(1, *bank, 1)) << c.label;
            EXPECT_TRUE(sameArea(0, *bank, 0)) << c.label;
        }
        EXPECT_TRUE(sameTemplates(Memory::Stored, 1)) << c.label;
        EXPECT_TRUE(sameTemplates(Memory::Edit, 0)) << c.label;
        EXPECT_EQ(flag("isOnline"), 1) << c.label;
        EXPECT_TRUE(keyboardClean()) << c.label;
    }
}

TEST_F(SynchronisationTest, ASecondKeyboardChosenInSetupIsReceivedFromBeforeAnythingIsSent)
{
    addKeyboard();
    fillKeyboard(22);
    kbemu::Options secondOptions;
    secondOptions.portName = "Varelo TK Series";
    kbemu::VirtualKeyboard second(midi, secondOptions);
    std::mt19937 random(23);
    for (Memory m : {Memory::Stored, Memory::Edit})
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            second.setTemplate(m, t, randomTemplate(random));
    const std::vector<TemplateRecord> secondStored = keyboardTemplates(second, Memory::Stored);
    resetEditorSettings(KeyboardName);
    makeWindow();
    ASSERT_TRUE(synchronised());
    ASSERT_EQ(flag("fileEditFlag"), 1);
    ASSERT_EQ(window->portNameList().value(window->portChoice()), KeyboardName);

    // Set-up: the other keyboard, then OK.
    QMetaObject::invokeMethod(window.get(), "fileSetup");
    ::Setup* setup = MainWindowTestPeer(*window).setupOverlay();
    ASSERT_NE(setup, nullptr);
    const int secondIndex = window->portNameList().indexOf(QStringLiteral("Varelo TK Series"));
    ASSERT_GT(secondIndex, 0);
    choosePopupEntry(secondIndex);
    QTest::mouseClick(setup->btnMidiPort, Qt::LeftButton);
    QTest::mouseClick(setup->btnOK, Qt::LeftButton);
    deleteClosed();
    ASSERT_EQ(window->portChoice(), secondIndex);

    // Its Active Sensing starts the synchronisation: what the editor
    // received belongs to the first keyboard, so the second one's memory is
    // received first, and only the edit templates go to it.
    ASSERT_TRUE(automaticSynchronisation());
    EXPECT_EQ(second.counters().dumpsSent, 50);
    EXPECT_EQ(second.counters().bulksReceived, 50);
    EXPECT_TRUE(keyboardHolds(second, Memory::Stored, secondStored));
    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        EXPECT_EQ(describe(readTemplate(api(), 2, t)), describe(secondStored[size_t(t)])) << t;
        EXPECT_EQ(describe(second.templateAt(Memory::Edit, t)), describe(readTemplate(api(), 0, t))) << t;
    }
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(second.errors().empty());
    window.reset();
}

TEST_F(SynchronisationTest, AKeyboardEditDuringTheStartUpReceiveIsKept)
{
    // The user turns knob C1 of the keyboard's current template 3 while the
    // editor receives. The keyboard dumps its 50 stored templates, reports
    // its current template number, then dumps its 50 edit templates.
    struct Case {
        const char* label;
        int dumpsBefore; // dumps the keyboard has sent when the knob turns
    };
    const Case cases[] = {
        // Template 3 of the edit buffer went out already: the editor must
        // not fall back to that dump.
        {"after its dump", 60},
        // The editor does not know the current template yet (its own is 0):
        // the dump that follows carries the change, and nothing of it may
        // land on the editor's template 0.
        {"before the current template is known", 10},
    };
    for (const Case& c : cases) {
        window.reset();
        memory.reset();
        unplugKeyboard();
        addKeyboard();
        fillKeyboard(24);
        keyboard->setCurrentTemplate(3);
        keyboard->setAnswerDelay(5);
        makeWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().dumpsSent >= c.dumpsBefore; }, 30000))
            << c.label;
        ASSERT_TRUE(window->autoSyncOverlay() && window->autoSyncOverlay()->isTransferring()) << c.label;
        const int old = keyboard->templateAt(Memory::Edit, 3).knob(2).ccNumberRange().value();
        const int turned = (old + 40) % 128;
        ASSERT_TRUE(keyboard->userSetValue(kbemu::Field::CcNumber, 2, turned)) << c.label;

        ASSERT_TRUE(synchronised()) << c.label;
        EXPECT_EQ(keyboard->templateAt(Memory::Edit, 3).knob(2).ccNumberRange().value(), turned) << c.label;
        EXPECT_EQ(api().valueRange(MemAddress(MemAddress::EditArea, 3, 2, MemAddress::CcNumber)).value(), turned)
            << c.label;
        EXPECT_TRUE(sameTemplates(Memory::Edit, 0)) << c.label;
        EXPECT_TRUE(sameTemplates(Memory::Stored, 1)) << c.label;
        EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 3) << c.label;
        EXPECT_EQ(flag("isOnline"), 1) << c.label;
        EXPECT_TRUE(keyboardClean()) << c.label;
    }
}

TEST_F(SynchronisationTest, WhatTheKeyboardChangesDuringASendEndsTheSameInTheEditorAndTheKeyboard)
{
    // The user works on the keyboard while the editor sends: a knob of the
    // current template 40 is turned (its edit template goes out later, or
    // is just on its way), or Store is pressed (the keyboard stores an edit
    // buffer the send has only partly written). The send goes on; at its
    // end both sides agree.
    enum class Action { TurnKnob, Store };
    struct Case {
        const char* label;
        Action action;
        bool editOnly;
        // The user acts while the keyboard holds back this acknowledge: of
        // template 10, or of template 39, so that template 40 is sent right
        // after the change and reaches the keyboard before the editor hears
        // of the change.
        int heldAnswer;
    };
    const Case cases[] = {
        {"knob turned during a send of both areas", Action::TurnKnob, false, 11},
        {"knob turned during a send of the edit templates", Action::TurnKnob, true, 11},
        {"knob turned as its template is sent", Action::TurnKnob, false, 40},
        {"knob turned as its template is sent, edit templates only", Action::TurnKnob, true, 40},
        {"Store pressed during a send of both areas", Action::Store, false, 11},
        {"Store pressed during a send of the edit templates", Action::Store, true, 11},
    };
    const MemAddress knobA1(MemAddress::EditArea, 40, 0, MemAddress::CcNumber);
    unsigned seed = 80;
    for (const Case& c : cases) {
        startOver();
        ASSERT_NO_FATAL_FAILURE(startUpReceive(seed++, 40)) << c.label;
        // As opening a bank or the library page's OK do: offline, then the
        // new templates.
        api().setOnline(0);
        std::mt19937 random(seed++);
        for (int area : {0, 1}) {
            // A send of the edit templates leaves the stored ones as they
            // are on both sides.
            if (area == 1 && c.editOnly)
                continue;
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                writeTemplate(api(), area, t, randomTemplate(random));
        }
        ASSERT_TRUE(api().setInt(knobA1, 9)) << c.label;
        ASSERT_NO_FATAL_FAILURE(sendWithReturn(c.editOnly)) << c.label;
        keyboard->delayAnswer(c.heldAnswer, 1000);
        pressKey(window.get(), Qt::Key_Return);
        ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().bulksReceived >= c.heldAnswer; }, 20000))
            << c.label;
        ASSERT_EQ(keyboard->counters().bulksReceived, c.heldAnswer) << c.label;

        if (c.action == Action::TurnKnob) {
            ASSERT_TRUE(keyboard->userSetValue(kbemu::Field::CcNumber, 0, 99)) << c.label;
        } else {
            keyboard->userStore();
        }
        ASSERT_TRUE(synchronised()) << c.label;
        ASSERT_TRUE(keyboard->waitIdle()) << c.label;
        if (c.action == Action::TurnKnob) {
            EXPECT_EQ(api().valueRange(knobA1).value(), 99) << c.label;
            EXPECT_EQ(keyboard->templateAt(Memory::Edit, 40).knob(0).ccNumberRange().value(), 99) << c.label;
        }
        EXPECT_TRUE(sameTemplates(Memory::Edit, 0)) << c.label;
        EXPECT_TRUE(sameTemplates(Memory::Stored, 1)) << c.label;
        EXPECT_EQ(keyboard->currentTemplate(), 40) << c.label;
        EXPECT_EQ(flag("isOnline"), 1) << c.label;
        EXPECT_TRUE(keyboardClean()) << c.label;
    }
}

TEST_F(SynchronisationTest, StorePressedOnTheKeyboardWhileASendFetchesItsStoredTemplatesEndsTheSame)
{
    // A send before any receive first fetches the keyboard's stored
    // templates; Store is pressed on the keyboard meanwhile, so the keyboard
    // stores its own edit templates. The editor's edit templates are sent
    // after the fetch; at the end both sides hold the same stored templates.
    ASSERT_NO_FATAL_FAILURE(sendBeforeAnyReceive(90, 91));
    keyboard->delayAnswer(11, 1000);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().dumpsSent >= 10; }, 20000));
    ASSERT_EQ(keyboard->counters().bulksReceived, 0);
    keyboard->userStore();

    ASSERT_TRUE(synchronised());
    ASSERT_TRUE(keyboard->waitIdle());
    EXPECT_EQ(keyboard->counters().dumpsSent, 50);
    EXPECT_EQ(keyboard->counters().bulksReceived, 50);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, AKnobTurnedOnTheKeyboardDuringTheSendOfAnOpenedBankStaysInItsTemplate)
{
    // The keyboard's current template is 40; the bank opened has 31. The
    // send writes the 50 edit templates, then the current template number,
    // then the stored templates. The user turns knob A1 on the keyboard
    // while the keyboard holds back this acknowledge.
    struct Case {
        const char* label;
        int heldAnswer;
        int turnedTemplate; // the keyboard's current template at the turn
    };
    const Case cases[] = {
        {"before template 40 is sent", 11, 40},
        {"after template 40 was sent", 45, 40},
        {"after the bank's current template reached the keyboard", 60, 31},
    };
    unsigned seed = 140;
    for (const Case& c : cases) {
        startOver();
        ASSERT_NO_FATAL_FAILURE(startUpReceive(seed++, 40)) << c.label;
        api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
        const QString path = writeBank(seed++, 31);
        keyboard->delayAnswer(c.heldAnswer, 1000);
        emit window->fileOpenRequest(path);
        ASSERT_TRUE(openedBankSendStarted(path)) << c.label;
        ASSERT_EQ(flag("fileEditFlag"), 0) << c.label;
        ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().bulksReceived >= c.heldAnswer; }, 20000))
            << c.label;

        const MemAddress turnedA1(MemAddress::EditArea, c.turnedTemplate, 0, MemAddress::CcNumber);
        const int turned = (bank->valueRange(turnedA1).value() + 50) % 128;
        ASSERT_TRUE(keyboard->userSetValue(kbemu::Field::CcNumber, 0, turned)) << c.label;
        ASSERT_TRUE(synchronised()) << c.label;
        ASSERT_TRUE(keyboard->waitIdle()) << c.label;

        EXPECT_EQ(keyboard->templateAt(Memory::Edit, c.turnedTemplate).knob(0).ccNumberRange().value(), turned)
            << c.label;
        EXPECT_EQ(api().valueRange(turnedA1).value(), turned) << c.label;
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            if (t != c.turnedTemplate) {
                EXPECT_EQ(describe(readTemplate(api(), 0, t)), describe(readTemplate(*bank, 0, t)))
                    << c.label << ": template " << t;
            }
        }
        EXPECT_TRUE(sameTemplates(Memory::Edit, 0)) << c.label;
        EXPECT_TRUE(sameTemplates(Memory::Stored, 1)) << c.label;
        EXPECT_TRUE(sameArea(1, *bank, 1)) << c.label;
        EXPECT_EQ(keyboard->currentTemplate(), 31) << c.label;
        EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 31) << c.label;
        // The opened bank changed: leaving it asks first.
        EXPECT_EQ(flag("fileEditFlag"), 1) << c.label;
        EXPECT_TRUE(keyboardClean()) << c.label;
    }
}

TEST_F(SynchronisationTest, AKnobTurnedWhileASendFetchesStaysInTheTemplateTheKeyboardShows)
{
    // A keyboard the editor has heard nothing from yet (its current
    // template is 6, the editor's 17): the send fetches its stored
    // templates first. A knob turned meanwhile changes the template the
    // keyboard shows then, and both sides end with it there.
    ASSERT_NO_FATAL_FAILURE(sendBeforeAnyReceive(150, 151));
    keyboard->setCurrentTemplate(6);
    api().setInt(CurrentTemplate, 17);
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    keyboard->delayAnswer(12, 1000);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().dumpsSent >= 10; }, 20000));
    ASSERT_EQ(keyboard->counters().bulksReceived, 0);
    const int shown = keyboard->currentTemplate();
    const int turned
        = (api().valueRange(MemAddress(MemAddress::EditArea, shown, 0, MemAddress::CcNumber)).value() + 50) % 128;
    ASSERT_TRUE(keyboard->userSetValue(kbemu::Field::CcNumber, 0, turned));

    ASSERT_TRUE(synchronised());
    ASSERT_TRUE(keyboard->waitIdle());
    EXPECT_EQ(shown, 17) << "the keyboard shows the editor's current template from the start";
    EXPECT_EQ(keyboard->templateAt(Memory::Edit, shown).knob(0).ccNumberRange().value(), turned);
    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::EditArea, shown, 0, MemAddress::CcNumber)).value(), turned);
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_EQ(keyboard->currentTemplate(), 17);
    EXPECT_EQ(flag("fileEditFlag"), 1);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, StorePressedOnTheKeyboardDuringAReceiveStaysStoredOnBothSides)
{
    // The keyboard dumps its stored templates, then its edit templates;
    // Store is pressed after the first ten stored ones went out.
    addKeyboard();
    fillKeyboard(160);
    keyboard->setCurrentTemplate(3);
    keyboard->setAnswerDelay(5);
    makeWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().dumpsSent >= 10; }, 20000));
    ASSERT_LT(keyboard->counters().dumpsSent, 50);
    keyboard->userStore();
    const std::vector<TemplateRecord> storedByUser = keyboardTemplates(*keyboard, Memory::Stored);
    ASSERT_TRUE(synchronised());
    ASSERT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(keyboardHolds(*keyboard, Memory::Stored, storedByUser));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(keyboardClean());

    // The next automatic send of both areas keeps what the user stored.
    keyboard->setAnswerDelay(0);
    keyboard->clearLog();
    api().setOnline(0);
    ASSERT_TRUE(automaticSynchronisation());
    ASSERT_FALSE(window->autoSyncOverlay());
    EXPECT_EQ(keyboard->counters().bulksReceived, 100);
    EXPECT_TRUE(keyboardHolds(*keyboard, Memory::Stored, storedByUser));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, StorePressedOnTheKeyboardWhileTheEditorHoldsAnotherBankLeavesThatBanksStoredTemplates)
{
    // The opened bank's send fails (the keyboard stops answering) and its
    // failure screen waits for Retry; meanwhile Store is pressed on the
    // keyboard. Retry then sends the bank as it was opened.
    ASSERT_NO_FATAL_FAILURE(startUpReceive(170));
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    const QString path = writeBank(171, 8);
    keyboard->setAnswering(false);
    emit window->fileOpenRequest(path);
    ASSERT_TRUE(openedBankSendStarted(path));
    QPointer<AutoSync> sync = window->autoSyncOverlay();
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().bulksReceived >= 1; }, 5000));
    ASSERT_FALSE(sync.isNull());
    sync->abortTransfer(); // its time-out
    ASSERT_TRUE(sync->hasFailed());
    keyboard->setAnswering(true);
    keyboard->clearLog();

    keyboard->userStore();
    ASSERT_TRUE(keyboard->waitIdle());
    testsupport::spinFor(300);
    EXPECT_TRUE(sameArea(1, *bank, 1)) << "the bank's stored templates are not the keyboard's edit templates";

    ASSERT_EQ(window->autoSyncOverlay(), sync.data());
    QTest::mouseClick(sync->btnRetry, Qt::LeftButton);
    ASSERT_TRUE(synchronised());
    EXPECT_TRUE(sameArea(1, *bank, 1));
    EXPECT_TRUE(sameArea(0, *bank, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_EQ(keyboard->counters().stores, 0);
    EXPECT_EQ(keyboard->counters().emptyBulks, 1);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(SynchronisationTest, StorePressedWhileASendFetchesThenTheFailureClosedLeavesTheStoredTemplates)
{
    // The send fetches the keyboard's stored templates first; Store is
    // pressed on the keyboard meanwhile, the fetch fails and the user
    // closes its failure screen: nothing was sent, so the editor's stored
    // templates are still its own.
    ASSERT_NO_FATAL_FAILURE(sendBeforeAnyReceive(180, 181));
    std::mt19937 random(182);
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        writeTemplate(api(), 1, t, randomTemplate(random));
    std::vector<TemplateRecord> storedBefore;
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        storedBefore.push_back(readTemplate(api(), 1, t));
    QPointer<AutoSync> sync = window->autoSyncOverlay();
    // Held back: the 11th dump (the keyboard's first answer may be the echo
    // of the current template number).
    keyboard->delayAnswer(12, 1000);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->counters().dumpsSent >= 10; }, 20000));
    keyboard->userStore();
    testsupport::spinFor(200);
    ASSERT_FALSE(sync.isNull());
    ASSERT_TRUE(sync->isTransferring());
    sync->abortTransfer(); // its time-out
    QPointer<QObject> guarded = sync.data();
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(guarded, 2000));
    ASSERT_TRUE(keyboard->waitIdle());
    testsupport::spinFor(200);

    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        EXPECT_EQ(describe(readTemplate(api(), 1, t)), describe(storedBefore[size_t(t)])) << t;
    EXPECT_FALSE(api().isStorePending());
    EXPECT_EQ(keyboard->counters().bulksReceived, 0);
    EXPECT_EQ(keyboard->counters().stores, 0);
}

TEST_F(SynchronisationTest, RetryWithAnotherKeyboardPickedInTheFailureScreenKeepsItsStoredTemplates)
{
    // The editor received from the first keyboard, so its stored templates
    // are that keyboard's, and a send goes with them. The first keyboard
    // stops answering and the send fails; the user picks the other
    // keyboard in the failure screen and presses Retry.
    addKeyboard();
    fillKeyboard(190);
    kbemu::Options secondOptions;
    secondOptions.portName = "Varelo TK Series";
    kbemu::VirtualKeyboard second(midi, secondOptions);
    std::mt19937 random(191);
    for (Memory m : {Memory::Stored, Memory::Edit})
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            second.setTemplate(m, t, randomTemplate(random));
    const std::vector<TemplateRecord> secondStored = keyboardTemplates(second, Memory::Stored);
    resetEditorSettings(KeyboardName);
    makeWindow();
    ASSERT_TRUE(synchronised());
    ASSERT_EQ(flag("fileEditFlag"), 1);

    keyboard->setAnswering(false);
    api().setOnline(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->autoSyncOverlay() != nullptr; }, 5000));
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->isTransferring(); }, 5000));
    ASSERT_TRUE(sync->isSendMode());
    ASSERT_FALSE(sync->isEditOnly()) << "the stored templates are the first keyboard's: they go to it";
    sync->abortTransfer(); // its time-out

    const int secondIndex = window->portNameList().indexOf(QStringLiteral("Varelo TK Series"));
    ASSERT_GT(secondIndex, 0);
    choosePopupEntry(secondIndex);
    QTest::mouseClick(sync->btnMidiPort, Qt::LeftButton);
    ASSERT_EQ(sync->chosenPortIndex(), secondIndex);
    QTest::mouseClick(sync->btnRetry, Qt::LeftButton);
    ASSERT_TRUE(synchronised());

    // As with the other keyboard chosen in Setup: its stored templates
    // were fetched, and only the edit templates went to it.
    EXPECT_EQ(second.counters().dumpsSent, 50);
    EXPECT_EQ(second.counters().bulksReceived, 50);
    EXPECT_TRUE(keyboardHolds(second, Memory::Stored, secondStored));
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        EXPECT_EQ(describe(second.templateAt(Memory::Edit, t)), describe(readTemplate(api(), 0, t))) << t;
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(second.errors().empty());
    window.reset();
}

TEST_F(SynchronisationTest, ReturnAndEscapeAnswerASynchronisationOverTheLibraryPage)
{
    ASSERT_NO_FATAL_FAILURE(startUpReceive(25));
    window->viewLibrary();
    ASSERT_EQ(window->currentPageIndex(), 1);
    // The keyboard stops answering and is seen again: the synchronisation
    // opens over the library page, starts and fails.
    keyboard->setAnswering(false);
    api().setOnline(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->autoSyncOverlay() != nullptr; }, 5000));
    AutoSync* sync = window->autoSyncOverlay();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->isTransferring(); }, 5000));
    // Its time-out.
    sync->abortTransfer();
    ASSERT_TRUE(sync->hasFailed());
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-failure-over-library"));

    // Return clicks Retry.
    keyboard->setAnswering(true);
    keyboard->clearLog();
    activate(window.get());
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->isTransferring(); }, 2000));
    ASSERT_TRUE(synchronised());
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_EQ(window->currentPageIndex(), 1);

    // Escape clicks the close box of the next one's failure screen.
    keyboard->setAnswering(false);
    api().setOnline(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->autoSyncOverlay() != nullptr; }, 5000));
    sync = window->autoSyncOverlay();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->isTransferring(); }, 5000));
    sync->abortTransfer();
    QPointer<QObject> guarded = sync;
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitDestroyed(guarded, 2000));
    // The library page's own keys work again.
    EXPECT_EQ(window->currentPageIndex(), 1);
    pressKey(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->currentPageIndex() == 0; }, 2000));
}

} // namespace
