#pragma once
// The real main window over the virtual MIDI system, with the keyboard
// emulator in process: a fixture and a few helpers for driving overlays
// with keys and the pull-down menus.

#include "tests/support/device/DeviceTestSupport.h"
#include "tests/support/gui/ModalCloser.h"
#include "tests/support/gui/Screenshot.h"

#include "memory/RemoteMemAPI.h"
#include "shell/EditorMainWindow.h"
#include "tools/emulator/VirtualKeyboard.h"

#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace overlaytest {

// Clears the editor's settings; a non-empty port name is stored as the
// remembered keyboard.
void resetEditorSettings(const QString& portName = QString());
QString storedSetting(const QString& key);

// Deletes what was closed (overlays delete themselves from the event loop).
void deleteClosed();
// Makes the window the active one, so that the overlays' keys reach it.
void activate(QWidget* window);
// A key as the user types it into the active window.
void pressKey(QWidget* window, int key);
// Chooses entry `index` of the next pull-down menu that opens; -1 dismisses it.
void choosePopupEntry(int index);
// Waits (running the event loop) until the guarded object is gone.
bool waitDestroyed(const QPointer<QObject>& object, int timeoutMs = 10000);

// The keyboard's name in the port list.
inline const QString KeyboardName = QStringLiteral("Varelo TK37/TK52");

class EditorWithKeyboard : public devicetest::VirtualMidiTest {
protected:
    EditorWithKeyboard();
    ~EditorWithKeyboard() override;

    // The keyboard appears in the MIDI system (before the window is built).
    kbemu::VirtualKeyboard& addKeyboard(kbemu::Options options = kbemu::Options());
    // The keyboard goes away as an unplugged one or a stopped keyboard
    // program does: it stops, and its ports leave the MIDI system (ports
    // the editor holds open receive nothing more and refuse sends).
    void unplugKeyboard();
    // Builds and shows the main window; autoSync false stands for a bank
    // file named on the command line.
    EditorMainWindow& makeWindow(bool autoSync = true);
    // For the next case of a table: the window, the memory API and the
    // keyboard go, and the settings are cleared.
    void startOver();

    RemoteMemAPI& api() { return *memory; }
    int flag(const char* name);
    int areaFlag(int area);
    // Area `area` holds what the keyboard's memory holds.
    ::testing::AssertionResult sameTemplates(kbemu::Memory from, int area);
    ::testing::AssertionResult keyboardClean();
    // Waits until the synchronisation overlay open now is gone and the
    // keyboard owes no answers.
    ::testing::AssertionResult synchronised(int timeoutMs = 30000);

    guitest::ModalCloser answerer;
    std::unique_ptr<kbemu::VirtualKeyboard> keyboard;
    std::unique_ptr<RemoteMemAPI> memory;
    std::unique_ptr<EditorMainWindow> window;
};

} // namespace overlaytest
