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
//
// The start with a crafted Tahoma among the user's fonts, whose character
// map the editor reads to make its stand-in font, is measured beside it
// (BM_StartWithACraftedTahomaInTheUsersFonts).
#include "bench/support/PrivateEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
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

// A font file of the tables (tag to bytes): the table directory, then each
// table on a four-byte boundary.
QByteArray fontFile(const QMap<QByteArray, QByteArray>& tables)
{
    auto put16 = [](QByteArray& out, quint32 value) {
        out.append(char((value >> 8) & 0xFF));
        out.append(char(value & 0xFF));
    };
    auto put32 = [&](QByteArray& out, quint32 value) {
        put16(out, value >> 16);
        put16(out, value & 0xFFFF);
    };
    QByteArray head;
    QByteArray body;
    put32(head, 0x00010000);
    put16(head, quint32(tables.size()));
    put16(head, 0);
    put16(head, 0);
    put16(head, 0);
    const quint32 start = 12 + 16 * quint32(tables.size());
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        head.append(it.key());
        put32(head, 0);
        put32(head, start + quint32(body.size()));
        put32(head, quint32(it.value().size()));
        body.append(it.value());
        body.append(QByteArray((4 - it.value().size() % 4) % 4, '\0'));
    }
    return head + body;
}

// Tahoma of Debian's fonts-wine with a character map of 65,535 encoding
// records: all but the last point at one format 12 subtable of 100,000
// groups that all run backwards (it maps nothing), the last at Tahoma's own
// format 4 subtable. Some 2.4 MB; empty when Tahoma is not there.
QByteArray craftedTahoma()
{
    QFile file(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray font = file.readAll();
    auto u16 = [](const QByteArray& data, qint64 at) {
        return at + 2 <= data.size() ? (quint32(uchar(data[int(at)])) << 8) | uchar(data[int(at + 1)]) : 0u;
    };
    auto u32 = [&](const QByteArray& data, qint64 at) { return (u16(data, at) << 16) | u16(data, at + 2); };
    QMap<QByteArray, QByteArray> tables;
    for (quint32 i = 0; i < u16(font, 4); ++i) {
        const int record = 12 + 16 * int(i);
        tables.insert(font.mid(record, 4), font.mid(int(u32(font, record + 8)), int(u32(font, record + 12))));
    }
    const QByteArray original = tables.value("cmap");
    QByteArray format4;
    for (quint32 i = 0; i < u16(original, 2) && format4.isEmpty(); ++i) {
        if (u16(original, 4 + 8 * i) == 3 && u16(original, 6 + 8 * i) == 1) {
            const quint32 at = u32(original, 8 + 8 * i);
            format4 = original.mid(int(at), int(u16(original, at + 2)));
        }
    }
    if (format4.isEmpty())
        return QByteArray();

    auto put16 = [](QByteArray& out, quint32 value) {
        out.append(char((value >> 8) & 0xFF));
        out.append(char(value & 0xFF));
    };
    auto put32 = [&](QByteArray& out, quint32 value) {
        put16(out, value >> 16);
        put16(out, value & 0xFFFF);
    };
    const quint32 records = 65535;
    const quint32 groups = 100000;
    const quint32 subtables = 4 + 8 * records;
    QByteArray cmap;
    put16(cmap, 0);
    put16(cmap, records);
    for (quint32 i = 0; i + 1 < records; ++i) {
        put16(cmap, 3);
        put16(cmap, 10);
        put32(cmap, subtables);
    }
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, subtables + 16 + 12 * groups);
    put16(cmap, 12);
    put16(cmap, 0);
    put32(cmap, 16 + 12 * groups);
    put32(cmap, 0);
    put32(cmap, groups);
    for (quint32 g = 0; g < groups; ++g) {
        put32(cmap, 0x1001 + g);
        put32(cmap, 0x1000 + g);
        put32(cmap, 1);
    }
    tables.insert("cmap", cmap + format4);
    return fontFile(tables);
}

// The editor's start with that Tahoma among the user's fonts, beside its
// start without it, interleaved, each in a private environment of its own.
// Figures (medians): editor_cpu_ms and editor_wall_ms with the font,
// plain_cpu_ms and plain_wall_ms without it, delay_ms the difference of the
// wall times; font_MB the font's size.
void BM_StartWithACraftedTahomaInTheUsersFonts(benchmark::State& state)
{
    const QByteArray font = craftedTahoma();
    if (font.isEmpty()) {
        state.SkipWithError("Tahoma of fonts-wine is not installed");
        return;
    }
    PrivateEnvironment crafted;
    PrivateEnvironment plain;
    if (!crafted.valid() || !plain.valid()) {
        state.SkipWithError("no private folders");
        return;
    }
    const QString fonts = crafted.environment().value(QStringLiteral("HOME")) + QStringLiteral("/.local/share/fonts");
    QDir().mkpath(fonts);
    QFile out(fonts + QStringLiteral("/tahoma.ttf"));
    out.open(QIODevice::WriteOnly);
    out.write(font);
    out.close();
    for (PrivateEnvironment* environment : {&crafted, &plain}) {
        environment->environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment->environment().insert(QStringLiteral("CORVANE_MIDI_API"), QStringLiteral("none"));
    }
    const QString editor = QStringLiteral(CORVANE_STARTUP_PROBE);
    // The first starts write the settings and the font cache.
    if (!runToFirstPaint(editor, crafted.environment()).ok || !runToFirstPaint(editor, plain.environment()).ok) {
        state.SkipWithError("the editor did not paint its window");
        return;
    }
    std::vector<double> cpu, wall, plainCpu, plainWall;
    for (auto _ : state) {
        const Run withFont = runToFirstPaint(editor, crafted.environment());
        const Run without = runToFirstPaint(editor, plain.environment());
        if (!withFont.ok || !without.ok) {
            state.SkipWithError("the editor did not paint its window");
            return;
        }
        state.SetIterationTime(withFont.wallMs / 1000.0);
        cpu.push_back(withFont.cpuMs);
        wall.push_back(withFont.wallMs);
        plainCpu.push_back(without.cpuMs);
        plainWall.push_back(without.wallMs);
    }
    state.counters["editor_cpu_ms"] = median(cpu);
    state.counters["editor_wall_ms"] = median(wall);
    state.counters["plain_cpu_ms"] = median(plainCpu);
    state.counters["plain_wall_ms"] = median(plainWall);
    state.counters["delay_ms"] = median(wall) - median(plainWall);
    state.counters["font_MB"] = double(font.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StartWithACraftedTahomaInTheUsersFonts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
