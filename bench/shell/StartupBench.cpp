// Start of the editor to its main window shown (factory bank loaded, no
// keyboard), timed from the moment the program is started, with the
// processor time the program spent until then (which the load of a shared
// machine does not stretch), and its peak resident memory. The program is the start-up probe, which runs the
// editor's own start-up and quits once the window is shown.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

namespace {

void BM_StartToMainWindowShown(benchmark::State& state)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    double peakMb = 0;
    double processorMs = 0;
    for (auto _ : state) {
        QProcess probe;
        probe.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        probe.start(QStringLiteral(CORVANE_STARTUP_PROBE), QStringList());
        QByteArray output;
        qint64 shownNs = -1;
        while (shownNs < 0 && probe.waitForReadyRead(10000)) {
            output += probe.readAllStandardOutput();
            if (output.contains("shown "))
                shownNs = timer.nsecsElapsed();
        }
        if (shownNs < 0 || !probe.waitForFinished(10000)) {
            state.SkipWithError("the probe did not show its window");
            probe.kill();
            probe.waitForFinished();
            return;
        }
        state.SetIterationTime(double(shownNs) / 1e9);
        output += probe.readAllStandardOutput();
        const int shown = output.indexOf("shown ");
        processorMs += output.mid(shown + 6, output.indexOf('\n', shown) - shown - 6).toDouble();
        const int at = output.indexOf("peak-kb ");
        if (at >= 0)
            peakMb = std::max(peakMb, output.mid(at + 8).trimmed().toDouble() / 1024.0);
    }
    state.counters["peak_MB"] = peakMb;
    state.counters["cpu_ms"] = state.iterations() ? processorMs / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_StartToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
