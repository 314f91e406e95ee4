// Scans over a fixture folder: hosts, plug-in folders, fake plug-ins, the
// stand-in finder, the database and the no-instrument list.

#include "ZPXiInfoTestPeer.h"

#include "plugindb/PluginDatabaseDefinitions.h"
#include "tests/support/plugindb/PluginDbFixture.h"

#include "tests/support/UnusualFiles.h"

#include <QDateTime>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <iostream>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

using fakeplugin::Descriptor;
using fakeplugin::instrument;
using fakeplugin::param;

namespace {

const QString T12 = "C:\\Program Files\\Brannik\\Tessaro 12";
const QString Zpx2 = T12 + "\\ZPXPlugIns";
const QString Common = "C:\\Program Files\\Common Files";
const QString Sondrel = Common + "\\Brannik\\Shared Components\\Sondrel Sonic SE\\Sondrel Sonic SE.dll";

Descriptor describing(const QList<fakeplugin::Instrument>& instruments)
{
    Descriptor d;
    d.instruments = instruments;
    return d;
}

ParamEntry entry(const char* id, const QStringList& path)
{
    return ParamEntry {QString(id), path};
}

class ScanTest : public PluginDbFixture {
protected:
    // Two hosts, their plug-in folders and a preset list. With busy, one
    // plug-in keeps the finder running until the time-out.
    void buildFixture(bool busy)
    {
        installHost("Tessaro 12", T12);
        writeSearchPaths("Tessaro 12", "Zpx2xPlugin SearchPaths Tessaro.xml",
                         {{"D:\\Zpx\\", "Instruments"}, {T12 + "\\", "ZPXPlugIns"}});
        installHost("Quilmar 9", "C:\\Q9");
        writeSearchPaths("Quilmar 9", "Zpx2xPlugins Quilmar.xml", {{"D:\\Quilmar\\", "Plugins"}});

        writePlugin(
            T12 + "\\zpx3\\Aurora.zpx3",
            describing({instrument(
                "Aurora", {param(1, "Cutoff", {"Filter"}), param(2, "Resonance", {"Filter"}), param(-1, "Volume")})}));
        writePlugin(
            Common + "\\zpx3\\Zephyr.zpx3",
            describing({instrument("Zephyr", {param(10, "Drive")}), instrument("Zephyr Lite", {param(11, "Tone")})}));
        Descriptor effect = describing({instrument("Echo", {param(1, "Time")})});
        effect.exitCode = 3;
        writePlugin(Common + "\\zpx3\\Effects\\Echo.zpx3", effect);
        writePlugin(Sondrel, describing({instrument("Sondrel Sonic SE", {param(4201, "Tune", {"Osc", "Main"})})}));

        writePlugin(Zpx2 + "\\Aurora.dll", describing({instrument("Aurora Old")}));
        writePlugin(Zpx2 + "\\Bramble.dll",
                    describing({instrument("Bramble", {param(5, "Attack", {"Env"}), param(6, "Decay", {"Env"})})}));
        Descriptor crashing = describing({instrument("Massive", {param(1, "Wave")})});
        crashing.crash = true;
        writePlugin(Zpx2 + "\\Massive.dll", crashing);
        writePlugin(Zpx2 + "\\Reverb\\Hall.dll", describing({instrument("Hall")}));

        writePlugin("D:\\Zpx\\Instruments\\Bramble.dll", describing({instrument("Second Bramble")}));
        if (busy) {
            Descriptor hanging = describing({instrument("Never")});
            hanging.busy = true;
            writePlugin("D:\\Zpx\\Instruments\\Busy.dll", hanging);
        }
        writeFile("D:\\Zpx\\Instruments\\NoSynth.dll", QByteArray("MZ\x90\0\3\0\0\0", 8));
        Descriptor slow = describing({instrument("Slowpoke", {param(7, "Rate")})});
        slow.sleepMs = 200;
        writePlugin("D:\\Zpx\\Instruments\\Slow.dll", slow);

        writePlugin("D:\\Quilmar\\Plugins\\Quill.dll", describing({instrument("Quill", {param(3, "Ink")})}));

        writePresets("<!DOCTYPE ZPXiPreset>\n<zpxilist>\n"
                     "  <zpxi name=\"Massive\"><group name=\"Osc\"><parameter id=\"00000000007\" "
                     "name=\"Pitch\"/></group></zpxi>\n"
                     "  <zpxi name=\"Bramble\"><parameter id=\"00000000099\" name=\"Preset Only\"/></zpxi>\n"
                     "  <zpxi name=\"Odyssey 2600 Deluxe\"><parameter id=\"00000000001\" name=\"VCO\"/></zpxi>\n"
                     "</zpxilist>\n");
    }

    std::unique_ptr<ZPXiInfo> makeScanner(int timeoutMs = 3000)
    {
        auto info = makeInfo();
        ZPXiInfoTestPeer(*info).setFinderTimeout(timeoutMs);
        return info;
    }

    // The cost of a scan on the interface thread: its CPU time and how far
    // it raised the process's peak memory, also printed for the record.
    struct Cost {
        double cpuMs;
        double grownMegabytes;
    };
    Cost measuredScan(ZPXiInfo& info, const char* pass) const
    {
        const double peakBefore = peakMegabytes();
        const double cpuBefore = threadCpuMs();
        runScan(info, "Tessaro Pro 12");
        const Cost cost {threadCpuMs() - cpuBefore, peakMegabytes() - peakBefore};
        std::cout << "[ measured ] " << pass << ": " << cost.cpuMs
                  << " ms of CPU on the interface thread, peak memory grown by " << cost.grownMegabytes << " MB\n";
        return cost;
    }

    // The "daw" element of one edition as written, or an empty text.
    QByteArray dawElement(const QByteArray& name) const
    {
        const QByteArray all = database();
        const int start = all.indexOf("<daw name=\"" + name + "\">");
        if (start < 0)
            return QByteArray();
        const int end = all.indexOf("</daw>", start);
        return all.mid(start, end + 6 - start);
    }
};

} // namespace

TEST_F(ScanTest, FullScanOfTheFixture)
{
    buildFixture(true);
    auto info = makeScanner();
    EXPECT_EQ(info->dawList(), (QStringList {"Quilmar 9", "Tessaro Pro 12"}));
    EXPECT_EQ(info->zpxiList(), (QStringList {"Audio Track", "MIDI Track", "Generic"}));

    const QStringList analyzed = runScan(*info, "Tessaro Pro 12");
    EXPECT_EQ(analyzed,
              (QStringList {"Aurora.zpx3", "Echo.zpx3", "Zephyr.zpx3", "Sondrel Sonic SE.dll", "Bramble.dll",
                            "Massive.dll", "Busy.dll", "NoSynth.dll", "Slow.dll", ""}));
    EXPECT_EQ(finderRuns(),
              (QStringList {T12 + "\\zpx3\\Aurora.zpx3", Common + "\\zpx3\\Effects\\Echo.zpx3",
                            Common + "\\zpx3\\Zephyr.zpx3", Sondrel, Zpx2 + "\\Bramble.dll", Zpx2 + "\\Massive.dll",
                            "D:\\Zpx\\Instruments\\Busy.dll", "D:\\Zpx\\Instruments\\NoSynth.dll",
                            "D:\\Zpx\\Instruments\\Slow.dll"}));
    EXPECT_EQ(notSynthList(), (QList<QByteArray> {"Echo.zpx3", "Aurora.dll", "Busy.dll", "NoSynth.dll"}));
    EXPECT_TRUE(notSynthListBytes().endsWith("NoSynth.dll\r\n"));

    EXPECT_EQ(info->zpxiList(),
              (QStringList {"Aurora", "Bramble", "Massive", "Slowpoke", "Sondrel Sonic SE", "Zephyr", "Zephyr Lite",
                            "Audio Track", "MIDI Track", "Generic"}));
    EXPECT_EQ(info->parameterList("Aurora"),
              (QList<ParamEntry> {entry("000000001", {"Filter", "Cutoff"}), entry("000000002", {"Filter", "Resonance"}),
                                  entry("0ffffffff", {"Volume"})}));
    EXPECT_EQ(info->parameterList("Sondrel Sonic SE"), QList<ParamEntry> {entry("000001069", {"Osc", "Main", "Tune"})});
    // The crashing plug-in is known by its file name; its parameters come from the preset list.
    EXPECT_EQ(info->parameterList("Massive"), QList<ParamEntry> {entry("000000007", {"Osc", "Pitch"})});
    // A plug-in that reported parameters keeps them.
    EXPECT_EQ(info->parameterList("Bramble"),
              (QList<ParamEntry> {entry("000000005", {"Env", "Attack"}), entry("000000006", {"Env", "Decay"})}));
    EXPECT_EQ(info->parameterPath("Aurora", "0FFFFFFFF"), QStringList {"Volume"});
    EXPECT_EQ(info->parameterPath("Aurora", "100000008"), (QStringList {"QuickCtrl", "QuickCtrl8"}));
    EXPECT_EQ(ZPXiInfo::deviceZPXiName("Odyssey 2600 Deluxe"), "Odyssey2600D");
    EXPECT_EQ(info->resolveZPXiName("Odyssey2600D"), "Odyssey 2600 Deluxe");
    EXPECT_EQ(info->resolveZPXiName("SondrelSonic"), "Sondrel Sonic SE");
    EXPECT_EQ(info->parameterList("Odyssey 2600 Deluxe"), QList<ParamEntry> {entry("000000001", {"VCO"})});

    // No finder output is left behind.
    EXPECT_FALSE(QFile::exists(m_userData + "/ZPXiInfoFinder.txt"));
    EXPECT_FALSE(QFile::exists(m_userData + "/ZPXiInfoFinder.zpxxml"));

    // The database: one edition, every instrument with its file's path, time,
    // size and version, parameters under their groups with stored ids.
    const QByteArray written = database();
    EXPECT_TRUE(
        written.startsWith("<!DOCTYPE ZPXiDatabase>\n<dawlist>\n    <daw name=\"Tessaro Pro 12\">\n        <zpxi "))
        << written.left(200).constData();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(written));
    EXPECT_EQ(document.doctype().name(), "ZPXiDatabase");
    const QDomElement daw = document.documentElement().firstChildElement("daw");
    EXPECT_EQ(daw.attribute("name"), "Tessaro Pro 12");
    EXPECT_TRUE(daw.nextSiblingElement("daw").isNull());
    struct Expected {
        const char* name;
        QString path;
        const char* version;
    } const expected[] = {
        {"Aurora", T12 + "\\zpx3\\Aurora.zpx3", "3"},
        {"Bramble", Zpx2 + "\\Bramble.dll", "2"},
        {"Massive", Zpx2 + "\\Massive.dll", "2"},
        {"Slowpoke", "D:\\Zpx\\Instruments\\Slow.dll", "2"},
        {"Sondrel Sonic SE", Sondrel, "3"},
        {"Zephyr", Common + "\\zpx3\\Zephyr.zpx3", "3"},
        {"Zephyr Lite", Common + "\\zpx3\\Zephyr.zpx3", "3"},
    };
    QDomElement zpxi = daw.firstChildElement("zpxi");
    for (const Expected& e : expected) {
        ASSERT_FALSE(zpxi.isNull()) << e.name;
        EXPECT_EQ(zpxi.attribute("name"), e.name);
        EXPECT_EQ(zpxi.attribute("path"), e.path);
        const QFileInfo file(native(e.path));
        EXPECT_EQ(zpxi.attribute("time"), file.lastModified().toString(Qt::ISODate));
        EXPECT_TRUE(
            QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(zpxi.attribute("time")).hasMatch());
        EXPECT_EQ(zpxi.attribute("size"), QString::number(file.size()));
        EXPECT_EQ(zpxi.attribute("version"), e.version);
        zpxi = zpxi.nextSiblingElement("zpxi");
    }
    EXPECT_TRUE(zpxi.isNull());
    EXPECT_TRUE(written.contains("            <group name=\"Filter\">\n"
                                 "                <parameter id=\"00000000001\" name=\"Cutoff\"/>\n"
                                 "                <parameter id=\"00000000002\" name=\"Resonance\"/>\n"
                                 "            </group>\n"
                                 "            <parameter id=\"04294967295\" name=\"Volume\"/>\n"));
}

TEST_F(ScanTest, UpdateScansExamineOnlyWhatIsNewOrChanged)
{
    buildFixture(false);
    auto info = makeScanner();
    runScan(*info, "Tessaro Pro 12");
    const QByteArray firstDatabase = database();
    const QList<QByteArray> firstList = notSynthList();
    ASSERT_FALSE(finderRuns().isEmpty());

    // Nothing changed: no finder run, same files.
    clearFinderRuns();
    auto restarted = makeScanner();
    EXPECT_EQ(runScan(*restarted, "Tessaro Pro 12"), QStringList {""});
    EXPECT_TRUE(finderRuns().isEmpty());
    EXPECT_EQ(database(), firstDatabase);
    EXPECT_EQ(notSynthList(), firstList);
    EXPECT_EQ(restarted->zpxiList(), info->zpxiList());

    // One plug-in changed: only it is examined again.
    setModified(Zpx2 + "\\Bramble.dll", 10);
    EXPECT_EQ(runScan(*restarted, "Tessaro Pro 12"), (QStringList {"Bramble.dll", ""}));
    EXPECT_EQ(finderRuns(), QStringList {Zpx2 + "\\Bramble.dll"});
    EXPECT_EQ(restarted->zpxiList(), info->zpxiList());
    EXPECT_NE(database(), firstDatabase);

    // Update: the listed files are tried again, except the ZPX2 twin of a
    // ZPX3 plug-in in the database, which is listed again without a run.
    clearFinderRuns();
    restarted->resetNotSynthList();
    EXPECT_EQ(runScan(*restarted, "Tessaro Pro 12"), (QStringList {"Echo.zpx3", "NoSynth.dll", ""}));
    EXPECT_EQ(notSynthList(), (QList<QByteArray> {"Echo.zpx3", "Aurora.dll", "NoSynth.dll"}));

    // Full scan: everything again.
    clearFinderRuns();
    restarted->resetDatabase();
    EXPECT_FALSE(QFile::exists(databasePath()));
    runScan(*restarted, "Tessaro Pro 12");
    EXPECT_EQ(finderRuns().size(), 8);
}

TEST_F(ScanTest, AnotherEditionsEntriesSurviveUnchanged)
{
    buildFixture(false);
    auto info = makeScanner();
    EXPECT_EQ(runScan(*info, "Quilmar 9"),
              (QStringList {"Echo.zpx3", "Zephyr.zpx3", "Sondrel Sonic SE.dll", "Quill.dll", ""}));
    const QByteArray quilmar = dawElement("Quilmar 9");
    ASSERT_TRUE(quilmar.contains("name=\"Quill\""));

    runScan(*info, "Tessaro Pro 12");
    EXPECT_EQ(dawElement("Quilmar 9"), quilmar);
    EXPECT_TRUE(dawElement("Tessaro Pro 12").contains("name=\"Bramble\""));
    EXPECT_FALSE(dawElement("Tessaro Pro 12").contains("name=\"Quill\""));
    EXPECT_FALSE(info->zpxiList().contains("Quill"));

    // Back to the first edition: its entries are read, nothing is examined.
    clearFinderRuns();
    EXPECT_EQ(runScan(*info, "Quilmar 9"), QStringList {""});
    EXPECT_TRUE(info->zpxiList().contains("Quill"));
    EXPECT_TRUE(dawElement("Tessaro Pro 12").contains("name=\"Bramble\""));
}

TEST_F(ScanTest, StructureDocumentsAndSideFilesShapeTheLists)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    // Finder structure output without a side file: replaces.
    Descriptor shaped = describing({instrument("Shaped", {param(4202, "P1"), param(4203, "P2"), param(4204, "P3")})});
    shaped.structure = "<ZPXParametersStructure><Group name=\"Main\"><Param name=\"Renamed\" id=\"1\"/></Group>"
                       "<Param name=\"Absent\" id=\"50\"/></ZPXParametersStructure>";
    writePlugin(T12 + "\\zpx3\\Shaped.zpx3", shaped);
    // Exit code 2: an instrument counts only with its side file, which merges.
    Descriptor sided = describing(
        {instrument("Sided", {param(4201, "Orig"), param(4205, "Other")}), instrument("Unsided", {param(1, "X")})});
    sided.exitCode = 2;
    writePlugin(Zpx2 + "\\Sided.dll", sided);
    writeFile(Zpx2 + "\\Sided.zpxxml",
              "<ZPXParametersStructure><Group name=\"Side\"><Param name=\"Side name\" id=\"0\"/></Group>"
              "</ZPXParametersStructure>");
    // Names that would reach out of the plug-in's folder get no side file.
    Descriptor escaping = describing({instrument("..\\..\\Evil", {param(1, "E")})});
    escaping.exitCode = 2;
    writePlugin(Zpx2 + "\\Escape.dll", escaping);
    writeFile("C:\\Program Files\\Brannik\\Evil.zpxxml", "<ZPXParametersStructure/>");
    writePlugin(Zpx2 + "\\Upward.dll", describing({instrument("../Up", {param(1, "Kept")})}));
    writeFile(T12 + "\\Up.zpxxml", "<ZPXParametersStructure><Param name=\"Other\" id=\"9\"/></ZPXParametersStructure>");

    auto info = makeInfo();
    runScan(*info, "Tessaro Pro 12");
    const ZPXiInfoTestPeer peer(*info);
    EXPECT_EQ(peer.sideFileNames(), QStringList {"Sided"});
    EXPECT_EQ(peer.sideFiles().value("Sided"), Zpx2 + "\\Sided.zpxxml");
    EXPECT_EQ(peer.sideFiles().size(), 1);

    EXPECT_EQ(info->parameterList("Shaped"), QList<ParamEntry> {entry("00000106a", {"Main", "Renamed"})});
    // Merged and stored; then, for the pages only, replaced by the ZPX2 side file.
    EXPECT_EQ(info->parameterList("Sided"), QList<ParamEntry> {entry("000001069", {"Side", "Side name"})});
    EXPECT_TRUE(database().contains("<group name=\"Side\">"));
    EXPECT_TRUE(database().contains("name=\"Other\""));
    EXPECT_FALSE(info->zpxiList().contains("Unsided"));
    EXPECT_FALSE(info->zpxiList().contains("..\\..\\Evil"));
    EXPECT_EQ(info->parameterList("../Up"), QList<ParamEntry> {entry("000000001", {"Kept"})});
}

TEST_F(ScanTest, MissingFinderProgramFallsBackToTheKnownList)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    writePlugin(Zpx2 + "\\Massive.dll", describing({instrument("Massive", {param(1, "Wave")})}));
    writePlugin(Zpx2 + "\\Other.dll", describing({instrument("Other")}));
    testsupport::TempFolder empty;
    auto info = makeInfo(empty.path());
    EXPECT_EQ(runScan(*info, "Tessaro Pro 12"), (QStringList {"Massive.dll", "Other.dll", ""}));
    EXPECT_EQ(info->zpxiList(), (QStringList {"Massive", "Audio Track", "MIDI Track", "Generic"}));
    EXPECT_TRUE(info->parameterList("Massive").isEmpty());
    EXPECT_EQ(notSynthList(), QList<QByteArray> {"Other.dll"});
}

TEST_F(ScanTest, StaleOutputThatCannotBeRemovedIsNeverRead)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    writePlugin(Zpx2 + "\\Fresh.dll", describing({instrument("Fresh", {param(1, "New")})}));
    m_root.writeFile("userdata/ZPXiInfoFinder.txt", "1\r\nStale\r\n0\r\n");

    auto info = makeInfo();
    ZPXiInfoTestPeer peer(*info);
    peer.setRemoveFile([](const QString& path) { return !path.endsWith("ZPXiInfoFinder.txt"); });
    EXPECT_EQ(runScan(*info, "Tessaro Pro 12"), (QStringList {"Fresh.dll", ""}));
    EXPECT_TRUE(peer.scanRecords().isEmpty());
    EXPECT_TRUE(finderRuns().isEmpty());
    EXPECT_TRUE(notSynthList().isEmpty());
    EXPECT_FALSE(info->zpxiList().contains("Stale"));

    // Once the file can go, the plug-in is examined as usual.
    peer.setRemoveFile([](const QString& path) { return QFile::remove(path) || !QFile::exists(path); });
    runScan(*info, "Tessaro Pro 12");
    EXPECT_EQ(info->zpxiList(), (QStringList {"Fresh", "Audio Track", "MIDI Track", "Generic"}));
}

TEST_F(ScanTest, TimedOutFinderIsStoppedAndFallsBack)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    Descriptor busy = describing({instrument("Never")});
    busy.busy = true;
    writePlugin(Zpx2 + "\\Sylenth1.dll", busy);
    Descriptor sleepy = describing({instrument("Never")});
    sleepy.sleepMs = 60000;
    writePlugin(Zpx2 + "\\Sleepy.dll", sleepy);

    auto info = makeScanner(600);
    QElapsedTimer timer;
    timer.start();
    runScan(*info, "Tessaro Pro 12");
    EXPECT_LT(timer.elapsed(), 30000);
    const QList<PluginRecord> records = ZPXiInfoTestPeer(*info).scanRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().name, "Sylenth1");
    EXPECT_TRUE(records.first().params.isEmpty());
    EXPECT_EQ(notSynthList(), QList<QByteArray> {"Sleepy.dll"});
}

TEST_F(ScanTest, EmptyScanReportsOnlyTheEnd)
{
    auto info = makeInfo();
    EXPECT_EQ(runScan(*info, ""), QStringList {""});
    EXPECT_TRUE(QFile::exists(databasePath()));
    EXPECT_EQ(info->zpxiList(), (QStringList {"Audio Track", "MIDI Track", "Generic"}));
}

namespace {

// Collects what goes to the debug sink while it lives.
class DebugSink {
public:
    DebugSink()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&DebugSink::handle);
    }
    ~DebugSink() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_messages; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_messages.append(message); }
    static QStringList s_messages;
    QtMessageHandler m_previous;
};
QStringList DebugSink::s_messages;

// Every instrument's parameter list, by name.
QMap<QString, QList<ParamEntry>> allLists(const ZPXiInfo& info, const QStringList& extraNames = {})
{
    QMap<QString, QList<ParamEntry>> lists;
    for (const QString& name : info.zpxiList() + extraNames)
        lists.insert(name, info.parameterList(name));
    return lists;
}

} // namespace

// Folders and files named outside ASCII go through the scan, the database,
// a restart and a second scan that examines nothing; their side files are
// found.
TEST_F(ScanTest, NonAsciiFoldersAndFileNamesSurviveARestart)
{
    const QString latin = QString::fromUtf8("D:\\\xc3\x9c"
                                            "ber Plug-ins\\"); // "Über Plug-ins"
    const QString cyrillic = QString::fromUtf8("\xd0\xa1\xd0\xb8\xd0\xbd\xd1\x82\xd1\x8b"); // a Cyrillic word
    const QString synthe = Zpx2 + QString::fromUtf8("\\Synth\xc3\xa9.dll"); // "Synthé.dll"
    const QString kanji = latin + cyrillic + QString::fromUtf8("\\\xe6\x97\xa5\xe6\x9c\xac.dll"); // two CJK letters
    const QString angstrom = T12 + QString::fromUtf8("\\zpx3\\\xc3\x85ngstr\xc3\xb6m.zpx3");
    const QByteArray elan = "\xc9lan"; // "Élan" as the tables hold it (Latin-1)

    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugin SearchPaths Tessaro.xml", {{latin, cyrillic}});
    writePlugin(synthe, describing({instrument("\xc3\x89lan", {param(4201, "Tune"), param(4202, "Fine")})}));
    // The side file of a ZPX2 instrument beside its plug-in shapes the list.
    writeFile(Zpx2 + QString::fromLatin1("\\" + elan + ".zpxxml"),
              "<ZPXParametersStructure><Group name=\"Pitch\"><Param name=\"Fine tune\" id=\"1\"/></Group>"
              "</ZPXParametersStructure>");
    writePlugin(kanji, describing({instrument("Kanji", {param(1, "Brush", {"Ink"})})}));
    writePlugin(angstrom, describing({instrument("Angstrom", {param(2, "Width")})}));

    auto info = makeScanner();
    EXPECT_EQ(runScan(*info, "Tessaro Pro 12"),
              (QStringList {QString::fromUtf8("\xc3\x85ngstr\xc3\xb6m.zpx3"), QString::fromUtf8("Synth\xc3\xa9.dll"),
                            QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac.dll"), ""}));
    EXPECT_EQ(finderRuns(), (QStringList {angstrom, synthe, kanji}));
    EXPECT_TRUE(notSynthList().isEmpty());
    const QString elanName = QString::fromLatin1(elan);
    EXPECT_EQ(info->parameterList(elanName), QList<ParamEntry> {entry("00000106a", {"Pitch", "Fine tune"})});

    // The database holds the paths as they are, with the files' facts.
    QDomDocument document;
    ASSERT_TRUE(document.setContent(database()));
    QMap<QString, QDomElement> entries;
    for (QDomElement zpxi = document.documentElement().firstChildElement("daw").firstChildElement("zpxi");
         !zpxi.isNull(); zpxi = zpxi.nextSiblingElement("zpxi"))
        entries.insert(zpxi.attribute("name"), zpxi);
    ASSERT_EQ(entries.keys(), (QStringList {"Angstrom", "Kanji", elanName}));
    const QMap<QString, QString> paths = {{"Angstrom", angstrom}, {"Kanji", kanji}, {elanName, synthe}};
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it) {
        const QDomElement zpxi = entries.value(it.key());
        const QFileInfo file(native(it.value()));
        EXPECT_EQ(zpxi.attribute("path"), it.value());
        EXPECT_EQ(zpxi.attribute("time"), file.lastModified().toString(Qt::ISODate));
        EXPECT_EQ(zpxi.attribute("size"), QString::number(file.size()));
    }
    const QByteArray firstDatabase = database();
    const auto firstLists = allLists(*info);

    // A restart reads every entry back; the second scan examines nothing.
    clearFinderRuns();
    auto restarted = makeScanner();
    EXPECT_EQ(runScan(*restarted, "Tessaro Pro 12"), QStringList {""});
    EXPECT_TRUE(finderRuns().isEmpty());
    EXPECT_EQ(database(), firstDatabase);
    EXPECT_EQ(allLists(*restarted), firstLists);
    EXPECT_TRUE(notSynthList().isEmpty());
}

// An instrument that took its parameters from the preset list takes them
// again after a restart; every other list reads back as it was.
TEST_F(ScanTest, RestartKeepsEveryParameterList)
{
    buildFixture(false);
    auto info = makeScanner();
    runScan(*info, "Tessaro Pro 12");
    const auto firstLists = allLists(*info, {"Odyssey 2600 Deluxe"});
    ASSERT_EQ(firstLists.value("Massive"), QList<ParamEntry> {entry("000000007", {"Osc", "Pitch"})});
    ASSERT_EQ(firstLists.value("Bramble").size(), 2);

    auto restarted = makeScanner();
    EXPECT_EQ(runScan(*restarted, "Tessaro Pro 12"), QStringList {""});
    EXPECT_EQ(allLists(*restarted, {"Odyssey 2600 Deluxe"}), firstLists);
    // And once more, from a database written by the restarted editor.
    auto again = makeScanner();
    runScan(*again, "Tessaro Pro 12");
    EXPECT_EQ(allLists(*again, {"Odyssey 2600 Deluxe"}), firstLists);
}

// A file name that the one-name-per-line list cannot hold is left out of the
// scan, with a word to the debug sink, and hides nothing installed later.
TEST_F(ScanTest, FileNamesWithLineBreaksAreSkipped)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    writeFile(Zpx2 + "\\Evil\nBramble.dll", "not a plug-in");
    writeFile(Zpx2 + "\\Evil\rTwin.dll", "not a plug-in");
    auto info = makeScanner();
    {
        DebugSink sink;
        EXPECT_EQ(runScan(*info, "Tessaro Pro 12"), QStringList {""});
        EXPECT_EQ(sink.messages().filter("Evil").size(), 2) << sink.messages().join('\n').toStdString();
    }
    EXPECT_TRUE(finderRuns().isEmpty());
    EXPECT_TRUE(notSynthList().isEmpty());

    writePlugin(Zpx2 + "\\Bramble.dll", describing({instrument("Bramble", {param(5, "Attack")})}));
    writePlugin(Zpx2 + "\\Twin.dll", describing({instrument("Twin")}));
    EXPECT_EQ(runScan(*info, "Tessaro Pro 12"), (QStringList {"Bramble.dll", "Twin.dll", ""}));
    EXPECT_EQ(info->zpxiList(), (QStringList {"Bramble", "Twin", "Audio Track", "MIDI Track", "Generic"}));
    clearFinderRuns();
    EXPECT_EQ(runScan(*info, "Tessaro Pro 12"), QStringList {""});
    EXPECT_TRUE(finderRuns().isEmpty());
}

// A plug-in of many instruments with one large structure output: the
// output is read once, held once and parsed once for all of them.
TEST_F(ScanTest, OneStructureOutputServesAllInstrumentsOfAPlugin)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    constexpr int instruments = 40;
    Descriptor many;
    for (int i = 0; i < instruments; ++i)
        many.instruments.append(instrument("Voice " + QByteArray::number(i), {param(4202, "A"), param(4203, "B")}));
    // About 4 MB: 33,000 parameters with long names.
    QByteArray xml = "<ZPXParametersStructure><Group name=\"Main\"><Param name=\"First\" id=\"1\"/></Group>";
    for (int p = 0; p < 33000; ++p)
        xml += "<Param name=\"" + QByteArray(100, 'n') + QByteArray::number(p) + "\" id=\""
            + QByteArray::number(1000 + p) + "\"/>";
    xml += "</ZPXParametersStructure>\n";
    ASSERT_GT(xml.size(), 4000000);
    many.structure = xml;
    writePlugin(Zpx2 + "\\Choir.dll", many);

    auto info = makeScanner(60000);
    const double before = peakMegabytes();
    const double cpuBefore = processCpuMs();
    runScan(*info, "Tessaro Pro 12");
    const double cpu = processCpuMs() - cpuBefore;
    const double grown = peakMegabytes() - before;

    const QHash<QString, QByteArray> documents = ZPXiInfoTestPeer(*info).structureDocuments();
    ASSERT_EQ(documents.size(), instruments);
    for (const QByteArray& document : documents) {
        EXPECT_EQ(document.size(), xml.size());
        EXPECT_EQ(document.constData(), documents.value("Voice 0").constData());
    }
    for (int i = 0; i < instruments; ++i) {
        EXPECT_EQ(info->parameterList("Voice " + QString::number(i)),
                  QList<ParamEntry> {entry("00000106a", {"Main", "First"})});
    }
    // Forty copies and forty parses take about ten times this.
    EXPECT_LT(cpu, 15000.0);
    EXPECT_LT(grown, 400.0);
    std::cout << "[ measured ] " << cpu << " ms of CPU, peak memory grown by " << grown << " MB\n";
}

namespace {

// Counts the opens of one file (by anyone) from the kernel's notifications.
// Closes are watched too: two opens in a row would be merged into one
// notification, an open, a close and an open are not.
class OpenCounter {
public:
    explicit OpenCounter(const QString& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching
            = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE) >= 0;
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_watching; }
    // Opens since the last call.
    int take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN)
                    ++opens;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    int m_fd;
    bool m_watching = false;
};

} // namespace

// Side files lie beside the plug-ins and are read on the interface thread:
// each at most once per scan, only up to the bound of a finder's structure
// output (a larger one is skipped without being read), and only when it is
// a regular file (a named pipe would wait for a writer forever; the
// watchdog plays that writer, so the test fails instead of hanging).
TEST_F(ScanTest, SideFilesAreBoundedReadOnceAndNeverWaitedFor)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    const QStringList names = {"Small", "Large", "Piped"};
    for (const QString& name : names) {
        Descriptor sided = describing({instrument(name.toLatin1(), {param(4201, "Orig"), param(4205, "Other")})});
        sided.exitCode = 2;
        writePlugin(Zpx2 + "\\" + name + ".dll", sided);
    }
    const QByteArray structure = "<Group name=\"Side\"><Param name=\"Side name\" id=\"0\"/></Group>";
    writeFile(Zpx2 + "\\Small.zpxxml", "<ZPXParametersStructure>" + structure + "</ZPXParametersStructure>");
    // A document the reader would take, padded beyond the bound in a comment.
    writeFile(Zpx2 + "\\Large.zpxxml",
              "<ZPXParametersStructure><!--"
                  + QByteArray(int(PluginDatabaseDefinitions::MaxSideFileBytes), '-').replace("--", "- ") + "-->"
                  + structure + "</ZPXParametersStructure>");
    const QString pipe = native(Zpx2 + "\\Piped.zpxxml");
    ASSERT_TRUE(testsupport::makePipe(pipe));
    testsupport::PipeWatchdog watchdog(pipe);
    OpenCounter smallOpens(native(Zpx2 + "\\Small.zpxxml"));
    OpenCounter largeOpens(native(Zpx2 + "\\Large.zpxxml"));
    ASSERT_TRUE(smallOpens.watching() && largeOpens.watching());

    const QList<ParamEntry> finderList = {entry("000001069", {"Orig"}), entry("00000106d", {"Other"})};
    const QList<ParamEntry> sideList = {entry("000001069", {"Side", "Side name"})};
    // The scan that finds the plug-ins, then a restart that reads them from
    // the database and reads the side files of the ZPX2 instruments again.
    for (const char* pass : {"scan", "restart"}) {
        auto info = makeInfo();
        const auto [cpu, grown] = measuredScan(*info, pass);

        EXPECT_EQ(smallOpens.take(), 1) << pass;
        EXPECT_EQ(largeOpens.take(), 0) << pass << ": the oversized side file was read";
        EXPECT_EQ(info->parameterList("Small"), sideList) << pass;
        EXPECT_EQ(info->parameterList("Large"), finderList) << pass;
        EXPECT_EQ(info->parameterList("Piped"), finderList) << pass;
        // Reading and parsing the oversized file costs seconds and hundreds
        // of megabytes; refusing it from its size costs nothing.
        EXPECT_LT(cpu, 1500.0) << pass;
        EXPECT_LT(grown, 48.0) << pass;
    }
    EXPECT_EQ(watchdog.readersReleased(), 0) << "a side file that is a pipe was opened for reading";
}

// Under AddressSanitizer freed memory stays resident for a while (its
// quarantine, 256 MB at most by default) instead of being used again: the
// peak then grows by up to that much beyond what the work itself holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr double FreedMemoryKeptMegabytes = 256;
#else
constexpr double FreedMemoryKeptMegabytes = 0;
#endif

// Documents just under the size bound: a side file or a finder structure
// output of small elements, which a document tree would turn into gigabytes,
// is refused after its first nodes past the bound; one that holds few nodes
// is read, at the cost of a pass over its bytes. At the scan and again at
// the restart, which reads the side files of the ZPX2 instruments anew.
TEST_F(ScanTest, DocumentsJustUnderTheSizeBoundAreReadOrRefusedCheaply)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    const qint64 bound = PluginDatabaseDefinitions::MaxSideFileBytes;
    ASSERT_EQ(bound, PluginDatabaseDefinitions::MaxFinderStructureOutputBytes);
    const QByteArray structure = "<Group name=\"Side\"><Param name=\"Side name\" id=\"0\"/></Group>";
    auto document = [&](const QByteArray& filler) {
        const QByteArray root = "<ZPXParametersStructure>";
        const QByteArray end = "</ZPXParametersStructure>";
        const qint64 room = bound - 1024 - root.size() - structure.size() - end.size();
        return root + filler.repeated(int(room / filler.size())) + structure + end;
    };
    // Some four million empty elements, or some 90,000 comments.
    const QByteArray crowded = document("<a/>");
    const QByteArray padded = document("<!--" + QByteArray(170, '-').replace("--", "- ") + "-->");
    ASSERT_GT(crowded.size(), bound - 2048);
    ASSERT_GT(padded.size(), bound - 2048);

    const struct {
        const char* name;
        bool sideFile; // exit code 2 and a side file, else a structure output
        QByteArray xml;
        bool read;
    } cases[] = {
        {"Crowded Side", true, crowded, false},
        {"Padded Side", true, padded, true},
        {"Crowded Output", false, crowded, false},
        {"Padded Output", false, padded, true},
    };
    for (const auto& c : cases) {
        Descriptor plugin = describing({instrument(c.name, {param(4201, "Orig"), param(4205, "Other")})});
        if (c.sideFile) {
            plugin.exitCode = 2;
            writeFile(Zpx2 + "\\" + c.name + ".zpxxml", c.xml);
        } else {
            plugin.structure = c.xml;
        }
        writePlugin(Zpx2 + "\\" + c.name + ".dll", plugin);
    }

    const QList<ParamEntry> finderList = {entry("000001069", {"Orig"}), entry("00000106d", {"Other"})};
    const QList<ParamEntry> documentList = {entry("000001069", {"Side", "Side name"})};
    for (const char* pass : {"scan", "restart"}) {
        auto info = makeScanner(60000);
        const auto [cpu, grown] = measuredScan(*info, pass);

        for (const auto& c : cases)
            EXPECT_EQ(info->parameterList(c.name), c.read ? documentList : finderList) << pass << ": " << c.name;
        // Four such documents, the two structure outputs held by the scan as
        // well: document trees for them took half a minute of CPU and
        // gigabytes; passing over their bytes takes a fraction of this.
        EXPECT_LT(cpu, 6000.0) << pass;
        EXPECT_LT(grown, 100.0 + FreedMemoryKeptMegabytes) << pass;
    }
}

// Side files and structure outputs whose parameter element holds many
// attributes: a parser compares each with all the earlier ones, and the
// node count could stop it only after the whole tag (a side file of 40,000
// took a minute, one at the size bound hours). They are refused before any
// parser reads them, at the scan and at the restart, which reads the ZPX2
// instruments' side files again; an element at the bound is read.
TEST_F(ScanTest, DocumentsWithAnElementOfManyAttributesAreRefusedBeforeTheyAreRead)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    const qint64 bound = PluginDatabaseDefinitions::MaxSideFileBytes;
    // The parameter has its name and id, and `extra` attributes more.
    auto document = [](int extra) {
        return "<ZPXParametersStructure><Group name=\"Side\"><Param name=\"Side name\" id=\"0\"" + manyAttributes(extra)
            + "/></Group></ZPXParametersStructure>";
    };
    const int atTheBound = PluginDatabaseDefinitions::MaxXmlAttributes - 2;
    // As many as the size bound holds.
    int filling = 0;
    for (qint64 size = document(0).size() + 1024; size < bound; ++filling)
        size += 5 + QByteArray::number(filling).size();
    ASSERT_GT(document(filling).size(), bound - 2048);
    ASSERT_LE(document(filling).size(), bound);

    const struct {
        const char* name;
        bool sideFile; // exit code 2 and a side file, else a structure output
        int extra;
        bool read;
    } cases[] = {
        {"Bounded Side", true, atTheBound, true},    {"One More Side", true, atTheBound + 1, false},
        {"Crowded Side", true, 40000, false},        {"Filled Side", true, filling, false},
        {"Bounded Output", false, atTheBound, true}, {"One More Output", false, atTheBound + 1, false},
        {"Crowded Output", false, 40000, false},     {"Filled Output", false, filling, false},
    };
    for (const auto& c : cases) {
        Descriptor plugin = describing({instrument(c.name, {param(4201, "Orig"), param(4205, "Other")})});
        if (c.sideFile) {
            plugin.exitCode = 2;
            writeFile(Zpx2 + "\\" + c.name + ".zpxxml", document(c.extra));
        } else {
            plugin.structure = document(c.extra);
        }
        writePlugin(Zpx2 + "\\" + c.name + ".dll", plugin);
    }

    const QList<ParamEntry> finderList = {entry("000001069", {"Orig"}), entry("00000106d", {"Other"})};
    const QList<ParamEntry> documentList = {entry("000001069", {"Side", "Side name"})};
    for (const char* pass : {"scan", "restart"}) {
        auto info = makeScanner(60000);
        const auto [cpu, grown] = measuredScan(*info, pass);

        for (const auto& c : cases)
            EXPECT_EQ(info->parameterList(c.name), c.read ? documentList : finderList) << pass << ": " << c.name;
        // A pass over each document's bytes.
        EXPECT_LT(cpu, 3000.0) << pass;
        EXPECT_LT(grown, 100.0 + FreedMemoryKeptMegabytes) << pass;
    }
}

// A finder output of many parameters, each in thousands of nested groups:
// the database keeps the outer groups of each, and so does the scan while
// it reads the output, instead of holding every group line (hundreds of
// megabytes for an output within its size bound). The lists are the same.
TEST_F(ScanTest, DeepGroupListsAreCutWhileTheOutputIsRead)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    const int parameters = 40;
    const int depth = 10000;
    const int kept = PluginDatabaseDefinitions::MaxParameterGroups;
    // Distinct group names, so that no parameter shares another's texts.
    QList<fakeplugin::Param> params;
    QList<ParamEntry> expected;
    for (int p = 0; p < parameters; ++p) {
        QList<QByteArray> groups;
        QStringList path;
        for (int g = 0; g < depth; ++g) {
            groups.append("p" + QByteArray::number(p) + "." + QByteArray::number(g));
            if (g < kept)
                path.append(QString::fromLatin1(groups.last()));
        }
        params.append(param(p, "P" + QByteArray::number(p), groups));
        expected.append(entry(QByteArray::number(p, 16).rightJustified(9, '0').constData(),
                              path + QStringList(QString("P%1").arg(p))));
    }
    writePlugin(T12 + "\\zpx3\\Deep.zpx3", describing({instrument("Deep", params)}));
    params.clear();

    auto info = makeScanner(60000);
    info->prepareScan("Tessaro Pro 12");
    const double before = liveHeapMegabytes();
    info->scan();
    const double held = liveHeapMegabytes() - before;
    std::cout << "[ measured ] the scan's results hold " << held << " MB\n";
    // The groups kept, some 5,000 short texts, and the scan's other
    // results; holding all 400,000 group lines took 23 MB.
    EXPECT_LT(held, 4.0);
    info->finishScan();
    EXPECT_EQ(info->parameterList("Deep"), expected);

    auto restarted = makeScanner(60000);
    runScan(*restarted, "Tessaro Pro 12");
    EXPECT_EQ(restarted->parameterList("Deep"), expected);
}

// The database stores a parameter list as a group tree, which gathers the
// parameters of same-named groups at the group's first place; the run that
// scans shows the lists in that order too, whether the finder, a structure
// output or a side file made them, so that it shows what every later run
// reads back.
TEST_F(ScanTest, TheScanningRunShowsTheListsAsLaterRunsReadThem)
{
    installHost("Tessaro 12", T12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    const QString zpx3 = T12 + "\\zpx3";
    QList<QByteArray> deepGroups;
    QStringList storedGroups;
    for (int i = 0; i < 130; ++i) {
        deepGroups.append("g" + QByteArray::number(i));
        if (i < 124)
            storedGroups.append("g" + QString::number(i));
    }
    // The finder's order.
    writePlugin(
        zpx3 + "\\Minimal.zpx3",
        describing({instrument("Minimal", {param(8, "P8", {"A"}), param(7, "P7", {"B"}), param(0x4a, "P4a", {"A"})})}));
    writePlugin(
        zpx3 + "\\Nested.zpx3",
        describing({instrument("Nested",
                               {param(1, "One", {"A", "X"}), param(2, "Two", {"B"}), param(3, "Three", {"A", "Y"}),
                                param(4, "Four", {"A", "X"}), param(5, "Five"), param(6, "Deep", deepGroups)})}));
    // A structure output that replaces the list in its own order.
    Descriptor shaped = describing({instrument("Shaped", {param(4201, "a"), param(4202, "b"), param(4203, "c")})});
    shaped.structure = "<ZPXParametersStructure><Group name=\"A\"><Param name=\"a1\" id=\"0\"/></Group>"
                       "<Group name=\"B\"><Param name=\"b\" id=\"1\"/></Group>"
                       "<Group name=\"A\"><Param name=\"a2\" id=\"2\"/></Group></ZPXParametersStructure>";
    writePlugin(zpx3 + "\\Shaped.zpx3", shaped);
    // A side file that merges a parameter into the first group.
    Descriptor merged
        = describing({instrument("Merged", {param(1, "Cutoff", {"Filter"}), param(2, "Drive", {"Amp"})})});
    merged.exitCode = 2;
    writePlugin(zpx3 + "\\Merged.zpx3", merged);
    writeFile(zpx3 + "\\Merged.zpxxml",
              "<ZPXParametersStructure><Group name=\"Filter\">"
              "<Param name=\"Resonance\" id=\"-4198\"/></Group></ZPXParametersStructure>");

    const QMap<QString, QList<ParamEntry>> expected = {
        {"Minimal",
         {entry("000000008", {"A", "P8"}), entry("00000004a", {"A", "P4a"}), entry("000000007", {"B", "P7"})}},
        {"Nested",
         {entry("000000001", {"A", "X", "One"}), entry("000000004", {"A", "X", "Four"}),
          entry("000000003", {"A", "Y", "Three"}), entry("000000002", {"B", "Two"}), entry("000000005", {"Five"}),
          entry("000000006", storedGroups + QStringList("Deep"))}},
        {"Shaped", {entry("000001069", {"A", "a1"}), entry("00000106b", {"A", "a2"}), entry("00000106a", {"B", "b"})}},
        {"Merged",
         {entry("000000001", {"Filter", "Cutoff"}), entry("000000003", {"Filter", "Resonance"}),
          entry("000000002", {"Amp", "Drive"})}},
    };
    for (const char* pass : {"scan", "restart", "second restart"}) {
        auto info = makeScanner();
        runScan(*info, "Tessaro Pro 12");
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            EXPECT_EQ(info->parameterList(it.key()), it.value()) << pass << ": " << it.key().toStdString();
            for (const ParamEntry& e : it.value())
                EXPECT_EQ(info->parameterPath(it.key(), e.id), e.path) << pass << ": " << e.id.toStdString();
        }
    }
}
