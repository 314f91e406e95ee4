// The editor's own start (runEditor, as the program runs it) as the first
// start that second starts hand their files to, reporting on standard
// output, one line per event:
//   serving          the event loop runs, so second starts are served
//   opened <path>    the open bank file changed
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
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void report(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Reports each new bank file name.
class FileNameReporter : public MemChangeObserver {
public:
    explicit FileNameReporter(RemoteMemAPI& api) : m_api(api), m_address(MemAddress::FileName)
    {
        setRegistry(&api);
        api.addObserver(&m_address, this);
    }
    void memoryChanged() override { report(QStringLiteral("opened ") + m_api.string(m_address)); }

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
