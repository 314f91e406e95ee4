#pragma once
// What the start-up benchmark reads from a program it starts: the moment a
// top-level window has been painted for the first time. The window's first
// paint event comes while the toolkit renders the whole window into its
// backing store; a zero-time timer posted then fires once that render and
// its flush to the screen are done. At that moment the program writes
// "painted <processor ms> <page faults>" (user and system time of all its
// threads so far, and the minor page faults it has taken) on its standard
// output and closes the window.
//
// The benchmark starts the program, takes the wall time at that line, and
// reads the processor time from it; as the program ends it writes
// "peak-kb <n>", its peak resident memory.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include <sys/resource.h>

namespace firstpaint {

// User and system time of the process so far, all threads.
inline double processorMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Minor page faults of the process so far: memory first touched, and pages
// of programs and libraries mapped in.
inline long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

inline long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline void reportPeakMemory()
{
    std::printf("peak-kb %ld\n", peakResidentKb());
    std::fflush(stdout);
}

// Watches `window` (shown or about to be shown): after its first complete
// paint, reports and closes it.
class Reporter : public QObject {
public:
    explicit Reporter(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("painted %.1f %ld\n", processorMs(), minorFaults());
                std::fflush(stdout);
                m_window->close();
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_seen = false;
};

} // namespace firstpaint
