/*
 * Checks which plug-in files a folder scan offers as candidates. What the search finds passes
 * several filters: names already known, names in NotSynthList.txt in the per-user data folder, and
 * base names taken earlier in the same scan. The tests try these filters one by one and then
 * together through scanFolders. The filters compare names with case and ignore the folder, and
 * they turn away a path without a drive.
 */
#include "plugindb/NotSynthList.h"
#include "plugindb/FileSearch.h"

#include "tests/support/plugindb/PluginDbFixture.h"

#include <gtest/gtest.h>

namespace {

class NotSynthListTest : public PluginDbFixture {
protected:
    // The per-user data folder as the scan hands it over.
    QByteArray dataPath() const { return QString(m_userData + "/").replace('/', '\\').toLocal8Bit(); }
    // The result starts empty, so duplicates are judged within one call; zpx2 selects .dll files
    // when true and .zpx3 files when false.
    QList<QByteArray> scanned(const NotSynthList& list, const QList<QByteArray>& folders, bool zpx2) const
    {
        QList<QByteArray> result;
        list.scanFolders(folders, result, zpx2);
        return result;
    }
};

} // namespace

TEST(KnownInstruments, TableHoldsItsKeysAndSpecialNames)
{
    const QList<QByteArray> keys = knownInstrumentKeys();
    EXPECT_EQ(keys.size(), 56);
    EXPECT_EQ(keys.first(), "AnalogFactory");
    EXPECT_EQ(keys.last(), "HV-5K");
    struct Case {
        const char* key;
        QList<QByteArray> names;
    } const cases[] = {
        {"Kavrodel", {"Calder", "Lumeth", "Ventrel"}},
        {"Kavrodel Studio", {"Calder"}},
        {"Kavrodel LE AI Elements", {"Calder"}},
        {"Cyclofer_x64", {"Cyclofer"}},
        {"RUV6_RUV8", {"RUV6/RUV8 ZPX"}},
        {"Massive", {"Massive"}},
        {"SampleTank2.x", {"SampleTank2.x"}},
        {"kavrodel", {}},
        {"Unknown", {}},
    };
    // Keys match whole and with case: "kavrodel" finds nothing, though "Kavrodel" has three names.
    for (const Case& c : cases)
        EXPECT_EQ(knownInstrumentNames(c.key), c.names) << c.key;
}

TEST(NotSynthListPath, IsBuiltFromTheDataPath)
{
    EXPECT_EQ(NotSynthList("C:\\Data").listFilePath(), "C:\\Data\\NotSynthList.txt");
    EXPECT_EQ(NotSynthList("C:\\Data\\").listFilePath(), "C:\\Data\\NotSynthList.txt");
    EXPECT_TRUE(NotSynthList("").listFilePath().isEmpty());
}

TEST_F(NotSynthListTest, KnownSynthNamesGoByTheBaseName)
{
    const NotSynthList list(dataPath());
    EXPECT_EQ(list.knownSynthNames("C:\\P\\Kavrodel.dll"), (QList<QByteArray> {"Calder", "Lumeth", "Ventrel"}));
    EXPECT_TRUE(list.knownSynthNames("C:\\P\\kavrodel.dll").isEmpty());
    // Only the last extension is cut, so the key looked up is "SampleTank2.x", not "SampleTank2".
    EXPECT_EQ(list.knownSynthNames("C:\\P\\SampleTank2.x.dll"), QList<QByteArray> {"SampleTank2.x"});
    EXPECT_TRUE(list.knownSynthNames("P\\Massive.dll").isEmpty());
    EXPECT_TRUE(list.knownSynthNames("C:\\P\\.dll").isEmpty());
}

TEST_F(NotSynthListTest, AppendWritesWindowsLinesThatTheListTestReads)
{
    const NotSynthList list(dataPath());
    EXPECT_TRUE(list.isNotListed("C:\\P\\Foo.dll"));
    list.append("C:\\P\\Foo.dll");
    list.append("P\\NoDrive.dll");
    list.append("C:\\P\\.dll");
    list.append("D:\\Q\\Bar.zpx3");
    // Two of the four calls leave no line: the path without a drive and the one whose base name is
    // empty.
    EXPECT_EQ(notSynthListBytes(), QByteArray("Foo.dll\r\nBar.zpx3\r\n"));

    EXPECT_FALSE(list.isNotListed("C:\\P\\Foo.dll"));
    EXPECT_FALSE(list.isNotListed("D:\\Elsewhere\\Foo.dll"));
    EXPECT_TRUE(list.isNotListed("C:\\P\\foo.dll"));
    EXPECT_FALSE(list.isNotListed("C:\\Q\\Bar.zpx3"));
    // Other.dll was never appended; the missing drive alone makes the path count as listed.
    EXPECT_FALSE(list.isNotListed("P\\Other.dll"));

    // Without a data path nothing is written.
    const NotSynthList nowhere("");
    nowhere.append("C:\\P\\Lost.dll");
    EXPECT_TRUE(list.isNotListed("C:\\P\\Lost.dll"));
}

TEST_F(NotSynthListTest, ListLinesAreWholeLinesOnly)
{
    // A list edited elsewhere with bare line feeds reads the same; the tail
    // of an over-long line is not an entry of its own.
    m_root.writeFile("userdata/NotSynthList.txt", "Plain.dll\n" + QByteArray(1022, 'x') + "Hidden.dll\r\nLast.dll");
    const NotSynthList list(dataPath());
    EXPECT_FALSE(list.isNotListed("C:\\P\\Plain.dll"));
    EXPECT_TRUE(list.isNotListed("C:\\P\\Hidden.dll"));
    // Last.dll follows the over-long line and has no line ending, so reading must resume at the
    // next line and accept an unterminated last one.
    EXPECT_FALSE(list.isNotListed("C:\\P\\Last.dll"));
}

TEST_F(NotSynthListTest, KnownFilesAndUniqueBaseNames)
{
    NotSynthList list(dataPath());
    list.setKnownFiles({"Synth.dll", "Other.zpx3"});
    EXPECT_TRUE(list.isKnownFile("D:\\Anywhere\\Synth.dll"));
    EXPECT_FALSE(list.isKnownFile("D:\\Anywhere\\synth.dll"));
    // An empty path, or one without a drive, counts as known although no such name was set.
    EXPECT_TRUE(list.isKnownFile(""));
    EXPECT_TRUE(list.isKnownFile("NoDrive\\New.dll"));
    EXPECT_FALSE(list.isKnownFile("C:\\New.dll"));

    QList<QByteArray> result;
    list.addUnique("C:\\A\\Synth.dll", result);
    list.addUnique("C:\\B\\Synth.dll", result);
    list.addUnique("C:\\B\\Synth.zpx3", result);
    list.addUnique("C:\\B\\synth.dll", result);
    list.addUnique("C:\\B\\.dll", result);
    list.addUnique("B\\Else.dll", result);
    // The base name without its extension decides, and the first path wins: Synth.zpx3 loses to
    // Synth.dll from A, while synth.dll differs in case and stays.
    EXPECT_EQ(result, (QList<QByteArray> {"C:\\A\\Synth.dll", "C:\\B\\synth.dll"}));
}

TEST_F(NotSynthListTest, ScanFoldersFiltersWhatTheSearchFinds)
{
    writeFile("C:\\A\\Synth.dll", "");
    writeFile("C:\\B\\Synth.dll", "");
    writeFile("C:\\B\\Known.dll", "");
    writeFile("C:\\B\\Listed.dll", "");
    writeFile("C:\\B\\Fresh.DLL", "");
    writeFile("C:\\B\\Reverb\\Verb.dll", "");
    writeFile("C:\\B\\Effects\\Reverb\\Deep.dll", "");
    writeFile("C:\\B\\Modern.zpx3", "");
    m_root.writeFile("userdata/NotSynthList.txt", "Listed.dll\r\n");

    NotSynthList list(dataPath());
    list.setKnownFiles({"Known.dll"});
    // B's Synth.dll is a duplicate of A's, Known.dll and Listed.dll fall to their lists, and
    // Verb.dll is dropped for lying in a category folder directly under B. Deep.dll stays because
    // its Reverb folder is one level further down. The empty, missing and relative folders add
    // nothing, and the extension matches in any case, as Fresh.DLL shows.
    EXPECT_EQ(scanned(list, {"C:\\A", "", "C:\\B\\", "C:\\Missing", "Relative"}, true),
              (QList<QByteArray> {"C:\\A\\Synth.dll", "C:\\B\\Effects\\Reverb\\Deep.dll", "C:\\B\\Fresh.DLL"}));
    EXPECT_EQ(scanned(list, {"C:\\B"}, false), QList<QByteArray> {"C:\\B\\Modern.zpx3"});
    EXPECT_TRUE(scanned(list, {}, true).isEmpty());
}

TEST(EffectCategories, AreTheNineFolderNames)
{
    // The order is compared too. "Reverb" is the entry that keeps Verb.dll out of the scan above.
    EXPECT_EQ(effectCategoryFolders(),
              (QList<QByteArray> {"Distortion", "Dynamics", "Filter", "Modulation", "Restoration", "Reverb", "Surround",
                                  "Tools", "Spatial"}));
}
