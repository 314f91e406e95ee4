#pragma once
// The template page with a real memory API over the virtual MIDI system, so
// that a test can bring the in-process keyboard emulator online: on the
// real main window (PageTest), or alone on a stand-in host (PageOnHostTest);
// helpers to drive pickers and to write screenshots.

#include "FakePageHost.h"
#include "tests/support/device/DeviceTestSupport.h"
#include "tests/support/gui/ModalCloser.h"
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/support/memory/MemoryTestSupport.h"

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "pages/EditorTemplate.h"
#include "shell/EditorMainWindow.h"
#include "tests/support/TestSupport.h"
#include "tools/emulator/VirtualKeyboard.h"

#include <QString>

#include <functional>
#include <memory>

class QListWidget;
class QMimeData;
class QTreeWidget;

namespace pagetest {

// What the template-page tests share, wherever the page sits.
class TemplatePageFixture : public devicetest::VirtualMidiTest {
protected:
    TemplatePageFixture();
    ~TemplatePageFixture() override;

    RemoteMemAPI& api() { return *m_memory; }
    EditorTemplate& page() { return *m_page; }

    // Parameters of the current template of area 0 (or of `templ`).
    int knobInt(int knob, int subField, int templ = -1);
    QString knobText(int knob, int subField, int templ = -1);
    int templateInt(int item, int templ = -1);
    QString templateText(int item, int templ = -1);
    void setKnobInt(int knob, int subField, int value, int templ = -1);
    void setKnobText(int knob, int subField, const QString& text, int templ = -1);
    void setTemplateInt(int item, int value, int templ = -1);
    void setTemplateText(int item, const QString& text, int templ = -1);
    int flag(int flagArea);

    // A left press and release on knob k's button, as the user selects it.
    void clickKnob(int knob);

    struct DropResult {
        bool enterAccepted = false;
        Qt::DropAction enterAction = Qt::IgnoreAction;
        bool dropAccepted = false;
    };
    // Enter, move and drop of `data` on knob `target`'s button, as the
    // system delivers a drag.
    DropResult drop(const QMimeData* data, int target, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Writes the window the page sits in as <build>/artefacts/<name>.png.
    void screenshot(const QString& name);
    // Writes any widget (a popup) the same way.
    static void screenshotOf(QWidget* widget, const QString& name);

    // Starts the in-process keyboard, opens its ports through the memory API
    // and marks it online, then forgets what went over the wire so far.
    bool goOnline();
    std::unique_ptr<kbemu::VirtualKeyboard> keyboard;

    std::unique_ptr<RemoteMemAPI> m_memory;
    EditorTemplate* m_page = nullptr;
};

// The page on the real main window: the tests of what goes through the
// window (its menus, overlays, the host DAW and its plug-in scan, the
// keyboard).
class PageTest : public TemplatePageFixture {
protected:
    PageTest();
    ~PageTest() override;

    EditorMainWindow& window() { return *m_window; }

    // Chooses the host DAW as the main window does and lays the page out for it.
    void useDaw(const QString& name);
    // Waits until a plug-in scan the window started has ended.
    void waitForScan();
    static QString aDaw() { return QStringLiteral("Tessaro 9"); }

private:
    // One installed host DAW ("Tessaro 9") on a fixture drive, the user's
    // folders below the same fixture; set up before the window is built.
    void installHost();

    testsupport::TempFolder m_machine;
    std::unique_ptr<EditorMainWindow> m_window;
};

// The page alone on a stand-in host, set up as the window sets it up (the
// program's areas, a fresh edit buffer, no host DAW): the tests of what the
// page does by itself.
class PageOnHostTest : public TemplatePageFixture {
protected:
    PageOnHostTest();
    ~PageOnHostTest() override;

    editortest::FakePageHost& host() { return *m_host; }

private:
    std::unique_ptr<editortest::FakePageHost> m_host;
};

// The widget that has (or, once its window is active again, gets) the
// keyboard focus of its window.
inline bool hasFocus(const QWidget* widget)
{
    return widget->window()->focusWidget() == widget;
}

// Runs `action` on the popup that the next call opens, as soon as it shows;
// a watchdog closes whatever is open after `timeoutMs` so that a test cannot
// hang. Call before the call that opens it. (Modal dialogs are answered by
// guitest::ModalCloser.)
void whenPopupOpens(std::function<void(QWidget*)> action, int timeoutMs = 5000);

// Chooses a row of an open popup list / a leaf of an open popup tree (as
// with the keyboard's Return), or dismisses it with Escape.
void chooseRow(QWidget* popup, int row);
void chooseItem(QWidget* popup, const QStringList& path);
void dismiss(QWidget* popup);
// The rows of an open popup list, the top-level items of an open tree.
QStringList rows(QWidget* popup);
QListWidget* listOf(QWidget* popup);
QTreeWidget* treeOf(QWidget* popup);

} // namespace pagetest
