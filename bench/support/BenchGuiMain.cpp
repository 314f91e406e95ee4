// Benchmark main for code that shows widgets (the editor's window and
// pages): a QApplication on the offscreen platform unless one is chosen.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "tests/support/ProcessIsolation.h"

int main(int argc, char** argv)
{
    testsupport::ProcessIsolation isolation;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
