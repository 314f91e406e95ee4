// Costs of the plug-in database:
//  - a full scan of 500 fake plug-ins with the stand-in finder, against the
//    finder runs alone on the same files: the difference is the editor's own
//    cost per plug-in;
//  - writing and reading back a database of 200 instruments with 2,000
//    parameters each in three group levels, with the process's peak memory;
//  - finishing a scan that found a side file or a structure output just
//    under their 16 MB bound, of small elements (refused) or of few nodes
//    (read), with the peak memory that work adds;
//  - the same for documents whose elements hold many attributes, and the
//    start (prepareScan) with a host search-path file or a database of
//    such elements;
//  - a scan whose finder output lists parameters in thousands of groups,
//    with the peak memory its reading adds.
// Run the large database, and each kind of document, on its own for clean
// memory figures:
//   bench_plugindb --benchmark_filter=LargeDatabase
//   bench_plugindb --benchmark_filter=NearTheSizeBound/kind:0/

#include "plugindb/PluginDatabaseDefinitions.h"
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

#include <cstdio>
#include <malloc.h>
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
    QString searchPathFile() const { return m_root.path() + "/appdata/Brannik/Tessaro 12_64/Zpx2xPlugins Tessaro.xml"; }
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

// Finishes a scan whose one plug-in gave the document, as its side file or
// as its structure output, then restarts; the finder reports
// `finderParams` parameters.
void measureFinishedScan(benchmark::State& state, QByteArray xml, bool sideFile, int finderParams)
{
    BenchWorld world;
    fakeplugin::Descriptor plugin = synth(0, finderParams, 1);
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
    measureFinishedScan(state, xml, kind != CrowdedOutput && kind != PaddedOutput,
                        kind == LongNamesSideFile ? 2000 : 10);
}
BENCHMARK(BM_DocumentNearTheSizeBound)
    ->ArgName("kind")
    ->DenseRange(CrowdedSideFile, PaddedOutput)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// " a0='' a1='' ...": attributes with distinct names.
QByteArray attributes(int count)
{
    QByteArray text;
    text.reserve(count * 12);
    char attribute[32];
    for (int i = 0; i < count; ++i)
        text.append(attribute, snprintf(attribute, sizeof attribute, " a%d=''", i));
    return text;
}

// How many of those attributes fit into `bytes`.
int attributesIn(qint64 bytes)
{
    int count = 0;
    for (qint64 size = 0; size + 5 + QByteArray::number(count).size() <= bytes; ++count)
        size += 5 + QByteArray::number(count).size();
    return count;
}

constexpr qint64 StructureBound = 16 * 1024 * 1024;
constexpr int AttributeBound = 32; // attributes one element may have

// Side files and structure outputs whose elements hold many attributes:
//   0  a structure output of 1 MB, one parameter with 99,990 attributes;
//   1  a structure output at the 16 MB bound, one parameter with as many as
//      it holds;
//   2  a side file at the 16 MB bound, the same;
//   3  a side file within every bound: parameters of as many attributes as
//      one may have, as many as the node bound leaves room for (it is read);
//   4  a side file of 16 MB of such parameters.
enum AttributeDocument {
    Output99990,
    OutputAtTheSizeBound,
    SideFileAtTheSizeBound,
    SideFileAtTheBounds,
    SideFileOfBoundElements
};

void BM_DocumentOfManyAttributes(benchmark::State& state)
{
    const auto kind = AttributeDocument(state.range(0));
    const QByteArray root = "<ZPXParametersStructure><Group name=\"Side\">";
    const QByteArray end = "</Group></ZPXParametersStructure>";
    const QByteArray param = "<Param name=\"Side name\" id=\"95799\"";
    // A parameter of its name, its id and `extra` attributes more.
    auto crowded = [&](int extra) { return param + attributes(extra) + "/>"; };
    auto bounded = [&](int p) {
        return "<Param name=\"P\" id=\"" + QByteArray::number(p) + "\"" + attributes(AttributeBound - 2) + "/>";
    };
    QByteArray xml;
    switch (kind) {
    case Output99990:
        xml = root + crowded(99990 - 2) + end;
        break;
    case OutputAtTheSizeBound:
    case SideFileAtTheSizeBound:
        xml = root + crowded(attributesIn(StructureBound - 1024 - root.size() - end.size() - param.size())) + end;
        break;
    case SideFileAtTheBounds:
    case SideFileOfBoundElements: {
        // The root, the group and the crowded parameters with their
        // attributes: 33 nodes each.
        const int count = kind == SideFileAtTheBounds ? (PluginDatabaseDefinitions::MaxXmlNodes - 8) / 33 : 0;
        QByteArray params = crowded(0);
        for (int p = 0; kind == SideFileAtTheBounds ? p < count : params.size() < StructureBound - 2048; ++p)
            params += bounded(p);
        xml = root + params + end;
        break;
    }
    }
    measureFinishedScan(state, xml, kind >= SideFileAtTheSizeBound, 10);
}
BENCHMARK(BM_DocumentOfManyAttributes)
    ->ArgName("kind")
    ->DenseRange(Output99990, SideFileOfBoundElements)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The start's reading (prepareScan, on the interface thread at every start
// once a host is chosen) of files whose elements hold many attributes:
//   0  the host's search-path file at 16 MB, one element with as many as it
//      holds;
//   1  the database at 16 MB, the same;
//   2  a database of 16 MB whose parameters have as many attributes as one
//      may have, read by the general parser (it has an XML declaration).
void BM_StartWithFilesOfManyAttributes(benchmark::State& state)
{
    const int kind = int(state.range(0));
    BenchWorld world;
    if (kind == 0) {
        const QByteArray head = "<Zpx2xPlugins><list name=\"Entries\" type=\"list\"";
        BenchWorld::writeNative(world.searchPathFile(),
                                head + attributes(attributesIn(StructureBound - 1024)) + "/></Zpx2xPlugins>");
    } else {
        const QByteArray head
            = "<?xml version=\"1.0\"?>\n<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"Tessaro Pro 12\">"
              "<zpxi name=\"S\" path=\"C:\\x\" time=\"t\" size=\"1\" version=\"2\">";
        const QByteArray end = "</zpxi></daw></dawlist>";
        QByteArray body;
        if (kind == 1) {
            body = "<parameter id=\"1\" name=\"P\"" + attributes(attributesIn(StructureBound - 1024)) + "/>";
        } else {
            for (int p = 0; body.size() < StructureBound - 1024; ++p) {
                body += "<parameter id=\"" + QByteArray::number(p) + "\" name=\"P\"" + attributes(AttributeBound - 2)
                    + "/>";
            }
        }
        BenchWorld::writeNative(world.userData() + "/ZPXiDatabase.xml", head + body + end);
    }
    double wallMs = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        auto info = world.makeInfo();
        info->prepareScan("Tessaro Pro 12");
        wallMs += timer.nsecsElapsed() / 1e6;
        cpuMs += threadCpuMs() - cpu;
    }
    state.counters["start_ms"] = wallMs / state.iterations();
    state.counters["start_cpu_ms"] = cpuMs / state.iterations();
}
BENCHMARK(BM_StartWithFilesOfManyAttributes)
    ->ArgName("kind")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What the heap holds now (memory allocated and not freed), in MB.
double heldMegabytes()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// A scan whose one plug-in's finder output lists 299 parameters, each in
// 10,000 groups of its own (some 24 MB, under the 32 MB bound): the scan
// on this thread (the finder's run included in the wall time, not in the
// CPU time), the peak memory it adds and the memory its results hold. The
// plug-in's descriptor is written line by line, so that no memory freed
// before the scan hides what the scan takes.
void BM_FinderOutputOfDeepGroupLists(benchmark::State& state)
{
    BenchWorld world;
    const QString plugin = platform::nativePath(world.pluginPath(0));
    QDir().mkpath(QFileInfo(plugin).absolutePath());
    QFile descriptor(plugin);
    descriptor.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The finder's lines: the instrument count and name, the parameter
    // count, and per parameter its id, name, group count and groups, each
    // ended by CR LF.
    qint64 outputBytes = 3 + 6 + 5;
    descriptor.write(QByteArray(fakeplugin::Magic) + "\ninstrument Deep\n");
    for (int p = 0; p < 299; ++p) {
        QByteArray lines = "param " + QByteArray::number(p) + " P" + QByteArray::number(p) + "\n";
        outputBytes += QByteArray::number(p).size() + 2 + QByteArray::number(p).size() + 3 + 7;
        for (int g = 0; g < 10000; ++g) {
            const QByteArray group = QByteArray::number(p * 10000 + g, 36);
            lines += "group " + group + "\n";
            outputBytes += group.size() + 2;
        }
        descriptor.write(lines);
    }
    descriptor.close();

    double wallMs = 0;
    double cpuMs = 0;
    double peakMb = 0;
    double heldMb = 0;
    int parameters = 0;
    PeakGrowth peak;
    for (auto _ : state) {
        auto info = world.makeInfo();
        info->resetDatabase();
        info->prepareScan("Tessaro Pro 12");
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        const double held = heldMegabytes();
        peak.start();
        info->scan();
        wallMs += timer.nsecsElapsed() / 1e6;
        cpuMs += threadCpuMs() - cpu;
        peakMb = qMax(peakMb, peak.megabytes());
        heldMb = qMax(heldMb, heldMegabytes() - held);
        info->finishScan();
        parameters = info->parameterList("Deep").size();
    }
    state.counters["scan_ms"] = wallMs / state.iterations();
    state.counters["scan_cpu_ms"] = cpuMs / state.iterations();
    state.counters["scan_peak_MB"] = peakMb;
    state.counters["scan_held_MB"] = heldMb;
    state.counters["output_MB"] = double(outputBytes) / (1024.0 * 1024.0);
    state.counters["parameters"] = parameters;
}
BENCHMARK(BM_FinderOutputOfDeepGroupLists)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
