// The database file, the preset list and the queries.

#include "ZPXiInfoTestPeer.h"

#include "plugindb/PluginDatabaseDefinitions.h"
#include "plugindb/XmlOutput.h"
#include "tests/support/plugindb/PluginDbFixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The path holds the group names from the outermost inwards, with the parameter's own name last.
ParamEntry entry(const char* id, const QStringList& path)
{
    return ParamEntry {QString(id), path};
}

class DatabaseTest : public PluginDbFixture {
protected:
    // The plug-in files must exist before a test calls zpxi(), which reads their time and size.
    // Their contents, 5 and 3 bytes, are the sizes expected in the database.
    void SetUp() override
    {
        PluginDbFixture::SetUp();
        writeFile("C:\\P\\Synth.dll", "12345");
        writeFile("C:\\P\\Other.zpx3", "123");
        m_info = makeInfo();
    }

    // A "zpxi" element whose file facts match the file as it is now.
    QByteArray zpxi(const QString& name, const QString& path, const QByteArray& body, int version = 2,
                    int secondsOff = 0, qint64 sizeOff = 0) const
    {
        // The offsets make an entry disagree with its file by that many seconds or bytes. For a
        // missing file Qt gives an invalid date and size 0, so the entry gets an empty time. Name,
        // path and body go in unescaped, so callers pass text that is already valid inside XML.
        const QFileInfo file(native(path));
        return "<zpxi name=\"" + name.toUtf8() + "\" path=\"" + path.toUtf8() + "\" time=\""
            + file.lastModified().addSecs(secondsOff).toString(Qt::ISODate).toUtf8() + "\" size=\""
            + QByteArray::number(file.size() + sizeOff) + "\" version=\"" + QByteArray::number(version) + "\">" + body
            + "</zpxi>";
    }

    // Writes the bytes as they are, so that a test can supply broken or foreign documents too.
    void writeDatabaseFile(const QByteArray& bytes) const { m_root.writeFile("userdata/ZPXiDatabase.xml", bytes); }

    // prepareScan reads the edition's entries.
    void readAs(const QString& daw) { m_info->prepareScan(daw); }

    // Created in SetUp, before a test writes its database. Tests that stand for a restart of the
    // program make a second object with makeInfo(), which knows only what the files hold.
    std::unique_ptr<ZPXiInfo> m_info;
};

} // namespace

TEST_F(DatabaseTest, WritesTheDocumentFormat)
{
    m_info->prepareScan("Tessaro Pro 12");
    ZPXiInfoTestPeer peer(*m_info);
    // The list interleaves its groups on purpose: A, B, then A again. The writer has to gather
    // both A entries under one group element. The path is given with slashes and a dot component,
    // and is expected in the file as C:\P\Synth.dll.
    peer.setInstrument("Synth",
                       {entry("204143dff", {"A", "No Assign"}), entry("000000002", {"B", "y"}),
                        entry("000000003", {"A", "Inner", "z"}), entry("000000004", {"top"})},
                       InstrumentFile {"C:/P/./Synth.dll", 2});
    peer.writeDatabase(databasePath());

    const QFileInfo file(native("C:\\P\\Synth.dll"));
    // An id is one leading digit and eight hexadecimal digits in memory, and the same digit with
    // ten decimal digits in the file: 204143dff splits into 2 and 04143dff, which is 68435455, and
    // is written as 20068435455.
    const QByteArray expected = "<!DOCTYPE ZPXiDatabase>\n"
                                "<dawlist>\n"
                                "    <daw name=\"Tessaro Pro 12\">\n"
                                "        <zpxi name=\"Synth\" path=\"C:\\P\\Synth.dll\" time=\""
        + file.lastModified().toString(Qt::ISODate).toUtf8()
        + "\" size=\"5\" version=\"2\">\n"
          "            <group name=\"A\">\n"
          "                <parameter id=\"20068435455\" name=\"No Assign\"/>\n"
          "                <group name=\"Inner\">\n"
          "                    <parameter id=\"00000000003\" name=\"z\"/>\n"
          "                </group>\n"
          "            </group>\n"
          "            <group name=\"B\">\n"
          "                <parameter id=\"00000000002\" name=\"y\"/>\n"
          "            </group>\n"
          "            <parameter id=\"00000000004\" name=\"top\"/>\n"
          "        </zpxi>\n"
          "    </daw>\n"
          "</dawlist>\n";
    EXPECT_EQ(database(), expected);

    // Read back, the list follows the tree.
    auto reader = makeInfo();
    // A new object has no instruments in memory, so the list below can come only from the file. It
    // has the order of the tree, in which z of group A now precedes y of group B.
    reader->prepareScan("Tessaro Pro 12");
    EXPECT_EQ(reader->parameterList("Synth"),
              (QList<ParamEntry> {entry("204143dff", {"A", "No Assign"}), entry("000000003", {"A", "Inner", "z"}),
                                  entry("000000002", {"B", "y"}), entry("000000004", {"top"})}));
    EXPECT_EQ(ZPXiInfoTestPeer(*reader).instrumentFiles().value("Synth"), (InstrumentFile {"C:\\P\\Synth.dll", 2}));
}

TEST_F(DatabaseTest, ReadsOnlyEntriesWhoseFilesAreUnchanged)
{
    const QByteArray param = "<parameter id=\"00000000001\" name=\"P\"/>";
    // Good and Modern match their files. The others each miss one condition: a time one second
    // off, a size one byte off, version 4, a file that does not exist, no time attribute, or an
    // element that is not zpxi. Later sits in a second daw element of the same name, of which only
    // the first is read.
    writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist>\n"
                      "<daw name=\"Other Host\">"
                      + zpxi("Foreign", "C:\\P\\Synth.dll", param)
                      + "</daw>\n"
                        "<daw name=\"Tessaro Pro 12\">"
                      + zpxi("Good", "C:\\P\\Synth.dll", param)
                      + zpxi("Good", "C:\\P\\Other.zpx3", "<parameter id=\"00000000009\" name=\"Second\"/>", 3)
                      + zpxi("Modern", "C:\\P\\Other.zpx3", param, 3) + zpxi("Touched", "C:\\P\\Synth.dll", param, 2, 1)
                      + zpxi("Resized", "C:\\P\\Synth.dll", param, 2, 0, 1)
                      + zpxi("Version4", "C:\\P\\Synth.dll", param, 4) + zpxi("Gone", "C:\\P\\Missing.dll", param)
                      + "<zpxi name=\"NoTime\" path=\"C:\\P\\Synth.dll\" size=\"5\" version=\"2\"/>"
                      + "<other name=\"Ignored\"/>"
                      + "</daw>\n"
                        "<daw name=\"Tessaro Pro 12\">"
                      + zpxi("Later", "C:\\P\\Synth.dll", param)
                      + "</daw>\n"
                        "</dawlist>\n");
    readAs("Tessaro Pro 12");
    const QHash<QString, InstrumentFile> files = ZPXiInfoTestPeer(*m_info).instrumentFiles();
    EXPECT_EQ(QSet<QString>(files.keyBegin(), files.keyEnd()), (QSet<QString> {"Good", "Modern"}));
    // The second entry named Good is valid by itself, with version 3 and another file, but the
    // first one of a name stays.
    EXPECT_EQ(files.value("Good"), (InstrumentFile {"C:\\P\\Synth.dll", 2}));
    EXPECT_EQ(m_info->parameterList("Good"), QList<ParamEntry> {entry("000000001", {"P"})});
    // Until the scan has finished the offered names stay as they were.
    EXPECT_EQ(m_info->zpxiList(), (QStringList {"Audio Track", "MIDI Track", "Generic"}));
}

TEST_F(DatabaseTest, ParametersWithoutGroupNameOrRepeatedIdsAreSkipped)
{
    // Id 1 is taken inside group G, so its repeat at the top is dropped. A group without a name
    // hides what is inside it, and so does an unknown element. An empty id and a missing name each
    // drop their parameter. The id 1025 is short but usable: it is padded with zeros and becomes
    // 000000401, as 1025 is 401 in hexadecimal.
    writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"D\">"
                      + zpxi("Synth", "C:\\P\\Synth.dll",
                             "<group name=\"G\"><parameter id=\"00000000001\" name=\"First\"/></group>"
                             "<parameter id=\"00000000001\" name=\"Repeat\"/>"
                             "<group><parameter id=\"00000000002\" name=\"Hidden\"/></group>"
                             "<parameter id=\"\" name=\"Empty id\"/>"
                             "<parameter id=\"00000000003\"/>"
                             "<parameter id=\"1025\" name=\"Short\"/>"
                             "<unknown><parameter id=\"00000000004\" name=\"Inside unknown\"/></unknown>")
                      + "</daw></dawlist>");
    readAs("D");
    EXPECT_EQ(m_info->parameterList("Synth"),
              (QList<ParamEntry> {entry("000000001", {"G", "First"}), entry("000000401", {"Short"})}));
    EXPECT_EQ(m_info->parameterPath("Synth", "000000001"), (QStringList {"G", "First"}));
}

TEST_F(DatabaseTest, DocumentsBeyondPlainXmlAreReadAsWell)
{
    // Stray text and CDATA between the elements are passed over. The tab stands raw in an
    // attribute value, where XML turns it into a blank, hence "Tab here" below.
    writeDatabaseFile(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE ZPXiDatabase>\n<dawlist>text<daw name=\"D\">"
        + zpxi("Synth", "C:\\P\\Synth.dll", "<![CDATA[ignored]]><parameter id=\"00000000001\" name=\"Tab\there\"/>")
        + "</daw></dawlist>");
    readAs("D");
    EXPECT_EQ(m_info->parameterList("Synth"), QList<ParamEntry> {entry("000000001", {"Tab here"})});

    writePresets("<?xml version=\"1.0\"?>\n<!DOCTYPE ZPXiPreset>\n<zpxilist><?pi x?>"
                 "<zpxi name=\"Preset\"><parameter id=\"00000000002\" name=\"P\"/></zpxi></zpxilist>");
    // No prepareScan is needed here: presets are available from a new object without an edition
    // being chosen.
    EXPECT_EQ(makeInfo()->parameterList("Preset"), QList<ParamEntry> {entry("000000002", {"P"})});
}

TEST_F(DatabaseTest, ForeignOrBrokenDocumentsAreNotReadAndAreReplaced)
{
    const QByteArray entryXml = zpxi("Synth", "C:\\P\\Synth.dll", "<parameter id=\"00000000001\" name=\"P\"/>");
    const QByteArray deep = QByteArray("<group name=\"g\">").repeated(200) + QByteArray("</group>").repeated(200);
    // Every document holds a Synth entry that would be accepted by itself. What spoils them in
    // turn: no document type, another type, another root element, a missing end tag, a second root
    // element, and groups nested 200 deep in a neighbouring entry. A fault anywhere discards the
    // whole document, including entries read before it.
    const QByteArray documents[] = {
        "<dawlist><daw name=\"D\">" + entryXml + "</daw></dawlist>",
        "<!DOCTYPE Other>\n<dawlist><daw name=\"D\">" + entryXml + "</daw></dawlist>",
        "<!DOCTYPE ZPXiDatabase>\n<daws><daw name=\"D\">" + entryXml + "</daw></daws>",
        "<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"D\">" + entryXml + "</daw>",
        "<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"D\">" + entryXml + "</daw></dawlist><extra/>",
        "<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"D\">" + entryXml + zpxi("Deep", "C:\\P\\Other.zpx3", deep, 3)
            + "</daw></dawlist>",
    };
    for (const QByteArray& document : documents) {
        writeDatabaseFile(document);
        auto info = makeInfo();
        info->prepareScan("D");
        EXPECT_TRUE(info->parameterList("Synth").isEmpty()) << document.left(60).constData();
    }

    // A broken document is written anew; only the selected edition is in it.
    writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"Other\"/>");
    m_info->prepareScan("D");
    ZPXiInfoTestPeer(*m_info).writeDatabase(databasePath());
    EXPECT_EQ(database(), "<!DOCTYPE ZPXiDatabase>\n<dawlist>\n    <daw name=\"D\"/>\n</dawlist>\n");
}

// The database and the preset list are read on the interface thread at
// every start: one whose element holds many attributes is not read (each
// reader compares every attribute with the earlier ones; 40,000 took
// seconds), and the database is written anew. One at the bound is read.
TEST_F(DatabaseTest, DocumentsWithAnElementOfManyAttributesAreNotRead)
{
    // The parameter has its id and name, and `extra` attributes more.
    auto parameter
        = [&](int extra) { return "<parameter id=\"00000000001\" name=\"P\"" + manyAttributes(extra) + "/>"; };
    // The bound counts every attribute of the element, so id and name take two of it.
    const int atTheBound = PluginDatabaseDefinitions::MaxXmlAttributes - 2;
    const QList<ParamEntry> read = {entry("000000001", {"P"})};
    for (const int extra : {atTheBound, atTheBound + 1, 40000, 1500000}) {
        SCOPED_TRACE(extra);
        const bool readable = extra <= atTheBound;
        // A tab written raw leaves the preset list to the general parser.
        writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"Other\">"
                          + zpxi("Kept", "C:\\P\\Other.zpx3", parameter(extra), 3) + "</daw><daw name=\"D\">"
                          + zpxi("Synth", "C:\\P\\Synth.dll", parameter(extra)) + "</daw></dawlist>");
        writePresets("<!DOCTYPE ZPXiPreset>\n<zpxilist>\t<zpxi name=\"Preset\">" + parameter(extra)
                     + "</zpxi></zpxilist>");
        // Processor time of this thread is measured, not elapsed time, so a busy machine does not
        // fail the test.
        const double cpu = threadCpuMs();
        auto info = makeInfo();
        EXPECT_EQ(info->parameterList("Preset"), readable ? read : QList<ParamEntry>());
        info->prepareScan("D");
        EXPECT_EQ(info->parameterList("Synth"), readable ? read : QList<ParamEntry>());
        // Written anew, or with the other edition copied as it stands.
        ZPXiInfoTestPeer(*info).writeDatabase(databasePath());
        // Reading the files: at 18 MB each, their three reads take about a
        // second under the sanitizer; a reader over 40,000 attributes took
        // seconds.
        EXPECT_LT(threadCpuMs() - cpu, 3000.0);
        // A database that was read keeps the other edition; one that was refused is replaced by a
        // document holding edition D alone.
        EXPECT_EQ(database().contains("<daw name=\"Other\">"), readable);
        // The extra attributes can survive only in the copied edition, because the selected one is
        // written from its parameters.
        EXPECT_EQ(database().contains("a1=\"\""), readable);
    }
}

TEST_F(DatabaseTest, WritingReplacesTheFirstMatchingEditionAndKeepsTheRest)
{
    writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist>\n"
                      "    <daw name=\"A\">\n        <zpxi name=\"Kept\" path=\"C:\\x\" time=\"t\" size=\"1\" "
                      "version=\"2\"/>\n    </daw>\n"
                      "    <!-- a note -->\n"
                      "    <daw name=\"Tessaro Pro 12\">\n        <zpxi name=\"Old\"/>\n    </daw>\n"
                      "    <daw name=\"Tessaro Pro 12\">\n        <zpxi name=\"Second\"/>\n    </daw>\n"
                      "</dawlist>\n");
    // A hard link still shows the file's old content after the write: the
    // database is replaced, not truncated and rewritten in place.
    ASSERT_EQ(::link(QFile::encodeName(databasePath()).constData(),
                     QFile::encodeName(m_userData + "/before.xml").constData()),
              0);
    // Taken before the write, to be compared afterwards with what the hard link still shows.
    const QByteArray before = database();

    m_info->prepareScan("Tessaro Pro 12");
    ZPXiInfoTestPeer peer(*m_info);
    peer.setInstrument("Other", {entry("000000001", {"P"})}, InstrumentFile {"C:\\P\\Other.zpx3", 3});
    peer.writeDatabase(databasePath());

    const QByteArray after = database();
    // The new element stands where the first match stood, after the comment, and not at the end of
    // the list.
    EXPECT_TRUE(after.startsWith("<!DOCTYPE ZPXiDatabase>\n<dawlist>\n"
                                 "    <daw name=\"A\">\n"
                                 "        <zpxi name=\"Kept\" path=\"C:\\x\" time=\"t\" size=\"1\" version=\"2\"/>\n"
                                 "    </daw>\n"
                                 "    <!-- a note -->\n"
                                 "    <daw name=\"Tessaro Pro 12\">\n"
                                 "        <zpxi name=\"Other\""))
        << after.constData();
    // The second element of the same name is treated like any other edition and copied, although
    // reading never uses it.
    EXPECT_TRUE(
        after.endsWith("    <daw name=\"Tessaro Pro 12\">\n        <zpxi name=\"Second\"/>\n    </daw>\n</dawlist>\n"))
        << after.constData();
    // The old entry lacks path, time, size and version, so it was not read in, and the rewritten
    // element holds only what is in memory.
    EXPECT_FALSE(after.contains("\"Old\""));
    QFile old(m_userData + "/before.xml");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);

    // A write that cannot happen leaves things as they are and reports nothing.
    peer.writeDatabase(m_userData + "/no/such/folder/ZPXiDatabase.xml");
    // The missing folders are not created for the database.
    EXPECT_FALSE(QFile::exists(m_userData + "/no/such/folder/ZPXiDatabase.xml"));
    EXPECT_EQ(database(), after);
}

// The stream reader takes attribute names holding control characters, which
// XML cannot hold: copied with the characters left out, "n\x10ame" would
// become "name", and an edition that was never read would be read after the
// next start.
TEST_F(DatabaseTest, NamesXmlCannotHoldAreNotCopiedIntoOtherNames)
{
    const QByteArray odd = zpxi("Odd", "C:\\P\\Synth.dll", "<parameter id=\"00000000001\" name=\"P\"/>");
    // The literals are split after the control character because a hexadecimal escape runs on as
    // long as hex digits follow: the a of "ame" would otherwise become part of the escape.
    writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist>\n"
                      "<daw n\x10"
                      "ame=\"Tessaro Pro 12\">"
                      + odd
                      + "</daw>\n"
                        "<daw name=\"Other\"><zpxi n\x02"
                        "ame=\"Odd\" kept=\"yes\"/></daw>\n"
                        "</dawlist>\n");
    m_info->prepareScan("Tessaro Pro 12");
    // The attribute is not called "name" while the control character is in it, so the edition has
    // no name and matches nothing.
    EXPECT_TRUE(m_info->parameterList("Odd").isEmpty());
    ZPXiInfoTestPeer(*m_info).writeDatabase(databasePath());

    const QByteArray written = database();
    // The elements stay, without the attributes that cannot be written.
    EXPECT_TRUE(written.contains("<daw>\n        <zpxi name=\"Odd\"")) << written.constData();
    EXPECT_TRUE(written.contains("<daw name=\"Other\">")) << written.constData();
    EXPECT_TRUE(written.contains("<zpxi kept=\"yes\"/>")) << written.constData();
    // The second start is the real check: the copied daw element must still be without a name, or
    // its Odd entry, whose file facts are correct, would now be taken.
    auto restarted = makeInfo();
    restarted->prepareScan("Tessaro Pro 12");
    EXPECT_TRUE(restarted->parameterList("Odd").isEmpty());
}

// Text inside a copied element is kept as it is; a comment or instruction
// after it gets no line break of its own, which the next write would keep
// as part of the text: the file would grow by one indented line at every
// save.
TEST_F(DatabaseTest, CopiedTextFollowedByCommentsIsWrittenAgainByteForByte)
{
    // The slash makes the text before the comment more than blank space, so it belongs to the
    // content and must be kept with its line breaks. The text after the last element is there for
    // the same reason.
    writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist>\n"
                      "<daw name=\"Other\">\n  /\n  <!-- kept -->\n  <?note x?><zpxi name=\"O\"/>tail</daw>\n"
                      "</dawlist>\n");
    m_info->prepareScan("Tessaro Pro 12");
    ZPXiInfoTestPeer(*m_info).writeDatabase(databasePath());
    // The first write may still change the layout around the elements, so its result, not the
    // input, is what later writes are held to.
    const QByteArray first = database();
    EXPECT_TRUE(first.contains("<!-- kept -->")) << first.constData();
    EXPECT_TRUE(first.contains("<?note x?>")) << first.constData();
    EXPECT_TRUE(first.contains("tail</daw>")) << first.constData();

    // Each round reads the file left by the round before, so even one added byte per save would
    // show.
    for (int save = 0; save < 3; ++save) {
        auto restarted = makeInfo();
        restarted->prepareScan("Tessaro Pro 12");
        ZPXiInfoTestPeer(*restarted).writeDatabase(databasePath());
        EXPECT_EQ(database().toStdString(), first.toStdString()) << "save " << save;
    }
}

// A parameter deeper than the file can be read back with keeps its outer
// groups and its name: the file stays readable and loses no parameter.
TEST_F(DatabaseTest, DeepGroupPathsAreCutToWhatCanBeReadBack)
{
    m_info->prepareScan("D");
    ZPXiInfoTestPeer peer(*m_info);
    QStringList groups;
    for (int i = 0; i < 300; ++i)
        groups.append(QString("g%1").arg(i));
    // 124 groups are stored as they are, more keep their first 124.
    const QStringList deepest = groups.mid(0, 124) + QStringList("Deepest");
    // Four depths around the limit: no group, 300 groups, exactly 124, and 125. The last one loses
    // only its innermost group, g124, and becomes g0 to g123 followed by Cut.
    const QList<ParamEntry> list
        = {entry("000000001", {"Flat"}), entry("000000002", groups + QStringList("Deep")), entry("000000003", deepest),
           entry("000000004", groups.mid(0, 125) + QStringList("Cut"))};
    peer.setInstrument("Synth", list, InstrumentFile {"C:\\P\\Synth.dll", 2});
    peer.writeDatabase(databasePath());
    auto reader = makeInfo();
    reader->prepareScan("D");
    const QList<ParamEntry> stored
        = {entry("000000001", {"Flat"}), entry("000000002", groups.mid(0, 124) + QStringList("Deep")),
           entry("000000003", deepest), entry("000000004", groups.mid(0, 124) + QStringList("Cut"))};
    // Cut or not, all four parameters are still there, in their order and with their ids.
    EXPECT_EQ(reader->parameterList("Synth"), stored);
    EXPECT_EQ(reader->parameterPath("Synth", "000000004"), stored.at(3).path);

    // The stored form says so beforehand, its id index included.
    QHash<QString, QStringList> index;
    // The index starts with the full paths. storedForm gets a pointer to it and has to shorten
    // those entries along with the list, otherwise a lookup by id and the list would disagree
    // until the next start.
    for (const ParamEntry& e : list)
        index.insert(e.id, e.path);
    EXPECT_EQ(DatabaseFile::storedForm(list, &index), stored);
    for (const ParamEntry& e : stored)
        EXPECT_EQ(index.value(e.id), e.path) << e.id.toStdString();
}

TEST_F(DatabaseTest, PresetListFillsInstrumentsWithoutParameters)
{
    // A preset without a name is skipped, and of two presets with one name the first is kept, so
    // Twice does not appear.
    writePresets(
        "<!DOCTYPE ZPXiPreset>\n<zpxilist>"
        "<zpxi name=\"Generic\"><parameter id=\"00000000005\" name=\"Custom\"/></zpxi>"
        "<zpxi name=\"\"><parameter id=\"00000000006\" name=\"Nameless\"/></zpxi>"
        "<zpxi name=\"Preset Synth\"><group name=\"Env\"><parameter id=\"00000000001\" name=\"Attack\"/></group></zpxi>"
        "<zpxi name=\"Preset Synth\"><parameter id=\"00000000002\" name=\"Twice\"/></zpxi>"
        "</zpxilist>");
    auto info = makeInfo();
    // The preset list defines Generic, which is then no track type.
    EXPECT_EQ(info->zpxiList(), (QStringList {"Audio Track", "MIDI Track"}));
    // The preset's parameters answer for Generic, although no such instrument was found by a scan.
    EXPECT_EQ(info->parameterList("Generic"), QList<ParamEntry> {entry("000000005", {"Custom"})});
    EXPECT_EQ(info->parameterList("Preset Synth"), QList<ParamEntry> {entry("000000001", {"Env", "Attack"})});
    // Names are matched by their form without blanks, so the short form leads back to the full
    // preset name.
    EXPECT_EQ(info->resolveZPXiName("PresetSynth"), "Preset Synth");

    // With another document type nothing is read: X stays unknown, and Generic is a track type
    // again, with no parameters.
    writePresets("<!DOCTYPE Other>\n<zpxilist><zpxi name=\"X\"><parameter id=\"1\" name=\"P\"/></zpxi></zpxilist>");
    auto plain = makeInfo();
    EXPECT_EQ(plain->zpxiList(), (QStringList {"Audio Track", "MIDI Track", "Generic"}));
    EXPECT_TRUE(plain->parameterList("X").isEmpty());
    EXPECT_TRUE(plain->parameterList("Generic").isEmpty());
}

TEST_F(DatabaseTest, InstrumentNamesAreSortedThenTrackTypes)
{
    // The files come first because zpxi() copies their time and size into the entries.
    writeFile("C:\\P\\a.dll", "a");
    writeFile("C:\\P\\Z.dll", "z");
    writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"D\">" + zpxi("alpha", "C:\\P\\a.dll", "")
                      + zpxi("Zeta", "C:\\P\\Z.dll", "") + "</daw></dawlist>");
    m_info->prepareScan("D");
    // The names that were read are offered only once the scan is finished.
    m_info->finishScan();
    // The order goes by character code, not by alphabet: the capital Z comes before the small a.
    // The track types follow in their fixed order and are not sorted in. Instruments without any
    // parameter are listed as well.
    EXPECT_EQ(m_info->zpxiList(), (QStringList {"Zeta", "alpha", "Audio Track", "MIDI Track", "Generic"}));
}

TEST_F(DatabaseTest, ResetCommandsRemoveTheirFiles)
{
    // The content does not matter here, since the commands remove the files without needing a
    // readable database.
    writeDatabaseFile("x");
    m_root.writeFile("userdata/NotSynthList.txt", "A.dll\r\n");
    m_info->resetNotSynthList();
    EXPECT_FALSE(QFile::exists(m_userData + "/NotSynthList.txt"));
    // Resetting the list alone must leave the database in place, while resetDatabase below removes
    // both files.
    EXPECT_TRUE(QFile::exists(databasePath()));
    m_root.writeFile("userdata/NotSynthList.txt", "A.dll\r\n");
    m_info->resetDatabase();
    EXPECT_FALSE(QFile::exists(m_userData + "/NotSynthList.txt"));
    EXPECT_FALSE(QFile::exists(databasePath()));
    // A second reset finds neither file and must get by without them.
    m_info->resetDatabase();
}

TEST(Queries, TrackParametersAreFixed)
{
    const QList<ParamEntry> list = ZPXiInfo::trackParameterList();
    // Volume, pan and No Assign, then eight quick controls. The size is asserted because the
    // checks below index up to 10.
    ASSERT_EQ(list.size(), 11);
    EXPECT_EQ(list[0], entry("100000401", {"Volume"}));
    EXPECT_EQ(list[1], entry("100001069", {"Pan Left-Right"}));
    EXPECT_EQ(list[2], entry("204143dff", {"No Assign"}));
    EXPECT_EQ(list[3], entry("100000001", {"QuickCtrl", "QuickCtrl1"}));
    EXPECT_EQ(list[10], entry("100000008", {"QuickCtrl", "QuickCtrl8"}));
}

TEST(Queries, DeviceNamesDropBlanksAndKeepTwelveCharacters)
{
    // Without blanks the name is MySynth2000Pro, 14 characters, of which the first 12 remain. The
    // track types keep their blank, as the next lines show.
    EXPECT_EQ(ZPXiInfo::deviceZPXiName("My Synth 2000 Pro"), "MySynth2000P");
    EXPECT_EQ(ZPXiInfo::deviceZPXiName("MIDI Track"), "MIDI Track");
    EXPECT_EQ(ZPXiInfo::deviceZPXiName("Audio Track"), "Audio Track");
    EXPECT_EQ(ZPXiInfo::deviceZPXiName("Generic"), "Generic");
    EXPECT_EQ(ZPXiInfo::deviceZPXiName("Short"), "Short");
}

TEST_F(DatabaseTest, ParameterPathsAndNameResolution)
{
    ZPXiInfoTestPeer peer(*m_info);
    // The ids are chosen to lie just beside the track parameters: 100000000 and 100000009 frame
    // the quick controls 1 to 8, 200000001 differs from the first one only in its leading digit,
    // and 204143dff is the id of No Assign itself.
    peer.setInstrument("Synth",
                       {entry("0abcdef12", {"G", "Upper"}), entry("100000009", {"Ninth"}),
                        entry("100000000", {"Zeroth"}), entry("200000001", {"Kind two"}),
                        entry("204143dff", {"Own No Assign"})},
                       InstrumentFile {"C:\\P\\Synth.dll", 2});
    // Track parameters answer first and for any instrument name, even an unknown one; this is why
    // Synth's own 204143dff is not reached in lower case. Other ids are looked up in the
    // instrument without regard to case, so 0ABCDEF12 finds 0abcdef12. An empty or unknown id
    // gives an empty path.
    struct Case {
        const char* name;
        const char* id;
        QStringList path;
    } const cases[] = {
        {"Synth", "100000401", {"Volume"}},
        {"Nobody", "100001069", {"Pan Left-Right"}},
        {"Synth", "204143dff", {"No Assign"}},
        // Upper case is no No Assign: the instrument's own entry answers.
        {"Synth", "204143DFF", {"Own No Assign"}},
        {"Nobody", "100000001", {"QuickCtrl", "QuickCtrl1"}},
        {"Nobody", "100000008", {"QuickCtrl", "QuickCtrl8"}},
        {"Synth", "100000009", {"Ninth"}},
        {"Synth", "100000000", {"Zeroth"}},
        {"Synth", "200000001", {"Kind two"}},
        {"Synth", "0ABCDEF12", {"G", "Upper"}},
        {"Synth", "", {}},
        {"Nobody", "0abcdef12", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_info->parameterPath(c.name, c.id), c.path) << c.name << " " << c.id;

    // Several names with one stored form: the smallest one, every time.
    peer.setInstrument("Mega Synth", {}, InstrumentFile {"C:\\P\\Synth.dll", 2});
    peer.setInstrument("MegaSynth", {}, InstrumentFile {"C:\\P\\Synth.dll", 2});
    peer.setInstrument("Mega  Synth", {}, InstrumentFile {"C:\\P\\Synth.dll", 2});
    // All three names shorten to MegaSynth. The one with two blanks is the smallest, because a
    // blank sorts before S, and it wins even over the name that equals the query.
    EXPECT_EQ(m_info->resolveZPXiName("MegaSynth"), "Mega  Synth");
    EXPECT_EQ(m_info->resolveZPXiName("MIDI Track"), "MIDI Track");
    // No match gives a null string, which is stricter than an empty one.
    EXPECT_TRUE(m_info->resolveZPXiName("Unknown").isNull());
    EXPECT_TRUE(m_info->parameterList("Unknown").isEmpty());
}

TEST_F(DatabaseTest, AnyNameSurvivesAWriteAndReadBack)
{
    // Quotes, ampersand and angle brackets must be escaped. Tab, line feed and carriage return
    // must be written as character references, because a reader turns the raw characters in an
    // attribute value into blanks.
    const QString awkward = QString::fromUtf8("A & B <\"Pro\"> 'x'\tTab\nLine\r\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9");
    // A bell character, U+FFFE and a surrogate without its partner cannot occur in XML, not even
    // as references, so they are left out and "BellEnd" comes back.
    const QString withControls = QString("Bell") + QChar(0x07) + QChar(0xfffe) + QChar(0xdc00) + "End";
    // The edition's name needs the same escaping, or the second object would not find its own
    // element again.
    m_info->prepareScan("D & <D>");
    ZPXiInfoTestPeer peer(*m_info);
    peer.setInstrument(awkward, {entry("000000001", {awkward, awkward}), entry("000000002", {withControls})},
                       InstrumentFile {"C:\\P\\Synth.dll", 2});
    peer.writeDatabase(databasePath());

    auto reader = makeInfo();
    reader->prepareScan("D & <D>");
    EXPECT_EQ(reader->parameterList(awkward),
              (QList<ParamEntry> {entry("000000001", {awkward, awkward}), entry("000000002", {"BellEnd"})}));
}

namespace {

// The elements, attributes and non-blank texts of one "daw" element, in
// order, as a reader sees them.
QStringList dawContent(const QByteArray& document, const QString& name)
{
    QXmlStreamReader reader(document);
    QStringList content;
    // Zero means outside the wanted element. The matching start tag sets it to 1, each nested
    // start adds one and each end takes one away, so it returns to 0 at the element's own end tag.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && depth == 0 && reader.name() == QLatin1String("daw")
            && reader.attributes().value("name") == name)
            depth = 1;
        else if (reader.isStartElement() && depth > 0)
            ++depth;
        // This comes after the depth is updated, so the start tag of the daw element itself is
        // part of the list.
        if (depth == 0)
            continue;
        if (reader.isStartElement()) {
            QString line = "<" + reader.name().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                line += " " + attribute.name().toString() + "=" + attribute.value().toString();
            content.append(line);
        } else if (reader.isEndElement()) {
            // End tags are recorded too, so that two documents with the same elements nested
            // differently do not compare equal. The depth drops only afterwards, which keeps the
            // end of the daw element in the list.
            content.append("/");
            --depth;
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            content.append(reader.text().toString());
        }
    }
    // The loop also ends at a parse error, with a list cut short, so the error is checked before
    // the content is trusted.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return content;
}

} // namespace

// Another edition's element nested 20,000 deep (about 140 KB) is copied
// through whole, without an indentation that grows with its depth.
TEST_F(DatabaseTest, DeeplyNestedElementsOfOtherEditionsAreCopiedAtTheirOwnSize)
{
    constexpr int depth = 20000;
    // Each level takes 7 bytes, 3 for its start tag and 4 for its end tag, which gives the 140,000
    // bytes asserted below.
    const QByteArray deep = QByteArray("<e>").repeated(depth) + "<leaf k=\"v\">text &amp; more</leaf>"
        + QByteArray("</e>").repeated(depth);
    writeDatabaseFile("<!DOCTYPE ZPXiDatabase>\n<dawlist>\n<daw name=\"Other\"><zpxi name=\"X\">" + deep
                      + "</zpxi></daw>\n<daw name=\"D\"/>\n</dawlist>\n");
    const QByteArray before = database();
    ASSERT_GT(before.size(), 140000);

    m_info->prepareScan("D");
    ZPXiInfoTestPeer peer(*m_info);
    peer.setInstrument("Synth", {entry("000000001", {"G", "P"})}, InstrumentFile {"C:\\P\\Synth.dll", 2});
    const double cpu = threadCpuMs();
    peer.writeDatabase(databasePath());
    EXPECT_LT(threadCpuMs() - cpu, 5000.0);

    const QByteArray after = database();
    // The allowance covers the indented levels and the new Synth entry. Four blanks per level all
    // the way down would add about 800 MB for the start tags alone.
    EXPECT_LT(after.size(), before.size() + 128 * 1024);
    const QStringList copied = dawContent(after, "Other");
    EXPECT_EQ(copied, dawContent(before, "Other"));
    // Each of the nested elements gives a start and an end. The remaining 7 are the starts and
    // ends of daw, zpxi and leaf, and the one text inside leaf.
    EXPECT_EQ(copied.size(), 2 * depth + 7);
    EXPECT_TRUE(after.contains("<daw name=\"D\">\n        <zpxi name=\"Synth\""));
    // The levels that the database is read to keep their indentation.
    EXPECT_TRUE(after.contains("\n" + QByteArray(4 * XmlOutput::MaxIndentedLevels, ' ') + "<e>"));
    // One level beyond the limit would need four more blanks; no element may have them.
    EXPECT_FALSE(after.contains("\n" + QByteArray(4 * XmlOutput::MaxIndentedLevels + 4, ' ') + "<e>"));
}
