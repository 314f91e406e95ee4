// The instrument database file in the per-user data folder, read when a
// scan is prepared and written when it finishes (ZPXiInfo::prepareScan and
// finishScan, as the editor runs them).
//
// Checked: the lists read are consistent (ids unique, every parameter's
// path found through the id index); a document the general XML parser
// refuses adds no instrument; what was read writes a database that a
// restart reads to the same instruments and parameter lists, and that is
// written again byte for byte.
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/PluginDbWorld.h"
#include "tests/support/memory/MemoryLines.h"

#include <QXmlStreamReader>

#include <cstdint>

using fuzz::PluginDbWorld;

namespace {

bool wellFormed(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    // Well-formed as XML 1.0: a prefix without its namespace declaration is
    // a name like any other to the fast reader, as to the document parser.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PluginDbWorld& world = PluginDbWorld::fresh();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    world.setDatabase(bytes);

    QStringList firstLines;
    QStringList names;
    {
        auto info = world.makeInfo();
        const QStringList tracksOnly = info->zpxiList();
        PluginDbWorld::prepareAndFinish(*info);
        names = info->zpxiList();
        const QString problem = PluginDbWorld::listProblems(*info, names);
        fuzz::check(problem.isEmpty(), "inconsistent lists after reading the database", problem);
        if (!wellFormed(bytes))
            fuzz::check(names == tracksOnly, "a malformed database added instruments", names.join(QLatin1Char(',')));
        firstLines = PluginDbWorld::instrumentLines(*info, names);
    }
    const QByteArray written = fuzz::readFile(world.databasePath());

    // A restart reads what was written.
    auto restarted = world.makeInfo();
    PluginDbWorld::prepareAndFinish(*restarted);
    const QStringList restartedLines = PluginDbWorld::instrumentLines(*restarted, restarted->zpxiList());
    fuzz::check(restartedLines == firstLines, "a restart reads other instruments than were written",
                memtest::firstDifference(firstLines, restartedLines));
    const QByteArray rewritten = fuzz::readFile(world.databasePath());
    fuzz::check(rewritten == written, "the database is not written again byte for byte",
                QString::fromUtf8(written.left(2000)) + QStringLiteral("\n----\n")
                    + QString::fromUtf8(rewritten.left(2000)));
    return 0;
}
