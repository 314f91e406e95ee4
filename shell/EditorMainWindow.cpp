#include "EditorMainWindow.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/MemController.h"
#include "memory/RemoteMemAPI.h"
#include "pages/EditorLibrary.h"
#include "pages/EditorTemplate.h"
#include "platform/desktop/UserSettings.h"
#include "platform/desktop/WindowSystem.h"
#include "platform/system/ShellFolders.h"
#include "ui/AppDefinitions.h"
#include "ui/InterfaceUtilities.h"
#include "ui/ShellDefinitions.h"
#include "widgets/CSimpleNotifier.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

using namespace AppDefinitions;
using namespace MainWindowDefinitions;

namespace {

const QString FactoryBankErrorPrefix = QStringLiteral("Bank Preset : ");

// How long the start-up waits for the first paint of a shown window.
constexpr int UnpaintedStartUpMs = 1000;

} // namespace

EditorMainWindow::EditorMainWindow(RemoteMemAPI* memApi, bool autoSyncOnStart)
    : CFrame(nullptr, Qt::WindowFlags()),
      api(memApi),
      controllerFactory(new MemControllerFactory(memApi)),
      dataDir(userDataFolder()),
      programFolderDir(programFolder()),
      manualDir(programFolder()),
      pluginInfo(manualDir, programFolderDir, dataDir)
{
    // A frameless window that still has a system menu and can be minimised.
    setWindowFlags(platform::framelessWindowFlags());

    setupUi(this);
    fixPixelFonts(this);
    installFilterRecursively(this, this);

    buildMenus();

    // The library page stays hidden until asked for: it is built once the
    // window has been painted (completeStartUp), or when needed earlier.
    templatePage = new EditorTemplate(this);
    templatePage->setPalette(palette());
    viewMainStack->addWidget(templatePage);
    viewMainStack->setCurrentWidget(templatePage);

    connect(btnWindowStaysOnTop, &QAbstractButton::toggled, this, &EditorMainWindow::staysOnTop);
    connect(api, &RemoteMemAPI::portActivated, this, &EditorMainWindow::activePort);

    onlineNotifier = new CSimpleNotifier(QStringLiteral("isOnline"), this);
    connect(onlineNotifier, &CSimpleNotifier::update, this, &EditorMainWindow::updateOnline);
    bankEditNotifier = new CSimpleNotifier(QStringLiteral("bankEditFlag"), this);
    connect(bankEditNotifier, &CSimpleNotifier::update, this, &EditorMainWindow::updatesMenuEnabled);
    libraryEditNotifier = new CSimpleNotifier(QStringLiteral("libraryEditFlag"), this);
    fileEditNotifier = new CSimpleNotifier(QStringLiteral("fileEditFlag"), this);
    connect(fileEditNotifier, &CSimpleNotifier::update, this, &EditorMainWindow::updatesMenuEnabled);
    fileNameNotifier = new CSimpleNotifier(QStringLiteral("fileName"), this);

    // Binding makes every notifier report once: the online lamp and the menus
    // are already right here.
    bindMemProxies(controllerFactory, this);

    btnWindowContract->setImageCategories(2);
    btnWindowContract->setImageCategory(1);
    connect(btnWindowContract, &QAbstractButton::clicked, this, &EditorMainWindow::controlWindowSize);

    while (api->areaCount() < MemAddress::AreaCount)
        api->appendArea();

    loadFactoryBank();

    api->refreshDefaultTemplate();
    templatePage->resetAllTemplates();

    if (!dataDir.exists())
        dataDir.mkpath(QStringLiteral("."));

    api->setInt(MemAddress(MemAddress::EditArea, MemAddress::BankAvailableFlag), 1);
    api->setInt(MemAddress(MemAddress::StoredArea, MemAddress::BankAvailableFlag), 1);

    updatesMenuEnabled();

    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &EditorMainWindow::updatesMenuEnabled);
    connect(this, &EditorMainWindow::fileOpenRequest, this, qOverload<const QString&>(&EditorMainWindow::fileOpen),
            Qt::QueuedConnection);

    restoreWindowSettings();
    chooseDAW();

    // The rest waits for the first paint. A window that is not shown by the
    // time the event loop runs is not waited for; one that is shown but not
    // painted (it came up minimised) is waited for a second at most, so
    // that the keyboard is still opened.
    autoSyncAtStartUp = autoSyncOnStart;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isVisible())
                completeStartUp();
            else
                QTimer::singleShot(UnpaintedStartUpMs, this, &EditorMainWindow::completeStartUp);
        },
        Qt::QueuedConnection);
}

EditorMainWindow::~EditorMainWindow()
{
    overlayBook.destroyAll();

    editorSettings.saveWindow(pos(), framelessFrame.isShrunk(), framelessFrame.staysOnTop());

    delete controllerFactory;
    controllerFactory = nullptr;
}

// --- Start-up ------------------------------------------------------------

void EditorMainWindow::scheduleStartUpAfterPaint()
{
    // Posted while the window is being painted: it runs once the whole
    // window has been drawn and shown.
    startUpScheduled = true;
    QTimer::singleShot(0, this, &EditorMainWindow::completeStartUp);
}

void EditorMainWindow::completeStartUp()
{
    if (startUpComplete)
        return;
    startUpComplete = true;

    library();

    // The overlays open in their usual order: the scan, then the port
    // overlays, then the receive from the keyboard.
    if (editorSettings.isHostChosen())
        showAnalyzeZPXi();

    keyboardPorts.buildPortList();
    keyboardPorts.choosePortAtStartUp();
    keyboardPorts.startKeyboardPortCheck();
    if (autoSyncAtStartUp && keyboardPorts.areOpen())
        showAutoSync(false, true);

    emit startUpCompleted();
}

EditorLibrary* EditorMainWindow::library()
{
    if (libraryPage)
        return libraryPage;
    libraryPage = new EditorLibrary(this);
    viewMainStack->addWidget(libraryPage);
    bindMemProxies(controllerFactory, libraryPage);
    libraryPage->setShortcutsEnabled(overlayBook.libraryKeysEnabled);
    libraryPage->resetView();
    return libraryPage;
}

void EditorMainWindow::buildMenus()
{
    auto makeMenu = [this](const QString& title) {
        auto* menu = new QMenu(title, this);
        menu->setFont(font());
        return menu;
    };

    fileMenu = makeMenu(FileMenuText);
    fileNewAction = fileMenu->addAction(FileNewText, this, &EditorMainWindow::fileNew, FileNewShortcut);
    fileOpenAction
        = fileMenu->addAction(FileOpenText, this, qOverload<>(&EditorMainWindow::fileOpen), FileOpenShortcut);
    fileSaveBankAction
        = fileMenu->addAction(FileSaveBankText, this, &EditorMainWindow::fileSaveBank, FileSaveBankShortcut);
    fileSaveBankAsAction
        = fileMenu->addAction(FileSaveBankAsText, this, &EditorMainWindow::fileSaveBankAs, FileSaveBankAsShortcut);
    fileImportTemplateAction = fileMenu->addAction(FileImportTemplateText, this, &EditorMainWindow::fileImportTemplate,
                                                   FileImportTemplateShortcut);
    fileMenu->addSeparator();
    fileSetupAction = fileMenu->addAction(FileSetupText, this, &EditorMainWindow::fileSetup, FileSetupShortcut);
    QMenu* databaseMenu = makeMenu(ZPXiDatabaseMenuText);
    databaseMenu->addAction(FileZPXiDatabaseFullScanText, this, &EditorMainWindow::fileZPXiDatabaseFullScan,
                            FileZPXiDatabaseFullScanShortcut);
    databaseMenu->addAction(FileZPXiDatabaseUpdateText, this, &EditorMainWindow::fileZPXiDatabaseUpdate,
                            FileZPXiDatabaseUpdateShortcut);
    zpxiDatabaseAction = fileMenu->addMenu(databaseMenu);

    editMenu = makeMenu(EditMenuText);
    editCopyAction = editMenu->addAction(EditCopyText, this, &EditorMainWindow::editCopy, EditCopyShortcut);
    editPasteAction = editMenu->addAction(EditPasteText, this, &EditorMainWindow::editPaste, EditPasteShortcut);
    editMenu->addSeparator();
    editInitializeAction
        = editMenu->addAction(EditInitializeText, this, &EditorMainWindow::editInitialize, EditInitializeShortcut);
    editResetStoredAction
        = editMenu->addAction(EditResetStoredText, this, &EditorMainWindow::editResetStored, EditResetStoredShortcut);
    editRestoreHWAction
        = editMenu->addAction(EditRestoreHWText, this, &EditorMainWindow::editRestoreHW, EditRestoreHWShortcut);
    editResetFactoryAction = editMenu->addAction(EditResetFactoryText, this, &EditorMainWindow::editResetFactory,
                                                 EditResetFactoryShortcut);

    helpMenu = makeMenu(HelpMenuText);
    helpMenu->addAction(HelpManualText, this, &EditorMainWindow::helpManual, HelpManualShortcut);
    helpMenu->addAction(HelpAboutText, this, &EditorMainWindow::helpAbout, HelpAboutShortcut);

    menuBar = new QMenuBar(this);
    // Drawn inside the frameless window, never handed to a desktop menu bar.
    menuBar->setNativeMenuBar(false);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setGeometry(79, 6, 97, 15);
    menuBar->setFixedSize(97, 15);
    menuBar->setFont(font());
    menuBar->addMenu(fileMenu);
    menuBar->addMenu(editMenu);
    menuBar->addMenu(helpMenu);
}

void EditorMainWindow::loadFactoryBank()
{
    const QString name = FactoryBankNamePattern.arg(1) + BankFileSuffix;
    QFile file(programFolderDir.filePath(name));
    QString error;
    if (!BankFile::load(*api, MemAddress::FactoryBankArea, &file, false, &error))
        criticalMessage(FactoryBankErrorPrefix + error, ProductName, QMessageBox::Ok, QMessageBox::NoButton);
}

void EditorMainWindow::restoreWindowSettings()
{
    framelessFrame.restore(editorSettings.storedWindow());
}

void EditorMainWindow::chooseDAW()
{
    editorSettings.chooseDaw(pluginInfo.dawList());

    // The scan of a chosen host DAW opens once the window has been painted.
    if (!editorSettings.isHostChosen())
        templatePage->updateDAW();

    zpxiDatabaseAction->setEnabled(editorSettings.isHostChosen());
}

void EditorMainWindow::applyDAWName(const QString& name)
{
    const QString old = editorSettings.daw();
    editorSettings.applyDaw(name);
    zpxiDatabaseAction->setEnabled(editorSettings.isHostChosen());
    if (editorSettings.daw() == OtherDAWName) {
        templatePage->updateDAW();
        library()->updateDAW();
    } else if (editorSettings.daw() != old) {
        showAnalyzeZPXi();
    }
}

// --- Settings and folders ------------------------------------------------------

QString EditorMainWindow::dawName() const
{
    return editorSettings.daw();
}

QString EditorMainWindow::workingFolder() const
{
    return editorSettings.workingFolder();
}

void EditorMainWindow::saveWorkingFolder(const QString& filePath)
{
    editorSettings.saveWorkingFolder(filePath);
}

// --- Message boxes -------------------------------------------------------------

QMessageBox::StandardButton EditorMainWindow::criticalMessage(const QString& text, const QString& title,
                                                              QMessageBox::StandardButtons buttons,
                                                              QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Critical, text, title, buttons, defaultButton);
}

QMessageBox::StandardButton EditorMainWindow::warningMessage(const QString& text, const QString& title,
                                                             QMessageBox::StandardButtons buttons,
                                                             QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Warning, text, title, buttons, defaultButton);
}

QMessageBox::StandardButton EditorMainWindow::showMessage(QMessageBox::Icon icon, const QString& text,
                                                          const QString& title, QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton)
{
    // A window that stays on top would hide the box: it steps back while
    // the box is open.
    const bool wasOnTop = framelessFrame.stepBack();

    QMessageBox box(icon, title, text, buttons);
    box.setDefaultButton(defaultButton);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());

    if (wasOnTop)
        framelessFrame.comeBack();
    return answer;
}

// --- Frame ---------------------------------------------------------------------

void EditorMainWindow::staysOnTop(bool on)
{
    framelessFrame.setStaysOnTop(on);
}

void EditorMainWindow::controlWindowSize()
{
    framelessFrame.toggleShrunk();
    updateWindowBackground();
}

void EditorMainWindow::updateWindowBackground()
{
    // The full height while an overlay is open or the library page is shown.
    framelessFrame.updateBackground(overlayBook.count() > 0 || currentPage != 0);
}

bool EditorMainWindow::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
    }
    return false;
}

bool EditorMainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && !startUpScheduled && !startUpComplete)
        scheduleStartUpAfterPaint();
    if (event->type() == QEvent::WindowStateChange) {
        framelessFrame.stateChanged(*static_cast<QWindowStateChangeEvent*>(event));
        updateWindowBackground();
    }
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void EditorMainWindow::showEvent(QShowEvent* event)
{
    CFrame::showEvent(event);
    framelessFrame.shown();
}

void EditorMainWindow::mousePressEvent(QMouseEvent* event)
{
    framelessFrame.mousePress(*event);
}

void EditorMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    framelessFrame.mouseMove(*event);
}

void EditorMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    framelessFrame.mouseRelease(*event);
}

// --- Pages and menus -----------------------------------------------------------

int EditorMainWindow::intParameter(const char* name) const
{
    MemAddress address(api->addressTable());
    address.setByName(-1, -1, -1, name);
    return api->valueRange(address).value();
}

void EditorMainWindow::setIntParameter(const char* name, int value)
{
    MemAddress address(api->addressTable());
    address.setByName(-1, -1, -1, name);
    api->setInt(address, value);
}

void EditorMainWindow::updateOnline()
{
    const bool online = intParameter("isOnline") != 0;
    lblOnline->setVisible(online);
    api->setActivationWatch(!online);
    updatesMenuEnabled();
}
