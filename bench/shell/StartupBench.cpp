// Start of the editor to its main window painted (factory bank loaded, no
// keyboard), beside the least Qt program that paints a window of the same
// size with one compiled-in picture (the baseline), and beside that same
// program drawing one label and one text field in the editor's small text
// face (the text baseline: what drawing any text costs). All are started
// from here, interleaved, in one private environment (home, runtime and
// temporary folders of their own, no MIDI system), so that neither the
// user's settings and lock nor the load of a shared machine between two
// runs tells them apart.
//
// Figures (medians over the iterations):
//   editor_cpu_ms, baseline_cpu_ms, text_baseline_cpu_ms
//                                   processor time up to the first paint
//   cpu_ratio                       editor / baseline processor time, per run
//   text_cpu_ratio                  text baseline / baseline, per run
//   editor_to_text_ratio            editor / text baseline, per run
//   editor_faults, baseline_faults  minor page faults up to the first paint
//   editor_wall_ms, baseline_wall_ms  start to first paint, as seen from here
//   load                            the one-minute load average at the end
// The iteration time is the editor's wall time to its first paint.
#include "bench/support/PrivateEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    return file.readAll().split(' ').value(0).toDouble();
}

struct Run {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
    double peakMb = 0;
    double faults = 0;
};

// Starts a program that reports its first paint (FirstPaint.h) and waits
// for its end.
Run runToFirstPaint(const QString& program, const QProcessEnvironment& environment,
                    const QStringList& arguments = QStringList())
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray output;
    while (!output.contains("painted ") && process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    if (output.contains("painted "))
        run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    output += process.readAllStandardOutput();
    const int painted = output.indexOf("painted ");
    if (painted < 0 || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    // "painted <processor ms> <page faults>"
    const QList<QByteArray> fields = output.mid(painted, output.indexOf('\n', painted) - painted).split(' ');
    run.cpuMs = fields.value(1).toDouble();
    run.faults = fields.value(2).toDouble();
    const int peak = output.indexOf("peak-kb ");
    if (peak >= 0)
        run.peakMb = output.mid(peak + 8).trimmed().split('\n').value(0).toDouble() / 1024.0;
    run.ok = true;
    return run;
}

void BM_StartToMainWindowPainted(benchmark::State& state)
{
    PrivateEnvironment privateEnvironment;
    if (!privateEnvironment.valid()) {
        state.SkipWithError("no private folders");
        return;
    }
    const QString editor = QStringLiteral(CORVANE_STARTUP_PROBE);
    const QString baseline = QStringLiteral(CORVANE_BASELINE_WINDOW);
    privateEnvironment.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    privateEnvironment.environment().insert(QStringLiteral("CORVANE_MIDI_API"), QStringLiteral("none"));
    const QProcessEnvironment& environment = privateEnvironment.environment();

    const QStringList withText {QStringLiteral("--text")};

    // The first start writes the editor's settings and data folder and warms
    // the file cache; it is not counted.
    if (!runToFirstPaint(baseline, environment).ok || !runToFirstPaint(baseline, environment, withText).ok
        || !runToFirstPaint(editor, environment).ok) {
        state.SkipWithError("a program did not paint its window");
        return;
    }

    std::vector<double> editorCpu, baselineCpu, textCpu, ratio, textRatio, editorToText, editorWall, baselineWall,
        editorFaults, baselineFaults;
    double peakMb = 0;
    int turn = 0;
    for (auto _ : state) {
        // The order turns every time, so that none of them always meets a
        // cache or a scheduler another has just warmed.
        Run e, b, t;
        for (int k = 0; k < 3; ++k) {
            switch ((turn + k) % 3) {
            case 0:
                e = runToFirstPaint(editor, environment);
                break;
            case 1:
                b = runToFirstPaint(baseline, environment);
                break;
            default:
                t = runToFirstPaint(baseline, environment, withText);
                break;
            }
        }
        ++turn;
        if (!e.ok || !b.ok || !t.ok) {
            state.SkipWithError("a program did not paint its window");
            return;
        }
        state.SetIterationTime(e.wallMs / 1000.0);
        editorCpu.push_back(e.cpuMs);
        baselineCpu.push_back(b.cpuMs);
        textCpu.push_back(t.cpuMs);
        ratio.push_back(b.cpuMs > 0 ? e.cpuMs / b.cpuMs : 0.0);
        textRatio.push_back(b.cpuMs > 0 ? t.cpuMs / b.cpuMs : 0.0);
        editorToText.push_back(t.cpuMs > 0 ? e.cpuMs / t.cpuMs : 0.0);
        editorWall.push_back(e.wallMs);
        baselineWall.push_back(b.wallMs);
        editorFaults.push_back(e.faults);
        baselineFaults.push_back(b.faults);
        peakMb = std::max(peakMb, e.peakMb);
    }
    state.counters["editor_cpu_ms"] = median(editorCpu);
    state.counters["baseline_cpu_ms"] = median(baselineCpu);
    state.counters["text_baseline_cpu_ms"] = median(textCpu);
    state.counters["cpu_ratio"] = median(ratio);
    state.counters["text_cpu_ratio"] = median(textRatio);
    state.counters["editor_to_text_ratio"] = median(editorToText);
    state.counters["editor_faults"] = median(editorFaults);
    state.counters["baseline_faults"] = median(baselineFaults);
    state.counters["editor_wall_ms"] = median(editorWall);
    state.counters["baseline_wall_ms"] = median(baselineWall);
    state.counters["editor_peak_MB"] = peakMb;
    state.counters["load"] = loadAverage();
}
BENCHMARK(BM_StartToMainWindowPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
