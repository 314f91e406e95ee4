#include "EditorStartUp.h"

#include "EditorMainWindow.h"
#include "device/KeyboardLink.h"
#include "device/TMIDIPortAccessor.h"
#include "memory/RemoteMemAPI.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/UserSettings.h"
#include "platform/system/FileNames.h"
#include "platform/system/RegularFile.h"
#include "ui/AppDefinitions.h"
#include "ui/InterfaceUtilities.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// One editor per user: the lock tells a start whether another one runs, the
// channel carries a second start's bank file path to it.
const QString InstanceLockName = QStringLiteral("Varelo TK37/TK52 Corvane Mutex");
const QString HandOverChannelName = QStringLiteral("Varelo TK37/TK52 Corvane Message 64bit");

// The exit code of a start that could not set up its single-instance lock,
// and of a second start whose request the running editor did not carry out.
constexpr int StartFailedCode = 1;
constexpr int HandOverFailedCode = 1;

// The program keeps diagnostic output to itself.
void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// A file named on the command line, even an empty name.
bool fileNamed(int argc, char** argv)
{
    return argc > 1 && argv[1] != nullptr;
}

void printError(const QString& text)
{
    std::fprintf(stderr, "Corvane: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Why a second start's request was not carried out.
QString handOverFailure(std::optional<platform::HandOverAnswer> answer, const QString& path)
{
    const QString notOpened = path.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1 was not opened.").arg(path);
    if (!answer)
        return QStringLiteral("an editor runs already but did not answer") + notOpened;
    switch (*answer) {
    case platform::HandOverAnswer::Busy:
        return QStringLiteral("the running editor has a dialog open") + notOpened;
    case platform::HandOverAnswer::FileNotFound:
        return QStringLiteral("%1: File was not found.").arg(path);
    case platform::HandOverAnswer::FileNotOpened:
        return QStringLiteral("%1: File could not be opened.").arg(path);
    case platform::HandOverAnswer::NotOpenedHere:
        return QStringLiteral("the running editor shows its library page") + notOpened;
    case platform::HandOverAnswer::Refused:
    case platform::HandOverAnswer::Taken:
        break;
    }
    return QStringLiteral("the running editor refused the request") + notOpened;
}

// A second start: hands its path (or nothing) to the running editor in the
// runtime folder where it found the lock held, and ends. The path goes as
// the command line holds it, byte for byte, so that any name the file
// system holds arrives as that name. It says on standard error, and with its
// exit code, when the running editor did not take the request.
int handOverToRunningInstance(const QString& runtimeFolder, int argc, char** argv)
{
    const QByteArray path = fileNamed(argc, argv) ? QByteArray(argv[1]) : QByteArray();
    const QByteArray payload = platform::handOverPayload(path);
    const auto answer = platform::sendHandOver(runtimeFolder, HandOverChannelName, payload);
    if (answer == platform::HandOverAnswer::Taken)
        return 0;
    printError(handOverFailure(answer, QFile::decodeName(platform::handOverPath(payload).value_or(QByteArray()))));
    return HandOverFailedCode;
}

// A start without a usable runtime folder cannot tell whether another editor
// runs: it does not start, and says why and where, on standard error and in
// a message.
int reportStartFailure(int argc, char** argv, const QStringList& problems)
{
    const QString text = QStringLiteral("The editor cannot start: it has no private folder for its lock.\n")
        + problems.join(QLatin1Char('\n'));
    printError(text);
    qInstallMessageHandler(discardMessage);
    QApplication application(argc, argv);
    QMessageBox::critical(nullptr, AppDefinitions::ProductName, text);
    return StartFailedCode;
}

// The running editor's answer to a second start: it comes to the front and
// opens the handed-over file, unless a modal dialog is open. A name that is
// no readable bank file goes to the open all the same, which says so, as it
// does for a file named at the first start; a missing one opens nothing.
// On the library page the second start learns that its file was not opened.
platform::HandOverAnswer takeHandOver(EditorMainWindow* window, const QByteArray& payload)
{
    const std::optional<QByteArray> bytes = platform::handOverPath(payload);
    if (!bytes)
        return platform::HandOverAnswer::Refused;
    if (QApplication::activeModalWidget())
        return platform::HandOverAnswer::Busy;
    if (window->isMinimized())
        window->showNormal();
    window->raiseToFront();
    if (bytes->isEmpty())
        return platform::HandOverAnswer::Taken;
    // The name as the file system holds it; the program keeps file names
    // byte for byte, so every open of this text opens that name.
    const QString path = QFile::decodeName(*bytes);
    if (!QFileInfo::exists(path))
        return platform::HandOverAnswer::FileNotFound;
    // The library page opens no bank (its working copy waits for OK or
    // Cancel).
    if (window->currentPageIndex() != 0)
        return platform::HandOverAnswer::NotOpenedHere;
    emit window->fileOpenRequest(path);
    return platform::isReadableRegularFile(path) ? platform::HandOverAnswer::Taken
                                                 : platform::HandOverAnswer::FileNotOpened;
}

} // namespace

int runEditor(int argc, char** argv, const std::function<void(EditorMainWindow*)>& shown)
{
    // Before anything reads a name: the command line, the environment's
    // folders, the names a second start hands over.
    platform::keepFileNamesByteExact();

    platform::InstanceLock lock(InstanceLockName);
    switch (lock.acquire()) {
    case platform::InstanceLock::State::Failed:
        return reportStartFailure(argc, argv, lock.problems());
    case platform::InstanceLock::State::HeldElsewhere:
        return handOverToRunningInstance(lock.folder(), argc, argv);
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
    platform::shareRuntimeFolderWithToolkit(lock.folder());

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

    // Second starts are served from here on, beside each of the lock's
    // places, since a second start hands over where it found the lock;
    // before, they find no one.
    std::vector<std::unique_ptr<platform::HandOverServer>> handOvers;
    EditorMainWindow* mainWindow = window.get();
    for (const QString& folder : lock.folders()) {
        auto server = std::make_unique<platform::HandOverServer>(folder, HandOverChannelName);
        server->setHandler([mainWindow](const QByteArray& payload) { return takeHandOver(mainWindow, payload); });
        server->listen();
        handOvers.push_back(std::move(server));
    }

    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
    const int code = application.exec();

    // A new start may run as the first one from here on. The window saves
    // its settings as it goes; the memory API closes the keyboard's ports last.
    handOvers.clear();
    lock.release();
    window.reset();
    api.reset();
    return code != 0 ? 1 : 0;
}
