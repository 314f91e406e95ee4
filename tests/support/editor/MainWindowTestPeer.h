#pragma once

// Reaches the main window's overlays, menus, menu actions, keyboard ports and
// frame states for the tests.

#include "shell/EditorMainWindow.h"

#include "shell/overlays/About.h"
#include "shell/overlays/AnalyzeZPXi.h"
#include "shell/overlays/AutoSync.h"
#include "shell/overlays/CloseConfirm.h"
#include "shell/overlays/ExitAnywayConfirm.h"
#include "shell/overlays/FactorysetConfirm.h"
#include "shell/overlays/PortNotFound.h"
#include "shell/overlays/PortOpenError.h"
#include "shell/overlays/ResetStoredConfirm.h"
#include "shell/overlays/RestoreHWConfirm.h"
#include "shell/overlays/Setup.h"
#include "shell/overlays/StoreConfirm.h"

#include <QList>
#include <QPointer>

class MainWindowTestPeer {
public:
    explicit MainWindowTestPeer(EditorMainWindow& window) : m_window(window) {}

    // The overlay of each kind while it exists, else null.
    AnalyzeZPXi* analyzeZPXiOverlay() const { return kind<AnalyzeZPXi>(m_window.m_overlayBook.analyzeZPXi); }
    AutoSync* autoSyncOverlay() const { return m_window.autoSyncOverlay(); }
    Setup* setupOverlay() const { return kind<Setup>(m_window.m_overlayBook.setup); }
    About* aboutOverlay() const { return kind<About>(m_window.m_overlayBook.about); }
    CloseConfirm* closeConfirmOverlay() const { return kind<CloseConfirm>(m_window.m_overlayBook.closeConfirm); }
    PortOpenError* portOpenErrorOverlay() const { return kind<PortOpenError>(m_window.m_overlayBook.portOpenError); }
    PortNotFound* portNotFoundOverlay() const { return kind<PortNotFound>(m_window.m_overlayBook.portNotFound); }
    ResetStoredConfirm* resetStoredConfirmOverlay() const
    {
        return kind<ResetStoredConfirm>(m_window.m_overlayBook.resetStoredConfirm);
    }
    RestoreHWConfirm* restoreHWConfirmOverlay() const
    {
        return kind<RestoreHWConfirm>(m_window.m_overlayBook.restoreHWConfirm);
    }
    FactorysetConfirm* factorysetConfirmOverlay() const
    {
        return kind<FactorysetConfirm>(m_window.m_overlayBook.factorysetConfirm);
    }
    ExitAnywayConfirm* exitAnywayConfirmOverlay() const
    {
        return kind<ExitAnywayConfirm>(m_window.m_overlayBook.exitAnywayConfirm);
    }
    StoreConfirm* storeConfirmOverlay() const { return kind<StoreConfirm>(m_window.m_overlayBook.storeConfirm); }

    // The menus and the actions whose enabled state the window drives.
    QMenu* fileMenuObject() const { return m_window.m_fileMenu; }
    QMenu* editMenuObject() const { return m_window.m_editMenu; }
    QMenu* helpMenuObject() const { return m_window.m_helpMenu; }
    QAction* actionNew() const { return m_window.m_fileNewAction; }
    QAction* actionOpen() const { return m_window.m_fileOpenAction; }
    QAction* actionSave() const { return m_window.m_fileSaveBankAction; }
    QAction* actionSaveAs() const { return m_window.m_fileSaveBankAsAction; }
    QAction* actionImportTemplate() const { return m_window.m_fileImportTemplateAction; }
    QAction* actionSetup() const { return m_window.m_fileSetupAction; }
    QAction* actionZPXiDatabase() const { return m_window.m_zpxiDatabaseAction; }
    QAction* actionCopy() const { return m_window.m_editCopyAction; }
    QAction* actionPaste() const { return m_window.m_editPasteAction; }
    QAction* actionInitialize() const { return m_window.m_editInitializeAction; }
    QAction* actionResetStored() const { return m_window.m_editResetStoredAction; }
    QAction* actionRestoreHW() const { return m_window.m_editRestoreHWAction; }
    QAction* actionResetFactory() const { return m_window.m_editResetFactoryAction; }

    // The usable keyboards with their device indexes, and the keyboard whose
    // ports failed to open.
    QList<PortEntry> portEntryList() const { return m_window.m_keyboardPorts.entries(); }
    QString failedPortNameText() const { return m_window.m_keyboardPorts.failedPortName(); }
    // The chosen keyboard's ports are open.
    bool arePortsOpen() const { return m_window.m_keyboardPorts.areOpen(); }
    // The keyboard whose ports went away and are awaited, else empty.
    QString awaitedKeyboard() const { return m_window.m_keyboardPorts.awaitedKeyboard(); }
    // The period of the check for a keyboard that goes away (0 before the
    // start-up has started it); tests check more often.
    int keyboardPortCheckInterval() const { return m_window.m_keyboardPorts.checkInterval(); }
    void setKeyboardPortCheckInterval(int ms) const { m_window.m_keyboardPorts.setCheckInterval(ms); }

    // The frame's shrink and stay-on-top states.
    bool isShrunk() const { return m_window.m_framelessFrame.isShrunk(); }
    bool staysOnTopState() const { return m_window.m_framelessFrame.staysOnTop(); }

private:
    template <typename Overlay> static Overlay* kind(const QPointer<EditorOverlap>& guarded)
    {
        return static_cast<Overlay*>(guarded.data());
    }

    EditorMainWindow& m_window;
};
