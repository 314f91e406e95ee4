// What one finder run leaves behind, by exit code and output: records,
// entries of the no-instrument list, or nothing (examined again next time).

#include "ZPXiInfoTestPeer.h"

#include "tests/support/plugindb/PluginDbFixture.h"

#include <gtest/gtest.h>

using fakeplugin::Descriptor;
using fakeplugin::instrument;
using fakeplugin::param;

namespace {

const QString Folder = "D:\\Cases";

// One plug-in file and what the scan must make of it. Records and listing are independent:
// Early.dll gets both, Code9.dll neither.
struct Case {
    const char* file;
    Descriptor descriptor;
    QList<QByteArray> records; // instrument names recorded for the file, in order
    bool listed;
    const char* sideFileFor = nullptr; // instrument that gets a side file
};

// The default instrument is called "Reported", a name no case expects. A record such as "FM8" for
// exit code 1 therefore shows that the finder's own output was not used.
Descriptor exiting(int code,
                   const QList<fakeplugin::Instrument>& instruments = {instrument("Reported", {param(1, "P")})})
{
    Descriptor d;
    d.instruments = instruments;
    d.exitCode = code;
    return d;
}

Descriptor raw(const QList<QByteArray>& lines)
{
    // The lines are written as given, which allows malformed output. Their order is the instrument
    // count, then for each instrument its name and parameter count, then for each parameter its
    // id, name, group count and groups.
    Descriptor d;
    d.rawOutput = true;
    d.rawLines = lines;
    return d;
}

QList<Case> cases()
{
    // The broken variants start from exit code 0, so the crash or the bad output alone decides the
    // result.
    Descriptor crash = exiting(0);
    crash.crash = true;
    Descriptor noOutput = exiting(0);
    noOutput.writeText = false;
    Descriptor badCount = exiting(0);
    badCount.countLine = "many";
    // Announces two instruments but writes one. The complete one is still recorded, and the file
    // is listed as well.
    Descriptor early = exiting(0, {instrument("Early One", {param(1, "P", {"G1", "G2"})})});
    early.countLine = "2";
    Descriptor badParamCount = exiting(0, {instrument("Bad Params", {param(1, "P")})});
    badParamCount.instruments[0].paramCountLine = "lots";

    // Many rows come in pairs: a file name with a known answer, such as Nexus.dll, and a neutral
    // one with the same failure, such as Code4.dll, which is listed instead. Exit code -1 arrives
    // as 255, since a process passes on only the low 8 bits. In EmptyName.dll an empty name uses
    // up one of the three announced instruments but no parameter count line, so "Named" is read as
    // the second name and "trailing" is not reached. With exit code 2, instruments lacking a side
    // file are dropped.
    return {
        {"Code0.dll",
         exiting(0, {instrument("Zero", {param(1, "P")}), instrument("Zero Two")}),
         {"Zero", "Zero Two"},
         false},
        {"ThreeLines.dll", raw({"1", "Three Lines", "0"}), {"Three Lines"}, false},
        {"NoInstruments.dll", raw({"0"}), {}, false},
        {"Negative.dll", raw({"-3"}), {}, false},
        {"FM8.dll", exiting(1), {"FM8"}, false},
        {"Code1.dll", exiting(1), {}, false},
        {"Code3.dll", exiting(3), {}, true},
        {"Nexus.dll", exiting(4), {"Nexus"}, false},
        {"Code4.dll", exiting(4), {}, true},
        {"Code5.dll", exiting(5), {}, true},
        {"Largo.dll", exiting(6), {"Largo"}, false},
        {"Code6.dll", exiting(6), {}, true},
        {"Code7.dll", exiting(7), {}, true},
        {"Code8.dll", exiting(8), {}, true},
        {"Code9.dll", exiting(9), {}, false},
        {"Code255.dll", exiting(-1), {}, false},
        {"Polysix.dll", crash, {"Polysix"}, false},
        {"Crash.dll", crash, {}, true},
        {"M1.dll", noOutput, {"M1"}, false},
        {"NoOutput.dll", noOutput, {}, true},
        {"EmptyOutput.dll", raw({}), {}, true},
        {"BadCount.dll", badCount, {}, true},
        {"Early.dll", early, {"Early One"}, true},
        {"BadParamCount.dll", badParamCount, {}, true},
        {"BadId.dll", raw({"2", "Good", "0", "Bad", "1", "x", "Name", "0"}), {"Good"}, true},
        {"Generic.dll",
         exiting(0, {instrument("Generic", {param(1, "P")}), instrument("After Generic")}),
         {"After Generic"},
         false},
        {"EmptyName.dll", raw({"3", "", "Named", "0", "", "trailing"}), {"Named"}, false},
        {"TwoSided.dll", exiting(2, {instrument("Has Side"), instrument("No Side")}), {"Has Side"}, false, "Has Side"},
        {"Kavrodel.dll", exiting(2, {instrument("Lonely")}), {"Calder", "Lumeth", "Ventrel"}, false},
    };
}

class FinderResultsTest : public PluginDbFixture {};

} // namespace

TEST_F(FinderResultsTest, EachExitCodeAndOutputHasItsReaction)
{
    installHost("Tessaro 12", "C:\\T12");
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {{"D:\\", "Cases"}});
    const QList<Case> table = cases();
    // All cases share one folder and one scan, so a crashing plug-in must not disturb the results
    // of the others.
    for (const Case& c : table) {
        writePlugin(Folder + "\\" + c.file, c.descriptor);
        if (c.sideFileFor)
            writeFile(Folder + "\\" + c.sideFileFor + ".zpxxml", "<ZPXParametersStructure/>");
    }

    auto info = makeInfo();
    ZPXiInfoTestPeer peer(*info);
    peer.setFinderTimeout(20000);
    runScan(*info, "Tessaro Pro 12");

    // A file may give several records; appending keeps their order, which the comparison below
    // checks too.
    QHash<QString, QList<QByteArray>> recorded;
    for (const PluginRecord& record : peer.scanRecords())
        recorded[QString::fromLocal8Bit(record.path)].append(record.name);
    const QList<QByteArray> listed = notSynthList();
    for (const Case& c : table) {
        // Records are looked up by full path, the no-instrument list by bare file name. A path
        // without records yields an empty list, which matches the cases that expect none.
        const QString path = Folder + "\\" + c.file;
        EXPECT_EQ(recorded.value(path), c.records) << c.file;
        EXPECT_EQ(listed.contains(c.file), c.listed) << c.file;
        EXPECT_LE(listed.count(c.file), 1) << c.file;
    }
    EXPECT_EQ(peer.sideFileNames(), QStringList {"Has Side"});
    EXPECT_EQ(peer.sideFiles().value("Has Side"), Folder + "\\Has Side.zpxxml");
}

TEST_F(FinderResultsTest, RecordsCarryPathFlagParametersAndGroups)
{
    installHost("Tessaro 12", "C:\\T12");
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {{"D:\\", "Cases"}});
    writePlugin("C:\\T12\\zpx3\\Modern.zpx3",
                exiting(0,
                        {instrument("Modern",
                                    {param(4201, "Tune", {"Osc", "Main"}), param(-1, "Last"), param(4201, "Again")})}));
    // Blanks and tabs around a line are trimmed: " 1 " is read as the count 1 and the name becomes
    // "Classic".
    writePlugin(Folder + "\\Classic.dll", raw({" 1 ", "  Classic \t", "1", "2147483647", "Caf\xc3\xa9", "1", "Group"}));
    auto info = makeInfo();
    runScan(*info, "Tessaro Pro 12");

    const QList<PluginRecord> records = ZPXiInfoTestPeer(*info).scanRecords();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].name, "Modern");
    EXPECT_EQ(records[0].path, "C:\\T12\\zpx3\\Modern.zpx3");
    EXPECT_FALSE(records[0].isZpx2);
    // The scan record keeps the repeated id 4201; it is dropped later, when the parameter list is
    // built.
    ASSERT_EQ(records[0].params.size(), 3);
    // An id becomes a 0 followed by eight hex digits of its 32-bit value: 4201 is 0x1069, and -1
    // turns into ffffffff.
    EXPECT_EQ(records[0].params[0].id, "000001069");
    EXPECT_EQ(records[0].params[0].groups, (QList<QByteArray> {"Osc", "Main"}));
    EXPECT_EQ(records[0].params[1].id, "0ffffffff");
    EXPECT_EQ(records[1].name, "Classic");
    EXPECT_TRUE(records[1].isZpx2);
    EXPECT_EQ(records[1].params[0].id, "07fffffff");
    // Texts pass from the local 8-bit encoding through Latin-1.
    const QByteArray cafe = QString::fromLocal8Bit("Caf\xc3\xa9").toLatin1();
    EXPECT_EQ(records[1].params[0].name, cafe);

    // A repeated id counts once, with its first name.
    EXPECT_EQ(info->parameterList("Modern"),
              (QList<ParamEntry> {{"000001069", {"Osc", "Main", "Tune"}}, {"0ffffffff", {"Last"}}}));
    // Each entry holds the groups first and the parameter name last.
    EXPECT_EQ(info->parameterList("Classic"),
              (QList<ParamEntry> {{"07fffffff", {"Group", QString::fromLatin1(cafe)}}}));
}

TEST_F(FinderResultsTest, LinesHaveNoLengthLimit)
{
    installHost("Tessaro 12", "C:\\T12");
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {{"D:\\", "Cases"}});
    const QByteArray longName(70000, 'n');
    // The name is longer than 64 KiB. If a line were split, its rest would be taken for the
    // parameter count and the record would not come out whole.
    writePlugin(Folder + "\\Long.dll", raw({"1", longName, "1", "5", QByteArray(5000, 'p'), "0"}));
    auto info = makeInfo();
    runScan(*info, "Tessaro Pro 12");
    const QList<PluginRecord> records = ZPXiInfoTestPeer(*info).scanRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].name, longName);
    ASSERT_EQ(records[0].params.size(), 1);
    EXPECT_EQ(records[0].params[0].name, QByteArray(5000, 'p'));
}

// A run whose output passes a bound fails as a crash does: the known list
// answers for the plug-in, or it is listed as holding nothing.
TEST_F(FinderResultsTest, OutputBeyondItsBoundFailsTheRun)
{
    installHost("Tessaro 12", "C:\\T12");
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {{"D:\\", "Cases"}});
    fakeplugin::Instrument big = instrument("Big");
    // The 300 names take 3790 characters and their ids another 790, which already exceeds the
    // bound of 4096 set below.
    for (int p = 0; p < 300; ++p)
        big.params.append(param(p, "Parameter " + QByteArray::number(p)));
    // A structure document of exactly size bytes, line end included.
    auto structureOf = [](int size) {
        QByteArray xml = "<ZPXParametersStructure><Param name=\"Shaped\" id=\"0\"/><!---->"
                         "</ZPXParametersStructure>\n";
        // The padding goes inside the empty XML comment, so the document grows to the wanted size
        // while its content stays the same.
        return xml.insert(xml.indexOf("-->"), QByteArray(size - xml.size(), 'x'));
    };
    Descriptor atBound = exiting(0, {instrument("At Bound", {param(4201, "P")})});
    atBound.structure = structureOf(4096);
    Descriptor overBound = exiting(0, {instrument("Over Bound", {param(4201, "P")})});
    // One byte more than the document above, which shows that the bound itself is still allowed.
    overBound.structure = structureOf(4097);
    writePlugin(Folder + "\\BigText.dll", exiting(0, {big}));
    // Same output as BigText.dll; only the file name differs, and the known list has an answer for
    // this one.
    writePlugin(Folder + "\\Massive.dll", exiting(0, {big}));
    writePlugin(Folder + "\\AtBound.dll", atBound);
    writePlugin(Folder + "\\OverBound.dll", overBound);

    auto info = makeInfo();
    ZPXiInfoTestPeer peer(*info);
    peer.setFinderOutputLimits(4096, 4096);
    runScan(*info, "Tessaro Pro 12");
    QHash<QString, QList<QByteArray>> recorded;
    for (const PluginRecord& record : peer.scanRecords())
        recorded[QString::fromLocal8Bit(record.path)].append(record.name);
    EXPECT_EQ(recorded.value(Folder + "\\AtBound.dll"), QList<QByteArray> {"At Bound"});
    // The name comes from the known list, not from the "Big" that the plug-in reported.
    EXPECT_EQ(recorded.value(Folder + "\\Massive.dll"), QList<QByteArray> {"Massive"});
    EXPECT_EQ(recorded.size(), 2);
    EXPECT_EQ(notSynthList(), (QList<QByteArray> {"BigText.dll", "OverBound.dll"}));
    EXPECT_EQ(peer.structureDocuments().value("At Bound").size(), 4096);
    // The structure document supplies the name and the finder's text the id: id 0 in the document
    // leads to the first reported parameter, 4201, whose own name "P" is replaced.
    const QList<ParamEntry> shaped = {ParamEntry {"000001069", {"Shaped"}}};
    EXPECT_EQ(info->parameterList("At Bound"), shaped);
    // A record taken from the known list carries no parameters, even though the failed run had
    // reported 300.
    EXPECT_TRUE(info->parameterList("Massive").isEmpty());
}
