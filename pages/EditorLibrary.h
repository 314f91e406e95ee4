#pragma once

#include "ui_EditorLibrary.h"
#include "widgets/CFrame.h"

#include <QPoint>
#include <QString>
#include <QVector>

#include <functional>

class CListView;
class CSimpleNotifier;
class CText;
class EditorMainWindow;
class PageHost;
class QAction;
class QContextMenuEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QMouseEvent;
class RemoteMemAPI;

// The library page: the whole bank as a list of 50 templates (the working
// copy in area 5), beside it an imported bank file (area 4), and below a
// preview of the selected template's 12 knobs. Templates are exchanged and
// copied between rows by drag and drop, through the clipboard and from the
// imported bank; initialise and the three resets work on the working copy
// too. Nothing reaches the edit buffer (area 0) until OK; Cancel throws the
// working copy away.
//
// Drag and drop, auto-scroll, the clipboard and the bank list's context menu
// live in LibraryTransfers.cpp.
class EditorLibrary : public CFrame, public Ui::EditorLibrary {
    Q_OBJECT

public:
    // Which reset preceded a decision.
    enum EResetMenuItems { noReset = 0, resetStored = 1, restoreHW = 2, resetFactory = 3 };

    // Asks for the bank file to import: (parent, caption, starting folder,
    // filter) -> chosen path, empty when cancelled.
    using OpenFileDialog
        = std::function<QString(QWidget* parent, const QString& caption, const QString& start, const QString& filter)>;

    // The page on the window that carries it (defined with the window).
    explicit EditorLibrary(EditorMainWindow* mainWindow);
    // The page on any host; a Qt child of nobody until the host adds it.
    explicit EditorLibrary(PageHost* host);
    ~EditorLibrary() override;

    // --- Operations of the main window ---------------------------------

    bool canImport() const;
    // The bank list is the selected list.
    bool canCopy() const { return m_bankSelected; }
    bool canInitialize() const { return m_bankSelected; }
    // The bank list is selected and the clipboard holds template data.
    bool canPaste() const;
    // The template document of the bank list's current row onto the clipboard.
    void copyToClipboard();
    // The template the clipboard's document names, from the memory, onto
    // the bank list's current row.
    void pasteFromClipboard();
    // Bank list: current row n, scrolled into view.
    void selectTemplateRow(int n);
    // Rebuilds both lists; the import button and the file name follow area
    // 4's bank-available flag.
    void refreshLists();
    // Once, at start-up: lists, preview and import list at their first row.
    void resetView();
    // Enables or disables the page's Enter, Return and Esc keys.
    void setShortcutsEnabled(bool on);

    // --- Template documents of the clipboard and of drags ---------------

    // The template document of row `row` of the selected list (area 5 for
    // the bank list, area 4 for the import list), owned by the caller.
    QMimeData* templateMimeData(int row) const;
    // The document's "number" and "banknumber", -1 when absent.
    static int mimeTemplateNumber(const QMimeData* data);
    static int mimeBankNumber(const QMimeData* data);

    // --- State -------------------------------------------------------------

    bool isBankSelected() const { return m_bankSelected; }
    bool isImportLoaded() const { return m_importLoaded; }
    // The preview's cells in knob order (A1, B1, C1, D1, A2 .. D3).
    CText* previewCell(int knob) const { return m_previewCells.value(knob); }
    // The auto-scroll timer runs (a drag hovers at the bank list's edge).
    bool isAutoScrolling() const { return m_autoScrollTimer != 0; }
    void setOpenFileDialog(OpenFileDialog dialog);

public slots:
    void updateDAW();
    void importBank();
    void setSelectedBank(CListView* list);
    void importTemplate();
    void resetStoredData(int templ);
    void restoreHWBackup(int templ);
    void resetFactorySet(int templ);
    void initializeTemplate();

private slots:
    void updateTemplateNumber();
    void updateImportTemplateNumber();
    void updateTemplateList();
    void updateImportTemplateList();
    void updatePreview();
    void decide(int templ, EditorLibrary::EResetMenuItems item = noReset);
    void decide(EditorLibrary::EResetMenuItems item = noReset);
    void revoke();
    void emulateOKPressing();
    void emulateCancelPressing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void createNotifiers();
    void fillList(CListView* list, int area);
    int intParameter(int area, int templ, int item, int subField = -1) const;
    QString textParameter(int area, int templ, int item, int subField = -1) const;
    void setLibraryEdited(int flag);
    // Flashes bank row `row` on the page (when it is visible).
    void flashRow(int row);
    // A reset: copies area `from` onto the working copy, then decides.
    void applyReset(int from, int templ, EResetMenuItems item);

    // Transfers (LibraryTransfers.cpp).
    // The source a template document names, when it is one of the library's
    // own rows: the import list (area 4) or the bank list (area 5), row
    // 0..49. False for anything else, which is never copied.
    static bool templateSource(const QMimeData* data, int* area, int* row);
    bool listMouseMove(CListView* list, QMouseEvent* event);
    void startRowDrag(CListView* list, int row);
    bool dragOverBankList(QDragMoveEvent* event);
    bool dropOnBankList(QDropEvent* event);
    bool bankListContextMenu(QContextMenuEvent* event);
    void startAutoScroll(int direction);
    void stopAutoScroll();

    PageHost* m_host;
    RemoteMemAPI* m_api;
    OpenFileDialog m_openFileDialog;

    bool m_bankSelected = true;
    bool m_importLoaded = false;

    QPoint m_dragStart;
    int m_autoScrollTimer = 0;
    int m_autoScrollDirection = 0; // 0 up, 1 down

    CSimpleNotifier* m_libraryEditFlag = nullptr;
    CSimpleNotifier* m_fileEditFlag = nullptr;
    CSimpleNotifier* m_currentTemplateNumber = nullptr;
    // Preview notifiers (children of framePreview, so they follow it).
    CSimpleNotifier* m_previewZpxiName = nullptr;
    CSimpleNotifier* m_previewControlType = nullptr;
    QVector<CSimpleNotifier*> m_previewRemoteNumbers;
    QVector<CSimpleNotifier*> m_previewCcNumbers;
    QVector<CSimpleNotifier*> m_previewDisplayNames;
    QVector<CText*> m_previewCells;
    QVector<QAction*> m_keyActions;
};
