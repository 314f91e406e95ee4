/*
 * Puts the template page on a live memory object and drives it through clicks, drag events, popups
 * and an emulated keyboard. PageTest fakes an installed host DAW through environment variables and
 * files before it builds the main window, while PageOnHostTest creates the memory areas itself and
 * uses a fake host. Parameter helpers read and write the edit area directly, so a test can compare
 * what the page shows with what the memory holds. Popup helpers work from timers, which lets them
 * act while the call that opened the popup is still running its own event loop.
 */
#include "PageTestSupport.h"
#include "MainWindowTestPeer.h"
#include "WindowStartUp.h"

#include "tests/support/gui/Screenshot.h"

#include "device/KeyboardLink.h"
#include "memory/MemController.h"
#include "platform/system/Registry.h"
#include "platform/system/ShellFolders.h"
#include "platform/system/WindowsPaths.h"
#include "shell/overlays/AnalyzeZPXi.h"
#include "ui/InterfaceUtilities.h"
#include "widgets/CPopupList.h"
#include "widgets/CPopupTree.h"
#include "widgets/MemProxy.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace pagetest {

namespace {

// Entries have the form id;name. The name is everything after the first semicolon, so "3;Varelo
// TK37/TK52-1" matches "Varelo TK37/TK52-1" and gives 3. Without a match the result is 0.
int portId(const QStringList& entries, const QString& name)
{
    for (const QString& entry : entries) {
        if (entry.section(';', 1) == name)
            return entry.section(';', 0, 0).toInt();
    }
    return 0;
}

// Polls every 5 ms until `find` gives a widget, then runs the action on it;
// after the time-out whatever `find` gives is closed.
void whenShown(const std::function<QWidget*()>& find, std::function<void(QWidget*)> action, int timeoutMs)
{
    // The timer has no parent and outlives this call, so each branch that ends the polling also
    // has to delete it.
    auto* poll = new QTimer;
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QObject::connect(poll, &QTimer::timeout, [poll, find, action, elapsed, timeoutMs] {
        if (QWidget* widget = find()) {
            // Stopped before the action runs: the action may spin an event loop of its own, in
            // which another tick would run it a second time. deleteLater is used because the timer
            // is still emitting its signal here.
            poll->stop();
            poll->deleteLater();
            action(widget);
        } else if (elapsed->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(5);
    // Independent of the polling, so it also fires after the action has run and reports a popup
    // that the action left open.
    QTimer::singleShot(timeoutMs, [find] {
        if (QWidget* widget = find()) {
            ADD_FAILURE() << "a popup or dialog was still open after the time-out";
            widget->close();
        }
    });
}

} // namespace

TemplatePageFixture::TemplatePageFixture()
{
    // Drawn as the program draws it: its style and its pixel-font mapping.
    guitest::useProgramLook();
    // The memory API as the program builds it: with the real keyboard link.
    m_memory = std::make_unique<RemoteMemAPI>();
    installDeviceLink(*m_memory);
}

TemplatePageFixture::~TemplatePageFixture()
{
    // The memory may have ports open to the emulator, so it goes before the emulator does.
    m_memory.reset();
    keyboard.reset();
}

PageTest::PageTest()
{
    installHost();
    // No keyboard is there yet: none is chosen, so no port message covers
    // the page.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varelo"),
              QStringLiteral("TK37_TK52Corvane"))
        .setValue(QStringLiteral("PortName"), QStringLiteral("Not Assigned"));
    m_window = std::make_unique<EditorMainWindow>(m_memory.get(), false);
    m_page = m_window->editorTemplate();
    widgettest::showAndWait(m_window.get());
    // A scan of the host DAW opens once the window has been painted.
    EXPECT_TRUE(editortest::startUpCompleted(*m_window));
    // Has to follow the completed start-up: before that the scan overlay may not exist yet, and
    // the wait would end at once.
    waitForScan();
}

void PageTest::waitForScan()
{
    // A host DAW chosen at start-up or changed starts a plug-in scan; the
    // pages follow the host once it has ended.
    QPointer<QObject> scan = MainWindowTestPeer(*m_window).analyzeZPXiOverlay();
    // If no scan is running the pointer is null from the start and the condition holds at the
    // first check.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            // The pointer turns null when the overlay is destroyed, not when it is closed. Qt
            // holds back a deleteLater until control returns to a suitable event loop, so pending
            // deletions are delivered here by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return scan.isNull();
        },
        60000));
}

PageTest::~PageTest()
{
    m_window.reset();
    // The variables belong to the whole process and would reach the next test. They are removed
    // after the window has gone, and the reloads then replace the drive map and registry read from
    // the fixture.
    for (const char* variable : {platform::DriveMapVariable, platform::AppDataVariable, platform::DocumentsVariable,
                                 platform::RegistryFileVariable})
        qunsetenv(variable);
    platform::reloadDriveMapFromEnvironment();
    platform::reloadRegistryFromEnvironment();
}

PageOnHostTest::PageOnHostTest()
{
    // The program's areas and a fresh edit buffer, as the window starts.
    editortest::makeProgramAreas(api());
    m_host = std::make_unique<editortest::FakePageHost>(m_memory.get());
    m_page = new EditorTemplate(static_cast<PageHost*>(m_host.get()));
    m_host->addPage(m_page);
    m_page->resetAllTemplates();
    // Set after the reset, so both banks count as available whatever the reset wrote.
    api().setInt(MemAddress(MemAddress::EditArea, MemAddress::BankAvailableFlag), 1);
    api().setInt(MemAddress(MemAddress::StoredArea, MemAddress::BankAvailableFlag), 1);
    widgettest::showAndWait(m_host->hostWidget());
}

PageOnHostTest::~PageOnHostTest()
{
    m_host.reset();
}

void PageTest::installHost()
{
    // Maps drive C to the folder c of the fixture. The registry entry below names C:\Tessaro_9\,
    // which therefore leads to c/Tessaro_9, where the stub executable is written.
    qputenv(platform::DriveMapVariable, QFile::encodeName("C=" + m_machine.filePath("c")));
    qputenv(platform::AppDataVariable, QFile::encodeName(m_machine.filePath("appdata")));
    qputenv(platform::DocumentsVariable, QFile::encodeName(m_machine.filePath("documents")));
    QDir().mkpath(m_machine.filePath("documents"));
    const QString executable = m_machine.writeFile("c/Tessaro_9/Tessaro 9.exe", "#!/bin/true\n");
    QFile(executable).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_machine.writeFile("appdata/Brannik/Tessaro 9_64/Zpx2xPlugins Tessaro.xml", "<Zpx2xPlugins/>");
    m_machine.writeFile("registry.txt",
                        "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
                        "Tessaro 9.exe]\nPath=sz:C:\\Tessaro_9\\\n");
    qputenv(platform::RegistryFileVariable, QFile::encodeName(m_machine.filePath("registry.txt")));
    // Comes last, since the reloads read the variables set above and the registry file must
    // already have been written.
    platform::reloadDriveMapFromEnvironment();
    platform::reloadRegistryFromEnvironment();
}

// Returns after the scan has ended, because the page follows the new host at that point and not
// when the name is applied.
void PageTest::useDaw(const QString& name)
{
    m_window->applyDAWName(name);
    waitForScan();
    ASSERT_EQ(m_window->dawName(), name);
}

// A negative templ stands for the page's current template; 0 cannot serve for that, being a valid
// number. With template 6 current, knobInt(3, f) reads knob 3 of template 6, and knobInt(3, f, 0)
// reads knob 3 of template 0. The other parameter helpers choose the template the same way.
int TemplatePageFixture::knobInt(int knob, int subField, int templ)
{
    return api()
        .valueRange(
            MemAddress(MemAddress::EditArea, templ < 0 ? page().currentTemplateNumber() : templ, knob, subField))
        .value();
}

QString TemplatePageFixture::knobText(int knob, int subField, int templ)
{
    return api().string(
        MemAddress(MemAddress::EditArea, templ < 0 ? page().currentTemplateNumber() : templ, knob, subField));
}

int TemplatePageFixture::templateInt(int item, int templ)
{
    return api()
        .valueRange(MemAddress(MemAddress::EditArea, templ < 0 ? page().currentTemplateNumber() : templ, item))
        .value();
}

QString TemplatePageFixture::templateText(int item, int templ)
{
    return api().string(MemAddress(MemAddress::EditArea, templ < 0 ? page().currentTemplateNumber() : templ, item));
}

// Writes to the memory without touching the page's controls, so the page sees it as a change made
// elsewhere.
void TemplatePageFixture::setKnobInt(int knob, int subField, int value, int templ)
{
    api().setInt(MemAddress(MemAddress::EditArea, templ < 0 ? page().currentTemplateNumber() : templ, knob, subField),
                 value);
}

void TemplatePageFixture::setKnobText(int knob, int subField, const QString& text, int templ)
{
    api().setString(
        MemAddress(MemAddress::EditArea, templ < 0 ? page().currentTemplateNumber() : templ, knob, subField), text);
}

void TemplatePageFixture::setTemplateInt(int item, int value, int templ)
{
    api().setInt(MemAddress(MemAddress::EditArea, templ < 0 ? page().currentTemplateNumber() : templ, item), value);
}

void TemplatePageFixture::setTemplateText(int item, const QString& text, int templ)
{
    api().setString(MemAddress(MemAddress::EditArea, templ < 0 ? page().currentTemplateNumber() : templ, item), text);
}

// A flag is addressed by its area alone, as in MemAddress(MemAddress::FileEditFlag), without
// template or item.
int TemplatePageFixture::flag(int flagArea)
{
    return api().valueRange(MemAddress(flagArea)).value();
}

void TemplatePageFixture::clickKnob(int knob)
{
    // The click lands at a fixed point of the button; without a position QTest would use the
    // centre.
    QTest::mouseClick(page().knobButton(knob), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
}

// Sends all three events whatever the answer to the enter, so a test can check the enter and the
// drop separately. The answer to the move is not recorded. Both copy and move are offered, and
// enterAction is what the event holds after the button has handled it.
TemplatePageFixture::DropResult TemplatePageFixture::drop(const QMimeData* data, int target,
                                                          Qt::KeyboardModifiers modifiers)
{
    DropResult result;
    QWidget* button = page().knobButton(target);
    const QPoint at(20, 10);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(button, &enter);
    result.enterAccepted = enter.isAccepted();
    result.enterAction = enter.dropAction();
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(button, &move);
    QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    // Cleared before sending, so a true result means that a handler accepted the drop.
    dropEvent.setAccepted(false);
    QApplication::sendEvent(button, &dropEvent);
    result.dropAccepted = dropEvent.isAccepted();
    return result;
}

void TemplatePageFixture::screenshot(const QString& name)
{
    screenshotOf(m_page->window(), name);
}

void TemplatePageFixture::screenshotOf(QWidget* widget, const QString& name)
{
    EXPECT_TRUE(guitest::saveScreenshot(widget, name)) << name.toStdString();
}

bool TemplatePageFixture::goOnline()
{
    // Created before the port lists are read, because its ports are the ones looked up in them.
    keyboard = std::make_unique<kbemu::VirtualKeyboard>(midi);
    const QString name = QStringLiteral("Varelo TK37/TK52");
    const QStringList inputs = api().inputPortNames();
    const QStringList outputs = api().outputPortNames();
    // Two inputs, ending in -1 and -5, and the output ending in -5. On failure the memory is not
    // marked online, and the emulator stays until the fixture ends.
    if (!api().openPorts(portId(inputs, name + "-1"), portId(inputs, name + "-5"), portId(outputs, name + "-5")))
        return false;
    api().setOnline(1);
    // Gives the traffic caused by going online 50 ms to arrive before the log is cleared, so that
    // the log then holds what the test itself causes.
    testsupport::spinFor(50);
    keyboard->clearLog();
    return true;
}

void whenPopupOpens(std::function<void(QWidget*)> action, int timeoutMs)
{
    whenShown([] { return QApplication::activePopupWidget(); }, std::move(action), timeoutMs);
}

// Null means that the popup is not a list; rows and dismiss rely on this to tell lists from trees.
QListWidget* listOf(QWidget* popup)
{
    auto* list = qobject_cast<CPopupList*>(popup);
    return list ? list->listWidget() : nullptr;
}

QTreeWidget* treeOf(QWidget* popup)
{
    auto* tree = qobject_cast<CPopupTree*>(popup);
    return tree ? tree->treeWidget() : nullptr;
}

void chooseRow(QWidget* popup, int row)
{
    QListWidget* list = listOf(popup);
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(row);
    // Sent to the inner list, not the popup: setting the current row marks it, and Return makes
    // the choice.
    QTest::keyClick(list, Qt::Key_Return);
}

// Walks down one level for each name. For {"A", "B"} it looks for A among the top-level items and
// then for B among the children of A. The path needs at least one name, and among equal names the
// first one wins. A missing name fails the test before any key is sent.
void chooseItem(QWidget* popup, const QStringList& path)
{
    QTreeWidget* tree = treeOf(popup);
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* item = nullptr;
    for (const QString& name : path) {
        QTreeWidgetItem* next = nullptr;
        const int count = item ? item->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* candidate = item ? item->child(i) : tree->topLevelItem(i);
            if (candidate->text(0) == name)
                next = candidate;
        }
        ASSERT_NE(next, nullptr) << name.toStdString();
        item = next;
    }
    tree->setCurrentItem(item);
    QTest::keyClick(tree, Qt::Key_Return);
}

void dismiss(QWidget* popup)
{
    // Escape goes to the inner list or tree if there is one, else to the popup itself.
    QWidget* view = listOf(popup) ? static_cast<QWidget*>(listOf(popup)) : treeOf(popup);
    QTest::keyClick(view ? view : popup, Qt::Key_Escape);
}

// For a tree this gives the first column of the top-level items without their children; a popup of
// another kind gives an empty list.
QStringList rows(QWidget* popup)
{
    QStringList texts;
    if (QListWidget* list = listOf(popup)) {
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->item(i)->text());
    } else if (QTreeWidget* tree = treeOf(popup)) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts.append(tree->topLevelItem(i)->text(0));
    }
    return texts;
}

} // namespace pagetest
