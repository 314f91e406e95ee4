/*
 * Runs the real editor window against an emulated keyboard inside the test process, and drives it
 * with keys, menu choices and waits. The order is addKeyboard, makeWindow, then synchronised()
 * before memories are compared; the accessors use the objects directly, so these must exist by
 * then. Teardown goes the other way, from the window through the memory API to the keyboard.
 */
#include "EditorWithKeyboard.h"
#include "WindowStartUp.h"

#include "tests/support/TestSupport.h"
#include "tests/support/device/KeyboardChecks.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "device/KeyboardLink.h"
#include "memory/MemAddress.h"
#include "shell/overlays/AutoSync.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace prototest;

namespace overlaytest {

namespace {

QSettings editorSettings()
{
    // QSettings cannot be copied; returning it works because the object is built directly in the
    // caller's place.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varelo"),
                     QStringLiteral("TK37_TK52Corvane"));
}

} // namespace

void resetEditorSettings(const QString& portName)
{
    QSettings settings = editorSettings();
    settings.clear();
    if (!portName.isEmpty())
        settings.setValue(QStringLiteral("PortName"), portName);
    settings.sync();
}

QString storedSetting(const QString& key)
{
    // A key that was never stored gives an empty string, just like one stored empty.
    return editorSettings().value(key).toString();
}

void deleteClosed()
{
    // Deferred deletions are requested by type, because processEvents alone need not deliver them.
    // The second round takes the objects whose deleteLater was called while the events in between
    // were handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void activate(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000)) << "the window did not become active";
}

void pressKey(QWidget* window, int key)
{
    QTest::keyClick(window, static_cast<Qt::Key>(key));
}

void choosePopupEntry(int index)
{
    // Call this before the menu opens, since an open menu can hold the caller in its own event
    // loop. The timer fires once, after 50 ms; if no popup menu is open by then, nothing is
    // chosen.
    QTimer::singleShot(50, [index] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (index < 0 || index >= menu->actions().size()) {
            menu->close();
            return;
        }
        // The index counts every action of the menu, separators and disabled entries included.
        menu->setActiveAction(menu->actions().at(index));
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

bool waitDestroyed(const QPointer<QObject>& object, int timeoutMs)
{
    return testsupport::waitUntil(
        [&] {
            // Sent at each check, as the object's own deleteLater could otherwise stay pending for
            // the whole wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return object.isNull();
        },
        timeoutMs);
}

EditorWithKeyboard::EditorWithKeyboard()
{
    // Drawn as the program draws it: its style and its pixel-font mapping.
    guitest::useProgramLook();
    resetEditorSettings();
}

EditorWithKeyboard::~EditorWithKeyboard()
{
    // The window first, then the memory API (it closes the ports), then the
    // keyboard.
    window.reset();
    memory.reset();
    keyboard.reset();
}

kbemu::VirtualKeyboard& EditorWithKeyboard::addKeyboard(kbemu::Options options)
{
    keyboard = std::make_unique<kbemu::VirtualKeyboard>(midi, options);
    return *keyboard;
}

void EditorWithKeyboard::unplugKeyboard()
{
    if (!keyboard)
        return;
    // These shared pointers keep the ports alive past the keyboard's end, so that they can be
    // taken out of the MIDI system after it stopped. The names take the keyboard's side: what it
    // sends on is an input to the system, hence removeInput for `outputs`.
    std::vector<std::shared_ptr<pmidi::VirtualInputPort>> outputs;
    std::vector<std::shared_ptr<pmidi::VirtualOutputPort>> inputs;
    for (int port = 1; port <= 5; ++port) {
        outputs.push_back(keyboard->toEditor(port));
        inputs.push_back(keyboard->fromEditor(port));
    }
    keyboard.reset();
    for (const auto& port : outputs)
        midi->removeInput(port);
    for (const auto& port : inputs)
        midi->removeOutput(port);
}

EditorMainWindow& EditorWithKeyboard::makeWindow(bool autoSync)
{
    // A second window needs startOver() first: this assignment destroys the previous memory API,
    // whose raw pointer the old window was given.
    memory = std::make_unique<RemoteMemAPI>();
    installDeviceLink(*memory);
    window = std::make_unique<EditorMainWindow>(memory.get(), autoSync);
    activate(window.get());
    // The ports, their overlays and the start-up receive follow the first paint.
    EXPECT_TRUE(editortest::startUpCompleted(*window));
    return *window;
}

void EditorWithKeyboard::startOver()
{
    window.reset();
    memory.reset();
    // The MIDI system lives on between cases, so the ports are removed as well; otherwise the next
    // keyboard would appear beside the old one's ports.
    unplugKeyboard();
    resetEditorSettings();
}

int EditorWithKeyboard::flag(const char* name)
{
    MemAddress address(api().addressTable());
    address.setByName(-1, -1, -1, name);
    return api().valueRange(address).value();
}

int EditorWithKeyboard::areaFlag(int area)
{
    return api().valueRange(MemAddress(area, MemAddress::BankAvailableFlag)).value();
}

::testing::AssertionResult EditorWithKeyboard::sameTemplates(kbemu::Memory from, int area)
{
    return devicetest::sameTemplates(*keyboard, from, api(), area);
}

::testing::AssertionResult EditorWithKeyboard::keyboardClean()
{
    return devicetest::keyboardClean(*keyboard);
}

::testing::AssertionResult EditorWithKeyboard::synchronised(int timeoutMs)
{
    // Picks up the overlay open at this moment, so the call must come while the synchronisation is
    // still showing. The QPointer turns null when the overlay is deleted, which is what the wait
    // looks for.
    QPointer<QObject> overlay = window->autoSyncOverlay();
    if (!overlay)
        return ::testing::AssertionFailure() << "no synchronisation overlay";
    if (!waitDestroyed(overlay, timeoutMs))
        return ::testing::AssertionFailure() << "the synchronisation did not end";
    if (!keyboard->waitIdle())
        return ::testing::AssertionFailure() << "the keyboard still owes answers";
    // An idle keyboard does not mean that the editor has taken in the last answers, hence the
    // further 100 ms.
    testsupport::spinFor(100);
    return ::testing::AssertionSuccess();
}

} // namespace overlaytest
