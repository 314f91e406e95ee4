// The main window's side of the overlays: opening each kind (the
// bookkeeping is OverlayBook's) and the automatic synchronisation when the
// keyboard returns.
#include "EditorMainWindow.h"

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "pages/EditorLibrary.h"
#include "pages/EditorTemplate.h"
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
#include "widgets/CSimpleNotifier.h"

// --- The overlays that exist ------------------------------------------------------

AutoSync* EditorMainWindow::autoSyncOverlay() const
{
    return static_cast<AutoSync*>(m_overlayBook.autoSync.data());
}

// --- Launchers -------------------------------------------------------------------

void EditorMainWindow::showAnalyzeZPXi()
{
    if (m_overlayBook.deferWhileOpen(m_overlayBook.scanDeferred))
        return;
    if (!m_overlayBook.analyzeZPXi) {
        auto* scan = new AnalyzeZPXi(this, m_editorSettings.daw());
        m_overlayBook.analyzeZPXi = scan;
        connect(scan, &AnalyzeZPXi::finished, m_templatePage, &EditorTemplate::updateDAW);
        connect(scan, &AnalyzeZPXi::finished, editorLibrary(), &EditorLibrary::updateDAW);
    }
    m_overlayBook.present(m_overlayBook.analyzeZPXi);
}

void EditorMainWindow::showAutoSync(bool sendMode, bool editOnly)
{
    if (!m_keyboardPorts.areOpen()) {
        // A synchronisation that waited for another overlay and finds the
        // ports closed (the keyboard went away, or none is chosen any more)
        // can never start: kept, it would hold back every open of a bank for
        // good. It is dropped; the keyboard's next sign of life, watched for
        // while it counts offline, asks for a new one.
        if (m_overlayBook.autoSyncDeferred) {
            m_overlayBook.autoSyncDeferred = false;
            m_overlayBook.autoSyncStartPending = false;
            if (!m_overlayBook.autoSync)
                m_api->setAutoSyncActive(false);
        }
        return;
    }
    if (m_overlayBook.deferWhileOpen(m_overlayBook.autoSyncDeferred)) {
        m_overlayBook.deferredSendMode = sendMode;
        m_overlayBook.deferredEditOnly = editOnly;
        return;
    }
    // Its Return, Enter and Escape would clash with the library page's.
    m_overlayBook.openWithLibraryKeysOff(m_overlayBook.autoSync,
                                         [&] { return new AutoSync(this, sendMode, editOnly); });
    if (m_overlayBook.autoSyncStartPending) {
        m_overlayBook.autoSyncStartPending = false;
        autoSyncOverlay()->startUnlessFailed();
    }
}

void EditorMainWindow::showPortOpenError(const QString& portName)
{
    if (!m_overlayBook.deferWhileOpen(m_overlayBook.portOpenErrorDeferred))
        showPortOpenErrorNow(portName);
}

EditorOverlap* EditorMainWindow::showPortOpenErrorNow(const QString& portName)
{
    // Said now, so nothing of it waits to be replayed.
    m_overlayBook.portOpenErrorDeferred = false;
    m_overlayBook.openWithLibraryKeysOff(m_overlayBook.portOpenError,
                                         [&] { return new PortOpenError(this, portName); });
    return m_overlayBook.portOpenError;
}

void EditorMainWindow::showPortNotFound()
{
    if (m_overlayBook.deferWhileOpen(m_overlayBook.portNotFoundDeferred))
        return;
    m_overlayBook.open(m_overlayBook.portNotFound, [&] { return new PortNotFound(this); });
}

void EditorMainWindow::fileSetup()
{
    if (m_overlayBook.count() > 0)
        return;
    m_overlayBook.open(m_overlayBook.setup, [&] { return new Setup(this); });
}

void EditorMainWindow::viewStore()
{
    if (m_overlayBook.count() > 0)
        return;
    m_overlayBook.open(m_overlayBook.storeConfirm, [&] { return new StoreConfirm(this); });
}

void EditorMainWindow::helpAbout()
{
    if (m_overlayBook.count() > 0)
        return;
    m_overlayBook.openWithLibraryKeysOff(m_overlayBook.about, [this] { return new About(this); });
}

void EditorMainWindow::editResetStored()
{
    if (m_overlayBook.count() > 0)
        return;
    if (m_onlineNotifier->value() != 0 && m_bankEditNotifier->value() == 0)
        return;
    m_overlayBook.openWithLibraryKeysOff(m_overlayBook.resetStoredConfirm,
                                         [this] { return new ResetStoredConfirm(this); });
}

void EditorMainWindow::editRestoreHW()
{
    if (m_overlayBook.count() > 0)
        return;
    if (m_api->valueRange(MemAddress(MemAddress::ReceivedStoredArea, MemAddress::BankAvailableFlag)).value() == 0
        || m_api->valueRange(MemAddress(MemAddress::ReceivedEditArea, MemAddress::BankAvailableFlag)).value() == 0)
        return;
    m_overlayBook.openWithLibraryKeysOff(m_overlayBook.restoreHWConfirm, [this] { return new RestoreHWConfirm(this); });
}

void EditorMainWindow::editResetFactory()
{
    if (m_overlayBook.count() > 0)
        return;
    m_overlayBook.openWithLibraryKeysOff(m_overlayBook.factorysetConfirm,
                                         [this] { return new FactorysetConfirm(this); });
}

void EditorMainWindow::showCloseConfirm(int mode)
{
    // Opens over anything: the user asked to leave the bank.
    if (m_currentPage == 1) {
        m_overlayBook.openWithLibraryKeysOff(m_overlayBook.exitAnywayConfirm,
                                             [this] { return new ExitAnywayConfirm(this); });
        return;
    }
    m_overlayBook.open(m_overlayBook.closeConfirm, [&] { return new CloseConfirm(this, mode); });
}

// --- The keyboard's return ----------------------------------------------------------

void EditorMainWindow::activePort()
{
    m_api->setActivationWatch(false);
    m_api->setAutoSyncActive(true);
    if (!m_overlayBook.autoSync) {
        MemAddress fileNameAddress(m_api->addressTable());
        fileNameAddress.setByName(-1, -1, -1, "fileName");
        const bool sendMode = !m_api->string(fileNameAddress).isEmpty() || m_fileEditNotifier->value() == 1;
        // The stored templates go along only when the editor really holds
        // them: the blank ones of the start would wipe the keyboard's.
        showAutoSync(sendMode, !sendMode || !holdsStoredTemplates());
    }
    if (m_overlayBook.autoSync)
        autoSyncOverlay()->startUnlessFailed();
    else
        m_overlayBook.autoSyncStartPending = true;
}
