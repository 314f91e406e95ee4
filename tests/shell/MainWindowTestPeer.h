#pragma once

// Reaches the main window's overlays, menus, menu actions, keyboard ports and
// frame states for the tests.

#include "EditorMainWindow.h"

#include "About.h"
#include "AnalyzeZPXi.h"
#include "AutoSync.h"
#include "CloseConfirm.h"
#include "ExitAnywayConfirm.h"
#include "FactorysetConfirm.h"
#include "PortNotFound.h"
#include "PortOpenError.h"
#include "ResetStoredConfirm.h"
#include "RestoreHWConfirm.h"
#include "Setup.h"
#include "StoreConfirm.h"

class MainWindowTestPeer {
public:
    explicit MainWindowTestPeer(EditorMainWindow& window) : m_window(window) {}

    // The overlay of each kind while it exists, else null.
    AnalyzeZPXi* analyzeZPXiOverlay() const { return kind<AnalyzeZPXi>(m_window.overlayBook.analyzeZPXi); }
    AutoSync* autoSyncOverlay() const { return m_window.autoSyncOverlay(); }
    Setup* setupOverlay() const { return kind<Setup>(m_window.overlayBook.setup); }
    About* aboutOverlay() const { return kind<About>(m_window.overlayBook.about); }
    CloseConfirm* closeConfirmOverlay() const { return kind<CloseConfirm>(m_window.overlayBook.closeConfirm); }
    PortOpenError* portOpenErrorOverlay() const { return kind<PortOpenError>(m_window.overlayBook.portOpenError); }
    PortNotFound* portNotFoundOverlay() const { return kind<PortNotFound>(m_window.overlayBook.portNotFound); }
    ResetStoredConfirm* resetStoredConfirmOverlay() const
    {
        return kind<ResetStoredConfirm>(m_window.overlayBook.resetStoredConfirm);
    }
    RestoreHWConfirm* restoreHWConfirmOverlay() const
    {
        return kind<RestoreHWConfirm>(m_window.overlayBook.restoreHWConfirm);
    }
    FactorysetConfirm* factorysetConfirmOverlay() const
    {
        return kind<FactorysetConfirm>(m_window.overlayBook.factorysetConfirm);
    }
    ExitAnywayConfirm* exitAnywayConfirmOverlay() const
    {
        return kind<ExitAnywayConfirm>(m_window.overlayBook.exitAnywayConfirm);
    }
    StoreConfirm* storeConfirmOverlay() const { return kind<StoreConfirm>(m_window.overlayBook.storeConfirm); }

    // The menus and the actions whose enabled state the window drives.
    QMenu* fileMenuObject() const { return m_window.fileMenu; }
    QMenu* editMenuObject() const { return m_window.editMenu; }
    QMenu* helpMenuObject() const { return m_window.helpMenu; }
    QAction* actionNew() const { return m_window.fileNewAction; }
    QAction* actionOpen() const { return m_window.fileOpenAction; }
    QAction* actionSave() const { return m_window.fileSaveBankAction; }
    QAction* actionSaveAs() const { return m_window.fileSaveBankAsAction; }
    QAction* actionImportTemplate() const { return m_window.fileImportTemplateAction; }
    QAction* actionSetup() const { return m_window.fileSetupAction; }
    QAction* actionZPXiDatabase() const { return m_window.zpxiDatabaseAction; }
    QAction* actionCopy() const { return m_window.editCopyAction; }
    QAction* actionPaste() const { return m_window.editPasteAction; }
    QAction* actionInitialize() const { return m_window.editInitializeAction; }
    QAction* actionResetStored() const { return m_window.editResetStoredAction; }
    QAction* actionRestoreHW() const { return m_window.editRestoreHWAction; }
    QAction* actionResetFactory() const { return m_window.editResetFactoryAction; }

    // The usable keyboards with their device indexes, and the keyboard whose
    // ports failed to open.
    QList<PortEntry> portEntryList() const { return m_window.keyboardPorts.entries(); }
    QString failedPortNameText() const { return m_window.keyboardPorts.failedPortName(); }
    // The chosen keyboard's ports are open.
    bool arePortsOpen() const { return m_window.keyboardPorts.areOpen(); }
    // The keyboard whose ports went away and are awaited, else empty.
    QString awaitedKeyboard() const { return m_window.keyboardPorts.awaitedKeyboard(); }
    // The period of the check for a keyboard that goes away (0 before the
    // start-up has started it); tests check more often.
    int keyboardPortCheckInterval() const { return m_window.keyboardPorts.checkInterval(); }
    void setKeyboardPortCheckInterval(int ms) const { m_window.keyboardPorts.setCheckInterval(ms); }

    // The frame's shrink and stay-on-top states.
    bool isShrunk() const { return m_window.framelessFrame.isShrunk(); }
    bool staysOnTopState() const { return m_window.framelessFrame.staysOnTop(); }

private:
    template <typename Overlay>
    static Overlay* kind(const QPointer<EditorOverlap>& guarded)
    {
        return static_cast<Overlay*>(guarded.data());
    }

    EditorMainWindow& m_window;
};
