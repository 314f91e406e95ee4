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

#include <QApplication>
#include <QMenuBar>

// --- The overlays that exist ------------------------------------------------------

AutoSync* EditorMainWindow::autoSyncOverlay() const
{
    return static_cast<AutoSync*>(overlayBook.autoSync.data());
}

// --- Launchers -------------------------------------------------------------------

void EditorMainWindow::showAnalyzeZPXi()
{
    if (overlayBook.count() > 0) {
        overlayBook.scanDeferred = true;
        return;
    }
    overlayBook.scanDeferred = false;
    if (!overlayBook.analyzeZPXi) {
        auto* scan = new AnalyzeZPXi(this, m_editorSettings.daw());
        overlayBook.analyzeZPXi = scan;
        connect(scan, &AnalyzeZPXi::finished, m_templatePage, &EditorTemplate::updateDAW);
        connect(scan, &AnalyzeZPXi::finished, library(), &EditorLibrary::updateDAW);
    }
    overlayBook.present(overlayBook.analyzeZPXi);
}

void EditorMainWindow::showAutoSync(bool sendMode, bool editOnly)
{
    if (!keyboardPorts.areOpen())
        return;
    if (overlayBook.count() > 0) {
        overlayBook.autoSyncDeferred = true;
        overlayBook.deferredSendMode = sendMode;
        overlayBook.deferredEditOnly = editOnly;
        return;
    }
    // Its Return, Enter and Escape would clash with the library page's.
    overlayBook.openWithLibraryKeysOff(overlayBook.autoSync, [&] { return new AutoSync(this, sendMode, editOnly); });
    if (overlayBook.autoSyncStartPending) {
        overlayBook.autoSyncStartPending = false;
        static_cast<AutoSync*>(overlayBook.autoSync.data())->startUnlessFailed();
    }
    overlayBook.autoSyncDeferred = false;
}

void EditorMainWindow::showPortOpenError(const QString& portName)
{
    if (overlayBook.count() > 0) {
        overlayBook.portOpenErrorDeferred = true;
        return;
    }
    overlayBook.openWithLibraryKeysOff(overlayBook.portOpenError, [&] { return new PortOpenError(this, portName); });
    overlayBook.portOpenErrorDeferred = false;
}

void EditorMainWindow::showPortNotFound()
{
    if (overlayBook.count() > 0) {
        overlayBook.portNotFoundDeferred = true;
        return;
    }
    overlayBook.open(overlayBook.portNotFound, [&] { return new PortNotFound(this); });
    overlayBook.portNotFoundDeferred = false;
}

void EditorMainWindow::fileSetup()
{
    if (overlayBook.count() > 0)
        return;
    overlayBook.open(overlayBook.setup, [&] { return new Setup(this); });
}

void EditorMainWindow::viewStore()
{
    if (overlayBook.count() > 0)
        return;
    overlayBook.open(overlayBook.storeConfirm, [&] { return new StoreConfirm(this); });
}

void EditorMainWindow::helpAbout()
{
    if (overlayBook.count() > 0)
        return;
    overlayBook.openWithLibraryKeysOff(overlayBook.about, [this] { return new About(this); });
}

void EditorMainWindow::editResetStored()
{
    if (overlayBook.count() > 0)
        return;
    if (m_onlineNotifier->value() != 0 && m_bankEditNotifier->value() == 0)
        return;
    overlayBook.openWithLibraryKeysOff(overlayBook.resetStoredConfirm, [this] { return new ResetStoredConfirm(this); });
}

void EditorMainWindow::editRestoreHW()
{
    if (overlayBook.count() > 0)
        return;
    if (m_api->valueRange(MemAddress(MemAddress::ReceivedStoredArea, MemAddress::BankAvailableFlag)).value() == 0
        || m_api->valueRange(MemAddress(MemAddress::ReceivedEditArea, MemAddress::BankAvailableFlag)).value() == 0)
        return;
    overlayBook.openWithLibraryKeysOff(overlayBook.restoreHWConfirm, [this] { return new RestoreHWConfirm(this); });
}

void EditorMainWindow::editResetFactory()
{
    if (overlayBook.count() > 0)
        return;
    overlayBook.openWithLibraryKeysOff(overlayBook.factorysetConfirm, [this] { return new FactorysetConfirm(this); });
}

void EditorMainWindow::showCloseConfirm(int mode)
{
    // Opens over anything: the user asked to leave the bank.
    if (m_currentPage == 1) {
        overlayBook.openWithLibraryKeysOff(overlayBook.exitAnywayConfirm, [this] { return new ExitAnywayConfirm(this); });
        return;
    }
    overlayBook.open(overlayBook.closeConfirm, [&] { return new CloseConfirm(this, mode); });
}

// --- The keyboard's return ----------------------------------------------------------

void EditorMainWindow::activePort()
{
    m_api->setActivationWatch(false);
    m_api->setAutoSyncActive(true);
    if (!overlayBook.autoSync) {
        MemAddress fileNameAddress(m_api->addressTable());
        fileNameAddress.setByName(-1, -1, -1, "fileName");
        const bool sendMode = !m_api->string(fileNameAddress).isEmpty() || m_fileEditNotifier->value() == 1;
        // The stored templates go along only when the editor really holds
        // them: the blank ones of the start would wipe the keyboard's.
        showAutoSync(sendMode, !sendMode || !holdsStoredTemplates());
    }
    if (overlayBook.autoSync)
        static_cast<AutoSync*>(overlayBook.autoSync.data())->startUnlessFailed();
    else
        overlayBook.autoSyncStartPending = true;
}
