#include "EditorStartUp.h"

#include "CorvaneStyle.h"
#include "EditorMainWindow.h"
#include "InterfaceUtilities.h"
#include "KeyboardLink.h"
#include "RemoteMemAPI.h"

#include <QApplication>
#include <QStringList>

#include <memory>

namespace {

// The program keeps diagnostic output to itself.
void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int runEditor(int argc, char** argv, const std::function<void(EditorMainWindow*)>& shown)
{
    qInstallMessageHandler(discardMessage);

    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    auto api = std::make_unique<RemoteMemAPI>();
    installDeviceLink(*api);

    // The style wraps the application style of this moment; the application
    // owns it from here on.
    QApplication::setStyle(new CorvaneStyle);
    installPixelFontSubstitutes();

    // Naming a file, even an empty one, suppresses the start-up receive from
    // the keyboard; further arguments are ignored.
    const bool fileNamed = argc > 1 && argv[1] != nullptr;
    auto window = std::make_unique<EditorMainWindow>(api.get(), !fileNamed);
    if (fileNamed && arguments.size() >= 2)
        emit window->fileOpenRequest(arguments.at(1));

    window->show();
    window->applyStaysOnTop();
    if (shown)
        shown(window.get());

    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
    const int code = application.exec();

    // The window saves its settings as it goes; the memory API closes the
    // keyboard's ports last.
    window.reset();
    api.reset();
    return code != 0 ? 1 : 0;
}
