#include "EditorStartUp.h"

#include "EditorMainWindow.h"
#include "device/KeyboardLink.h"
#include "device/TMIDIPortAccessor.h"
#include "memory/RemoteMemAPI.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/UserSettings.h"
#include "ui/AppDefinitions.h"
#include "ui/InterfaceUtilities.h"

#include <QApplication>
#include <QStringList>

#include <memory>

namespace {

// One editor per user: the lock tells a start whether another one runs, the
// channel carries a second start's bank file path to it.
const QString InstanceLockName = QStringLiteral("Varelo TK37/TK52 Corvane Mutex");
const QString HandOverChannelName = QStringLiteral("Varelo TK37/TK52 Corvane Message 64bit");

// The exit code of a start that could not set up its single-instance lock.
constexpr int StartFailedCode = 1;

// The program keeps diagnostic output to itself.
void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// A file named on the command line, even an empty name.
bool fileNamed(int argc, char** argv)
{
    return argc > 1 && argv[1] != nullptr;
}

// A second start: hands its path (or nothing) to the running editor and ends.
int handOverToRunningInstance(int argc, char** argv)
{
    const QString path = fileNamed(argc, argv) ? QString::fromLocal8Bit(argv[1]) : QString();
    platform::sendHandOver(HandOverChannelName, platform::handOverPayload(path));
    return 0;
}

// The running editor's answer to a second start: it comes to the front and
// opens the handed-over file, unless a modal dialog is open.
bool takeHandOver(EditorMainWindow* window, const QByteArray& payload)
{
    if (QApplication::activeModalWidget())
        return true;
    if (window->isMinimized())
        window->showNormal();
    window->raiseToFront();
    if (const auto path = platform::acceptedHandOverPath(payload))
        emit window->fileOpenRequest(*path);
    return true;
}

} // namespace

int runEditor(int argc, char** argv, const std::function<void(EditorMainWindow*)>& shown)
{
    platform::InstanceLock lock(InstanceLockName);
    switch (lock.acquire()) {
    case platform::InstanceLock::State::Failed:
        // Without the lock the editor cannot tell whether another one runs:
        // it does not start, and says so through its exit code.
        return StartFailedCode;
    case platform::InstanceLock::State::HeldElsewhere:
        return handOverToRunningInstance(argc, argv);
    case platform::InstanceLock::State::Acquired:
        break;
    }

    qInstallMessageHandler(discardMessage);

    // What the run leaves behind stays in the editor's own places: its
    // settings (the MIDI port identities included), its data folder (the
    // file dialog's state) and its runtime folder.
    platform::keepToolkitSettingsIn(userDataFolder().path());
    TUniMIDIPortAccessor::setIdentityStore(
        [] { return platform::openUserSettings(AppDefinitions::SettingsApplicationName); });
    platform::shareRuntimeFolderWithToolkit();

    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    auto api = std::make_unique<RemoteMemAPI>();
    installDeviceLink(*api);

    // The style wraps the application style of this moment; the application
    // owns it from here on.
    installEditorLook();

    // Naming a file, even an empty one, suppresses the start-up receive from
    // the keyboard; further arguments are ignored.
    auto window = std::make_unique<EditorMainWindow>(api.get(), !fileNamed(argc, argv));
    if (fileNamed(argc, argv) && arguments.size() >= 2)
        emit window->fileOpenRequest(arguments.at(1));

    window->show();
    window->applyStaysOnTop();
    if (shown)
        shown(window.get());

    // Second starts are served from here on; before, they find no one.
    auto handOver = std::make_unique<platform::HandOverServer>(HandOverChannelName);
    EditorMainWindow* mainWindow = window.get();
    handOver->setHandler([mainWindow](const QByteArray& payload) { return takeHandOver(mainWindow, payload); });
    handOver->listen();

    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
    const int code = application.exec();

    // A new start may run as the first one from here on. The window saves
    // its settings as it goes; the memory API closes the keyboard's ports last.
    handOver.reset();
    lock.release();
    window.reset();
    api.reset();
    return code != 0 ? 1 : 0;
}
