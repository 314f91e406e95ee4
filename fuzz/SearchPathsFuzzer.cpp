// The host's search-path file in its preferences folder, read when a scan
// is prepared (ZPXiInfo::prepareScan); the scan then searches the folders
// it names for ZPX2 plug-ins and runs the finder on each (here it answers
// "not an instrument").
//
// Checked: the finder runs at most once per plug-in file, only on existing
// ".dll" files that lie inside a mapped drive (never above its root), and a
// second scan examines none of them again.
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/PluginDbWorld.h"

#include "platform/system/WindowsPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdint>

using fuzz::PluginDbWorld;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PluginDbWorld& world = PluginDbWorld::fresh();
    world.setSearchPaths(fuzz::bytesOf(data, size));

    auto info = world.makeInfo();
    fuzz::check(info->dawList().contains(PluginDbWorld::hostName()), "the installed host is not detected");
    PluginDbWorld::runScan(*info);

    const QString drive = QDir::cleanPath(world.cDrive()) + QLatin1Char('/');
    QSet<QString> examined;
    const QStringList runs = world.finderRuns();
    for (const QString& run : runs) {
        const QString native = QDir::cleanPath(platform::nativePath(run));
        fuzz::check(!examined.contains(native), "a plug-in was examined twice in one scan", run);
        examined.insert(native);
        if (run == world.zpx3PluginPath())
            continue;
        fuzz::check(native.startsWith(drive), "the search left the mapped drive",
                    run + QStringLiteral(" -> ") + native);
        fuzz::check(QFileInfo(native).isFile() && run.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive),
                    "the finder ran on something that is no ZPX2 plug-in file", run);
    }

    world.clearFinderRuns();
    PluginDbWorld::runScan(*info);
    fuzz::check(world.finderRuns().isEmpty(), "a second scan examines plug-ins again",
                world.finderRuns().join(QLatin1Char('\n')));
    return 0;
}
