// The preset list in the program folder, read when the database object is
// made (the ZPXiInfo constructor), read once more after every scan.
//
// Checked: every instrument the document names gets a consistent list (ids
// unique, every parameter's path found through the id index) or none; a
// document the general XML parser refuses gives no instrument; reading is
// the same after a scan and at the next start.
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/PluginDbWorld.h"
#include "tests/support/memory/MemoryLines.h"

#include <QSet>
#include <QXmlStreamReader>

#include <cstdint>

using fuzz::PluginDbWorld;

namespace {

// Every "name" attribute of a zpxi element, as far as the document reads,
// and whether it read to its end.
QStringList namedInstruments(const QByteArray& bytes, bool* wellFormed)
{
    QStringList names;
    QSet<QString> seen;
    QXmlStreamReader reader(bytes);
    // Well-formed as XML 1.0: a prefix without its namespace declaration is
    // a name like any other to the fast reader, as to the document parser.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("zpxi")) {
            const QString name = reader.attributes().value(QLatin1String("name")).toString();
            if (!name.isEmpty() && !seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    }
    *wellFormed = !reader.hasError();
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PluginDbWorld& world = PluginDbWorld::fresh();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    world.setPresets(bytes);
    bool wellFormed = false;
    const QStringList names = namedInstruments(bytes, &wellFormed);

    auto info = world.makeInfo();
    const QString problem = PluginDbWorld::listProblems(*info, names);
    fuzz::check(problem.isEmpty(), "inconsistent lists after reading the preset list", problem);
    const QStringList firstLines = PluginDbWorld::instrumentLines(*info, names);
    if (!wellFormed) {
        for (const QString& name : names) {
            fuzz::check(info->parameterList(name).isEmpty() || name == QLatin1String("Audio Track")
                            || name == QLatin1String("MIDI Track") || name == QLatin1String("Generic"),
                        "a malformed preset list gave an instrument its parameters", name);
        }
    }

    // A scan reads the list again; so does the next start.
    PluginDbWorld::prepareAndFinish(*info);
    const QStringList afterScan = PluginDbWorld::instrumentLines(*info, names);
    fuzz::check(afterScan == firstLines, "the preset list reads differently after a scan",
                memtest::firstDifference(firstLines, afterScan));
    auto restarted = world.makeInfo();
    const QStringList restartedLines = PluginDbWorld::instrumentLines(*restarted, names);
    fuzz::check(restartedLines == firstLines, "the preset list reads differently at the next start",
                memtest::firstDifference(firstLines, restartedLines));
    return 0;
}
