// The main window's side of the overlays: opening each kind, the count of
// open overlays that disables the menu bar, the requests deferred while one
// is open and their replay, the automatic synchronisation when the keyboard
// returns, and the overlays' end when the window goes.
#include "EditorMainWindow.h"

#include "About.h"
#include "AnalyzeZPXi.h"
#include "AutoSync.h"
#include "CSimpleNotifier.h"
#include "CloseConfirm.h"
#include "EditorLibrary.h"
#include "EditorTemplate.h"
#include "ExitAnywayConfirm.h"
#include "FactorysetConfirm.h"
#include "MemAddress.h"
#include "PortNotFound.h"
#include "PortOpenError.h"
#include "RemoteMemAPI.h"
#include "ResetStoredConfirm.h"
#include "RestoreHWConfirm.h"
#include "Setup.h"
#include "StoreConfirm.h"

#include <QApplication>
#include <QMenuBar>

namespace {

// Every overlay lies here, over the pages.
const QPoint OverlayPlace(14, 31);

} // namespace

void EditorMainWindow::presentOverlay(EditorOverlap* overlay)
{
    overlay->setAttribute(Qt::WA_DeleteOnClose);
    overlay->move(OverlayPlace);
    overlay->raise();
    overlay->show();
}

void EditorMainWindow::openOverlay(QPointer<EditorOverlap>& kind, const std::function<EditorOverlap*()>& build)
{
    if (!kind)
        kind = build();
    presentOverlay(kind);
}

void EditorMainWindow::openWithLibraryKeysOff(QPointer<EditorOverlap>& kind,
                                              const std::function<EditorOverlap*()>& build)
{
    if (!kind) {
        kind = build();
        connect(kind, &QObject::destroyed, this, &EditorMainWindow::modalDialogClosed);
    }
    libraryKeysEnabled = false;
    if (libraryPage)
        libraryPage->setShortcutsEnabled(false);
    presentOverlay(kind);
}

void EditorMainWindow::overlayOpened()
{
    if (overlays <= 0) {
        menuBar->setEnabled(false);
        overlays = 0;
    }
    ++overlays;
}

void EditorMainWindow::overlayClosed()
{
    if (--overlays > 0)
        return;
    menuBar->setEnabled(true);
    QApplication::restoreOverrideCursor();
    overlays = 0;

    // Each replayed request that opens an overlay raises the count again, so
    // the later ones stay deferred until that overlay is gone in turn.
    if (scanDeferred)
        showAnalyzeZPXi();
    if (autoSyncDeferred)
        showAutoSync(deferredSendMode, deferredEditOnly);
    if (portOpenErrorDeferred)
        showPortOpenError(failedPortName);
    if (portNotFoundDeferred)
        showPortNotFound();
}

void EditorMainWindow::forgetOverlay(EditorOverlap* overlay)
{
    // A handed-over path waits only for its save question: an answer that
    // opens consumes it at once, so a question that goes without opening
    // (Cancel, the close box, a save that did not happen) forgets it, and a
    // later File > Open asks with the dialog.
    if (overlay == closeConfirm.data())
        pendingOpenPath.clear();

    // The guarded pointers clear themselves only when QObject's own
    // destructor runs, after the replay.
    auto drop = [overlay](QPointer<EditorOverlap>& guarded) {
        if (guarded.data() == overlay)
            guarded.clear();
    };
    drop(analyzeZPXi);
    drop(autoSync);
    drop(setup);
    drop(about);
    drop(closeConfirm);
    drop(portOpenError);
    drop(portNotFound);
    drop(resetStoredConfirm);
    drop(restoreHWConfirm);
    drop(factorysetConfirm);
    drop(exitAnywayConfirm);
    drop(storeConfirm);
}

void EditorMainWindow::destroyOverlays()
{
    // Overlays still alive would otherwise call back into a window that is
    // half gone (the count, the replay, the background).
    tearingDown = true;
    const QList<EditorOverlap*> alive = findChildren<EditorOverlap*>(QString(), Qt::FindDirectChildrenOnly);
    for (EditorOverlap* overlay : alive)
        delete overlay;
    overlays = 0;
}

// --- The overlays that exist ------------------------------------------------------

AnalyzeZPXi* EditorMainWindow::analyzeZPXiOverlay() const
{
    return static_cast<AnalyzeZPXi*>(analyzeZPXi.data());
}

AutoSync* EditorMainWindow::autoSyncOverlay() const
{
    return static_cast<AutoSync*>(autoSync.data());
}

Setup* EditorMainWindow::setupOverlay() const
{
    return static_cast<Setup*>(setup.data());
}

About* EditorMainWindow::aboutOverlay() const
{
    return static_cast<About*>(about.data());
}

CloseConfirm* EditorMainWindow::closeConfirmOverlay() const
{
    return static_cast<CloseConfirm*>(closeConfirm.data());
}

PortOpenError* EditorMainWindow::portOpenErrorOverlay() const
{
    return static_cast<PortOpenError*>(portOpenError.data());
}

PortNotFound* EditorMainWindow::portNotFoundOverlay() const
{
    return static_cast<PortNotFound*>(portNotFound.data());
}

ResetStoredConfirm* EditorMainWindow::resetStoredConfirmOverlay() const
{
    return static_cast<ResetStoredConfirm*>(resetStoredConfirm.data());
}

RestoreHWConfirm* EditorMainWindow::restoreHWConfirmOverlay() const
{
    return static_cast<RestoreHWConfirm*>(restoreHWConfirm.data());
}

FactorysetConfirm* EditorMainWindow::factorysetConfirmOverlay() const
{
    return static_cast<FactorysetConfirm*>(factorysetConfirm.data());
}

ExitAnywayConfirm* EditorMainWindow::exitAnywayConfirmOverlay() const
{
    return static_cast<ExitAnywayConfirm*>(exitAnywayConfirm.data());
}

StoreConfirm* EditorMainWindow::storeConfirmOverlay() const
{
    return static_cast<StoreConfirm*>(storeConfirm.data());
}

// --- Launchers -------------------------------------------------------------------

void EditorMainWindow::showAnalyzeZPXi()
{
    if (overlays > 0) {
        scanDeferred = true;
        return;
    }
    scanDeferred = false;
    if (!analyzeZPXi) {
        analyzeZPXi = new AnalyzeZPXi(this, chosenDaw);
        connect(analyzeZPXiOverlay(), &AnalyzeZPXi::finished, templatePage, &EditorTemplate::updateDAW);
        connect(analyzeZPXiOverlay(), &AnalyzeZPXi::finished, library(), &EditorLibrary::updateDAW);
    }
    presentOverlay(analyzeZPXi);
}

void EditorMainWindow::showAutoSync(bool sendMode, bool editOnly)
{
    if (!portsOpen)
        return;
    if (overlays > 0) {
        autoSyncDeferred = true;
        deferredSendMode = sendMode;
        deferredEditOnly = editOnly;
        return;
    }
    // Its Return, Enter and Escape would clash with the library page's.
    openWithLibraryKeysOff(autoSync, [&] { return new AutoSync(this, sendMode, editOnly); });
    if (autoSyncStartPending) {
        autoSyncStartPending = false;
        autoSyncOverlay()->startUnlessFailed();
    }
    autoSyncDeferred = false;
}

void EditorMainWindow::showPortOpenError(const QString& portName)
{
    if (overlays > 0) {
        portOpenErrorDeferred = true;
        return;
    }
    openWithLibraryKeysOff(portOpenError, [&] { return new PortOpenError(this, portName); });
    portOpenErrorDeferred = false;
}

void EditorMainWindow::showPortNotFound()
{
    if (overlays > 0) {
        portNotFoundDeferred = true;
        return;
    }
    openOverlay(portNotFound, [&] { return new PortNotFound(this); });
    portNotFoundDeferred = false;
}

void EditorMainWindow::fileSetup()
{
    if (overlays > 0)
        return;
    openOverlay(setup, [&] { return new Setup(this); });
}

void EditorMainWindow::viewStore()
{
    if (overlays > 0)
        return;
    openOverlay(storeConfirm, [&] { return new StoreConfirm(this); });
}

void EditorMainWindow::helpAbout()
{
    if (overlays > 0)
        return;
    openWithLibraryKeysOff(about, [this] { return new About(this); });
}

void EditorMainWindow::editResetStored()
{
    if (overlays > 0)
        return;
    if (onlineNotifier->value() != 0 && bankEditNotifier->value() == 0)
        return;
    openWithLibraryKeysOff(resetStoredConfirm, [this] { return new ResetStoredConfirm(this); });
}

void EditorMainWindow::editRestoreHW()
{
    if (overlays > 0)
        return;
    if (api->valueRange(MemAddress(MemAddress::ReceivedStoredArea, MemAddress::BankAvailableFlag)).value() == 0
        || api->valueRange(MemAddress(MemAddress::ReceivedEditArea, MemAddress::BankAvailableFlag)).value() == 0)
        return;
    openWithLibraryKeysOff(restoreHWConfirm, [this] { return new RestoreHWConfirm(this); });
}

void EditorMainWindow::editResetFactory()
{
    if (overlays > 0)
        return;
    openWithLibraryKeysOff(factorysetConfirm, [this] { return new FactorysetConfirm(this); });
}

void EditorMainWindow::showCloseConfirm(int mode)
{
    // Opens over anything: the user asked to leave the bank.
    if (currentPage == 1) {
        openWithLibraryKeysOff(exitAnywayConfirm, [this] { return new ExitAnywayConfirm(this); });
        return;
    }
    openOverlay(closeConfirm, [&] { return new CloseConfirm(this, mode); });
}

// --- The keyboard's return ----------------------------------------------------------

void EditorMainWindow::activePort()
{
    api->setActivationWatch(false);
    api->setAutoSyncActive(true);
    if (!autoSync) {
        MemAddress fileNameAddress(api->addressTable());
        fileNameAddress.setByName(-1, -1, -1, "fileName");
        const bool sendMode = !api->string(fileNameAddress).isEmpty() || fileEditNotifier->value() == 1;
        // The stored templates go along only when the editor really holds
        // them: the blank ones of the start would wipe the keyboard's.
        showAutoSync(sendMode, !sendMode || !holdsStoredTemplates());
    }
    if (autoSync)
        autoSyncOverlay()->startUnlessFailed();
    else
        autoSyncStartPending = true;
}
