// The bulk synchronisation overlay against the keyboard emulator: the
// start-up receive, the sends of a new and of an opened bank, the failure
// screen with Retry, and the automatic start when the keyboard returns.
#include "OverlayTestSupport.h"

#include "TemplateHelpers.h"
#include "TestSupport.h"

#include "AutoSync.h"
#include "MemAddress.h"

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

using namespace overlaytest;
using namespace prototest;
using kbemu::Memory;

namespace {

const MemAddress CurrentTemplate(0, MemAddress::CurrentTemplateNumber);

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
    shelltest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-start"));

    // The keyboard's Active Sensing starts it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync->isTransferring(); }, 5000));
    EXPECT_TRUE(sync->isBusy());
    EXPECT_TRUE(window->btnWindowClose->isHidden());
    EXPECT_EQ(sync->txtMessage->text(), QStringLiteral("Receiving"));
    EXPECT_TRUE(sync->btnStart->isHidden());
    EXPECT_TRUE(sync->btnCancel->isHidden());
    EXPECT_FALSE(sync->close());
    testsupport::spinFor(300);
    shelltest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-receiving"));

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
    shelltest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-send-start"));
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
    shelltest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-failure"));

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
    // Only a start selects the port.
    EXPECT_TRUE(window->arePortsOpen());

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

    // Escape clicks the close box.
    QPointer<QObject> guarded = sync;
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitDestroyed(guarded, 2000));
    EXPECT_EQ(window->overlayCount(), 0);
}

} // namespace
