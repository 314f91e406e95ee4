// The editor's own start-up (runEditor, as the program runs it) with one
// short session scripted on top: once the window is shown, File > Open's
// dialog is opened and cancelled, and the window is closed. While the dialog
// is open the program writes where it starts and what it offers as the file
// name ("dialog-folder <path>", "dialog-file <name>"), one line each, on its
// standard output. A run that hangs ends itself after 60 s with code 3.
#include "shell/EditorMainWindow.h"
#include "shell/EditorStartUp.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    return runEditor(argc, argv, [](EditorMainWindow* window) {
        auto* watchdog = new QTimer(window);
        QObject::connect(watchdog, &QTimer::timeout, [] { std::_Exit(3); });
        watchdog->start(60000);

        auto* answer = new QTimer(window);
        QObject::connect(answer, &QTimer::timeout, [] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            std::printf("dialog-folder %s\n", qPrintable(dialog->directory().absolutePath()));
            std::printf("dialog-file %s\n", name ? qPrintable(name->text()) : "?");
            std::fflush(stdout);
            dialog->reject();
        });
        answer->start(20);

        QTimer::singleShot(0, window, [window] {
            QMetaObject::invokeMethod(window, "fileOpen");
            window->close();
        });
    });
}
