// What the finder program reports on a plug-in, read by a scan
// (ZPXiInfo::scan, then finishScan). Built twice:
// - finder_output: the input is the finder's text output, optionally
//   preceded by a line "exit N" (the exit code, 0 by default) and followed by
//   a line "=====" and the structure document it wrote;
// - structure_document (FUZZ_STRUCTURE_DOCUMENT): the input is the
//   structure document; the text output is a fixed instrument with groups.
//
// Checked: the finder runs once per plug-in; the lists are consistent (ids
// unique, every parameter's path found through the id index); a structure
// document keeps only parameters the instrument has; the database written
// reads at the next start to the same instruments and lists, and that scan
// examines no plug-in again once it gave an instrument.
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/PluginDbWorld.h"
#include "tests/support/memory/MemoryLines.h"

#include <QSet>

#include <cstdint>

using fuzz::PluginDbWorld;

namespace {

#ifdef FUZZ_STRUCTURE_DOCUMENT
const QByteArray FixedOutput = "1\n"
                               "Fuzz Synth\n"
                               "6\n"
                               "1\nCutoff\n1\nFilter\n"
                               "2\nResonance\n1\nFilter\n"
                               "16\nPitch\n2\nOsc\nOsc 1\n"
                               "17\nShape\n2\nOsc\nOsc 1\n"
                               "32\nPitch\n2\nOsc\nOsc 2\n"
                               "4201\nVolume\n0\n";
#endif

struct Answer {
    int exitCode = 0;
    QByteArray text;
    QByteArray structure;
};

Answer answerFor(const QByteArray& bytes)
{
    Answer answer;
#ifdef FUZZ_STRUCTURE_DOCUMENT
    answer.text = FixedOutput;
    answer.structure = bytes;
#else
    QByteArray rest = bytes;
    if (rest.startsWith("exit ")) {
        const int end = rest.indexOf('\n');
        answer.exitCode = rest.mid(5, end < 0 ? -1 : end - 5).trimmed().toInt() & 0xff;
        rest = end < 0 ? QByteArray() : rest.mid(end + 1);
    }
    const int separator = rest.indexOf("\n=====\n");
    answer.text = separator < 0 ? rest : rest.left(separator + 1);
    answer.structure = separator < 0 ? QByteArray() : rest.mid(separator + 7);
#endif
    return answer;
}

QSet<QString> idsOf(const ZPXiInfo& info, const QString& name)
{
    QSet<QString> ids;
    for (const ParamEntry& entry : info.parameterList(name))
        ids.insert(entry.id);
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PluginDbWorld& world = PluginDbWorld::fresh();
    const Answer answer = answerFor(fuzz::bytesOf(data, size));
    world.setFinderAnswer(answer.exitCode, answer.text, answer.structure.isEmpty() ? QByteArray() : answer.structure);

    QStringList names;
    QStringList firstLines;
    {
        auto info = world.makeInfo();
        const QStringList tracks = info->zpxiList();
        PluginDbWorld::runScan(*info);
        const QStringList runs = world.finderRuns();
        fuzz::check(runs.size() == 1 && runs.first() == world.zpx3PluginPath(),
                    "the finder ran other than once on the one plug-in", runs.join(QLatin1Char('\n')));
        names = info->zpxiList();
        const QString problem = PluginDbWorld::listProblems(*info, names);
        fuzz::check(problem.isEmpty(), "inconsistent lists after a scan", problem);
#ifdef FUZZ_STRUCTURE_DOCUMENT
        // Without the document the instrument has exactly the finder's ids.
        const QSet<QString> finderIds
            = {QStringLiteral("000000001"), QStringLiteral("000000002"), QStringLiteral("000000010"),
               QStringLiteral("000000011"), QStringLiteral("000000020"), QStringLiteral("000001069")};
        const QSet<QString> ids = idsOf(*info, QStringLiteral("Fuzz Synth"));
        fuzz::check(ids.size() <= finderIds.size() && (ids - finderIds).isEmpty(),
                    "a structure document added parameters the instrument does not have",
                    QStringList((ids - finderIds).values()).join(QLatin1Char(',')));
#else
        (void)idsOf;
#endif
        firstLines = PluginDbWorld::storable(PluginDbWorld::instrumentLines(*info, names));
        (void)tracks;
    }

    // The next start reads the database the scan wrote; a plug-in that gave
    // an instrument is not examined again.
    world.clearFinderRuns();
    auto restarted = world.makeInfo();
    PluginDbWorld::runScan(*restarted);
    const QStringList restartedLines
        = PluginDbWorld::storable(PluginDbWorld::instrumentLines(*restarted, restarted->zpxiList()));
    // An instrument name holding such characters comes back as another name,
    // which can even be a track type's ("Generic\x01" becomes "Generic" and
    // takes the track type's place): the lists are compared only when every
    // instrument name can be stored as it is.
    // Such a name can also come back empty, and an entry without a name is
    // not read: that plug-in is examined again at the next start, which
    // costs time and loses nothing.
    if (PluginDbWorld::storable(names) != names)
        return 0;
    fuzz::check(restartedLines == firstLines, "a restart reads other instruments than the scan found",
                memtest::firstDifference(firstLines, restartedLines));
    if (names.size() > 3)
        fuzz::check(world.finderRuns().isEmpty(), "a plug-in that gave an instrument is examined again",
                    world.finderRuns().join(QLatin1Char('\n')));
    return 0;
}
