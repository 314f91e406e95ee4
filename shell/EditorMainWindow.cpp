#include "EditorMainWindow.h"

#include "MemController.h"
#include "RemoteMemAPI.h"

#include <QCloseEvent>
#include <QEvent>

EditorMainWindow::EditorMainWindow(RemoteMemAPI* memApi, bool autoSyncOnStart)
    : CFrame(nullptr, Qt::WindowFlags()),
      api(memApi),
      controllerFactory(new MemControllerFactory(memApi)),
      settings(QSettings::UserScope, QStringLiteral("Varelo"), QStringLiteral("TK37_TK52Corvane")),
      pluginInfo(QDir(), QDir(), QDir())
{
    Q_UNUSED(autoSyncOnStart);
    setupUi(this);
}

EditorMainWindow::~EditorMainWindow()
{
    delete controllerFactory;
    controllerFactory = nullptr;
}

QString EditorMainWindow::dawName() const { return chosenDaw; }
QString EditorMainWindow::workingFolder() const { return QString(); }
void EditorMainWindow::saveWorkingFolder(const QString&) {}

QMessageBox::StandardButton EditorMainWindow::criticalMessage(const QString&, const QString&,
                                                              QMessageBox::StandardButtons,
                                                              QMessageBox::StandardButton)
{
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton EditorMainWindow::warningMessage(const QString&, const QString&,
                                                             QMessageBox::StandardButtons,
                                                             QMessageBox::StandardButton)
{
    return QMessageBox::NoButton;
}

void EditorMainWindow::raiseToFront() {}
void EditorMainWindow::applyStaysOnTop() {}
void EditorMainWindow::updateWindowBackground() {}
void EditorMainWindow::overlayCreated() { ++overlays; }
void EditorMainWindow::overlayDestroyed() { --overlays; }
void EditorMainWindow::showAutoSync(bool, bool) {}
void EditorMainWindow::showAnalyzeZPXi() {}
void EditorMainWindow::showPortNotFound() {}
void EditorMainWindow::showPortOpenError(const QString&) {}
void EditorMainWindow::showCloseConfirm(int) {}
bool EditorMainWindow::openBankWithDialog() { return false; }
void EditorMainWindow::applyResetStoredData() {}
void EditorMainWindow::applyRestoreHWBackup() {}
void EditorMainWindow::applyResetFactorySet() {}
void EditorMainWindow::storeToDevice(bool) {}
void EditorMainWindow::applyDAWName(const QString&) {}

void EditorMainWindow::updatesMenuEnabled() {}
void EditorMainWindow::staysOnTop(bool) {}
void EditorMainWindow::viewTemplate() {}
void EditorMainWindow::viewLibrary() {}
void EditorMainWindow::viewStore() {}
void EditorMainWindow::controlWindowSize() {}
void EditorMainWindow::fileNew() {}
bool EditorMainWindow::fileSaveBank() { return false; }
bool EditorMainWindow::fileSaveBankAs() { return false; }
bool EditorMainWindow::fileOpen() { return false; }
void EditorMainWindow::executefileNew() {}
void EditorMainWindow::modalDialogClosed() {}
bool EditorMainWindow::fileOpen(const QString&) { return false; }
void EditorMainWindow::activePort() {}
void EditorMainWindow::fileImportTemplate() {}
void EditorMainWindow::fileImport() {}
void EditorMainWindow::fileSetup() {}
void EditorMainWindow::fileZPXiDatabaseFullScan() {}
void EditorMainWindow::fileZPXiDatabaseUpdate() {}
void EditorMainWindow::editCopy() {}
void EditorMainWindow::editPaste() {}
void EditorMainWindow::editResetStored() {}
void EditorMainWindow::editRestoreHW() {}
void EditorMainWindow::editResetFactory() {}
void EditorMainWindow::editInitialize() {}
void EditorMainWindow::helpManual() {}
void EditorMainWindow::helpAbout() {}
void EditorMainWindow::updateOnline() {}

bool EditorMainWindow::event(QEvent* e) { return CFrame::event(e); }
bool EditorMainWindow::eventFilter(QObject*, QEvent*) { return false; }
void EditorMainWindow::mousePressEvent(QMouseEvent* e) { CFrame::mousePressEvent(e); }
void EditorMainWindow::mouseReleaseEvent(QMouseEvent* e) { CFrame::mouseReleaseEvent(e); }
void EditorMainWindow::mouseMoveEvent(QMouseEvent* e) { CFrame::mouseMoveEvent(e); }
void EditorMainWindow::closeEvent(QCloseEvent* e) { e->accept(); }
void EditorMainWindow::showEvent(QShowEvent* e) { CFrame::showEvent(e); }

void EditorMainWindow::buildMenus() {}
void EditorMainWindow::loadFactoryBank() {}
void EditorMainWindow::restoreWindowSettings() {}
void EditorMainWindow::chooseDAW() {}
void EditorMainWindow::setTopmost(bool) {}
int EditorMainWindow::intParameter(const char*) const { return 0; }
void EditorMainWindow::setIntParameter(const char*, int) {}
