// The editor's start-up as the program runs it, reporting on its standard
// output the moment the main window has been shown, with the processor time
// spent until then ("shown <ms>"), and, as it ends, its peak resident memory
// ("peak-kb <n>"). It quits at once after the window was shown.
#include "EditorMainWindow.h"
#include "EditorStartUp.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

namespace {

long peakResidentKb()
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

// User and system time of the process so far.
double processorMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    const int code = runEditor(argc, argv, [](EditorMainWindow* window) {
        std::printf("shown %.1f\n", processorMs());
        std::fflush(stdout);
        QTimer::singleShot(0, window, &QWidget::close);
    });
    std::printf("peak-kb %ld\n", peakResidentKb());
    std::fflush(stdout);
    return code;
}
