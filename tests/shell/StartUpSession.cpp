// The editor's own start-up (runEditor, as the program runs it), reporting
// its order on standard output, one line per moment:
//   first-paint ...          the main window's first paint event
//   start-up-completed ...   startUpCompleted()
//   bank-opened ...          a bank file named on the command line was opened
// each with what exists at that moment (the start-up's state, the library
// page, the overlays, whether the system's MIDI library is loaded, the open
// bank file). With CORVANE_FIRST_PAINT_PICTURE
// set, the window as its first paint showed it is saved there as a PNG
// (grabbed before anything else runs). Once the start-up has completed,
// the port-not-found overlay is closed (as the user would), the named bank
// is waited for, and the window is closed. A run that hangs ends itself
// after 60 s with code 3.
#include "shell/EditorMainWindow.h"
#include "shell/EditorStartUp.h"
#include "shell/overlays/PortNotFound.h"
#include "tests/support/editor/MainWindowTestPeer.h"

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <QEvent>
#include <QFile>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Whether the system's MIDI library is loaded into this process.
bool midiLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("librtmidi");
}

void report(const char* moment, EditorMainWindow* window)
{
    const QString file = window->memApi()->string(MemAddress(MemAddress::FileName));
    std::printf("%s complete=%d pages=%d overlays=%d port-not-found=%d midi=%d file=%s\n", moment,
                window->isStartUpComplete() ? 1 : 0, window->viewMainStack->count(), window->overlayCount(),
                MainWindowTestPeer(*window).portNotFoundOverlay() ? 1 : 0, midiLibraryLoaded() ? 1 : 0,
                qPrintable(file));
    std::fflush(stdout);
}

// Reports the window's first paint as it happens.
class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(EditorMainWindow* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            report("first-paint", m_window);
            // Posted before the rest of the start-up, which the window posts
            // as it handles this same paint event.
            const QString picture = qEnvironmentVariable("CORVANE_FIRST_PAINT_PICTURE");
            if (!picture.isEmpty())
                QTimer::singleShot(0, m_window, [this, picture] { m_window->grab().save(picture); });
        }
        return false;
    }

private:
    EditorMainWindow* m_window;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    const bool bankNamed = argc > 1;
    return runEditor(argc, argv, [bankNamed](EditorMainWindow* window) {
        auto* watchdog = new QTimer(window);
        QObject::connect(watchdog, &QTimer::timeout, [] { std::_Exit(3); });
        watchdog->start(60000);

        new FirstPaintWatcher(window);
        QObject::connect(window, &EditorMainWindow::startUpCompleted, window, [window, bankNamed] {
            report("start-up-completed", window);
            // The user answers the message a little later.
            QTimer::singleShot(200, window, [window, bankNamed] {
                if (PortNotFound* message = MainWindowTestPeer(*window).portNotFoundOverlay())
                    message->close();
                auto* wait = new QTimer(window);
                QObject::connect(wait, &QTimer::timeout, window, [window, wait, bankNamed] {
                    const bool opened = !window->memApi()->string(MemAddress(MemAddress::FileName)).isEmpty();
                    if (bankNamed && !opened)
                        return;
                    wait->stop();
                    if (opened)
                        report("bank-opened", window);
                    window->close();
                });
                wait->start(20);
            });
        });
    });
}
