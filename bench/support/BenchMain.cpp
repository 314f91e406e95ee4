// Benchmark main: a Qt application object exists for the whole run, on the
// main thread, as in the program (timers, queued signals, processes). The
// widgets variant (CORVANE_BENCH_GUI, for the editor's window and pages) has
// a QApplication on the offscreen platform unless one is chosen.
#include "tests/support/ProcessIsolation.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#ifdef CORVANE_BENCH_GUI
#include <QApplication>
using BenchApplication = QApplication;
#else
#include <QCoreApplication>
using BenchApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    testsupport::ProcessIsolation isolation;
#ifdef CORVANE_BENCH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    BenchApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
