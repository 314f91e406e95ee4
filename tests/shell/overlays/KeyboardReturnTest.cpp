// A keyboard that goes away and comes back under the same port names (as a
// switched-off keyboard or a restarted keyboard program does), against the
// real main window over the virtual MIDI system: idle, during the start-up
// receive and during a send; and how the overlays show it while it is away.
#include "tests/support/editor/EditorWithKeyboard.h"
#include "tests/support/editor/MainWindowTestPeer.h"

#include "tests/support/TestSupport.h"
#include "tests/support/gui/Screenshot.h"
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "device/ConnectionWatcher.h"
#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "shell/overlays/AutoSync.h"
#include "shell/overlays/PortOpenError.h"
#include "shell/overlays/Setup.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace overlaytest;
using namespace prototest;
using kbemu::Memory;

namespace {

const MemAddress CurrentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
// How often the tests look at the ports (the program does so every period
// of the connection watcher).
constexpr int CheckMs = 100;
// Never, within a test.
constexpr int NoCheckMs = 3600000;

// How a port choice's name shows in an overlay's field, as the window
// draws it.
widgettest::TextLook fieldLook(EditorMainWindow& window, QWidget* field)
{
    QApplication::processEvents();
    const QRect place(field->mapTo(&window, QPoint(0, 0)), field->size());
    return widgettest::textLook(window.grab(place).toImage());
}

// The entries of a pull-down menu as it draws them, each as it shows and
// each while it is selected.
struct MenuLook {
    std::vector<widgettest::TextLook> shown;
    std::vector<widgettest::TextLook> selected;
};

// Opens the pull-down with `open`, looks at it and dismisses it; its
// picture goes to the screenshot of that name.
MenuLook lookAtPullDown(const std::function<void()>& open, const QString& screenshot)
{
    MenuLook look;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        menu->setActiveAction(nullptr);
        guitest::saveScreenshot(menu, screenshot);
        const QImage shown = menu->grab().toImage();
        for (QAction* action : menu->actions())
            look.shown.push_back(widgettest::textLook(shown, menu->actionGeometry(action)));
        for (QAction* action : menu->actions()) {
            menu->setActiveAction(action);
            look.selected.push_back(widgettest::textLook(menu->grab().toImage(), menu->actionGeometry(action)));
        }
        guitest::saveScreenshot(menu, screenshot + QStringLiteral("-last-selected"));
        menu->close();
    });
    open();
    return look;
}

// A name shown greyed: in grey, clearly lighter or darker than a name shown
// live, and as readable on its ground as any text (4.5:1).
::testing::AssertionResult readableGrey(const widgettest::TextLook& look, const QColor& liveInk)
{
    const QColor ink = look.ink;
    if (look.inkPixels == 0)
        return ::testing::AssertionFailure() << "no text";
    if (ink.red() != ink.green() || ink.green() != ink.blue())
        return ::testing::AssertionFailure() << "the ink " << ink.name().toStdString() << " is no grey";
    if (std::abs(qGray(ink.rgb()) - qGray(liveInk.rgb())) < 25)
        return ::testing::AssertionFailure()
            << "the ink " << ink.name().toStdString() << " is as a live name's " << liveInk.name().toStdString();
    if (look.contrast < 4.5)
        return ::testing::AssertionFailure()
            << "the ink " << ink.name().toStdString() << " on " << look.ground.name().toStdString() << " reads at "
            << look.contrast << ":1";
    return ::testing::AssertionSuccess() << ink.name().toStdString() << " on " << look.ground.name().toStdString()
                                         << ", " << look.contrast << ":1";
}

class KeyboardReturnTest : public EditorWithKeyboard {
protected:
    void fill(kbemu::VirtualKeyboard& target, unsigned seed)
    {
        std::mt19937 random(seed);
        for (Memory m : {Memory::Stored, Memory::Edit})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                target.setTemplate(m, t, randomTemplate(random));
    }
    std::vector<TemplateRecord> templatesOf(Memory memory)
    {
        std::vector<TemplateRecord> kept;
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            kept.push_back(keyboard->templateAt(memory, t));
        return kept;
    }
    ::testing::AssertionResult keyboardHolds(Memory memory, const std::vector<TemplateRecord>& wanted)
    {
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            const TemplateRecord held = keyboard->templateAt(memory, t);
            if (held != wanted[size_t(t)])
                return ::testing::AssertionFailure() << "keyboard template " << t << "\n want "
                                                     << describe(wanted[size_t(t)]) << "\n have " << describe(held);
        }
        return ::testing::AssertionSuccess();
    }
    // The keyboard holds area `area` of `from` in its memory `memory`.
    ::testing::AssertionResult keyboardHoldsArea(Memory memory, RemoteMemAPI& from, int area)
    {
        std::vector<TemplateRecord> wanted;
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            wanted.push_back(readTemplate(from, area, t));
        return keyboardHolds(memory, wanted);
    }
    QString writeBank(const QString& name, unsigned seed, int current)
    {
        std::mt19937 random(seed);
        bank = std::make_unique<RemoteMemAPI>();
        for (int area : {0, 1})
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                writeTemplate(*bank, area, t, randomTemplate(random));
        bank->setInt(CurrentTemplate, current);
        const QString path = folder.filePath(name);
        QFile file(path);
        QString message;
        EXPECT_TRUE(BankFile::save(*bank, 1, &file, &message)) << message.toStdString();
        return path;
    }
    // The keyboard is back: a keyboard program started again under the same
    // port names, with a memory of its own.
    void keyboardComesBack(unsigned seed)
    {
        addKeyboard();
        fill(*keyboard, seed);
    }
    ::testing::AssertionResult waitFor(const std::function<bool()>& condition, const char* what, int timeoutMs = 5000)
    {
        if (testsupport::waitUntil(condition, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited in vain for: " << what;
    }

    testsupport::TempFolder folder;
    std::unique_ptr<RemoteMemAPI> bank;
};

TEST_F(KeyboardReturnTest, AnIdleKeyboardThatComesBackIsReconnectedAndSynchronised)
{
    addKeyboard();
    fill(*keyboard, 31);
    makeWindow();
    EXPECT_EQ(MainWindowTestPeer(*window).keyboardPortCheckInterval(), ConnectionWatcher::PeriodMs);
    MainWindowTestPeer(*window).setKeyboardPortCheckInterval(CheckMs);
    ASSERT_TRUE(synchronised());
    ASSERT_EQ(flag("isOnline"), 1);
    ASSERT_EQ(flag("fileEditFlag"), 1);

    // The keyboard program stops: the editor closes its ports and counts the
    // keyboard offline, and forgets what it received from it.
    unplugKeyboard();
    ASSERT_TRUE(waitFor([&] { return !MainWindowTestPeer(*window).arePortsOpen(); }, "the ports closed"));
    EXPECT_EQ(flag("isOnline"), 0);
    EXPECT_EQ(MainWindowTestPeer(*window).awaitedKeyboard(), KeyboardName);
    EXPECT_EQ(areaFlag(2), 0);
    EXPECT_EQ(areaFlag(3), 0);
    // Another device comes meanwhile, so the keyboard's devices come back at
    // other places in the system's list.
    auto otherIn = midi->addInput("Other Synth-1");
    auto otherOut = midi->addOutput("Other Synth-1");
    testsupport::spinFor(3 * CheckMs);
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());

    // It starts again under the same names with other templates: the ports
    // open anew and its Active Sensing starts a synchronisation that fetches
    // its stored templates first and sends the editor's edit templates.
    keyboardComesBack(32);
    const std::vector<TemplateRecord> comeBackStored = templatesOf(Memory::Stored);
    ASSERT_TRUE(waitFor([&] { return MainWindowTestPeer(*window).arePortsOpen(); }, "the ports opened again"));
    EXPECT_EQ(MainWindowTestPeer(*window).awaitedKeyboard(), QString());
    ASSERT_TRUE(waitFor([&] { return window->autoSyncOverlay() != nullptr; }, "a synchronisation"));
    ASSERT_TRUE(synchronised());
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_EQ(keyboard->counters().dumpsSent, 50);
    EXPECT_EQ(keyboard->counters().bulksReceived, 50);
    EXPECT_TRUE(keyboardHolds(Memory::Stored, comeBackStored));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(sameTemplates(Memory::Stored, 2));
    EXPECT_TRUE(keyboardClean());

    // A bank file handed over now goes to the keyboard whole.
    keyboard->clearLog();
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    const QString path = writeBank(QStringLiteral("after-return.Q7M"), 33, 14);
    emit window->fileOpenRequest(path);
    ASSERT_TRUE(waitFor([&] { return window->autoSyncOverlay() != nullptr; }, "the send of the bank"));
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    ASSERT_TRUE(waitFor([&] { return keyboard->counters().emptyBulks == 1; }, "the empty bulk"));
    EXPECT_EQ(keyboard->counters().bulksReceived, 100);
    EXPECT_TRUE(keyboardHoldsArea(Memory::Stored, *bank, 1));
    EXPECT_TRUE(keyboardHoldsArea(Memory::Edit, *bank, 0));
    EXPECT_EQ(keyboard->currentTemplate(), 14);
    EXPECT_TRUE(keyboard->errors().empty());
    midi->removeInput(otherIn);
    midi->removeOutput(otherOut);
}

TEST_F(KeyboardReturnTest, RetryAfterAReceiveCutByTheKeyboardGoingReconnectsAndReceives)
{
    // Only Retry looks at the ports here: the receive ends by its time-out.
    addKeyboard();
    fill(*keyboard, 34);
    // Slow enough that the keyboard is still dumping when it goes, however
    // late this thread gets to unplug it on a loaded machine.
    keyboard->setAnswerDelay(10);
    makeWindow();
    MainWindowTestPeer(*window).setKeyboardPortCheckInterval(NoCheckMs);
    // Guarded: a receive that ended in success would close and delete it.
    QPointer<AutoSync> sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    sync->setTimeOuts(1500, 1500);
    ASSERT_TRUE(waitFor([&] { return keyboard->counters().dumpsSent >= 30; }, "30 dumps", 20000));

    unplugKeyboard();
    ASSERT_TRUE(waitFor([&] { return !sync || sync->hasFailed(); }, "the failure screen"));
    ASSERT_FALSE(sync.isNull()) << "the cut receive ended as if it had succeeded";
    keyboardComesBack(35);
    const std::vector<TemplateRecord> stored = templatesOf(Memory::Stored);
    const std::vector<TemplateRecord> edit = templatesOf(Memory::Edit);
    keyboard->setCurrentTemplate(21);
    // Its Active Sensing does not restart a failure screen.
    testsupport::spinFor(800);
    EXPECT_FALSE(sync->isTransferring());
    EXPECT_EQ(keyboard->counters().dumpsSent, 0);

    // Return clicks Retry, which opens the ports anew before it starts.
    sync->setTimeOuts(60000, 100000);
    activate(window.get());
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    EXPECT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_EQ(keyboard->counters().dumpsSent, 100);
    EXPECT_TRUE(sameTemplates(Memory::Stored, 1));
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_TRUE(keyboardHolds(Memory::Stored, stored));
    EXPECT_TRUE(keyboardHolds(Memory::Edit, edit));
    EXPECT_EQ(api().valueRange(CurrentTemplate).value(), 21);
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(keyboardClean());
}

TEST_F(KeyboardReturnTest, ASendCutByTheKeyboardGoingFailsAtOnceAndRetrySendsTheWholeBank)
{
    addKeyboard();
    fill(*keyboard, 36);
    makeWindow();
    MainWindowTestPeer(*window).setKeyboardPortCheckInterval(CheckMs);
    ASSERT_TRUE(synchronised());
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);

    // A bank file is opened and sent; the keyboard goes after 40 templates.
    const QString path = writeBank(QStringLiteral("cut.Q7M"), 37, 9);
    window->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    keyboard->setAnswerDelay(5);
    ASSERT_TRUE(window->fileOpen());
    // Guarded: a receive that ended in success would close and delete it.
    QPointer<AutoSync> sync = window->autoSyncOverlay();
    ASSERT_NE(sync, nullptr);
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return keyboard->counters().bulksReceived >= 40; }, "40 templates", 20000));
    unplugKeyboard();
    // The send fails as soon as the ports are seen gone, long before its
    // time-out.
    ASSERT_TRUE(waitFor([&] { return !sync || sync->hasFailed(); }, "the failure screen", 3000));
    ASSERT_FALSE(sync.isNull()) << "the cut transfer ended as if it had succeeded";
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_EQ(flag("isOnline"), 0);
    EXPECT_TRUE(api().isIdle());

    // Retry while the keyboard is still away: nothing can be opened, and
    // the port error says so at once over the failure screen. Escape
    // closes the error, not the synchronisation under it.
    activate(window.get());
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return MainWindowTestPeer(*window).portOpenErrorOverlay() != nullptr; },
                        "the port error at once"));
    QPointer<PortOpenError> error = MainWindowTestPeer(*window).portOpenErrorOverlay();
    EXPECT_EQ(error->txtMessage->text(), KeyboardName);
    ASSERT_FALSE(sync.isNull());
    EXPECT_TRUE(sync->hasFailed());
    EXPECT_FALSE(sync->isTransferring());
    EXPECT_TRUE(sync->isVisible());
    EXPECT_FALSE(sync->btnRetry->isHidden());
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-port-error-over-failed-retry"));
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(QPointer<QObject>(error.data())));
    testsupport::spinFor(300);
    ASSERT_FALSE(sync.isNull());
    EXPECT_TRUE(sync->hasFailed());
    EXPECT_EQ(MainWindowTestPeer(*window).awaitedKeyboard(), KeyboardName);

    // The keyboard is back with a memory of its own; its ports reopen by
    // themselves, and Retry receives its stored templates, then sends the
    // whole bank and the empty bulk.
    keyboardComesBack(38);
    ASSERT_TRUE(waitFor([&] { return MainWindowTestPeer(*window).arePortsOpen(); }, "the ports opened again"));
    activate(window.get());
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(synchronised());
    ASSERT_TRUE(waitFor([&] { return keyboard->counters().emptyBulks == 1; }, "the empty bulk"));
    EXPECT_EQ(keyboard->counters().dumpsSent, 50);
    EXPECT_EQ(keyboard->counters().bulksReceived, 100);
    EXPECT_TRUE(keyboardHoldsArea(Memory::Stored, *bank, 1));
    EXPECT_TRUE(keyboardHoldsArea(Memory::Edit, *bank, 0));
    EXPECT_EQ(keyboard->currentTemplate(), 9);
    EXPECT_EQ(flag("isOnline"), 1);
    EXPECT_TRUE(keyboard->errors().empty());
    // Nothing held back of the Retry that failed pops up now.
    testsupport::spinFor(300);
    EXPECT_EQ(MainWindowTestPeer(*window).portOpenErrorOverlay(), nullptr);
    EXPECT_EQ(window->overlayCount(), 0);
}

TEST_F(KeyboardReturnTest, AKeyboardThatIsAwayShowsGreyedAndReadableWhereverItIsListed)
{
    addKeyboard();
    fill(*keyboard, 70);
    makeWindow();
    MainWindowTestPeer(*window).setKeyboardPortCheckInterval(CheckMs);
    ASSERT_TRUE(synchronised());

    // A synchronisation waits on its start screen, its list built while the
    // keyboard is there: the keyboard's name shows live.
    window->showAutoSync(true, true);
    QPointer<AutoSync> sync = window->autoSyncOverlay();
    ASSERT_FALSE(sync.isNull());
    const widgettest::TextLook liveField = fieldLook(*window, sync->txtMidiPort);
    ASSERT_GT(liveField.inkPixels, 0);
    EXPECT_GE(liveField.contrast, 4.5);
    const MenuLook liveMenu
        = lookAtPullDown([&] { sync->popupMidiPort(); }, QStringLiteral("overlay-autosync-list-keyboard-there"));
    ASSERT_EQ(liveMenu.shown.size(), size_t(2));
    ASSERT_EQ(liveMenu.selected.size(), size_t(2));
    EXPECT_FALSE(readableGrey(liveMenu.shown[1], liveMenu.shown[0].ink)) << "shown live";
    EXPECT_EQ(sync->txtMidiPort->text(), KeyboardName) << "nothing chosen";

    // The keyboard goes: the open synchronisation shows it away, in its
    // field and in its list.
    unplugKeyboard();
    ASSERT_TRUE(waitFor([&] { return !MainWindowTestPeer(*window).arePortsOpen(); }, "the ports closed"));
    ASSERT_FALSE(sync.isNull());
    EXPECT_TRUE(readableGrey(fieldLook(*window, sync->txtMidiPort), liveField.ink)) << "synchronisation's field";
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-keyboard-away"));
    const MenuLook syncMenu
        = lookAtPullDown([&] { sync->popupMidiPort(); }, QStringLiteral("overlay-autosync-list-keyboard-away"));
    ASSERT_EQ(syncMenu.shown.size(), size_t(2));
    EXPECT_TRUE(readableGrey(syncMenu.shown[1], liveMenu.shown[1].ink)) << "synchronisation's list";
    EXPECT_TRUE(readableGrey(syncMenu.selected[1], liveMenu.selected[1].ink)) << "synchronisation's list, selected";
    EXPECT_EQ(syncMenu.shown[0].ink, liveMenu.shown[0].ink) << "\"Not Assigned\" is there";
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(QPointer<QObject>(sync.data())));

    // Setup, opened while it is away: the same in its field and its list.
    QMetaObject::invokeMethod(window.get(), "fileSetup");
    QPointer<::Setup> setup = MainWindowTestPeer(*window).setupOverlay();
    ASSERT_FALSE(setup.isNull());
    EXPECT_TRUE(readableGrey(fieldLook(*window, setup->txtMidiPort), liveField.ink)) << "Setup's field";
    EXPECT_EQ(fieldLook(*window, setup->txtDAWName).ink, liveField.ink) << "the host's name shows live";
    const MenuLook setupMenu
        = lookAtPullDown([&] { setup->popupMidiPort(); }, QStringLiteral("overlay-setup-list-keyboard-away"));
    ASSERT_EQ(setupMenu.shown.size(), size_t(2));
    EXPECT_TRUE(readableGrey(setupMenu.shown[1], liveMenu.shown[1].ink)) << "Setup's list";
    EXPECT_TRUE(readableGrey(setupMenu.selected[1], liveMenu.selected[1].ink)) << "Setup's list, selected";

    // It comes back while Setup is open: the field shows it live again.
    keyboardComesBack(71);
    ASSERT_TRUE(waitFor([&] { return MainWindowTestPeer(*window).arePortsOpen(); }, "the ports opened again"));
    ASSERT_FALSE(setup.isNull());
    EXPECT_EQ(fieldLook(*window, setup->txtMidiPort).ink, liveField.ink) << "Setup's field, keyboard back";
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(QPointer<QObject>(setup.data())));
    ASSERT_TRUE(waitFor([&] { return window->autoSyncOverlay() != nullptr; }, "a synchronisation"));
    ASSERT_TRUE(synchronised());
}

TEST_F(KeyboardReturnTest, AnOpenThatWaitedForAnAutomaticSendDoesNotLeaveTheNextReceiveUnmarked)
{
    addKeyboard();
    fill(*keyboard, 36);
    makeWindow();
    MainWindowTestPeer(*window).setKeyboardPortCheckInterval(CheckMs);
    ASSERT_TRUE(synchronised());
    // A bank is opened and sent.
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    const QString first = writeBank(QStringLiteral("first.Q7M"), 37, 3);
    emit window->fileOpenRequest(first);
    ASSERT_TRUE(waitFor([&] { return window->autoSyncOverlay() != nullptr; }, "the send of the first bank"));
    // Opening took the editor offline: the keyboard's Active Sensing starts it.
    ASSERT_TRUE(synchronised());

    // The keyboard is seen again while offline: the bank goes to it once
    // more, and another bank is opened while that send runs.
    // Its 20th acknowledge comes late, so that the send still runs when
    // the open comes, however late this thread gets to it.
    keyboard->clearLog();
    keyboard->delayAnswer(20, 3000);
    api().setOnline(0);
    ASSERT_TRUE(waitFor([&] { return keyboard->counters().bulksReceived >= 20; }, "the automatic send"));
    const QString second = writeBank(QStringLiteral("second.Q7M"), 38, 4);
    emit window->fileOpenRequest(second);
    ASSERT_TRUE(waitFor([&] { return api().isFileOpenPending(); }, "the open waiting", 2000));
    ASSERT_TRUE(window->autoSyncOverlay() && window->autoSyncOverlay()->isTransferring());
    ASSERT_TRUE(synchronised());
    // The open is carried out once the send is through: the wait is over.
    ASSERT_TRUE(waitFor([&] { return window->autoSyncOverlay() != nullptr; }, "the send of the second bank"));
    EXPECT_EQ(api().string(MemAddress(MemAddress::FileName)), second);
    EXPECT_FALSE(api().isFileOpenPending());
    ASSERT_TRUE(synchronised());

    // Unplugged, File > New, back: what the editor receives from the
    // keyboard is a bank nobody saved, and opening another one asks first.
    unplugKeyboard();
    ASSERT_TRUE(waitFor([&] { return !MainWindowTestPeer(*window).arePortsOpen(); }, "the ports closed"));
    window->fileNew();
    ASSERT_EQ(flag("fileEditFlag"), 0);
    keyboardComesBack(39);
    ASSERT_TRUE(waitFor([&] { return window->autoSyncOverlay() != nullptr; }, "a synchronisation"));
    ASSERT_FALSE(window->autoSyncOverlay()->isSendMode());
    ASSERT_TRUE(synchronised());
    EXPECT_TRUE(sameTemplates(Memory::Edit, 0));
    EXPECT_EQ(flag("fileEditFlag"), 1);
}

TEST_F(KeyboardReturnTest, SetupOkWhileTheChosenKeyboardIsAwayKeepsItChosen)
{
    // The chosen keyboard is switched off; the user opens Setup and presses
    // OK without touching the pull-downs. The keyboard stays chosen (shown
    // as away), is remembered, and is taken up again when it is back; a
    // second keyboard that sorts after it is left alone.
    struct Case {
        const char* label;
        bool secondKeyboard;
    };
    const Case cases[] = {{"the only keyboard", false}, {"beside a second keyboard", true}};
    unsigned seed = 50;
    for (const Case& c : cases) {
        startOver();
        addKeyboard();
        fill(*keyboard, seed++);
        std::unique_ptr<kbemu::VirtualKeyboard> second;
        std::vector<TemplateRecord> secondEdit;
        if (c.secondKeyboard) {
            kbemu::Options options;
            options.portName = "Varelo TK37/TK52 #2";
            second = std::make_unique<kbemu::VirtualKeyboard>(midi, options);
            fill(*second, seed++);
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                secondEdit.push_back(second->templateAt(Memory::Edit, t));
        }
        resetEditorSettings(KeyboardName);
        makeWindow();
        MainWindowTestPeer(*window).setKeyboardPortCheckInterval(CheckMs);
        ASSERT_TRUE(synchronised()) << c.label;
        ASSERT_EQ(window->portNameList().value(window->portChoice()), KeyboardName) << c.label;

        unplugKeyboard();
        ASSERT_TRUE(waitFor([&] { return !MainWindowTestPeer(*window).arePortsOpen(); }, "the ports closed"))
            << c.label;
        QMetaObject::invokeMethod(window.get(), "fileSetup");
        QPointer<::Setup> setup = MainWindowTestPeer(*window).setupOverlay();
        ASSERT_FALSE(setup.isNull()) << c.label;
        EXPECT_EQ(setup->txtMidiPort->text(), KeyboardName) << c.label;
        EXPECT_FALSE(setup->txtMidiPort->isEnabled()) << c.label << ": not shown as away";
        if (c.secondKeyboard)
            guitest::saveScreenshot(window.get(), QStringLiteral("overlay-setup-keyboard-away"));
        activate(window.get());
        pressKey(window.get(), Qt::Key_Return);
        ASSERT_TRUE(waitDestroyed(QPointer<QObject>(setup.data()))) << c.label;

        EXPECT_EQ(storedSetting(QStringLiteral("PortName")), KeyboardName) << c.label;
        EXPECT_EQ(window->portNameList().value(window->portChoice()), KeyboardName) << c.label;
        EXPECT_EQ(MainWindowTestPeer(*window).awaitedKeyboard(), KeyboardName) << c.label;
        EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen()) << c.label;
        testsupport::spinFor(3 * CheckMs);
        EXPECT_EQ(MainWindowTestPeer(*window).portOpenErrorOverlay(), nullptr) << c.label;
        EXPECT_EQ(window->autoSyncOverlay(), nullptr) << c.label;
        if (second) {
            EXPECT_EQ(second->receivedCount(), size_t(0)) << c.label;
            for (int t = 0; t < MemAddress::TemplateCount; ++t)
                EXPECT_EQ(second->templateAt(Memory::Edit, t), secondEdit[size_t(t)]) << c.label << " " << t;
        }

        // Back: its ports open again and it is synchronised.
        keyboardComesBack(seed++);
        ASSERT_TRUE(waitFor([&] { return MainWindowTestPeer(*window).arePortsOpen(); }, "the ports opened again"))
            << c.label;
        ASSERT_TRUE(waitFor([&] { return window->autoSyncOverlay() != nullptr; }, "a synchronisation")) << c.label;
        ASSERT_TRUE(synchronised()) << c.label;
        EXPECT_TRUE(sameTemplates(Memory::Edit, 0)) << c.label;
        EXPECT_EQ(flag("isOnline"), 1) << c.label;
        EXPECT_TRUE(keyboardClean()) << c.label;
        window.reset();
    }
}

} // namespace
