// Costs of the plug-in database:
//  - a full scan of 500 fake plug-ins with the stand-in finder, against the
//    finder runs alone on the same files: the difference is the editor's own
//    cost per plug-in;
//  - writing and reading back a database of 200 instruments with 2,000
//    parameters each in three group levels, with the process's peak memory;
//  - finishing a scan that found a side file or a structure output just
//    under their 16 MB bound, of small elements (refused) or of few nodes
//    (read), with the peak memory that work adds.
// Run the large database, and each kind of document, on its own for clean
// memory figures:
//   bench_plugindb --benchmark_filter=LargeDatabase
//   bench_plugindb --benchmark_filter=NearTheSizeBound/kind:0/

#include "plugindb/ZPXiInfo.h"
#include "tools/finder/FakePlugin.h"

#include "platform/system/Registry.h"
#include "platform/system/ShellFolders.h"
#include "platform/system/WindowsPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

const QString Host = "C:\\Hosts\\Tessaro 12";

// A temporary world: drive C, application data with one host's preference
// folder, a per-user data folder, a registry file naming the host.
class BenchWorld {
public:
    BenchWorld()
    {
        QDir root(m_root.path());
        for (const char* folder : {"c", "appdata", "userdata", "program"})
            root.mkpath(folder);
        qputenv(platform::DriveMapVariable, ("C=" + root.filePath("c")).toLocal8Bit());
        platform::reloadDriveMapFromEnvironment();
        qputenv(platform::AppDataVariable, root.filePath("appdata").toLocal8Bit());
        qunsetenv("COMMONPROGRAMFILES");
        const QString registry = root.filePath("registry.txt");
        QFile file(registry);
        file.open(QIODevice::WriteOnly);
        file.write("[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tessaro 12.exe]\n"
                   "Path=sz:"
                   + Host.toLocal8Bit() + "\\\n");
        file.close();
        qputenv(platform::RegistryFileVariable, registry.toLocal8Bit());
        platform::reloadRegistryFromEnvironment();
        writeNative(platform::nativePath(Host + "\\Tessaro 12.exe"), "");
        QFile(platform::nativePath(Host + "\\Tessaro 12.exe")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        root.mkpath("appdata/Brannik/Tessaro 12_64");
        writeNative(root.filePath("appdata/Brannik/Tessaro 12_64/Zpx2xPlugins Tessaro.xml"), "<Zpx2xPlugins/>");
    }

    QString userData() const { return m_root.path() + "/userdata"; }
    std::unique_ptr<ZPXiInfo> makeInfo() const
    {
        return std::make_unique<ZPXiInfo>(QDir(CORVANE_FINDER_DIR), QDir(m_root.path() + "/program"), QDir(userData()));
    }
    QString pluginPath(int index) const
    {
        return Host + QString("\\ZPXPlugIns\\Synth%1.dll").arg(index, 4, 10, QChar('0'));
    }

    static void writeNative(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(path.left(path.lastIndexOf('/')));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }

private:
    QTemporaryDir m_root;
};

fakeplugin::Descriptor synth(int index, int params, int groupLevels)
{
    fakeplugin::Instrument instrument = fakeplugin::instrument("Synth " + QByteArray::number(index));
    for (int p = 0; p < params; ++p) {
        QList<QByteArray> groups;
        if (groupLevels >= 1)
            groups.append("Section " + QByteArray::number(p / 500));
        if (groupLevels >= 2)
            groups.append("Page " + QByteArray::number(p / 50 % 10));
        if (groupLevels >= 3)
            groups.append("Bank " + QByteArray::number(p / 10 % 5));
        instrument.params.append(fakeplugin::param(100000 + p, "Parameter " + QByteArray::number(p), groups));
    }
    fakeplugin::Descriptor descriptor;
    descriptor.instruments.append(instrument);
    return descriptor;
}

// A scan from an empty database, up to finishScan.
std::unique_ptr<ZPXiInfo> scanUnfinished(const BenchWorld& world)
{
    auto info = world.makeInfo();
    info->resetDatabase();
    info->prepareScan("Tessaro Pro 12");
    info->scan();
    return info;
}

void fullScan(const BenchWorld& world)
{
    scanUnfinished(world)->finishScan();
}

// CPU time of the calling thread (the editor's side; the finder runs in a
// process of its own), in milliseconds.
double threadCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Wall and CPU time per plug-in over the benchmark's iterations.
class PerPlugin {
public:
    void start()
    {
        m_timer.start();
        m_cpu = threadCpuMs();
    }
    void stop()
    {
        m_wallMs += m_timer.nsecsElapsed() / 1e6;
        m_cpuMs += threadCpuMs() - m_cpu;
    }
    void report(benchmark::State& state, int plugins) const
    {
        const double runs = double(state.iterations()) * plugins;
        state.counters["wall_ms_per_plugin"] = m_wallMs / runs;
        state.counters["cpu_ms_per_plugin"] = m_cpuMs / runs;
    }

private:
    QElapsedTimer m_timer;
    double m_cpu = 0;
    double m_wallMs = 0;
    double m_cpuMs = 0;
};

double peakMegabytes()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The process's resident size now ("VmRSS") or its peak ("VmHWM"), in MB.
double residentMegabytes(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The peak memory one piece of work adds to what the process holds: the
// peak is set back to the present size first (Linux 4.0 and later).
class PeakGrowth {
public:
    void start()
    {
        QFile clear("/proc/self/clear_refs");
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        m_before = residentMegabytes("VmRSS");
    }
    double megabytes() const { return residentMegabytes("VmHWM") - m_before; }

private:
    double m_before = 0;
};

constexpr int Plugins = 500;

void BM_ScanOf500Plugins(benchmark::State& state)
{
    BenchWorld world;
    for (int i = 0; i < Plugins; ++i)
        fakeplugin::writePlugin(platform::nativePath(world.pluginPath(i)), synth(i, 10, 1));
    PerPlugin cost;
    for (auto _ : state) {
        cost.start();
        fullScan(world);
        cost.stop();
    }
    cost.report(state, Plugins);
}
BENCHMARK(BM_ScanOf500Plugins)->Unit(benchmark::kMillisecond)->Iterations(3);

// The finder alone on the same files, started as the scan starts it.
void BM_FinderRunsAloneOn500Plugins(benchmark::State& state)
{
    BenchWorld world;
    for (int i = 0; i < Plugins; ++i)
        fakeplugin::writePlugin(platform::nativePath(world.pluginPath(i)), synth(i, 10, 1));
    const QString program = QDir(CORVANE_FINDER_DIR).filePath("zif_tk37_tk52_x64.exe");
    const QString dataFolder = QString(world.userData()).replace('/', '\\');
    PerPlugin cost;
    for (auto _ : state) {
        cost.start();
        for (int i = 0; i < Plugins; ++i) {
            QProcess process;
            process.setProgram(program);
            process.setArguments(
                {world.pluginPath(i), dataFolder + "\\ZPXiInfoFinder.txt", dataFolder + "\\ZPXiInfoFinder.zpxxml"});
            process.setStandardInputFile(QProcess::nullDevice());
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            const QDeadlineTimer deadline(60000);
            process.start(QIODevice::ReadWrite);
            process.waitForStarted(int(deadline.remainingTime()));
            process.waitForFinished(int(deadline.remainingTime()));
        }
        cost.stop();
    }
    cost.report(state, Plugins);
}
BENCHMARK(BM_FinderRunsAloneOn500Plugins)->Unit(benchmark::kMillisecond)->Iterations(3);

// 200 instruments x 2,000 parameters in three group levels: the scan that
// delivers them is not timed; finishing it (merge and database write) and
// reading the database back in a new object are.
void BM_LargeDatabase(benchmark::State& state)
{
    BenchWorld world;
    for (int i = 0; i < 200; ++i)
        fakeplugin::writePlugin(platform::nativePath(world.pluginPath(i)), synth(i, 2000, 3));
    const double before = peakMegabytes();
    double writeSeconds = 0;
    double readSeconds = 0;
    double writeCpuMs = 0;
    double readCpuMs = 0;
    qint64 bytes = 0;
    int parameters = 0;
    for (auto _ : state) {
        auto writer = scanUnfinished(world);
        QElapsedTimer timer;
        timer.start();
        double cpu = threadCpuMs();
        writer->finishScan();
        writeSeconds += timer.nsecsElapsed() / 1e9;
        writeCpuMs += threadCpuMs() - cpu;
        writer.reset();
        bytes = QFileInfo(world.userData() + "/ZPXiDatabase.xml").size();

        timer.restart();
        cpu = threadCpuMs();
        auto reader = world.makeInfo();
        reader->prepareScan("Tessaro Pro 12");
        readSeconds += timer.nsecsElapsed() / 1e9;
        readCpuMs += threadCpuMs() - cpu;
        parameters = 0;
        for (int i = 0; i < 200; ++i)
            parameters += reader->parameterList("Synth " + QString::number(i)).size();
    }
    state.counters["write_s"] = writeSeconds / state.iterations();
    state.counters["read_s"] = readSeconds / state.iterations();
    state.counters["write_cpu_s"] = writeCpuMs / 1e3 / state.iterations();
    state.counters["read_cpu_s"] = readCpuMs / 1e3 / state.iterations();
    state.counters["file_MB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["parameters_read"] = parameters;
    state.counters["peak_rss_MB"] = peakMegabytes();
    state.counters["rss_before_MB"] = before;
}
BENCHMARK(BM_LargeDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

// Finishing a scan that found one document just under the 16 MB bound of
// side files and structure outputs, and the restart, which reads a ZPX2
// instrument's side file again. Timed: the interface thread's part, where
// the documents are read (the finder's run is not).
enum DocumentKind { CrowdedSideFile, PaddedSideFile, LongNamesSideFile, CrowdedOutput, PaddedOutput };

QByteArray documentNearTheBound(const QByteArray& filler)
{
    const QByteArray root = "<ZPXParametersStructure>";
    const QByteArray end = "</ZPXParametersStructure>";
    const QByteArray structure = "<Group name=\"Side\"><Param name=\"Side name\" id=\"95799\"/></Group>";
    const int room = 16 * 1024 * 1024 - 1024 - root.size() - structure.size() - end.size();
    return root + filler.repeated(room / filler.size()) + structure + end;
}

void BM_DocumentNearTheSizeBound(benchmark::State& state)
{
    const auto kind = DocumentKind(state.range(0));
    QByteArray xml;
    switch (kind) {
    case CrowdedSideFile:
    case CrowdedOutput:
        // Some four million empty elements.
        xml = documentNearTheBound("<a/>");
        break;
    case PaddedSideFile:
    case PaddedOutput:
        // Some 90,000 comments.
        xml = documentNearTheBound("<!--" + QByteArray(170, '-').replace("--", "- ") + "-->");
        break;
    case LongNamesSideFile: {
        // Some 31,000 parameters with names of 500 characters: read whole.
        QByteArray params;
        for (int p = 0; params.size() < 16 * 1024 * 1024 - 1024 - 600; ++p) {
            params += "<Param name=\"" + QByteArray(500, 'n') + "\" id=\"" + QByteArray::number(100000 + p - 4201)
                + "\"/>";
        }
        xml = "<ZPXParametersStructure>" + params + "</ZPXParametersStructure>";
        break;
    }
    }
    const bool sideFile = kind != CrowdedOutput && kind != PaddedOutput;
    BenchWorld world;
    fakeplugin::Descriptor plugin = synth(0, kind == LongNamesSideFile ? 2000 : 10, 1);
    const QString sidePath = world.pluginPath(0).left(world.pluginPath(0).lastIndexOf('\\')) + "\\Synth 0.zpxxml";
    if (sideFile) {
        plugin.exitCode = 2;
        BenchWorld::writeNative(platform::nativePath(sidePath), xml);
    } else {
        plugin.structure = xml;
    }
    fakeplugin::writePlugin(platform::nativePath(world.pluginPath(0)), plugin);
    xml.clear();
    plugin = fakeplugin::Descriptor();

    double scanMs = 0;
    double scanCpuMs = 0;
    double scanPeak = 0;
    double restartMs = 0;
    double restartCpuMs = 0;
    double restartPeak = 0;
    int parameters = 0;
    PeakGrowth peak;
    for (auto _ : state) {
        auto scanner = scanUnfinished(world);
        QElapsedTimer timer;
        timer.start();
        double cpu = threadCpuMs();
        peak.start();
        scanner->finishScan();
        scanMs += timer.nsecsElapsed() / 1e6;
        scanCpuMs += threadCpuMs() - cpu;
        scanPeak = qMax(scanPeak, peak.megabytes());
        scanner.reset();

        timer.restart();
        cpu = threadCpuMs();
        peak.start();
        auto restarted = world.makeInfo();
        restarted->prepareScan("Tessaro Pro 12");
        restarted->scan();
        restarted->finishScan();
        restartMs += timer.nsecsElapsed() / 1e6;
        restartCpuMs += threadCpuMs() - cpu;
        restartPeak = qMax(restartPeak, peak.megabytes());
        parameters = restarted->parameterList("Synth 0").size();
    }
    state.counters["scan_ms"] = scanMs / state.iterations();
    state.counters["scan_cpu_ms"] = scanCpuMs / state.iterations();
    state.counters["scan_peak_MB"] = scanPeak;
    state.counters["restart_ms"] = restartMs / state.iterations();
    state.counters["restart_cpu_ms"] = restartCpuMs / state.iterations();
    state.counters["restart_peak_MB"] = restartPeak;
    state.counters["parameters"] = parameters;
}
BENCHMARK(BM_DocumentNearTheSizeBound)
    ->ArgName("kind")
    ->DenseRange(CrowdedSideFile, PaddedOutput)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
