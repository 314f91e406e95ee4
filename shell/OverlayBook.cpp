// The main window's overlay bookkeeping: the count that disables the menu
// bar, the requests deferred while an overlay is open and their replay, and
// the overlays' end when the window goes.
#include "OverlayBook.h"

#include "EditorMainWindow.h"
#include "shell/overlays/EditorOverlap.h"

#include "pages/EditorLibrary.h"

#include <QApplication>
#include <QMenuBar>

#include <algorithm>

namespace {

// Every overlay lies here, over the pages.
const QPoint OverlayPlace(14, 31);

} // namespace

void OverlayBook::present(EditorOverlap* overlay)
{
    overlay->setAttribute(Qt::WA_DeleteOnClose);
    overlay->move(OverlayPlace);
    overlay->raise();
    overlay->show();
}

void OverlayBook::open(QPointer<EditorOverlap>& kind, const std::function<EditorOverlap*()>& build)
{
    if (!kind)
        kind = build();
    present(kind);
}

void OverlayBook::openWithLibraryKeysOff(QPointer<EditorOverlap>& kind, const std::function<EditorOverlap*()>& build)
{
    if (!kind) {
        kind = build();
        m_libraryKeyOwners.append(QPointer<QObject>(kind.data()));
        QObject::connect(kind, &QObject::destroyed, &m_window, &EditorMainWindow::modalDialogClosed);
    }
    setLibraryKeys(false);
    present(kind);
}

void OverlayBook::libraryKeysOwnerGone()
{
    if (m_tearingDown)
        return;
    dropLibraryKeyOwner(nullptr);
    if (m_libraryKeyOwners.isEmpty())
        setLibraryKeys(true);
}

void OverlayBook::dropLibraryKeyOwner(EditorOverlap* overlay)
{
    const QObject* dying = overlay;
    m_libraryKeyOwners.erase(
        std::remove_if(m_libraryKeyOwners.begin(), m_libraryKeyOwners.end(),
                       [dying](const QPointer<QObject>& owner) { return owner.isNull() || owner.data() == dying; }),
        m_libraryKeyOwners.end());
}

void OverlayBook::setLibraryKeys(bool enabled)
{
    libraryKeysEnabled = enabled;
    if (m_window.m_libraryPage)
        m_window.m_libraryPage->setShortcutsEnabled(enabled);
}

bool OverlayBook::deferWhileOpen(bool& request)
{
    request = m_count > 0;
    return request;
}

void OverlayBook::opened()
{
    if (m_count <= 0) {
        m_window.m_menuBar->setEnabled(false);
        m_count = 0;
    }
    ++m_count;
}

void OverlayBook::closed()
{
    if (--m_count > 0)
        return;
    m_window.m_menuBar->setEnabled(true);
    QApplication::restoreOverrideCursor();
    m_count = 0;

    // Each replayed request that opens an overlay raises the count again, so
    // the later ones stay deferred until that overlay is gone in turn.
    if (scanDeferred)
        m_window.showAnalyzeZPXi();
    if (autoSyncDeferred)
        m_window.showAutoSync(deferredSendMode, deferredEditOnly);
    if (portOpenErrorDeferred)
        m_window.showPortOpenError(m_window.m_keyboardPorts.failedPortName());
    if (portNotFoundDeferred)
        m_window.showPortNotFound();
}

void OverlayBook::forget(EditorOverlap* overlay)
{
    // A handed-over path waits only for its save question: an answer that
    // opens consumes it at once, so a question that goes without opening
    // (Cancel, the close box, a save that did not happen) forgets it, and a
    // later File > Open asks with the dialog.
    if (overlay == closeConfirm.data())
        m_window.m_pendingOpenPath.clear();

    // It no longer holds the library page's keys off (its destroyed()
    // comes after this, and the guarded pointers clear themselves only when
    // QObject's own destructor runs, after the replay).
    dropLibraryKeyOwner(overlay);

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

void OverlayBook::destroyAll()
{
    // Overlays still alive would otherwise call back into a window that is
    // half gone (the count, the replay, the background).
    m_tearingDown = true;
    const QList<EditorOverlap*> alive = m_window.findChildren<EditorOverlap*>(QString(), Qt::FindDirectChildrenOnly);
    for (EditorOverlap* overlay : alive)
        delete overlay;
    m_count = 0;
}
