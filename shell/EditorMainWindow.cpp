#include "EditorMainWindow.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/MemController.h"
#include "memory/RemoteMemAPI.h"
#include "pages/EditorLibrary.h"
#include "pages/EditorTemplate.h"
#include "platform/desktop/WindowSystem.h"
#include "ui/AppDefinitions.h"
#include "ui/InterfaceUtilities.h"
#include "ui/ShellDefinitions.h"
#include "widgets/CSimpleNotifier.h"
#include "widgets/IdleButtonFace.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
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
    : CFrame(nullptr, Qt::WindowFlags())
    , m_api(memApi)
    , m_controllerFactory(new MemControllerFactory(memApi))
    , m_dataDir(userDataFolder())
    , m_programFolderDir(programFolder())
    , m_manualDir(programFolder())
    , m_pluginInfo(m_manualDir, m_programFolderDir, m_dataDir)
{
    // A frameless window that still has a system menu and can be minimised.
    setWindowFlags(platform::framelessWindowFlags());

    setupUi(this);
    fixPixelFonts(this);
    installFilterRecursively(this, this);

    buildMenus();

    // The library page stays hidden until asked for: it is built once the
    // window has been painted (completeStartUp), or when needed earlier.
    m_templatePage = new EditorTemplate(this);
    m_templatePage->setPalette(palette());
    viewMainStack->addWidget(m_templatePage);
    viewMainStack->setCurrentWidget(m_templatePage);

    connect(btnWindowStaysOnTop, &QAbstractButton::toggled, this, &EditorMainWindow::staysOnTop);
    // While an overlay is busy the window cannot be closed and its close
    // button is hidden; the button's place shows it greyed.
    new IdleButtonFace({btnWindowClose});
    connect(m_api, &RemoteMemAPI::portActivated, this, &EditorMainWindow::activePort);

    m_onlineNotifier = new CSimpleNotifier(QStringLiteral("isOnline"), this);
    connect(m_onlineNotifier, &CSimpleNotifier::update, this, &EditorMainWindow::updateOnline);
    m_bankEditNotifier = new CSimpleNotifier(QStringLiteral("bankEditFlag"), this);
    connect(m_bankEditNotifier, &CSimpleNotifier::update, this, &EditorMainWindow::updatesMenuEnabled);
    m_libraryEditNotifier = new CSimpleNotifier(QStringLiteral("libraryEditFlag"), this);
    m_fileEditNotifier = new CSimpleNotifier(QStringLiteral("fileEditFlag"), this);
    connect(m_fileEditNotifier, &CSimpleNotifier::update, this, &EditorMainWindow::updatesMenuEnabled);
    m_fileNameNotifier = new CSimpleNotifier(QStringLiteral("fileName"), this);

    // Binding makes every notifier report once: the online lamp and the menus
    // are already right here.
    bindMemProxies(m_controllerFactory, this);

    btnWindowContract->setImageCategories(2);
    btnWindowContract->setImageCategory(1);
    // While an overlay is open or the library page is shown the toggle is
    // hidden, always in its normal place and look; the place shows it
    // greyed.
    new IdleButtonFace({btnWindowContract});
    connect(btnWindowContract, &QAbstractButton::clicked, this, &EditorMainWindow::controlWindowSize);

    while (m_api->areaCount() < MemAddress::AreaCount)
        m_api->appendArea();

    loadFactoryBank();

    m_api->refreshDefaultTemplate();
    m_templatePage->resetAllTemplates();

    if (!m_dataDir.exists())
        m_dataDir.mkpath(QStringLiteral("."));

    m_api->setInt(MemAddress(MemAddress::EditArea, MemAddress::BankAvailableFlag), 1);
    m_api->setInt(MemAddress(MemAddress::StoredArea, MemAddress::BankAvailableFlag), 1);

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
    m_autoSyncAtStartUp = autoSyncOnStart;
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
    m_overlayBook.destroyAll();

    m_editorSettings.saveWindow(pos(), m_framelessFrame.isShrunk(), m_framelessFrame.staysOnTop());

    delete m_controllerFactory;
    m_controllerFactory = nullptr;
}

// --- Start-up ------------------------------------------------------------

void EditorMainWindow::scheduleStartUpAfterPaint()
{
    // Posted while the window is being painted: it runs once the whole
    // window has been drawn and shown.
    m_startUpScheduled = true;
    QTimer::singleShot(0, this, &EditorMainWindow::completeStartUp);
}

void EditorMainWindow::completeStartUp()
{
    if (m_startUpComplete)
        return;
    m_startUpComplete = true;

    editorLibrary();

    // The overlays open in their usual order: the scan, then the port
    // overlays, then the receive from the keyboard.
    if (m_editorSettings.isHostChosen())
        showAnalyzeZPXi();

    m_keyboardPorts.buildPortList();
    m_keyboardPorts.choosePortAtStartUp();
    m_keyboardPorts.startKeyboardPortCheck();
    if (m_autoSyncAtStartUp && m_keyboardPorts.areOpen())
        showAutoSync(false, true);

    emit startUpCompleted();
}

EditorLibrary* EditorMainWindow::editorLibrary()
{
    if (m_libraryPage)
        return m_libraryPage;
    m_libraryPage = new EditorLibrary(this);
    viewMainStack->addWidget(m_libraryPage);
    bindMemProxies(m_controllerFactory, m_libraryPage);
    m_libraryPage->setShortcutsEnabled(m_overlayBook.libraryKeysEnabled);
    m_libraryPage->resetView();
    return m_libraryPage;
}

void EditorMainWindow::buildMenus()
{
    auto makeMenu = [this](const QString& title) {
        auto* menu = new QMenu(title, this);
        menu->setFont(font());
        return menu;
    };

    m_fileMenu = makeMenu(FileMenuText);
    m_fileNewAction = m_fileMenu->addAction(FileNewText, this, &EditorMainWindow::fileNew, FileNewShortcut);
    m_fileOpenAction
        = m_fileMenu->addAction(FileOpenText, this, qOverload<>(&EditorMainWindow::fileOpen), FileOpenShortcut);
    m_fileSaveBankAction
        = m_fileMenu->addAction(FileSaveBankText, this, &EditorMainWindow::fileSaveBank, FileSaveBankShortcut);
    m_fileSaveBankAsAction
        = m_fileMenu->addAction(FileSaveBankAsText, this, &EditorMainWindow::fileSaveBankAs, FileSaveBankAsShortcut);
    m_fileImportTemplateAction = m_fileMenu->addAction(
        FileImportTemplateText, this, &EditorMainWindow::fileImportTemplate, FileImportTemplateShortcut);
    m_fileMenu->addSeparator();
    m_fileSetupAction = m_fileMenu->addAction(FileSetupText, this, &EditorMainWindow::fileSetup, FileSetupShortcut);
    QMenu* databaseMenu = makeMenu(ZPXiDatabaseMenuText);
    databaseMenu->addAction(FileZPXiDatabaseFullScanText, this, &EditorMainWindow::fileZPXiDatabaseFullScan,
                            FileZPXiDatabaseFullScanShortcut);
    databaseMenu->addAction(FileZPXiDatabaseUpdateText, this, &EditorMainWindow::fileZPXiDatabaseUpdate,
                            FileZPXiDatabaseUpdateShortcut);
    m_zpxiDatabaseAction = m_fileMenu->addMenu(databaseMenu);

    m_editMenu = makeMenu(EditMenuText);
    m_editCopyAction = m_editMenu->addAction(EditCopyText, this, &EditorMainWindow::editCopy, EditCopyShortcut);
    m_editPasteAction = m_editMenu->addAction(EditPasteText, this, &EditorMainWindow::editPaste, EditPasteShortcut);
    m_editMenu->addSeparator();
    m_editInitializeAction
        = m_editMenu->addAction(EditInitializeText, this, &EditorMainWindow::editInitialize, EditInitializeShortcut);
    m_editResetStoredAction
        = m_editMenu->addAction(EditResetStoredText, this, &EditorMainWindow::editResetStored, EditResetStoredShortcut);
    m_editRestoreHWAction
        = m_editMenu->addAction(EditRestoreHWText, this, &EditorMainWindow::editRestoreHW, EditRestoreHWShortcut);
    m_editResetFactoryAction = m_editMenu->addAction(EditResetFactoryText, this, &EditorMainWindow::editResetFactory,
                                                     EditResetFactoryShortcut);

    m_helpMenu = makeMenu(HelpMenuText);
    m_helpMenu->addAction(HelpManualText, this, &EditorMainWindow::helpManual, HelpManualShortcut);
    m_helpMenu->addAction(HelpAboutText, this, &EditorMainWindow::helpAbout, HelpAboutShortcut);

    m_menuBar = new QMenuBar(this);
    // Drawn inside the frameless window, never handed to a desktop menu bar.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    m_menuBar->setGeometry(79, 6, 97, 15);
    m_menuBar->setFixedSize(97, 15);
    m_menuBar->setFont(font());
    m_menuBar->addMenu(m_fileMenu);
    m_menuBar->addMenu(m_editMenu);
    m_menuBar->addMenu(m_helpMenu);
}

void EditorMainWindow::loadFactoryBank()
{
    const QString name = FactoryBankNamePattern.arg(1) + BankFileSuffix;
    QFile file(m_programFolderDir.filePath(name));
    QString error;
    if (!BankFile::load(*m_api, MemAddress::FactoryBankArea, &file, false, &error))
        criticalMessage(FactoryBankErrorPrefix + error, ProductName, QMessageBox::Ok, QMessageBox::NoButton);
}

void EditorMainWindow::restoreWindowSettings()
{
    m_framelessFrame.restore(m_editorSettings.storedWindow());
}

void EditorMainWindow::chooseDAW()
{
    m_editorSettings.chooseDaw(m_pluginInfo.dawList());

    // The scan of a chosen host DAW opens once the window has been painted.
    if (!m_editorSettings.isHostChosen())
        m_templatePage->updateDAW();

    m_zpxiDatabaseAction->setEnabled(m_editorSettings.isHostChosen());
}

void EditorMainWindow::applyDAWName(const QString& name)
{
    const QString old = m_editorSettings.daw();
    m_editorSettings.applyDaw(name);
    m_zpxiDatabaseAction->setEnabled(m_editorSettings.isHostChosen());
    if (m_editorSettings.daw() == OtherDAWName) {
        m_templatePage->updateDAW();
        editorLibrary()->updateDAW();
    } else if (m_editorSettings.daw() != old) {
        showAnalyzeZPXi();
    }
}

// --- Settings and folders ------------------------------------------------------

QString EditorMainWindow::dawName() const
{
    return m_editorSettings.daw();
}

QString EditorMainWindow::workingFolder() const
{
    return m_editorSettings.workingFolder();
}

void EditorMainWindow::saveWorkingFolder(const QString& filePath)
{
    m_editorSettings.saveWorkingFolder(filePath);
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
    const bool wasOnTop = m_framelessFrame.stepBack();

    QMessageBox box(icon, title, text, buttons);
    box.setDefaultButton(defaultButton);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());

    if (wasOnTop)
        m_framelessFrame.comeBack();
    return answer;
}

// --- Frame ---------------------------------------------------------------------

void EditorMainWindow::staysOnTop(bool on)
{
    m_framelessFrame.setStaysOnTop(on);
}

void EditorMainWindow::controlWindowSize()
{
    m_framelessFrame.toggleShrunk();
    updateWindowBackground();
}

void EditorMainWindow::updateWindowBackground()
{
    // The full height while an overlay is open or the library page is shown.
    m_framelessFrame.updateBackground(m_overlayBook.count() > 0 || m_currentPage != 0);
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
    if (event->type() == QEvent::Paint && !m_startUpScheduled && !m_startUpComplete)
        scheduleStartUpAfterPaint();
    if (event->type() == QEvent::WindowStateChange) {
        m_framelessFrame.stateChanged(*static_cast<QWindowStateChangeEvent*>(event));
        updateWindowBackground();
    }
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void EditorMainWindow::showEvent(QShowEvent* event)
{
    CFrame::showEvent(event);
    m_framelessFrame.shown();
}

void EditorMainWindow::mousePressEvent(QMouseEvent* event)
{
    m_framelessFrame.mousePress(*event);
}

void EditorMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    m_framelessFrame.mouseMove(*event);
}

void EditorMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_framelessFrame.mouseRelease(*event);
}

// --- Pages and menus -----------------------------------------------------------

int EditorMainWindow::intParameter(const char* name) const
{
    MemAddress address(m_api->addressTable());
    address.setByName(-1, -1, -1, name);
    return m_api->valueRange(address).value();
}

void EditorMainWindow::setIntParameter(const char* name, int value)
{
    MemAddress address(m_api->addressTable());
    address.setByName(-1, -1, -1, name);
    m_api->setInt(address, value);
}

void EditorMainWindow::updateOnline()
{
    const bool online = intParameter("isOnline") != 0;
    lblOnline->setVisible(online);
    m_api->setActivationWatch(!online);
    updatesMenuEnabled();
}
