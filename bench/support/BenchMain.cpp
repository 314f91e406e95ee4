// Benchmark main for code that needs a Qt application object (timers,
// queued signals, processes), as the program has one.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "tests/support/ProcessIsolation.h"

int main(int argc, char** argv)
{
    testsupport::ProcessIsolation isolation;
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
