#pragma once

// The main window's bookkeeping of its overlays: the overlay of each kind
// while it exists, how many exist, the requests deferred while one is open
// and their replay when the last one goes, and the end of those still alive
// when the window goes. GUI thread only.

#include <QList>
#include <QPointer>

#include <functional>

class EditorMainWindow;
class EditorOverlap;

class OverlayBook {
public:
    explicit OverlayBook(EditorMainWindow& window) : m_window(window) {}

    // Number of overlays that exist; above 0 the menu bar is off.
    int count() const { return m_count; }
    // Each overlay's constructor and destructor report here: the first one
    // disables the menu bar, the last one enables it again and replays the
    // requests deferred meanwhile (scan, synchronisation, port error, port
    // not found, in that order).
    void opened();
    void closed();
    // True from the start of the window's destructor: overlays still alive
    // are deleted first and call nothing back.
    bool isTearingDown() const { return m_tearingDown; }
    void destroyAll();

    // Shows an overlay at its place over the pages; it deletes itself when
    // closed.
    void present(EditorOverlap* overlay);
    // Builds the overlay of a kind unless it exists, then shows it.
    void open(QPointer<EditorOverlap>& kind, const std::function<EditorOverlap*()>& build);
    // The same with the library page's Enter, Return and Escape keys off
    // until the overlay is gone, and every other overlay opened so is gone
    // too: a key has one owner at a time, and two overlays may lie one over
    // the other (a port error over a synchronisation).
    void openWithLibraryKeysOff(QPointer<EditorOverlap>& kind, const std::function<EditorOverlap*()>& build);
    // An overlay opened so has gone: the library page's keys come back when
    // it was the last.
    void libraryKeysOwnerGone();
    // The guarded pointer of a dying overlay is cleared before the replay,
    // so that a deferred request of the same kind builds a new one.
    void forget(EditorOverlap* overlay);

    // Turns the library page's Enter, Return and Escape keys on or off, and
    // remembers it for a page built later.
    void setLibraryKeys(bool enabled);
    // What the library page's Enter, Return and Escape keys were last set to
    // by the overlays; a page built later starts that way.
    bool libraryKeysEnabled = true;

    // The overlay of each kind while it exists, else null. Kept as the base
    // class, so that a dying overlay is found without a downcast.
    QPointer<EditorOverlap> analyzeZPXi;
    QPointer<EditorOverlap> autoSync;
    QPointer<EditorOverlap> setup;
    QPointer<EditorOverlap> about;
    QPointer<EditorOverlap> closeConfirm;
    QPointer<EditorOverlap> portOpenError;
    QPointer<EditorOverlap> portNotFound;
    QPointer<EditorOverlap> resetStoredConfirm;
    QPointer<EditorOverlap> restoreHWConfirm;
    QPointer<EditorOverlap> factorysetConfirm;
    QPointer<EditorOverlap> exitAnywayConfirm;
    QPointer<EditorOverlap> storeConfirm;

    // A request that comes while an overlay is open waits for closed():
    // true, with `request` set, when it has to wait; else false, with
    // `request` cleared, and the caller goes on to open its overlay.
    bool deferWhileOpen(bool& request);
    // Requests that came while an overlay was open, replayed by closed().
    bool scanDeferred = false;
    bool autoSyncDeferred = false;
    bool deferredSendMode = false;
    bool deferredEditOnly = false;
    bool portOpenErrorDeferred = false;
    bool portNotFoundDeferred = false;
    // The keyboard's Active Sensing came before the synchronisation overlay
    // could be shown: it starts once shown.
    bool autoSyncStartPending = false;

private:
    // Takes the overlay (and any that is gone) off the owners of the
    // library page's keys.
    void dropLibraryKeyOwner(EditorOverlap* overlay);

    EditorMainWindow& m_window;
    // The overlays that hold the library page's keys off; each leaves the
    // list when it dies (forget). Kept as plain objects: a dying overlay is
    // no EditorOverlap any more by the time its destroyed() comes.
    QList<QPointer<QObject>> m_libraryKeyOwners;
    int m_count = 0;
    bool m_tearingDown = false;
};
