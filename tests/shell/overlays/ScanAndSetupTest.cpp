// The plug-in scan overlay with the stand-in finder on a fixture folder, and
// the set-up overlay's port and host DAW choices.
#include "tests/support/editor/EditorWithKeyboard.h"
#include "tests/support/editor/MainWindowTestPeer.h"
#include "tests/support/editor/WindowStartUp.h"

#include "tests/support/TestSupport.h"
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/support/plugindb/PluginDbFixture.h"

#include "device/KeyboardLink.h"
#include "memory/MemAddress.h"
#include "shell/overlays/AnalyzeZPXi.h"
#include "shell/overlays/PortOpenError.h"
#include "shell/overlays/Setup.h"
#include "ui/AppDefinitions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace overlaytest;
using fakeplugin::Descriptor;
using fakeplugin::instrument;
using fakeplugin::param;

namespace {

// Runs the plug-in scan overlay on fake plug-ins and drives the port and host choices of the
// set-up overlay. SetUp lays out a host, its search path and three plug-ins; a test adds the
// virtual keyboards it needs, and makeWindow then writes the settings, builds the memory API and
// the window and waits for start-up. Settings and keyboards come before the window, which works
// from them when it starts. Choices made in set-up take effect on OK, and the scan and the port
// error that follow from them open one after the other once set-up is gone.
const QString Tessaro12Folder = "C:\\Program Files\\Brannik\\Tessaro 12";
const QString TessaroPro = QStringLiteral("Tessaro Pro 12");
const QString SecondKeyboard = QStringLiteral("Varelo TK Series");

Descriptor describing(const QList<fakeplugin::Instrument>& instruments, int sleepMs = 0)
{
    Descriptor d;
    d.instruments = instruments;
    d.sleepMs = sleepMs;
    return d;
}

// Built on the plug-in fixture and not on EditorWithKeyboard, so it keeps its own MIDI backend,
// keyboards, memory and window.
class ScanAndSetupTest : public PluginDbFixture {
protected:
    void SetUp() override
    {
        PluginDbFixture::SetUp();
        // Drawn as the program draws it: its style and its pixel-font mapping.
        guitest::useProgramLook();
        installHost("Tessaro 12", Tessaro12Folder);
        // The root and the subfolder together name D:\Zpx\Instruments, the folder the three
        // plug-ins below are written to. A plug-in put elsewhere would not be on this search path.
        writeSearchPaths("Tessaro 12", "Zpx2xPlugin SearchPaths Tessaro.xml", {{"D:\\Zpx\\", "Instruments"}});
        writePlugin("D:\\Zpx\\Instruments\\Bramble.dll",
                    describing({instrument("Bramble", {param(5, "Attack", {"Env"}), param(6, "Decay", {"Env"})})}));
        // Non-ASCII letters in the file, plug-in and parameter names check that they survive both
        // the file line and the database.
        writePlugin("D:\\Zpx\\Instruments\\Ünïcode Synth.dll", describing({instrument("Ünïcode", {param(1, "Tön")})}));
        // The 1500 ms stretch the scan, so that the tests can look at the overlay, or destroy the
        // window, while it is still running.
        writePlugin("D:\\Zpx\\Instruments\\Slow.dll", describing({instrument("Slowpoke", {param(7, "Rate")})}, 1500));
    }
    void TearDown() override
    {
        // The window was given a bare pointer to the memory, so it goes first. Member destructors
        // would keep this order too, but they run only after TearDown, when the base fixture has
        // already been taken down.
        window.reset();
        memory.reset();
        keyboards.clear();
        PluginDbFixture::TearDown();
    }
    void addKeyboard(const QString& name)
    {
        kbemu::Options options;
        options.portName = name.toStdString();
        // Without Active Sensing the keyboard does not start a synchronisation by itself, whose
        // overlay would get in the way of those tested here.
        options.activeSensingMs = 0;
        keyboards.push_back(std::make_unique<kbemu::VirtualKeyboard>(midi, options));
    }
    EditorMainWindow& makeWindow(const QString& daw, const QString& port = KeyboardName)
    {
        resetEditorSettings(port);
        // Written after the reset, so that the reset cannot undo it, and before the window is
        // built, so that the window starts with this host.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varelo"),
                  QStringLiteral("TK37_TK52Corvane"))
            .setValue(QStringLiteral("DAWName"), daw);
        memory = std::make_unique<RemoteMemAPI>();
        installDeviceLink(*memory);
        window = std::make_unique<EditorMainWindow>(memory.get(), false);
        activate(window.get());
        // The scan and the port overlays follow the first paint.
        EXPECT_TRUE(editortest::startUpCompleted(*window));
        return *window;
    }
    // Gives an empty text when the file cannot be opened, so a database that was not written fails
    // the contains checks.
    QString databaseText() const
    {
        QFile file(m_root.filePath("appdata/Varelo/TK37_TK52 Corvane 64bit/ZPXiDatabase.xml"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared before the keyboards, the memory and the window: members are destroyed in reverse
    // order, so the backend outlives them.
    std::shared_ptr<pmidi::VirtualMidiBackend> midi = std::make_shared<pmidi::VirtualMidiBackend>();
    pmidi::ScopedBackend useMidi {midi};
    guitest::ModalCloser answerer;
    std::vector<std::unique_ptr<kbemu::VirtualKeyboard>> keyboards;
    std::unique_ptr<RemoteMemAPI> memory;
    std::unique_ptr<EditorMainWindow> window;
};

TEST_F(ScanAndSetupTest, AStartUpScanShowsEachFileRefusesToCloseAndWritesTheDatabase)
{
    makeWindow(TessaroPro, QStringLiteral("Not Assigned"));
    EXPECT_EQ(window->dawName(), TessaroPro);
    AnalyzeZPXi* scan = MainWindowTestPeer(*window).analyzeZPXiOverlay();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->txtMessage->text(), QStringLiteral("Scanning ZPXi"));
    EXPECT_TRUE(scan->txtAnalyzeFile->text().isEmpty());
    // Busy as soon as it is shown, before the first file is read, so the scan cannot be closed in
    // the gap before it starts.
    EXPECT_TRUE(scan->isBusy());
    EXPECT_TRUE(window->btnWindowClose->isHidden());

    // What the file line shows after each progress report.
    QStringList lines;
    // With scan as the context object the lambda runs in the overlay's thread and is disconnected
    // when the overlay is destroyed, so it does not read a label that is gone.
    QObject::connect(window->zpxiInfo(), &ZPXiInfo::analyzingZPXi, scan,
                     [&lines, scan](const QString&) { lines.append(scan->txtAnalyzeFile->text()); });
    QSignalSpy finished(scan, &AnalyzeZPXi::finished);
    QPointer<QObject> guarded = scan;

    ASSERT_TRUE(testsupport::waitUntil([&] { return scan->isScanning(); }, 5000));
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(scan->close());
    EXPECT_TRUE(scan->isVisible());
    // Waits for the first report, so that the picture taken below shows the overlay at work on a
    // file.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !lines.isEmpty(); }, 5000));
    // The background's close box place shows a greyed close box, as the
    // other overlays' hidden ones do; so do the window's hidden buttons.
    EXPECT_TRUE(widgettest::placeShowsGreyed(window.get(), scan, QRect(68, 95, 15, 15), QStringLiteral("close box")));
    EXPECT_TRUE(scan->findChildren<QAbstractButton*>().isEmpty()) << "nothing there can be pressed";
    EXPECT_EQ(scan->childAt(QPoint(75, 102)), nullptr) << "a click in the place reaches the overlay";
    for (QWidget* button : std::initializer_list<QWidget*> {window->btnWindowClose, window->btnWindowContract})
        EXPECT_TRUE(widgettest::showsGreyed(window.get(), button));
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-scan"));

    ASSERT_TRUE(waitDestroyed(guarded, 60000));
    EXPECT_EQ(finished.count(), 1);
    ASSERT_FALSE(lines.isEmpty());
    // The last report clears the file line. It is left out below, so four reports leave the three
    // file names to compare.
    EXPECT_EQ(lines.last(), QString());
    QStringList expected = {"[File: Bramble.dll]", "[File: Slow.dll]", "[File: Ünïcode Synth.dll]"};
    QStringList shown = lines.mid(0, lines.size() - 1);
    // Sorted because the test does not depend on the order in which the files are scanned. The
    // expected list is in sorted order as well, with Ü after the plain letters.
    shown.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(databaseText().contains(QStringLiteral("Bramble")));
    EXPECT_TRUE(databaseText().contains(QStringLiteral("Ünïcode")));
    EXPECT_EQ(window->overlayCount(), 0);
    EXPECT_TRUE(widgettest::showsLive(window.get(), window->btnWindowClose));
    EXPECT_FALSE(window->btnWindowContract->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ScanAndSetupTest, TheWindowGoingDuringAScanWaitsForTheScanInsteadOfAborting)
{
    makeWindow(TessaroPro, QStringLiteral("Not Assigned"));
    AnalyzeZPXi* scan = MainWindowTestPeer(*window).analyzeZPXiOverlay();
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scan->isScanning(); }, 5000));
    // Destroys the window in the middle of the scan. The test gets past this line only if the
    // destructor returns normally; TearDown's own reset then finds nothing left to do.
    window.reset();
    // The override cursor belongs to the whole application, so one left behind would outlast the
    // window and show up in later tests.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ScanAndSetupTest, SetupOffersThePortsAndHostsAndAppliesThemOnlyOnOK)
{
    addKeyboard(KeyboardName);
    addKeyboard(SecondKeyboard);
    makeWindow(AppDefinitions::OtherDAWName);
    ASSERT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
    const QStringList ports = window->portNameList();
    // The two keyboards and the "Not Assigned" entry at index 0. A keyboard's index is therefore
    // above 0, and the check below also catches the -1 of a name that was not found.
    ASSERT_EQ(ports.size(), 3);
    const int second = ports.indexOf(SecondKeyboard);
    ASSERT_GT(second, 0);

    QMetaObject::invokeMethod(window.get(), "fileSetup");
    ::Setup* setup = MainWindowTestPeer(*window).setupOverlay();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->txtMidiPort->text(), KeyboardName);
    EXPECT_EQ(setup->txtDAWName->text(), AppDefinitions::OtherDAWName);
    guitest::saveScreenshot(window.get(), QStringLiteral("overlay-setup"));

    // Choices are proposals until OK: Escape drops them.
    choosePopupEntry(second);
    // The popup's answer is arranged before the click that opens it. This changes only the text in
    // set-up; the window's own port choice is checked after Escape.
    QTest::mouseClick(setup->btnMidiPort, Qt::LeftButton);
    EXPECT_EQ(setup->txtMidiPort->text(), SecondKeyboard);
    const int pro = window->dawNames().indexOf(TessaroPro);
    ASSERT_GT(pro, 0);
    EXPECT_EQ(window->dawNames().value(0), AppDefinitions::OtherDAWName);
    choosePopupEntry(pro);
    QTest::mouseClick(setup->btnDAWName, Qt::LeftButton);
    EXPECT_EQ(setup->txtDAWName->text(), TessaroPro);
    QPointer<QObject> guarded = setup;
    // The window is made active again after the popups, so that Escape reaches the overlay.
    activate(window.get());
    pressKey(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitDestroyed(guarded, 5000));
    EXPECT_EQ(window->portChoice(), ports.indexOf(KeyboardName));
    EXPECT_EQ(window->dawName(), AppDefinitions::OtherDAWName);
    EXPECT_EQ(window->overlayCount(), 0);

    // OK with a new port: it is opened and remembered; the same host
    // starts no scan.
    QMetaObject::invokeMethod(window.get(), "fileSetup");
    // Fetched again because the first overlay was destroyed by Escape and the old pointer no
    // longer points to anything.
    setup = MainWindowTestPeer(*window).setupOverlay();
    choosePopupEntry(second);
    QTest::mouseClick(setup->btnMidiPort, Qt::LeftButton);
    guarded = setup;
    activate(window.get());
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitDestroyed(guarded, 5000));
    EXPECT_EQ(window->portChoice(), second);
    EXPECT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_EQ(storedSetting(QStringLiteral("PortName")), SecondKeyboard);
    EXPECT_EQ(storedSetting(QStringLiteral("DAWName")), AppDefinitions::OtherDAWName);
    // Neither a scan nor a port error may follow: the host is unchanged and the new port opened.
    EXPECT_EQ(window->overlayCount(), 0);
}

TEST_F(ScanAndSetupTest, ANewHostAndAFailingPortGiveTheScanFirstAndThePortErrorAfterIt)
{
    addKeyboard(KeyboardName);
    addKeyboard(SecondKeyboard);
    // back() is the second keyboard, the one added last. It is still listed as a port, so it can
    // be chosen, but opening it fails.
    keyboards.back()->toEditor(1)->setRefuseOpen(true);
    makeWindow(AppDefinitions::OtherDAWName);
    const int second = window->portNameList().indexOf(SecondKeyboard);
    const int pro = window->dawNames().indexOf(TessaroPro);

    QMetaObject::invokeMethod(window.get(), "fileSetup");
    ::Setup* setup = MainWindowTestPeer(*window).setupOverlay();
    ASSERT_NE(setup, nullptr);
    choosePopupEntry(second);
    QTest::mouseClick(setup->btnMidiPort, Qt::LeftButton);
    choosePopupEntry(pro);
    QTest::mouseClick(setup->btnDAWName, Qt::LeftButton);
    QPointer<QObject> guarded = setup;
    // OK applies both choices during the click: the ports end up closed and the host is already
    // the new one, while set-up is still waiting to be destroyed.
    QTest::mouseClick(setup->btnOK, Qt::LeftButton);
    // Applied while the set-up is still there: both requests wait.
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_EQ(window->dawName(), TessaroPro);
    EXPECT_EQ(MainWindowTestPeer(*window).analyzeZPXiOverlay(), nullptr);
    EXPECT_EQ(MainWindowTestPeer(*window).portOpenErrorOverlay(), nullptr);
    ASSERT_TRUE(waitDestroyed(guarded, 2000));

    AnalyzeZPXi* scan = MainWindowTestPeer(*window).analyzeZPXiOverlay();
    ASSERT_NE(scan, nullptr);
    // The port failed before the scan began, yet its message must wait. Both overlays open at once
    // would fail here.
    EXPECT_EQ(MainWindowTestPeer(*window).portOpenErrorOverlay(), nullptr);
    // Guarded, since the scan overlay deletes itself when it is done; the port error is looked up
    // only after that.
    ASSERT_TRUE(waitDestroyed(QPointer<QObject>(scan), 60000));
    PortOpenError* error = MainWindowTestPeer(*window).portOpenErrorOverlay();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->txtMessage->text(), SecondKeyboard);
    EXPECT_TRUE(databaseText().contains(QStringLiteral("Bramble")));
}

} // namespace
