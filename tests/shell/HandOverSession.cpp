// The editor's own start (runEditor, as the program runs it) as the first
// start that second starts hand their files to, reporting on standard
// output, one line per event:
//   serving          the event loop runs, so second starts are served
//   opened <path>    the open bank file changed; the path as the file
//                    system's bytes, with "\\" for a back slash and "\n"
//                    for a line break
//   library          the library page is shown (CORVANE_SESSION_LIBRARY
//                    set); it stays
//   message <text>   a message box opened; it is answered at once (with
//                    CORVANE_SESSION_PICTURES set, after its picture is
//                    saved there as message-<n>.png)
//   dialog           a modal dialog opened (CORVANE_SESSION_DIALOG set): it
//                    stays open, as one the user has not answered yet
// It runs until it is killed, or ends itself after 120 s with code 3.
#include "shell/EditorMainWindow.h"
#include "shell/EditorStartUp.h"

#include "memory/MemAddress.h"
#include "memory/MemController.h"
#include "memory/RemoteMemAPI.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void report(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void report(const QString& line)
{
    report(line.toUtf8());
}

// A path's bytes on one line.
QByteArray oneLine(const QByteArray& path)
{
    QByteArray line = path;
    line.replace('\\', "\\\\");
    line.replace('\n', "\\n");
    return line;
}

// Reports each new bank file name.
class FileNameReporter : public MemChangeObserver {
public:
    explicit FileNameReporter(RemoteMemAPI& api) : m_api(api), m_address(MemAddress::FileName)
    {
        setRegistry(&api);
        api.addObserver(&m_address, this);
    }
    void memoryChanged() override { report("opened " + oneLine(QFile::encodeName(m_api.string(m_address)))); }

private:
    RemoteMemAPI& m_api;
    MemAddress m_address;
};

} // namespace

int main(int argc, char** argv)
{
    return runEditor(argc, argv, [](EditorMainWindow* window) {
        auto* watchdog = new QTimer(window);
        QObject::connect(watchdog, &QTimer::timeout, [] { std::_Exit(3); });
        watchdog->start(120000);

        auto* fileNames = new FileNameReporter(*window->memApi());
        QObject::connect(window, &QObject::destroyed, [fileNames] { delete fileNames; });

        auto* answer = new QTimer(window);
        QObject::connect(answer, &QTimer::timeout, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            static int messages = 0;
            const QString pictures = qEnvironmentVariable("CORVANE_SESSION_PICTURES");
            if (!pictures.isEmpty())
                box->grab().save(pictures + QStringLiteral("/message-%1.png").arg(++messages));
            report(QStringLiteral("message ") + box->text());
            box->done(QMessageBox::Ok);
        });
        answer->start(20);

        // Posted now, so run once the event loop runs: the hand-over server
        // listens from before that.
        QTimer::singleShot(0, window, [window] {
            report(QStringLiteral("serving"));
            if (!qEnvironmentVariableIsEmpty("CORVANE_SESSION_LIBRARY")) {
                window->viewLibrary();
                report(QStringLiteral("library"));
            }
            if (qEnvironmentVariableIsEmpty("CORVANE_SESSION_DIALOG"))
                return;
            auto* dialog = new QDialog(window);
            dialog->setWindowTitle(QStringLiteral("Unanswered"));
            dialog->setModal(true);
            dialog->show();
            report(QStringLiteral("dialog"));
        });
    });
}
