#include "EditorMainWindow.h"

#include "AppDefinitions.h"
#include "BankFile.h"
#include "CSimpleNotifier.h"
#include "EditorLibrary.h"
#include "EditorTemplate.h"
#include "InterfaceUtilities.h"
#include "MemAddress.h"
#include "MemController.h"
#include "RemoteMemAPI.h"
#include "ShellDefinitions.h"
#include "desktop/UserSettings.h"
#include "desktop/WindowSystem.h"
#include "system/ShellFolders.h"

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

// The two window sizes and what goes with them.
const QSize NormalWindowSize(470, 465);
const QSize ShrunkWindowSize(470, 324);
const QSize NormalStackSize(442, 402);
const QSize ShrunkStackSize(442, 261);
const QRect NormalContractPlace(437, 455, 19, 10);
const QRect ShrunkContractPlace(437, 314, 19, 10);

// A dragged window stays reachable: this much of its top strip and of its
// sides must lie inside some work area.
constexpr int TitleStripDepth = 22;
constexpr int SideOverlap = 11;
constexpr int LeftPullBack = 10;

// A restored position keeps this much of the window inside the work area.
constexpr int RestoreMargin = 20;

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
    connect(this, SIGNAL(fileOpenRequest(QString)), this, SLOT(fileOpen(QString)), Qt::QueuedConnection);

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

    editorSettings.saveWindow(pos(), shrunk, keepOnTop);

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
    fileNewAction = fileMenu->addAction(FileNewText, this, SLOT(fileNew()), FileNewShortcut);
    fileOpenAction = fileMenu->addAction(FileOpenText, this, SLOT(fileOpen()), FileOpenShortcut);
    fileSaveBankAction = fileMenu->addAction(FileSaveBankText, this, SLOT(fileSaveBank()), FileSaveBankShortcut);
    fileSaveBankAsAction =
        fileMenu->addAction(FileSaveBankAsText, this, SLOT(fileSaveBankAs()), FileSaveBankAsShortcut);
    fileImportTemplateAction =
        fileMenu->addAction(FileImportTemplateText, this, SLOT(fileImportTemplate()), FileImportTemplateShortcut);
    fileMenu->addSeparator();
    fileSetupAction = fileMenu->addAction(FileSetupText, this, SLOT(fileSetup()), FileSetupShortcut);
    QMenu* databaseMenu = makeMenu(ZPXiDatabaseMenuText);
    databaseMenu->addAction(FileZPXiDatabaseFullScanText, this, SLOT(fileZPXiDatabaseFullScan()),
                            FileZPXiDatabaseFullScanShortcut);
    databaseMenu->addAction(FileZPXiDatabaseUpdateText, this, SLOT(fileZPXiDatabaseUpdate()),
                            FileZPXiDatabaseUpdateShortcut);
    zpxiDatabaseAction = fileMenu->addMenu(databaseMenu);

    editMenu = makeMenu(EditMenuText);
    editCopyAction = editMenu->addAction(EditCopyText, this, SLOT(editCopy()), EditCopyShortcut);
    editPasteAction = editMenu->addAction(EditPasteText, this, SLOT(editPaste()), EditPasteShortcut);
    editMenu->addSeparator();
    editInitializeAction =
        editMenu->addAction(EditInitializeText, this, SLOT(editInitialize()), EditInitializeShortcut);
    editResetStoredAction =
        editMenu->addAction(EditResetStoredText, this, SLOT(editResetStored()), EditResetStoredShortcut);
    editRestoreHWAction = editMenu->addAction(EditRestoreHWText, this, SLOT(editRestoreHW()), EditRestoreHWShortcut);
    editResetFactoryAction =
        editMenu->addAction(EditResetFactoryText, this, SLOT(editResetFactory()), EditResetFactoryShortcut);

    helpMenu = makeMenu(HelpMenuText);
    helpMenu->addAction(HelpManualText, this, SLOT(helpManual()), HelpManualShortcut);
    helpMenu->addAction(HelpAboutText, this, SLOT(helpAbout()), HelpAboutShortcut);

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
    const EditorSettings::WindowState stored = editorSettings.storedWindow();
    const std::optional<int> storedX = stored.x;
    const std::optional<int> storedY = stored.y;
    shrunk = stored.shrunk;
    keepOnTop = stored.onTop;
    btnWindowStaysOnTop->setChecked(keepOnTop);

    if (!storedX || !storedY)
        return;
    const QRect work = platform::primaryWorkArea();
    const int w = width();
    // A shrunk window takes its smaller height at the first refresh of the
    // background: the place must keep that height reachable (the full one
    // then reaches further into the work area).
    const int h = shrunk ? ShrunkWindowSize.height() : height();
    const int left = qBound(work.left() - w + RestoreMargin, *storedX, work.right() - (RestoreMargin - 1));
    const int top = qBound(work.top() - h + RestoreMargin, *storedY, work.bottom() - (RestoreMargin - 1));
    move(left, top);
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
    const bool wasOnTop = keepOnTop;
    if (wasOnTop) {
        keepOnTop = false;
        setTopmost(false);
        setFocus(Qt::OtherFocusReason);
    }

    QMessageBox box(icon, title, text, buttons);
    box.setDefaultButton(defaultButton);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());

    if (wasOnTop) {
        if (!keepOnTop) {
            keepOnTop = true;
            setTopmost(true);
        }
        setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

// --- Frame ---------------------------------------------------------------------

void EditorMainWindow::setTopmost(bool on)
{
    platform::placeWindow(this, on ? platform::ZOrder::Topmost : platform::ZOrder::NotTopmost);
}

void EditorMainWindow::raiseToFront()
{
    if (keepOnTop)
        return;
    setTopmost(true);
    setTopmost(false);
}

void EditorMainWindow::applyStaysOnTop()
{
    setTopmost(keepOnTop);
}

void EditorMainWindow::staysOnTop(bool on)
{
    if (on != keepOnTop) {
        keepOnTop = on;
        setTopmost(on);
    }
    setFocus(Qt::OtherFocusReason);
}

void EditorMainWindow::controlWindowSize()
{
    shrunk = !shrunk;
    updateWindowBackground();
}

void EditorMainWindow::updateWindowBackground()
{
    // The full height while an overlay is open or the library page is shown;
    // the shrunk size applies again once the template page is alone.
    const bool full = overlayBook.count() > 0 || currentPage != 0;
    if (!full && shrunk) {
        viewMainStack->resize(ShrunkStackSize);
        resize(ShrunkWindowSize);
        setBackgroundPixmap(QPixmap(ShrunkBackgroundImage));
        btnWindowContract->setGeometry(ShrunkContractPlace);
        btnWindowContract->setImageCategory(0);
    } else {
        setBackgroundPixmap(QPixmap(NormalBackgroundImage));
        viewMainStack->resize(NormalStackSize);
        resize(NormalWindowSize);
        btnWindowContract->setGeometry(NormalContractPlace);
        btnWindowContract->setImageCategory(1);
    }
    btnWindowContract->setVisible(!full);
    invalidate();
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
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (change->oldState() == Qt::WindowMinimized) {
            // Show the whole window afresh after a restore.
            setAttribute(Qt::WA_WState_Hidden);
            show();
        }
        updateWindowBackground();
    }
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void EditorMainWindow::showEvent(QShowEvent* event)
{
    CFrame::showEvent(event);
    if (keepOnTop) {
        setTopmost(false);
        setTopmost(true);
    }
}

void EditorMainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragOffset = event->globalPos() - pos();
    dragging = true;
}

void EditorMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging || !(event->buttons() & Qt::LeftButton))
        return;
    move(event->globalPos() - dragOffset);
    update();
}

void EditorMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;

    const QRect frame = frameGeometry();
    bool reachable = false;
    for (const QRect& a : platform::workAreas()) {
        if (frame.top() >= a.top() && frame.top() + TitleStripDepth < a.bottom()
            && frame.left() + SideOverlap < a.right() && frame.right() - SideOverlap > a.left()) {
            reachable = true;
            break;
        }
    }

    if (!reachable) {
        const QPoint cursor = event->globalPos();
        const QRect a = platform::workAreaNearest(cursor);
        QPoint p = cursor - dragOffset;
        const int w = frame.width();
        if (p.y() < a.top())
            p.setY(a.top());
        else if (p.y() + TitleStripDepth > a.bottom())
            p.setY(a.bottom() - TitleStripDepth);
        if (p.x() + (w - 1) - LeftPullBack < a.left())
            p.setX(a.left() - (w - 1) + LeftPullBack);
        else if (p.x() + SideOverlap > a.right())
            p.setX(a.right() - SideOverlap);
        move(p);
        update();
    }

    dragging = false;
    dragOffset = QPoint(0, 0);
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
