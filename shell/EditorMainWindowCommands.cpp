// The main window's commands: the File, Edit and Help menus, the switch
// between the template page and the library page, the enabling of the menu
// entries, the answers the questions call back, the host DAW chosen in
// Setup, and the close handling with its save question.
#include "EditorMainWindow.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "pages/EditorLibrary.h"
#include "pages/EditorTemplate.h"
#include "platform/desktop/DesktopServices.h"
#include "shell/overlays/AutoSync.h"
#include "shell/overlays/CloseConfirm.h"
#include "shell/overlays/ExitAnywayConfirm.h"
#include "ui/AppDefinitions.h"
#include "ui/InterfaceUtilities.h"
#include "ui/ShellDefinitions.h"
#include "widgets/CSimpleNotifier.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <memory>

using namespace AppDefinitions;
using namespace MainWindowDefinitions;

namespace {

// An open request that meets a running synchronisation or an open overlay
// tries again after this long, until both are gone.
constexpr int FileOpenRetryMs = 50;

const QString OpenCaption = QStringLiteral("Open");
const QString ManualMissingText
    = QStringLiteral("Failed to load \"%1\" help document.\r\nPlease try re-installing the package.");
const QString ManualUnnamedText
    = QStringLiteral("Failed to load help document.\r\nPlease try re-installing the package.");

// Ends a local event loop when the question it waits for is hidden or gone.
class QuestionWatch : public QObject {
public:
    QuestionWatch(QWidget* question, QEventLoop* loop) : m_loop(loop)
    {
        question->installEventFilter(this);
        connect(question, &QObject::destroyed, loop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            m_loop->quit();
        return false;
    }

private:
    QEventLoop* m_loop;
};

} // namespace

// --- Pages and menus -----------------------------------------------------------

void EditorMainWindow::updatesMenuEnabled()
{
    const bool templateShown = m_currentPage == 0;
    const bool libraryShown = m_currentPage == 1;
    const bool dawChosen = m_editorSettings.isHostChosen();

    m_fileNewAction->setEnabled(templateShown);
    m_fileOpenAction->setEnabled(templateShown);
    m_fileSaveBankAction->setEnabled(templateShown);
    m_fileSaveBankAsAction->setEnabled(templateShown && m_templatePage && m_templatePage->canSaveBankAs());
    m_fileSetupAction->setEnabled(templateShown);
    m_zpxiDatabaseAction->setEnabled(templateShown && dawChosen);
    m_fileImportTemplateAction->setEnabled(libraryShown);

    if (templateShown) {
        m_editCopyAction->setEnabled(true);
        m_editPasteAction->setEnabled(m_templatePage && m_templatePage->canPaste());
        m_editInitializeAction->setEnabled(true);
    } else if (libraryShown && m_libraryPage) {
        m_editCopyAction->setEnabled(m_libraryPage->canCopy());
        m_editPasteAction->setEnabled(m_libraryPage->canPaste());
        m_editInitializeAction->setEnabled(m_libraryPage->canInitialize());
    }

    m_editResetStoredAction->setEnabled(intParameter("isOnline") == 0 || intParameter("bankEditFlag") != 0);
    m_editRestoreHWAction->setEnabled(
        m_api->valueRange(MemAddress(MemAddress::ReceivedStoredArea, MemAddress::BankAvailableFlag)).value() != 0
        && m_api->valueRange(MemAddress(MemAddress::ReceivedEditArea, MemAddress::BankAvailableFlag)).value() != 0);
    m_editResetFactoryAction->setEnabled(true);
}

void EditorMainWindow::viewTemplate()
{
    if (m_currentPage != 0) {
        m_currentPage = 0;
        updateWindowBackground();
        viewMainStack->setCurrentWidget(m_templatePage);
        m_templatePage->focusKnob();
    }
    updatesMenuEnabled();
}

void EditorMainWindow::viewLibrary()
{
    if (m_currentPage != 1) {
        m_currentPage = 1;
        m_api->copyEditToLibrary();
        EditorLibrary* page = editorLibrary();
        page->selectTemplateRow(m_templatePage->currentTemplateNumber());
        page->refreshLists();
        updateWindowBackground();
        viewMainStack->setCurrentWidget(page);
        page->listTemplate->setFocus(Qt::OtherFocusReason);
    }
    updatesMenuEnabled();
}

void EditorMainWindow::editCopy()
{
    if (m_currentPage == 0) {
        m_templatePage->copyToClipboard();
    } else if (m_currentPage == 1) {
        if (m_libraryPage->canCopy())
            m_libraryPage->copyToClipboard();
    }
}

void EditorMainWindow::editPaste()
{
    if (m_currentPage == 0) {
        if (m_templatePage->canPaste())
            m_templatePage->pasteFromClipboard();
    } else if (m_currentPage == 1) {
        if (m_libraryPage->canPaste())
            m_libraryPage->pasteFromClipboard();
    }
}

void EditorMainWindow::editInitialize()
{
    if (m_currentPage == 0) {
        m_templatePage->initializeTemplate();
    } else if (m_currentPage == 1) {
        if (m_libraryPage->canInitialize())
            m_libraryPage->initializeTemplate();
    }
}

bool EditorMainWindow::fileSaveBank()
{
    if (m_currentPage != 0)
        return false;
    return m_templatePage->saveBank();
}

bool EditorMainWindow::fileSaveBankAs()
{
    if (m_currentPage != 0 || !m_templatePage->canSaveBankAs())
        return false;
    return m_templatePage->saveBankAs();
}

void EditorMainWindow::fileImportTemplate()
{
    if (m_currentPage == 1)
        m_libraryPage->importBank();
}

void EditorMainWindow::fileImport()
{
    if (m_currentPage == 1 && m_libraryPage->canImport())
        m_libraryPage->importBank();
}

void EditorMainWindow::modalDialogClosed()
{
    m_overlayBook.libraryKeysOwnerGone();
}

bool EditorMainWindow::resetTarget(int* templ) const
{
    if (m_currentPage == 1)
        *templ = -1; // the library's selected bank row
    else if (m_currentPage == 0)
        *templ = m_templatePage->currentTemplateNumber();
    else
        return false;
    return true;
}

void EditorMainWindow::applyResetStoredData()
{
    if (!m_onlineNotifier)
        return;
    if (intParameter("isOnline") != 0 && (!m_bankEditNotifier || intParameter("bankEditFlag") == 0))
        return;
    int templ = 0;
    if (resetTarget(&templ))
        editorLibrary()->resetStoredData(templ);
}

void EditorMainWindow::applyRestoreHWBackup()
{
    if (m_api->valueRange(MemAddress(MemAddress::ReceivedStoredArea, MemAddress::BankAvailableFlag)).value() == 0
        || m_api->valueRange(MemAddress(MemAddress::ReceivedEditArea, MemAddress::BankAvailableFlag)).value() == 0)
        return;
    int templ = 0;
    if (resetTarget(&templ)) {
        // The keyboard's stored templates of the start become the editor's
        // own, changed on the library page.
        m_keyboardPorts.storedTemplatesMadeOwn();
        editorLibrary()->restoreHWBackup(templ);
    }
}

void EditorMainWindow::applyResetFactorySet()
{
    int templ = 0;
    if (resetTarget(&templ))
        editorLibrary()->resetFactorySet(templ);
}

void EditorMainWindow::storeToDevice(bool send)
{
    // The editor's stored templates follow its edit templates in any case.
    // The keyboard is told only while it counts online: after a failed or
    // abandoned send its edit buffer is half written, and storing that
    // would overwrite its stored templates with it. The next
    // synchronisation brings it the editor's templates.
    m_api->store(send && m_api->isOnline());
    m_keyboardPorts.storedTemplatesMadeOwn();
}

// --- File commands ---------------------------------------------------------------

void EditorMainWindow::fileNew()
{
    if (m_currentPage != 0)
        return;
    if (intParameter("fileEditFlag") == 1)
        showCloseConfirm(CloseConfirm::NewBank);
    else
        executefileNew();
}

void EditorMainWindow::executefileNew()
{
    if (!m_templatePage)
        return;
    // The keyboard counts as offline until the new bank has reached it.
    const bool wasOnline = intParameter("isOnline") != 0;
    setIntParameter("isOnline", 0);
    m_templatePage->resetAllTemplates();
    // A store or empty bulk still waiting for a send belonged to the bank
    // that is gone.
    m_api->dropPendingSendWork();
    m_api->setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 0);
    if (wasOnline) {
        showAutoSync(true, true);
        // Once the edit templates have been sent, the keyboard stores them.
        m_api->setStorePending(true);
    }
    setIntParameter("fileEditFlag", 0);
}

bool EditorMainWindow::fileOpen()
{
    if (intParameter("fileEditFlag") == 1) {
        showCloseConfirm(CloseConfirm::OpenBank);
        return false;
    }
    return openBankWithDialog();
}

bool EditorMainWindow::openBankWithDialog()
{
    return openBank(false);
}

bool EditorMainWindow::openBankDiscardingEdits()
{
    return openBank(true);
}

bool EditorMainWindow::openBank(bool discardEdits)
{
    if (m_currentPage != 0)
        return false;
    if (!m_pendingOpenPath.isEmpty()) {
        // The path of an open request that waited for the save question.
        const QString path = m_pendingOpenPath;
        m_pendingOpenPath.clear();
        return loadBank(path, discardEdits, m_pendingOpenRequest);
    }
    const QString path = m_openFileDialog
        ? m_openFileDialog(this, OpenCaption, workingFolder(), BankOpenFilter)
        : QFileDialog::getOpenFileName(this, OpenCaption, workingFolder(), BankOpenFilter);
    if (path.isEmpty())
        return false;
    return loadBank(path, discardEdits, ++m_openRequests);
}

bool EditorMainWindow::isSynchronising() const
{
    // The keyboard's return marks a synchronisation active before its
    // overlay exists. Where none can come (the output port did not open
    // while the inputs did, so Active Sensing still arrives), nothing would
    // ever end that mark: a synchronisation runs only while its overlay
    // exists or waits to be shown.
    return m_api->isAutoSyncActive() && (m_overlayBook.autoSync || m_overlayBook.autoSyncDeferred);
}

bool EditorMainWindow::fileOpen(const QString& filename)
{
    return loadBank(filename, false, ++m_openRequests);
}

bool EditorMainWindow::loadBank(const QString& filename, bool discardEdits, quint64 request)
{
    // A later request overtook this one while it waited.
    if (request != m_openRequests)
        return false;
    if (m_currentPage != 0)
        return false;

    if (!m_startUpComplete) {
        // A bank named at start opens once the start-up is complete: it
        // meets the start-up's overlays and receive, and waits for them.
        auto waiting = std::make_shared<QMetaObject::Connection>();
        *waiting = connect(this, &EditorMainWindow::startUpCompleted, this,
                           [this, waiting, filename, discardEdits, request] {
                               disconnect(*waiting);
                               loadBank(filename, discardEdits, request);
                           });
        return true;
    }

    const bool synchronising = isSynchronising();
    if (synchronising || m_overlayBook.count() > 0) {
        // The bank opens once no synchronisation runs and no overlay is
        // open. It asks again a little later rather than at every turn of
        // the event loop, which would keep the processor busy meanwhile.
        // An open the user already let the edits go for keeps that answer.
        m_api->setFileOpenPending(synchronising);
        QTimer::singleShot(FileOpenRetryMs, this,
                           [this, filename, discardEdits, request] { loadBank(filename, discardEdits, request); });
        return true;
    }
    // The wait is over: the mark that a receive ending meanwhile leaves the
    // bank unmarked for this open ends with it, whatever the open does now.
    // Left set, it would keep the next receive's bank from being marked.
    m_api->setFileOpenPending(false);

    if (!discardEdits && intParameter("fileEditFlag") == 1) {
        m_pendingOpenPath = filename;
        m_pendingOpenRequest = request;
        showCloseConfirm(CloseConfirm::OpenBank);
        return false;
    }

    if (filename.isEmpty() || !QFileInfo::exists(filename)) {
        viewTemplate();
        return false;
    }
    const QString unreadable = unreadableBankMessage(filename);
    if (!unreadable.isEmpty()) {
        criticalMessage(unreadable, ProductName, QMessageBox::Ok, QMessageBox::NoButton);
        viewTemplate();
        return false;
    }

    // Loading is no edit: the file-edited flag stays as it is.
    m_api->beginBusy();
    QFile file(filename);
    QString error;
    const bool ok = BankFile::load(*m_api, 1, &file, true, &error);
    if (ok) {
        m_api->beginBusy();
        m_api->setString(MemAddress(MemAddress::FileName), filename);
        m_api->endBusy();
        saveWorkingFolder(filename);
        m_keyboardPorts.storedTemplatesMadeOwn();
        // A store or empty bulk still waiting for a send belonged to the
        // bank this one replaced (a reset made offline): carried out after
        // the send of this bank, it would overwrite the file's stored
        // templates with its edit templates.
        m_api->dropPendingSendWork();
    } else {
        criticalMessage(error, ProductName, QMessageBox::Ok, QMessageBox::NoButton);
    }
    m_api->endBusy();
    // The edits the user let go are gone only with a bank that opened; after
    // a failure the bank in memory is still the edited one.
    if (ok && discardEdits)
        setIntParameter("fileEditFlag", 0);

    if (ok && m_api->isOnline()) {
        // The keyboard gets the whole bank, stored and edit templates, and
        // then the empty bulk that makes it take the bank over.
        m_api->setOnline(0);
        showAutoSync(true, false);
        m_api->setEmptyBulkPending(true);
    }
    viewTemplate();
    return ok;
}

void EditorMainWindow::fileZPXiDatabaseFullScan()
{
    if (!m_editorSettings.isHostChosen())
        return;
    m_pluginInfo.resetDatabase();
    showAnalyzeZPXi();
}

void EditorMainWindow::fileZPXiDatabaseUpdate()
{
    if (!m_editorSettings.isHostChosen())
        return;
    // Only the files found to be no instrument are examined again.
    m_pluginInfo.resetNotSynthList();
    showAnalyzeZPXi();
}

// --- Help --------------------------------------------------------------------------

void EditorMainWindow::helpManual()
{
    const QString path = QDir::toNativeSeparators(m_manualDir.filePath(ManualFileName));
    if (platform::openDocument(path))
        return;
    warningMessage(path.isEmpty() ? ManualUnnamedText : ManualMissingText.arg(path), ProductName, QMessageBox::Ok,
                   QMessageBox::NoButton);
}

// --- Closing -------------------------------------------------------------------------

void EditorMainWindow::closeEvent(QCloseEvent* event)
{
    // A running scan or synchronisation keeps the window open.
    if (m_overlayBook.analyzeZPXi && !m_overlayBook.analyzeZPXi->close()) {
        event->ignore();
        return;
    }
    if (m_overlayBook.autoSync && !autoSyncOverlay()->close()) {
        event->ignore();
        return;
    }
    for (EditorOverlap* overlay : {m_overlayBook.setup.data(), m_overlayBook.about.data(),
                                   m_overlayBook.portOpenError.data(), m_overlayBook.portNotFound.data(),
                                   m_overlayBook.resetStoredConfirm.data(), m_overlayBook.restoreHWConfirm.data(),
                                   m_overlayBook.factorysetConfirm.data(), m_overlayBook.storeConfirm.data()}) {
        if (overlay)
            overlay->close();
    }

    auto askingQuestion = [this]() -> QWidget* {
        if (m_overlayBook.closeConfirm && m_overlayBook.closeConfirm->isVisible())
            return m_overlayBook.closeConfirm;
        if (m_overlayBook.exitAnywayConfirm && m_overlayBook.exitAnywayConfirm->isVisible())
            return m_overlayBook.exitAnywayConfirm;
        return nullptr;
    };
    auto nothingUnsaved = [this] { return intParameter("fileEditFlag") == 0 && intParameter("libraryEditFlag") == 0; };

    // A second close request while the question is open only brings the
    // window back.
    if (askingQuestion()) {
        if (isMinimized())
            showNormal();
        event->ignore();
        return;
    }
    if (nothingUnsaved()) {
        event->accept();
        return;
    }

    showCloseConfirm(CloseConfirm::Exit);
    repaint();
    if (isMinimized())
        showNormal();

    // The question's answers settle the flags and may close the window from
    // inside this loop. The loop sleeps until events come and ends when the
    // question is hidden or gone.
    if (QWidget* question = askingQuestion()) {
        QEventLoop loop;
        QuestionWatch watch(question, &loop);
        loop.exec();
    }

    if (nothingUnsaved())
        event->accept();
    else
        event->ignore();
}
