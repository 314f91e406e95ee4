#pragma once

#include "EditorSettings.h"
#include "FramelessFrame.h"
#include "KeyboardPorts.h"
#include "OverlayBook.h"
#include "pages/PageHost.h"
#include "plugindb/ZPXiInfo.h"
#include "widgets/CFrame.h"

#include "ui_EditorMainWindow.h"

#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class AutoSync;
class CSimpleNotifier;
class EditorLibrary;
class EditorOverlap;
class EditorTemplate;
class MemControllerFactory;
class QAction;
class QMenu;
class QMenuBar;
class RemoteMemAPI;

// The editor's only top-level window: a frameless CFrame that draws its own
// title strip (close, minimise and stay-on-top buttons, a small menu bar), the
// online lamp and a shrink toggle, and carries the template page and the
// library page in a stacked view. It owns what the shell keeps for the whole
// run: the controller factory of every bound widget, the user settings, the
// working folders, the instrument plug-in database, the keyboard ports
// (KeyboardPorts), the host DAW choice, the overlay bookkeeping and the frame
// that stands in for the system's (FramelessFrame).
//
// The pages and the overlays reach the settings, the port choice and each
// other through it; everything here runs on the GUI thread.
class EditorMainWindow : public CFrame, public Ui::EditorMainWindow, public PageHost {
    Q_OBJECT

public:
    // Builds the window and does the start-up work in its fixed order: the
    // nine memory areas, the factory bank in area 8, the default template,
    // the settings and the host DAW choice. What the first picture of the
    // window does not show waits until it has been painted (see
    // completeStartUp). autoSyncOnStart is false when a bank file was named
    // on the command line.
    EditorMainWindow(RemoteMemAPI* api, bool autoSyncOnStart);
    // Saves the window position, the shrink and stay-on-top states, then
    // deletes the controller factory before the child widgets go.
    ~EditorMainWindow() override;

    // --- What the pages need of the window (PageHost) -----------------------
    QWidget* hostWidget() override { return this; }
    RemoteMemAPI* memApi() const override { return m_api; }
    MemControllerFactory* memControllerFactory() const { return m_controllerFactory; }
    ZPXiInfo* zpxiInfo() override { return &m_pluginInfo; }
    EditorTemplate* editorTemplate() const { return m_templatePage; }
    // The library page; built and bound here at the first call when the
    // start-up has not built it yet.
    EditorLibrary* editorLibrary();

    // --- The rest of the start-up --------------------------------------------
    // The window is drawn first; the start-up then goes on with the work
    // whose result the first picture does not show: the library page (hidden
    // until asked for), the plug-in scan of the chosen host DAW, the keyboard
    // port list with the choice and opening of the remembered keyboard (and
    // the port-not-found or port-open-error overlay), the check for a
    // keyboard that goes away, and the start-up receive from the keyboard.
    // It runs once: right after the first paint of the shown window, at the
    // next turn of the event loop for a window not shown by then, or when
    // called. startUpCompleted() is emitted at its end.
    void completeStartUp();
    bool isStartUpComplete() const { return m_startUpComplete; }

    // --- Settings and folders ---------------------------------------------

    // The chosen host DAW; "Other" means none (the knobs send control
    // changes only).
    QString dawName() const override;
    QStringList dawNames() const { return m_editorSettings.daws(); }
    // The folder for file dialogs: the remembered working folder when it
    // exists, else the user's documents folder, else the home folder.
    QString workingFolder() const override;
    // Remembers the folder of a file just opened, saved or imported (only
    // when that folder exists).
    void saveWorkingFolder(const QString& filePath) override;
    QDir userDataDir() const { return m_dataDir; }

    // --- Message boxes (modal, no parent) ----------------------------------
    // While one is shown a stay-on-top window gives up its topmost state.
    QMessageBox::StandardButton
    criticalMessage(const QString& text, const QString& title, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) override;
    QMessageBox::StandardButton warningMessage(const QString& text, const QString& title,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // --- Frame (FramelessFrame) ----------------------------------------------

    // Brings the window in front of the others (unless it stays on top).
    void raiseToFront() { m_framelessFrame.raiseToFront(); }
    // Applies the stay-on-top state to the native window.
    void applyStaysOnTop() { m_framelessFrame.applyStaysOnTop(); }
    // Size, background and shrink toggle for the current page, overlay and
    // shrink state.
    void updateWindowBackground();
    int currentPageIndex() const { return m_currentPage; }

    // --- Overlays ---------------------------------------------------------

    // Number of overlay dialogs that exist; above 0 the menu bar is off.
    int overlayCount() const override { return m_overlayBook.count(); }
    // Opens the bulk synchronisation with the keyboard (when its ports are
    // open; deferred while another overlay is open).
    void showAutoSync(bool sendMode, bool editOnly) override;
    // Opens the plug-in scan for the chosen host DAW.
    void showAnalyzeZPXi();
    void showPortNotFound();
    void showPortOpenError(const QString& portName);
    // The same at once, also over another overlay (whose start needed the
    // port): the error overlay.
    EditorOverlap* showPortOpenErrorNow(const QString& portName);
    // 0 exit, 1 new bank, 2 open bank.
    void showCloseConfirm(int mode);

    // --- Keyboard ports (KeyboardPorts) ---------------------------------------
    // The Setup and synchronisation overlays rebuild the list before they
    // show the choice, read it, and choose.
    void buildPortList() { m_keyboardPorts.buildPortList(); }
    void selectPort(int index) { m_keyboardPorts.selectPort(index); }
    QStringList portNameList() const { return m_keyboardPorts.portNames(); }
    int portChoice() const { return m_keyboardPorts.portIndex(); }
    // The chosen keyboard's three ports are open.
    bool arePortsOpen() const { return m_keyboardPorts.areOpen(); }
    // The chosen keyboard of that name is away: the system does not list it.
    bool isPortAbsent(const QString& name) const { return m_keyboardPorts.isAbsent(name); }

    // --- What the editor holds of the keyboard ------------------------------

    // The synchronisation took the keyboard's stored templates over into the
    // editor's stored templates.
    void storedTemplatesReceived() { m_keyboardPorts.storedTemplatesReceived(); }
    // The editor's stored templates are its own (a bank file, the library
    // page, Store) or came from the keyboard now chosen, not the blank
    // templates of the start or another keyboard's: only then do they go to
    // the keyboard.
    bool holdsStoredTemplates() const { return m_keyboardPorts.holdsStoredTemplates(); }

    // --- Answers of the questions -------------------------------------------

    bool openBankWithDialog();
    // The same after the user chose not to save the edited bank: the edits
    // are dropped (fileEditFlag 0) once the chosen bank has loaded, and not
    // when it fails to load.
    bool openBankDiscardingEdits();
    // The dialog that File > Open asks for a bank file (the system's open
    // dialog unless one is set here, as the tests do). An empty answer
    // cancels.
    using OpenFileDialog
        = std::function<QString(QWidget* parent, const QString& caption, const QString& start, const QString& filter)>;
    void setOpenFileDialog(OpenFileDialog dialog) { m_openFileDialog = std::move(dialog); }
    void applyResetStoredData();
    void applyRestoreHWBackup();
    void applyResetFactorySet();
    void storeToDevice(bool send);
    void applyDAWName(const QString& name);

    QMenuBar* menuBarObject() const { return m_menuBar; }

signals:
    // A bank file to open; connected, queued, to fileOpen(QString).
    void fileOpenRequest(const QString& filename);
    // The start-up work that waited for the first paint is done.
    void startUpCompleted();
    // The chosen keyboard went away or came back (isPortAbsent changed).
    void keyboardPresenceChanged();

public slots:
    void updatesMenuEnabled() override;
    void staysOnTop(bool on);
    void viewTemplate() override;
    void viewLibrary() override;
    void viewStore() override;
    void controlWindowSize();
    void fileNew();
    bool fileSaveBank();
    bool fileSaveBankAs();
    bool fileOpen();
    void executefileNew();
    void modalDialogClosed();

private slots:
    bool fileOpen(const QString& filename);
    void activePort();
    void fileImportTemplate();
    void fileImport();
    void fileSetup();
    void fileZPXiDatabaseFullScan();
    void fileZPXiDatabaseUpdate();
    void editCopy() override;
    void editPaste() override;
    void editResetStored();
    void editRestoreHW();
    void editResetFactory();
    void editInitialize() override;
    void helpManual();
    void helpAbout();
    void updateOnline();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    // Posts completeStartUp once the window's first paint has been flushed.
    void scheduleStartUpAfterPaint();
    // File > Open with the path that waited for the save question, or with
    // the dialog.
    bool openBank(bool discardEdits);
    // Opens a bank file now or, while a synchronisation runs or an overlay
    // is open, once they are gone. `request` is the open request's number
    // (m_openRequests when it was made): a request that waits is dropped
    // once a later one has been made, so that the last request wins.
    bool loadBank(const QString& filename, bool discardEdits, quint64 request);
    // A synchronisation with the keyboard is under way (its overlay exists
    // or waits to be shown).
    bool isSynchronising() const;
    void loadFactoryBank();
    void restoreWindowSettings();
    void chooseDAW();
    // The template a reset answer applies to; false when there is none.
    bool resetTarget(int* templ) const;
    QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, const QString& text, const QString& title,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);
    int intParameter(const char* name) const;
    void setIntParameter(const char* name, int value);
    RemoteMemAPI* m_api = nullptr;
    MemControllerFactory* m_controllerFactory = nullptr;
    QMenuBar* m_menuBar = nullptr;
    int m_currentPage = 0;
    EditorSettings m_editorSettings;
    QDir m_dataDir;
    QDir m_programFolderDir;
    QDir m_manualDir;
    QString m_pendingOpenPath;
    quint64 m_pendingOpenRequest = 0;
    // Open requests made so far (command line, second starts, File > Open).
    quint64 m_openRequests = 0;
    OpenFileDialog m_openFileDialog;
    ZPXiInfo m_pluginInfo;
    EditorTemplate* m_templatePage = nullptr;
    EditorLibrary* m_libraryPage = nullptr;
    QAction* m_fileNewAction = nullptr;
    QAction* m_fileOpenAction = nullptr;
    QAction* m_fileSaveBankAction = nullptr;
    QAction* m_fileSaveBankAsAction = nullptr;
    QAction* m_fileImportTemplateAction = nullptr;
    QAction* m_fileSetupAction = nullptr;
    QAction* m_zpxiDatabaseAction = nullptr;
    QAction* m_editCopyAction = nullptr;
    QAction* m_editPasteAction = nullptr;
    QAction* m_editInitializeAction = nullptr;
    QAction* m_editResetStoredAction = nullptr;
    QAction* m_editRestoreHWAction = nullptr;
    QAction* m_editResetFactoryAction = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    CSimpleNotifier* m_onlineNotifier = nullptr;
    CSimpleNotifier* m_bankEditNotifier = nullptr;
    CSimpleNotifier* m_fileEditNotifier = nullptr;
    CSimpleNotifier* m_fileNameNotifier = nullptr;
    CSimpleNotifier* m_libraryEditNotifier = nullptr;
    bool m_startUpComplete = false;
    bool m_startUpScheduled = false;
    bool m_autoSyncAtStartUp = false;

    // --- Overlays -------------------------------------------------------------
public:
    // Each overlay's constructor and destructor report here (OverlayBook).
    void overlayOpened() { m_overlayBook.opened(); }
    void overlayClosed() { m_overlayBook.closed(); }
    // True from the start of the destructor: overlays still alive are
    // deleted first and call nothing back.
    bool isTearingDown() const { return m_overlayBook.isTearingDown(); }
    // The synchronisation overlay while it exists, else null.
    AutoSync* autoSyncOverlay() const;

private:
    friend class EditorOverlap;
    friend class OverlayBook;
    friend class KeyboardPorts;
    // The tests reach the overlays, menus, actions, keyboard ports and frame
    // states here.
    friend class MainWindowTestPeer;

    OverlayBook m_overlayBook {*this};
    KeyboardPorts m_keyboardPorts {*this};
    FramelessFrame m_framelessFrame {*this};
};
