// The main window's construction, settings, menus and the services the pages
// call, on the real window with a real memory API.
#include "tests/support/editor/MainWindowTestPeer.h"
#include "tests/support/editor/WindowStartUp.h"
#include "tests/support/gui/ModalCloser.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "pages/EditorLibrary.h"
#include "pages/EditorTemplate.h"
#include "platform/system/Registry.h"
#include "platform/system/ShellFolders.h"
#include "platform/system/WindowsPaths.h"
#include "shell/EditorMainWindow.h"
#include "shell/overlays/About.h"
#include "tests/support/TestSupport.h"
#include "ui/AppDefinitions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace AppDefinitions;

namespace {

// Names the same user-scope store as SetUp. The object is returned without a copy, since QSettings
// can't be copied. Within one process, QSettings objects on the same store see each other's
// changes at once, so a value set here before a window is built is what that window reads.
QSettings userSettings()
{
    return QSettings(QSettings::UserScope, QStringLiteral("Varelo"), QStringLiteral("TK37_TK52Corvane"));
}

// Each test starts from a cleared settings store that holds just the port entry. Tests that want
// other stored values write them through userSettings() before they construct a window, because
// the window's stored state is read during construction.
class MainWindowTest : public ::testing::Test {
protected:
    // The store outlives a single test, and a window saves its position, shrink and stay-on-top
    // state on exit. Without the clear, the outcome of one test would depend on the one that ran
    // before it.
    void SetUp() override
    {
        QSettings settings(QSettings::UserScope, QStringLiteral("Varelo"), QStringLiteral("TK37_TK52Corvane"));
        settings.clear();
        // No keyboard chosen: no port overlay at start-up.
        settings.setValue("PortName", "Not Assigned");
    }

    // Builds the window and waits for its start-up, so a test can use the library page straight
    // away. The check is an EXPECT because a gtest ASSERT can't be used in a function that returns
    // a value. Tests about the time before completion construct the window themselves.
    EditorMainWindow* makeWindow()
    {
        window = std::make_unique<EditorMainWindow>(&api, true);
        // What follows the first paint (the library page, the ports) is
        // there once the start-up has completed.
        EXPECT_TRUE(editortest::startUpCompleted(*window));
        // The fixture keeps ownership. The pointer is valid until window is reset or the test
        // ends.
        return window.get();
    }

    int intValue(const MemAddress& address) { return api.valueRange(address).value(); }

    guitest::ModalCloser answerer;
    RemoteMemAPI api;
    // Declared after api because the window holds a pointer to it: members are destroyed in
    // reverse order, so the window goes first and can still use the memory API while it closes.
    std::unique_ptr<EditorMainWindow> window;
};

} // namespace

TEST_F(MainWindowTest, BuildsNineAreasWithTheFactoryBankAndTheTemplatePageShown)
{
    makeWindow();
    // A message box during start-up would be recorded by the closer. Its texts are joined into the
    // failure output, so an unexpected box shows what it said.
    EXPECT_TRUE(answerer.texts().isEmpty()) << answerer.texts().join('|').toStdString();
    EXPECT_EQ(api.areaCount(), 9);
    // After start-up the areas 0 and 1 must hold a bank. Areas 2 and 3 are the received ones,
    // which a later test marks as available by hand.
    for (int area : {0, 1})
        EXPECT_EQ(intValue(MemAddress(area, MemAddress::BankAvailableFlag)), 1) << area;

    EXPECT_EQ(window->objectName(), QStringLiteral("EditorMainWindow"));
    EXPECT_EQ(window->size(), QSize(470, 465));
    EXPECT_EQ(window->windowTitle(), ProductName);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->viewMainStack->count(), 2);
    EXPECT_EQ(window->viewMainStack->currentWidget(), window->editorTemplate());
    EXPECT_EQ(window->viewMainStack->widget(1), window->editorLibrary());
    EXPECT_EQ(window->currentPageIndex(), 0);
    EXPECT_EQ(window->overlayCount(), 0);

    // Offline at start: the lamp is hidden and the keyboard's return is watched.
    EXPECT_TRUE(window->lblOnline->isHidden());
    EXPECT_TRUE(api.activationWatch());
}

TEST_F(MainWindowTest, FormObjectsHaveTheirPlaces)
{
    makeWindow();
    struct Place {
        QWidget* widget;
        QRect rect;
    };
    // The places are relative to the 470 by 465 window. The page stack leaves 14 pixels at either
    // side (14 + 442 = 456 = 470 - 14), and the contract button ends on that same right edge (437
    // + 19 = 456) and on the bottom edge (455 + 10 = 465). Moving one of them means checking the
    // others.
    const Place places[] = {
        {window->bgWindowClose, QRect(19, 6, 15, 15)},
        {window->btnWindowClose, QRect(19, 6, 15, 15)},
        {window->btnWindowMinimize, QRect(38, 6, 15, 15)},
        {window->btnWindowStaysOnTop, QRect(57, 6, 15, 15)},
        {window->lblOnline, QRect(14, 36, 87, 7)},
        {window->viewMainStack, QRect(14, 48, 442, 402)},
        {window->btnWindowContract, QRect(437, 455, 19, 10)},
        {window->menuBarObject(), QRect(79, 6, 97, 15)},
    };
    for (const Place& place : places)
        EXPECT_EQ(place.widget->geometry(), place.rect) << place.widget->objectName().toStdString();
    EXPECT_TRUE(window->btnWindowStaysOnTop->isCheckable());
    EXPECT_EQ(window->btnWindowContract->imageCategories(), 2);
    EXPECT_EQ(window->btnWindowContract->imageCategory(), 1);

    const QPalette palette = window->palette();
    // QPalette keeps separate colours for each group. Checking the three groups makes sure the
    // window doesn't change its colours when it loses the focus or is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(palette.color(group, QPalette::WindowText), QColor(55, 55, 55));
        EXPECT_EQ(palette.color(group, QPalette::Window), QColor(204, 204, 204));
        EXPECT_EQ(palette.color(group, QPalette::Mid), QColor(102, 102, 102));
        EXPECT_EQ(palette.color(group, QPalette::HighlightedText), QColor(174, 155, 130));
        EXPECT_EQ(palette.color(group, QPalette::AlternateBase), QColor(220, 220, 220));
    }
    // The form's pixel font, converted to its pixel size without antialiasing.
    EXPECT_EQ(window->font().family(), QStringLiteral("Varelo Gravik 8"));
    EXPECT_EQ(window->font().pixelSize(), 8);
    // The style strategy is a set of flags, so it is masked with the one flag of interest and
    // other flags may be set as well.
    EXPECT_EQ(window->font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
}

TEST_F(MainWindowTest, MenusHaveTheirEntriesAndShortcuts)
{
    makeWindow();
    const QList<QAction*> menus = window->menuBarObject()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus.at(0)->text(), FileMenuText);
    EXPECT_EQ(menus.at(1)->text(), EditMenuText);
    EXPECT_EQ(menus.at(2)->text(), HelpMenuText);

    // An empty key sequence stands for an entry without a shortcut, so a shortcut added to such an
    // entry fails the test. The texts include the ampersands that mark the mnemonics.
    struct Entry {
        QAction* action;
        QString text;
        QKeySequence shortcut;
    };
    const Entry entries[] = {
        {MainWindowTestPeer(*window).actionNew(), "&New", QKeySequence("Ctrl+N")},
        {MainWindowTestPeer(*window).actionOpen(), "&Open...", QKeySequence("Ctrl+O")},
        {MainWindowTestPeer(*window).actionSave(), "&Save", QKeySequence("Ctrl+S")},
        {MainWindowTestPeer(*window).actionSaveAs(), "Save &As...", QKeySequence()},
        {MainWindowTestPeer(*window).actionImportTemplate(), "&Import Template...", QKeySequence("Ctrl+I")},
        {MainWindowTestPeer(*window).actionSetup(), "Set&up", QKeySequence()},
        {MainWindowTestPeer(*window).actionZPXiDatabase(), "&ZPXi Database", QKeySequence()},
        {MainWindowTestPeer(*window).actionCopy(), "&Copy", QKeySequence("Ctrl+C")},
        {MainWindowTestPeer(*window).actionPaste(), "&Paste", QKeySequence("Ctrl+V")},
        {MainWindowTestPeer(*window).actionInitialize(), "Initialize Template", QKeySequence()},
        {MainWindowTestPeer(*window).actionResetStored(), "Reset to Stored Data", QKeySequence()},
        {MainWindowTestPeer(*window).actionRestoreHW(), "Reset to Original Data at Startup", QKeySequence()},
        {MainWindowTestPeer(*window).actionResetFactory(), "Reset to Factory Settings", QKeySequence()},
    };
    for (const Entry& entry : entries) {
        // Stops here on a missing action, since the lines below dereference it.
        ASSERT_NE(entry.action, nullptr) << entry.text.toStdString();
        EXPECT_EQ(entry.action->text(), entry.text);
        EXPECT_EQ(entry.action->shortcut(), entry.shortcut) << entry.text.toStdString();
    }

    // Separators become "-" in the list, so one comparison covers the entries, their order and
    // where the group is split.
    QStringList fileTexts;
    for (QAction* action : MainWindowTestPeer(*window).fileMenuObject()->actions())
        fileTexts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(fileTexts,
              QStringList({"&New", "&Open...", "&Save", "Save &As...", "&Import Template...", "-", "Set&up",
                           "&ZPXi Database"}));
    QStringList databaseTexts;
    for (QAction* action : MainWindowTestPeer(*window).actionZPXiDatabase()->menu()->actions())
        databaseTexts << action->text();
    EXPECT_EQ(databaseTexts, QStringList({"&Full Scan", "&Update"}));
    QStringList helpTexts;
    // Text and shortcut are joined with a space, which is why the entry without a shortcut is
    // expected as "&About " with a space at its end. PortableText gives the key names in a form
    // that doesn't vary with platform or language.
    for (QAction* action : MainWindowTestPeer(*window).helpMenuObject()->actions())
        helpTexts << action->text() + QLatin1Char(' ') + action->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(helpTexts, QStringList({"&Manual F1", "&About "}));
}

TEST_F(MainWindowTest, MenuEntriesFollowThePageTheClipboardAndTheKeyboardState)
{
    makeWindow();
    // Template page, offline, no host DAW, nothing received from the keyboard.
    EXPECT_TRUE(MainWindowTestPeer(*window).actionNew()->isEnabled());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionOpen()->isEnabled());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionSave()->isEnabled());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionSaveAs()->isEnabled());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionSetup()->isEnabled());
    EXPECT_FALSE(MainWindowTestPeer(*window).actionZPXiDatabase()->isEnabled());
    EXPECT_FALSE(MainWindowTestPeer(*window).actionImportTemplate()->isEnabled());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionCopy()->isEnabled());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionInitialize()->isEnabled());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionResetStored()->isEnabled());
    EXPECT_FALSE(MainWindowTestPeer(*window).actionRestoreHW()->isEnabled());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionResetFactory()->isEnabled());

    // Paste follows the clipboard: a knob document enables it, other data not.
    auto* knob = new QMimeData;
    // The clipboard takes ownership of the mime data, so it is not deleted here and must not be
    // used once other contents replace it.
    knob->setData(KnobMimeType, KnobClipboardDocument::write(api, 0, 0));
    QApplication::clipboard()->setMimeData(knob);
    // A clipboard change may reach the window only through the event loop, so the state is polled
    // instead of being read once. The second wait proves the entry can go off again as well as on.
    EXPECT_TRUE(testsupport::waitUntil([&] { return MainWindowTestPeer(*window).actionPaste()->isEnabled(); }));
    QApplication::clipboard()->setText(QStringLiteral("plain text"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !MainWindowTestPeer(*window).actionPaste()->isEnabled(); }));

    // Online with an unedited bank: Reset to Stored Data is off.
    api.setOnline(1);
    EXPECT_FALSE(window->lblOnline->isHidden());
    EXPECT_FALSE(api.activationWatch());
    EXPECT_FALSE(MainWindowTestPeer(*window).actionResetStored()->isEnabled());
    api.setInt(MemAddress(MemAddress::BankEditFlag), 1);
    EXPECT_TRUE(MainWindowTestPeer(*window).actionResetStored()->isEnabled());

    // Both received areas hold a bank: the restore is offered.
    api.setBankAvailable(1, 2);
    api.setBankAvailable(1, 3);
    window->updatesMenuEnabled();
    EXPECT_TRUE(MainWindowTestPeer(*window).actionRestoreHW()->isEnabled());

    // Library page: the file commands but Import are off.
    window->viewLibrary();
    EXPECT_EQ(window->currentPageIndex(), 1);
    EXPECT_EQ(window->viewMainStack->currentWidget(), window->editorLibrary());
    for (QAction* action :
         {MainWindowTestPeer(*window).actionNew(), MainWindowTestPeer(*window).actionOpen(),
          MainWindowTestPeer(*window).actionSave(), MainWindowTestPeer(*window).actionSaveAs(),
          MainWindowTestPeer(*window).actionSetup(), MainWindowTestPeer(*window).actionZPXiDatabase()})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_TRUE(MainWindowTestPeer(*window).actionImportTemplate()->isEnabled());
    // These three entries depend on the state of the library page. They are compared with the
    // page's own answers instead of fixed values, so the check is about the menu passing those
    // answers on.
    EXPECT_EQ(MainWindowTestPeer(*window).actionCopy()->isEnabled(), window->editorLibrary()->canCopy());
    EXPECT_EQ(MainWindowTestPeer(*window).actionPaste()->isEnabled(), window->editorLibrary()->canPaste());
    EXPECT_EQ(MainWindowTestPeer(*window).actionInitialize()->isEnabled(), window->editorLibrary()->canInitialize());

    window->viewTemplate();
    EXPECT_EQ(window->currentPageIndex(), 0);
    EXPECT_EQ(window->viewMainStack->currentWidget(), window->editorTemplate());
    EXPECT_TRUE(MainWindowTestPeer(*window).actionNew()->isEnabled());
    EXPECT_FALSE(MainWindowTestPeer(*window).actionImportTemplate()->isEnabled());
}

TEST_F(MainWindowTest, ViewLibraryCopiesTheEditBufferForTheLibrary)
{
    makeWindow();
    // Template 7 is used so that a copy that handled just the first template would be noticed. The
    // library area is read at the same template and field below.
    MemAddress name(MemAddress::EditArea, 7, MemAddress::TemplateName);
    ASSERT_TRUE(api.setString(name, QStringLiteral("Strings")));
    window->viewLibrary();
    EXPECT_EQ(api.string(MemAddress(MemAddress::LibraryArea, 7, MemAddress::TemplateName)), QStringLiteral("Strings"));
    // A second call on the library page copies nothing again.
    api.setString(name, QStringLiteral("Brass"));
    // By now the edit area says "Brass" while the library area still says "Strings". Seeing
    // "Strings" afterwards shows that the copy belongs to the change of page, not to each call.
    window->viewLibrary();
    EXPECT_EQ(api.string(MemAddress(MemAddress::LibraryArea, 7, MemAddress::TemplateName)), QStringLiteral("Strings"));
}

// An overlay that turns the library page's Enter, Return and Escape keys off
// may open before the library page is built (right after the first paint):
// the page then starts with its keys off, and gets them back with the
// overlay's end.
TEST_F(MainWindowTest, ALibraryPageBuiltUnderAnOverlayStartsWithItsKeysOff)
{
    // makeWindow can't be used here, as it waits for the start-up to complete. Straight after
    // construction no events have been processed, so the overlay can be opened before the library
    // page exists.
    window = std::make_unique<EditorMainWindow>(&api, true);
    ASSERT_FALSE(window->isStartUpComplete());
    // Calls the method by name through Qt's meta-object system, so helpAbout has to stay invokable
    // under this name. The call returns false when no such method is found, and the test then
    // stops.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "helpAbout"));
    // A QPointer turns null when its object is destroyed. This is how the test later tells that
    // the overlay is really gone and not just closed.
    QPointer<QObject> about = reinterpret_cast<QObject*>(MainWindowTestPeer(*window).aboutOverlay());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([this] { return window->isStartUpComplete(); }));

    // Lists the three keys with their state, in the order in which the page's actions were added.
    // A missing key shortens the text and so fails the comparison too. In Qt "Return" is the main
    // key and "Enter" the one on the keypad, so they are separate actions.
    auto keysEnabled = [this] {
        QStringList states;
        for (QAction* action : window->editorLibrary()->actions()) {
            const QString key = action->shortcut().toString(QKeySequence::PortableText);
            if (key == QLatin1String("Return") || key == QLatin1String("Enter") || key == QLatin1String("Esc"))
                states << key + (action->isEnabled() ? "=on" : "=off");
        }
        return states.join(' ').toStdString();
    };
    EXPECT_EQ(keysEnabled(), "Enter=off Return=off Esc=off");
    QMetaObject::invokeMethod(about.data(), "close");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // An object given to deleteLater goes away only when its DeferredDelete event is
        // delivered, and plain event processing inside a test doesn't do that. Without this line
        // the wait could end with the overlay still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return about.isNull();
    }));
    EXPECT_EQ(keysEnabled(), "Enter=on Return=on Esc=on");
}

namespace {

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so counting doesn't alter how the widget behaves.
        return false;
    }
};

} // namespace

// A window shown but never painted (it came up minimised, or its screen
// shows nothing yet) still completes its start-up, so the keyboard is
// opened.
TEST_F(MainWindowTest, AShownWindowThatIsNeverPaintedStillCompletesItsStartUp)
{
    window = std::make_unique<EditorMainWindow>(&api, true);
    PaintCounter counter;
    window->installEventFilter(&counter);
    // A widget with updates disabled gets no paint events, even when it is shown. That stands in
    // for a window whose first paint never comes, so completion must be reached in some other way.
    window->setUpdatesEnabled(false);
    window->show();
    EXPECT_TRUE(testsupport::waitUntil([this] { return window->isStartUpComplete(); }, 15000));
    // Makes the result above meaningful: had a single paint slipped through, the start-up could
    // have completed by the usual route.
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(window->viewMainStack->count(), 2);
}

TEST_F(MainWindowTest, EditCommandsReachTheTemplatePage)
{
    makeWindow();
    EditorTemplate* page = window->editorTemplate();
    const int templ = page->currentTemplateNumber();
    const int knob = page->currentKnob();
    // The address is built from the template and knob the page has selected, because the edit
    // commands carry no address of their own. The value goes from 74, copied to the clipboard, to
    // 0 after Initialize and back to 74 after Paste.
    MemAddress cc(MemAddress::EditArea, templ, knob, MemAddress::CcNumber);
    ASSERT_TRUE(api.setInt(cc, 74));

    // Empties the clipboard first, so a knob document found after the trigger can only have come
    // from Copy.
    QApplication::clipboard()->clear();
    MainWindowTestPeer(*window).actionCopy()->trigger();
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(KnobMimeType));

    MainWindowTestPeer(*window).actionInitialize()->trigger();
    EXPECT_EQ(intValue(cc), 0);

    // Paste depends on the clipboard, so the test waits until the menu has noticed the copied knob
    // before it triggers the entry.
    ASSERT_TRUE(testsupport::waitUntil([&] { return MainWindowTestPeer(*window).actionPaste()->isEnabled(); }));
    MainWindowTestPeer(*window).actionPaste()->trigger();
    EXPECT_EQ(intValue(cc), 74);
}

TEST_F(MainWindowTest, SettingsAreRestoredWithThePositionKeptReachable)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = 470;
    const int h = 465;
    struct Case {
        const char* label;
        QVariant x, y;
        QPoint expected;
    };
    // At least 20 pixels must stay inside the work area. QRect's right() is the last column
    // inside, so with right() = 1919 the largest x is 1900, which shows columns 1900 to 1919. With
    // left() = 0 the smallest x is 0 - 470 + 20 = -450, which shows columns 0 to 19. The last two
    // cases sit exactly on the limit and one pixel past it.
    const Case cases[] = {
        {"inside", 120, 80, QPoint(120, 80)},
        {"stored as text", QStringLiteral("130"), QStringLiteral("90"), QPoint(130, 90)},
        {"far right and below", 100000, 100000, QPoint(work.right() - 19, work.bottom() - 19)},
        {"far left and above", -100000, -100000, QPoint(work.left() - w + 20, work.top() - h + 20)},
        {"right edge", work.right() - 19, work.top(), QPoint(work.right() - 19, work.top())},
        {"one past", work.right() - 18, work.bottom() - 18, QPoint(work.right() - 19, work.bottom() - 19)},
    };
    for (const Case& c : cases) {
        {
            // The inner block destroys the settings object, and so writes the values out, before
            // the window is built. Both coordinates are set on each pass, because the window of
            // the pass before may have saved its own.
            QSettings settings = userSettings();
            settings.setValue("WindowX", c.x);
            settings.setValue("WindowY", c.y);
        }
        EditorMainWindow restored(&api, true);
        EXPECT_EQ(restored.pos(), c.expected) << c.label;
    }
}

TEST_F(MainWindowTest, ARestoredShrunkWindowKeepsTwentyPixelsInsideTheWorkArea)
{
    // A shrunk window is 324 pixels high once the background is refreshed:
    // its place is kept reachable for that height, and the full height
    // (while an overlay or the library page is shown) stays reachable too.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = 470;
    const int shrunkHeight = 324;
    struct Case {
        const char* label;
        QVariant x, y;
        QPoint expected;
    };
    // With top() = 0 the smallest y is 0 - 324 + 20 = -304. A window at -324 would end just above
    // the work area, so it is moved down 20 pixels. In that case and the next x stays at 50, which
    // shows that the two axes are corrected separately.
    const Case cases[] = {
        {"far left and above", -100000, -100000, QPoint(work.left() - w + 20, work.top() - shrunkHeight + 20)},
        {"just above", 50, work.top() - shrunkHeight, QPoint(50, work.top() - shrunkHeight + 20)},
        {"far below", 50, 100000, QPoint(50, work.bottom() - 19)},
        {"inside", 120, 80, QPoint(120, 80)},
    };
    for (const Case& c : cases) {
        {
            QSettings settings = userSettings();
            settings.setValue("WindowX", c.x);
            settings.setValue("WindowY", c.y);
            settings.setValue("WindowShrink", 1);
        }
        EditorMainWindow restored(&api, true);
        ASSERT_TRUE(MainWindowTestPeer(restored).isShrunk()) << c.label;
        EXPECT_EQ(restored.pos(), c.expected) << c.label;
        // The order matters: the window is first refreshed to its shrunk height, then the library
        // page brings it back to 465 without a new placement by the test. At y = -304 the shrunk
        // window shows 20 rows and the full one 161, so the checks ask for at least 20 instead of
        // exactly 20.
        for (bool shrunkSize : {true, false}) {
            if (shrunkSize)
                restored.updateWindowBackground();
            else
                restored.viewLibrary();
            const QRect placed = restored.frameGeometry();
            ASSERT_EQ(placed.height(), shrunkSize ? shrunkHeight : 465) << c.label;
            EXPECT_GE(placed.intersected(work).height(), 20) << c.label << (shrunkSize ? " shrunk" : " full");
            EXPECT_GE(placed.intersected(work).width(), 20) << c.label << (shrunkSize ? " shrunk" : " full");
        }
    }
}

TEST_F(MainWindowTest, PositionIsRestoredOnlyWhenBothCoordinatesConvert)
{
    QPoint defaultPlace;
    {
        // SetUp left no coordinates in the store, so this window shows where one goes without
        // them. The inner block destroys it before the cases run.
        EditorMainWindow fresh(&api, true);
        defaultPlace = fresh.pos();
    }
    // An invalid QVariant means the entry is left out. In the last two cases both entries exist
    // but one isn't a whole number: "left" is no number at all, and "12.5" doesn't convert to an
    // integer. The valid 300 must not be used alone.
    const QList<QPair<QVariant, QVariant>> cases = {
        {300, QVariant()},
        {QVariant(), 300},
        {QStringLiteral("left"), 300},
        {300, QStringLiteral("12.5")},
    };
    for (const auto& c : cases) {
        {
            QSettings settings = userSettings();
            // The window of the pass before may have saved its position when it was destroyed.
            // Without the clear, a coordinate meant to be missing would be found after all.
            settings.clear();
            // No keyboard chosen: no port overlay at start-up.
            settings.setValue("PortName", "Not Assigned");
            if (c.first.isValid())
                settings.setValue("WindowX", c.first);
            if (c.second.isValid())
                settings.setValue("WindowY", c.second);
        }
        EditorMainWindow restored(&api, true);
        EXPECT_EQ(restored.pos(), defaultPlace)
            << c.first.toString().toStdString() << "," << c.second.toString().toStdString();
    }
}

TEST_F(MainWindowTest, ShrinkAndStayOnTopAreSetOnlyByTheValueOne)
{
    struct Case {
        QVariant stored;
        bool expected;
    };
    // Text "1" counts because some settings formats give numbers back as text. 2 and -1 do not, so
    // the rule is equality with one and not any non-zero value, and words such as "true" are
    // refused as well.
    const Case cases[] = {
        {1, true},
        {QStringLiteral("1"), true},
        {0, false},
        {2, false},
        {-1, false},
        {QStringLiteral("true"), false},
        {QStringLiteral("yes"), false},
        {QStringLiteral(""), false},
        {QVariant(), false},
    };
    for (const Case& c : cases) {
        {
            QSettings settings = userSettings();
            settings.clear();
            // No keyboard chosen: no port overlay at start-up.
            settings.setValue("PortName", "Not Assigned");
            if (c.stored.isValid()) {
                settings.setValue("WindowShrink", c.stored);
                settings.setValue("WindowOnTop", c.stored);
            }
        }
        EditorMainWindow restored(&api, true);
        const std::string label = c.stored.toString().toStdString();
        EXPECT_EQ(MainWindowTestPeer(restored).isShrunk(), c.expected) << label;
        EXPECT_EQ(MainWindowTestPeer(restored).staysOnTopState(), c.expected) << label;
        EXPECT_EQ(restored.btnWindowStaysOnTop->isChecked(), c.expected) << label;
        // The shrunk size waits for the first refresh of the background.
        EXPECT_EQ(restored.size(), QSize(470, 465)) << label;
        // This call applies the stored shrink to the size: 465 becomes 324 for a stored one and
        // stays 465 otherwise. Before it, the window reports itself as shrunk while still at full
        // height.
        restored.updateWindowBackground();
        EXPECT_EQ(restored.size(), c.expected ? QSize(470, 324) : QSize(470, 465)) << label;
    }
}

TEST_F(MainWindowTest, WindowStateIsSavedOnExit)
{
    makeWindow();
    window->move(140, 60);
    // One call on a full-size window shrinks it, which is why 1 is expected for WindowShrink
    // below.
    window->controlWindowSize();
    window->btnWindowStaysOnTop->click();
    ASSERT_TRUE(MainWindowTestPeer(*window).staysOnTopState());
    // Destroys the window now instead of at the end of the test, so that its closing values are in
    // the store when they are read.
    window.reset();

    QSettings settings = userSettings();
    EXPECT_EQ(settings.value("WindowX").toInt(), 140);
    EXPECT_EQ(settings.value("WindowY").toInt(), 60);
    EXPECT_EQ(settings.value("WindowShrink").toInt(), 1);
    EXPECT_EQ(settings.value("WindowOnTop").toInt(), 1);

    // And read back by the next start.
    EditorMainWindow next(&api, true);
    EXPECT_EQ(next.pos(), QPoint(140, 60));
    EXPECT_TRUE(MainWindowTestPeer(next).isShrunk());
    EXPECT_TRUE(MainWindowTestPeer(next).staysOnTopState());
}

TEST_F(MainWindowTest, WorkingFolderFallsBackToDocumentsThenHome)
{
    testsupport::TempFolder folders;
    const QString documents = folders.filePath("Dokumente ä");
    QDir().mkpath(documents);
    // The folder name holds a non-ASCII letter, so the path has to survive the trip through the
    // environment. encodeName turns it into the bytes the file system uses.
    qputenv("CORVANE_DOCUMENTS_DIR", QFile::encodeName(documents));
    makeWindow();

    EXPECT_EQ(window->workingFolder(), documents);

    // A remembered folder that still exists wins; saving remembers the folder
    // of the file, not the file.
    const QString bankFolder = folders.filePath("Bänke/ライブ");
    QDir().mkpath(bankFolder);
    // The file itself is never created. Only its folder has to exist for the path to be
    // remembered.
    window->saveWorkingFolder(bankFolder + "/Set 1.Q7M");
    EXPECT_EQ(window->workingFolder(), bankFolder);
    EXPECT_EQ(userSettings().value("WorkingFolder").toString(), bankFolder);

    // The folder of a file in a missing folder is not remembered.
    window->saveWorkingFolder(folders.filePath("gone/Set.Q7M"));
    EXPECT_EQ(userSettings().value("WorkingFolder").toString(), bankFolder);

    // The remembered folder disappears: documents again; no documents: home.
    QDir(bankFolder).removeRecursively();
    EXPECT_EQ(window->workingFolder(), documents);
    qputenv("CORVANE_DOCUMENTS_DIR", QByteArray());
    EXPECT_EQ(window->workingFolder(), QDir::homePath());
    // The environment belongs to the whole process, so a value left here would reach the tests
    // that follow.
    qunsetenv("CORVANE_DOCUMENTS_DIR");
}

// A documents folder that is not there is no place to start a file dialog
// in: the dialog would offer its name as the file name.
TEST_F(MainWindowTest, WorkingFolderIsHomeWhenTheDocumentsFolderIsMissing)
{
    testsupport::TempFolder folders;
    const QString home = folders.filePath("home ä");
    QDir().mkpath(home);
    // A plain file with this path exists but can't serve as a folder, so a check for mere
    // existence would accept it wrongly.
    const QString aFile = folders.filePath("Documents.txt");
    {
        QFile file(aFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QByteArray savedHome = qgetenv("HOME");
    // On Unix QDir::homePath follows HOME, so both the fallback and the user's own documents
    // folder now lie in the temporary folder. The old value is put back at the end.
    qputenv("HOME", QFile::encodeName(home));
    makeWindow();

    struct Case {
        const char* label;
        bool set;
        QString documents;
    };
    const Case cases[] = {
        {"named but missing", true, folders.filePath("Dokumente")},
        {"named but a file", true, aFile},
        {"the user's own, missing", false, QString()},
    };
    // The last case removes the variable, and the check after the loop relies on that: the answer
    // then comes from the Documents folder under the temporary home. The same window gives the new
    // answer, so the folder is looked up on each call.
    for (const Case& c : cases) {
        if (c.set)
            qputenv("CORVANE_DOCUMENTS_DIR", QFile::encodeName(c.documents));
        else
            qunsetenv("CORVANE_DOCUMENTS_DIR");
        EXPECT_EQ(window->workingFolder().toStdString(), home.toStdString()) << c.label;
    }
    // The user's own documents folder once it exists.
    QDir().mkpath(home + "/Documents");
    EXPECT_EQ(window->workingFolder().toStdString(), (home + "/Documents").toStdString());

    qunsetenv("CORVANE_DOCUMENTS_DIR");
    qputenv("HOME", savedHome);
}

TEST_F(MainWindowTest, DAWChoiceFallsBackToOtherWithoutDetectedHosts)
{
    userSettings().setValue("DAWName", QStringLiteral("Some Host 9"));
    makeWindow();
    ASSERT_EQ(window->dawNames(), QStringList({OtherDAWName}));
    EXPECT_EQ(window->dawName(), OtherDAWName);
    EXPECT_FALSE(MainWindowTestPeer(*window).actionZPXiDatabase()->isEnabled());
    // Not written back at start.
    EXPECT_EQ(userSettings().value("DAWName").toString(), QStringLiteral("Some Host 9"));

    // A name that is not offered is not taken.
    window->applyDAWName(QStringLiteral("Some Host 9"));
    EXPECT_EQ(window->dawName(), QString());
    EXPECT_EQ(userSettings().value("DAWName").toString(), QString());
    window->applyDAWName(OtherDAWName);
    EXPECT_EQ(window->dawName(), OtherDAWName);
    EXPECT_EQ(userSettings().value("DAWName").toString(), OtherDAWName);
}

TEST_F(MainWindowTest, MessageBoxesAnswerWithThePressedButtonAndKeepTheWindowOnTop)
{
    makeWindow();
    window->btnWindowStaysOnTop->click();
    ASSERT_TRUE(MainWindowTestPeer(*window).staysOnTopState());

    // Starts as true, so false below proves that the timer ran. The message call blocks in an
    // event loop of its own, and the zero timer fires inside it, while the box is open and
    // stay-on-top has been lifted.
    bool onTopWhileShown = true;
    QTimer::singleShot(0, [&] { onTopWhileShown = MainWindowTestPeer(*window).staysOnTopState(); });
    const auto answer = window->criticalMessage(QStringLiteral("Disk full"), ProductName,
                                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    EXPECT_EQ(answer, QMessageBox::Cancel);
    EXPECT_FALSE(onTopWhileShown);
    EXPECT_TRUE(MainWindowTestPeer(*window).staysOnTopState());
    EXPECT_TRUE(window->btnWindowStaysOnTop->isChecked());

    EXPECT_EQ(window->warningMessage(QStringLiteral("Careful"), ProductName), QMessageBox::Ok);
    // The texts are in the order the boxes opened, and the comparison also shows that no further
    // box appeared.
    EXPECT_EQ(answerer.texts(), QStringList({"Disk full", "Careful"}));
    window->btnWindowStaysOnTop->click();
}

TEST_F(MainWindowTest, DataFolderIsCreated)
{
    testsupport::TempFolder folders;
    // Set before the window is built, because the folder is made along with it. The test creates
    // none of the folders in the path, so the window has to make the missing parents too.
    qputenv("CORVANE_APPDATA_DIR", QFile::encodeName(folders.filePath("roaming")));
    makeWindow();
    EXPECT_TRUE(QFileInfo(folders.filePath("roaming/Varelo/TK37_TK52 Corvane 64bit")).isDir());
    EXPECT_EQ(window->userDataDir().absolutePath(), folders.filePath("roaming/Varelo/TK37_TK52 Corvane 64bit"));
    qunsetenv("CORVANE_APPDATA_DIR");
}

namespace {

// Two installed host DAWs ("Quilmar 9" and "Tessaro 9") on a fixture drive,
// with their registry entries and preference folders.
class InstalledHosts {
public:
    // For "Quilmar 9" the registry text gets an App Paths entry for "Quilmar 9.exe" with the path
    // C:\Quilmar_9\. mid(3) drops the "C:\", so the program file is written to c/Quilmar_9 under
    // the temporary root, where the drive map sends drive C. The preference file goes to "Quilmar
    // 9_64" and uses just the first word, "Quilmar", in its name.
    InstalledHosts()
    {
        qputenv(platform::DriveMapVariable, QFile::encodeName("C=" + m_root.filePath("c")));
        qputenv(platform::AppDataVariable, QFile::encodeName(m_root.filePath("appdata")));
        QByteArray registry;
        for (const char* key : {"Quilmar 9", "Tessaro 9"}) {
            const QByteArray folder = QByteArray("C:\\") + QByteArray(key).replace(' ', '_');
            registry += "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + QByteArray(key)
                + ".exe]\nPath=sz:" + folder + "\\\n";
            const QString executable = m_root.writeFile(
                "c/" + QString::fromLatin1(folder.mid(3)) + "/" + QString::fromLatin1(key) + ".exe", "#!/bin/true\n");
            QFile(executable).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const QString family = QString::fromLatin1(key).section(' ', 0, 0);
            m_root.writeFile("appdata/Brannik/" + QString::fromLatin1(key) + "_64/Zpx2xPlugins " + family + ".xml",
                             "<Zpx2xPlugins/>");
        }
        m_root.writeFile("registry.txt", registry);
        qputenv(platform::RegistryFileVariable, QFile::encodeName(m_root.filePath("registry.txt")));
        // The reloads come last because they read the environment, which must already name the
        // finished registry file. An instance has to exist before a window is built for that
        // window to find the hosts.
        platform::reloadDriveMapFromEnvironment();
        platform::reloadRegistryFromEnvironment();
    }
    // Removes the variables first and reloads afterwards, so the drive map and registry no longer
    // refer to the fixture. The temporary folder is a member and is destroyed after this body, so
    // its files are still there during the reloads.
    ~InstalledHosts()
    {
        for (const char* variable :
             {platform::DriveMapVariable, platform::AppDataVariable, platform::RegistryFileVariable})
            qunsetenv(variable);
        platform::reloadDriveMapFromEnvironment();
        platform::reloadRegistryFromEnvironment();
    }

private:
    testsupport::TempFolder m_root;
};

} // namespace

TEST_F(MainWindowTest, DAWChoiceTakesTheStoredHostOrTheFirstDetectedOne)
{
    InstalledHosts hosts;
    struct Case {
        QVariant stored;
        QString expected;
    };
    // With nothing stored the first detected host is taken, although the offered list begins with
    // the "other" entry. The match is exact: "tessaro 9" differs in case and "Tessaro 12" isn't
    // installed, so both fall back to "Quilmar 9". A stored "other" is kept even though hosts were
    // found.
    const Case cases[] = {
        {QVariant(), "Quilmar 9"},
        {QStringLiteral("Tessaro 9"), "Tessaro 9"},
        {QStringLiteral("tessaro 9"), "Quilmar 9"},
        {QStringLiteral("Tessaro 12"), "Quilmar 9"},
        {OtherDAWName, OtherDAWName},
    };
    for (const Case& c : cases) {
        {
            QSettings settings = userSettings();
            settings.clear();
            // No keyboard chosen: no port overlay at start-up.
            settings.setValue("PortName", "Not Assigned");
            if (c.stored.isValid())
                settings.setValue("DAWName", c.stored);
        }
        EditorMainWindow built(&api, true);
        const std::string label = c.stored.toString().toStdString();
        EXPECT_EQ(built.dawNames(), QStringList({OtherDAWName, "Quilmar 9", "Tessaro 9"})) << label;
        EXPECT_EQ(built.dawName(), c.expected) << label;
        // The database entry needs a real host, so it is off for the "other" choice even while
        // hosts are installed.
        EXPECT_EQ(MainWindowTestPeer(built).actionZPXiDatabase()->isEnabled(), c.expected != OtherDAWName) << label;
    }
}
