// The editor program as it runs (its own runEditor: settings, lock, ports,
// the start-up synchronisation), with one addition for the idle benchmark:
// it takes two commands on its standard input: "state" tells what the
// synchronisation overlay shows, so that the benchmark sees from outside
// that a receive ended on its failure screen, and "quit" ends the program
// as its event loop ends, ports closed in order (a JACK client that
// vanishes unclosed can take the JACK server down with it). While no line
// comes this costs nothing: no timer, one more descriptor in the event
// loop's poll.
//   state  ->  "state sync=none|running|failed|open"
//              none     no synchronisation overlay
//              running  a transfer runs
//              failed   the failure screen (error picture and Retry) shows
//              open     the overlay shows, with no transfer and no failure
//   quit   ->  "bye", then the program ends
#include "shell/EditorMainWindow.h"
#include "shell/EditorStartUp.h"
#include "shell/overlays/AutoSync.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

namespace {

class StateReporter : public QObject {
public:
    explicit StateReporter(EditorMainWindow* window)
        : QObject(window)
        , m_window(window)
        , m_input(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        connect(&m_input, &QSocketNotifier::activated, this, [this] { readCommands(); });
    }

private:
    void readCommands()
    {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            m_input.setEnabled(false); // the end of the commands, not of the program
            return;
        }
        m_pending.append(buffer, int(got));
        for (int end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray command = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            if (command == "state") {
                std::printf("state sync=%s\n", syncState());
            } else if (command == "quit") {
                std::printf("bye\n");
                QCoreApplication::quit();
            }
            std::fflush(stdout);
        }
    }

    const char* syncState() const
    {
        const AutoSync* sync = m_window->autoSyncOverlay();
        if (!sync || !sync->isVisible())
            return "none";
        if (sync->isTransferring())
            return "running";
        return sync->hasFailed() ? "failed" : "open";
    }

    EditorMainWindow* m_window;
    QSocketNotifier m_input;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char** argv)
{
    return runEditor(argc, argv, [](EditorMainWindow* window) { new StateReporter(window); });
}
