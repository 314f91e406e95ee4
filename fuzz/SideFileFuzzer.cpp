// A plug-in's side file (<instrument>.zpxxml beside the plug-in file), read
// by ZPXiInfo::finishScan: merged into the parameters of an instrument the
// finder reported with exit code 2, stored in the database that way, and at
// this and every later scan laid over the list of the ZPX2 instrument for
// the pages, keeping only the parameters it has.
//
// The input is the side file. The scan's results are put in place as the
// finder's run leaves them, so no finder program runs and the target is
// fast; the finder-based targets cover the finder's side.
//
// Checked: the lists are consistent (ids unique, every parameter's path
// found through the id index); the stored list keeps every parameter the
// finder reported; the list the pages see holds only parameters of the
// stored list; and a restart reads the same lists again.
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/PluginDbWorld.h"
#include "tests/support/memory/MemoryLines.h"

#include "plugindb/PluginRecords.h"
#include "plugindb/ZPXiInfo.h"

#include <QSet>

#include <cstdint>

using fuzz::PluginDbWorld;

// The database's own test peer: reaches the scan's results, which only the
// finder's run fills otherwise.
class ZPXiInfoTestPeer {
public:
    static void leaveExitCode2Result(ZPXiInfo& info, const PluginRecord& record, const QString& sideFile)
    {
        FinderScan::Results& results = info.m_scan.m_results;
        results = FinderScan::Results();
        results.records.append(record);
        const QString name = QString::fromLatin1(record.name);
        results.sideFiles.insert(name, sideFile);
        results.sideFileNames = QStringList {name};
    }
};

namespace {

const QString InstrumentName = QStringLiteral("Fuzz Synth");

PluginRecord finderRecord()
{
    PluginRecord record;
    record.name = InstrumentName.toLatin1();
    record.path = PluginDbWorld::storedPluginPath().toLatin1();
    record.isZpx2 = true;
    const struct {
        quint32 id;
        const char* name;
        QList<QByteArray> groups;
    } params[] = {
        {1, "Cutoff", {"Filter"}},       {2, "Resonance", {"Filter"}},    {16, "Pitch", {"Osc", "Osc 1"}},
        {17, "Shape", {"Osc", "Osc 1"}}, {32, "Pitch", {"Osc", "Osc 2"}}, {4201, "Volume", {}},
    };
    for (const auto& p : params)
        record.params.append(ParamRecord {makeId(QLatin1Char('0'), p.id), p.name, p.groups});
    return record;
}

QSet<QString> idsOf(const QList<ParamEntry>& list)
{
    QSet<QString> ids;
    for (const ParamEntry& entry : list)
        ids.insert(entry.id);
    return ids;
}

QString joined(const QSet<QString>& ids)
{
    QStringList list = ids.values();
    list.sort();
    return list.join(QLatin1Char(','));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PluginDbWorld& world = PluginDbWorld::fresh();
    const QString sideFile = QStringLiteral("C:\\Stored\\") + InstrumentName + QStringLiteral(".zpxxml");
    world.placeFile(QStringLiteral("c/Stored/") + InstrumentName + QStringLiteral(".zpxxml"),
                    fuzz::bytesOf(data, size));
    const PluginRecord record = finderRecord();
    QSet<QString> finderIds;
    for (const ParamRecord& param : record.params)
        finderIds.insert(param.id);

    QStringList firstLines;
    QSet<QString> shownIds;
    {
        auto info = world.makeInfo();
        info->prepareScan(PluginDbWorld::hostName());
        ZPXiInfoTestPeer::leaveExitCode2Result(*info, record, sideFile);
        info->finishScan();
        const QStringList names = info->zpxiList();
        fuzz::check(names.contains(InstrumentName), "the instrument is not listed after the scan",
                    names.join(QLatin1Char('\n')));
        const QString problem = PluginDbWorld::listProblems(*info, names);
        fuzz::check(problem.isEmpty(), "inconsistent lists after a scan", problem);
        firstLines = PluginDbWorld::storable(PluginDbWorld::instrumentLines(*info, names));
        shownIds = idsOf(info->parameterList(InstrumentName));
    }

    // The database holds the merged list: every parameter the finder
    // reported is still there, and the pages see only parameters of it.
    {
        auto stored = world.makeInfo();
        stored->prepareScan(PluginDbWorld::hostName());
        const QSet<QString> storedIds = idsOf(stored->parameterList(InstrumentName));
        fuzz::check((finderIds - storedIds).isEmpty(), "merging a side file lost parameters the finder reported",
                    joined(finderIds - storedIds));
        fuzz::check((shownIds - storedIds).isEmpty(), "the pages see parameters the instrument does not have",
                    joined(shownIds - storedIds));
    }

    // A restart reads the database and lays the side file over it again.
    auto restarted = world.makeInfo();
    PluginDbWorld::prepareAndFinish(*restarted);
    const QStringList restartedLines
        = PluginDbWorld::storable(PluginDbWorld::instrumentLines(*restarted, restarted->zpxiList()));
    fuzz::check(restartedLines == firstLines, "a restart reads other lists than the scan left",
                memtest::firstDifference(firstLines, restartedLines));
    fuzz::check(world.finderRuns().isEmpty(), "the finder ran", world.finderRuns().join(QLatin1Char('\n')));
    return 0;
}
