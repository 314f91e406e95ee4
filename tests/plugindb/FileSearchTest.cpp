/*
 * Exercises the path helpers and the folder walk that gathers plug-in files by extension. The
 * first three tests call splitPath, toLowerAscii and CFileSearch directly and need no files on
 * disk. The others lay out a tree through the fixture, using Windows-form paths, then call found,
 * which runs one search and returns the files of one extension slot in the order they were met.
 * Order is therefore part of each expected list.
 */
#include "plugindb/FileSearch.h"

#include "tests/support/plugindb/PluginDbFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

class FileSearchTest : public PluginDbFixture {
protected:
    // Files of the slot for the extension after a search of folder.
    QList<QByteArray> found(const QByteArray& folder, const QByteArray& extension = "dll", bool unique = false,
                            const QList<QByteArray>& excluded = {}, bool* completed = nullptr)
    {
        // A new object for each call, so that slots, exclusions and files of one search cannot
        // leak into the next.
        CFileSearch search;
        search.addExtension(extension);
        for (const QByteArray& folderPath : excluded)
            search.addExcludedFolder(folderPath);
        const bool done = search.search(folder, 0, unique);
        // The list alone cannot tell a refused start folder from one without matches: both are
        // empty, but only the refusal returns false.
        if (completed)
            *completed = done;
        QList<QByteArray> files;
        const int slot = search.extensionIndex(extension);
        for (int i = 0; i < search.fileCount(slot); ++i) {
            QByteArray path;
            search.fileAt(slot, i, path);
            files.append(path);
        }
        return files;
    }
};

} // namespace

TEST(SplitPath, SplitsDriveFolderBaseNameAndExtension)
{
    // Both slashes separate folders, and the extension keeps its dot and starts at the last one:
    // "SampleTank2.x.dll" gives "SampleTank2.x" and ".dll". A dot in a folder name does not count,
    // and a path without a drive letter is refused.
    struct Case {
        const char* path;
        bool ok;
        const char* folder;
        const char* base;
        const char* extension;
    } const cases[] = {
        {"C:\\P\\Foo.dll", true, "C:\\P\\", "Foo", ".dll"},
        {"C:/P/Sub\\SampleTank2.x.dll", true, "C:/P/Sub\\", "SampleTank2.x", ".dll"},
        {"C:\\P\\NoExtension", true, "C:\\P\\", "NoExtension", ""},
        {"C:\\P\\", true, "C:\\P\\", "", ""},
        {"C:Foo.dll", true, "C:", "Foo", ".dll"},
        {"C:\\P\\.hidden", true, "C:\\P\\", "", ".hidden"},
        {"C:\\Synth 1.5\\x", true, "C:\\Synth 1.5\\", "x", ""},
        {"\\\\server\\share\\Foo.dll", false, "", "", ""},
        {"P\\Foo.dll", false, "", "", ""},
        {"1:\\Foo.dll", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that a refused path clears all three outputs instead of
        // leaving old text in them.
        QByteArray folder = "stale", base = "stale", extension = "stale";
        EXPECT_EQ(splitPath(c.path, &folder, &base, &extension), c.ok) << c.path;
        EXPECT_EQ(folder, QByteArray(c.folder)) << c.path;
        EXPECT_EQ(base, QByteArray(c.base)) << c.path;
        EXPECT_EQ(extension, QByteArray(c.extension)) << c.path;
    }
}

TEST(ToLowerAscii, LowersOnlyPlainAscii)
{
    QByteArray plain = "DLL.Zpx3";
    toLowerAscii(plain);
    EXPECT_EQ(plain, "dll.zpx3");
    // One byte above 127 leaves the whole text as it was, even its plain letters.
    QByteArray high = "D\xc4LL";
    toLowerAscii(high);
    EXPECT_EQ(high, "D\xc4LL");
}

TEST(CFileSearch, SlotsAndExclusionsTakeTheirArgumentsAsTheyCome)
{
    CFileSearch search;
    // The leading dot and the case are dropped, so ".DLL" and "dll" mean the same slot and the
    // second call is refused.
    EXPECT_TRUE(search.addExtension(".DLL"));
    EXPECT_FALSE(search.addExtension("dll"));
    EXPECT_FALSE(search.addExtension(QByteArray()));
    EXPECT_TRUE(search.addExtension("zpx3"));
    EXPECT_EQ(search.extensionIndex("Dll"), 0);
    EXPECT_EQ(search.extensionIndex(".zpx3"), 1);
    EXPECT_EQ(search.extensionIndex("vst"), -1);
    EXPECT_EQ(search.extensionIndex(QByteArray()), -1);
    EXPECT_EQ(search.fileCount(0), 0);
    // Slots 0 and 1 exist; an unknown slot gives -1, which differs from the 0 of a known slot
    // without files.
    EXPECT_EQ(search.fileCount(2), -1);
    QByteArray path = "stale";
    EXPECT_FALSE(search.fileAt(0, 0, path));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(search.addExcludedFolder(""));
    EXPECT_TRUE(search.addExcludedFolder("C:\\P\\"));
    EXPECT_FALSE(search.search("", 0, false));
    search.reset();
    EXPECT_EQ(search.extensionIndex("dll"), -1);
}

TEST_F(FileSearchTest, WalksDepthFirstInListingOrder)
{
    writeFile("C:\\Plugins\\b.dll", "");
    writeFile("C:\\Plugins\\A.DLL", "");
    writeFile("C:\\Plugins\\Sub\\c.dll", "");
    writeFile("C:\\Plugins\\Sub\\notes.txt", "");
    writeFile("C:\\Plugins\\z.dll", "");
    // Files and folders share one listing that ignores case, and a folder is walked where its name
    // falls: Sub comes after b.dll and before z.dll.
    const QList<QByteArray> expected
        = {"C:\\Plugins\\A.DLL", "C:\\Plugins\\b.dll", "C:\\Plugins\\Sub\\c.dll", "C:\\Plugins\\z.dll"};
    EXPECT_EQ(found("C:\\Plugins"), expected);
    EXPECT_EQ(found("C:\\Plugins\\"), expected);
}

TEST_F(FileSearchTest, SkipsDottedExcludedAndOtherFolders)
{
    writeFile("C:\\Plugins\\Synth 1.5\\inside.dll", "");
    writeFile("C:\\Plugins\\Reverb\\verb.dll", "");
    writeFile("C:\\Plugins\\reverb\\lower.dll", "");
    writeFile("C:\\Plugins\\Sub\\Reverb\\deep.dll", "");
    // An exclusion is a full path compared with case, so reverb and Sub\Reverb are still entered.
    // The folder "Synth 1.5" is passed over for its dot.
    EXPECT_EQ(found("C:\\Plugins", "dll", false, {"C:\\Plugins\\Reverb"}),
              (QList<QByteArray> {"C:\\Plugins\\reverb\\lower.dll", "C:\\Plugins\\Sub\\Reverb\\deep.dll"}));

    bool completed = true;
    EXPECT_TRUE(found("C:\\Plugins\\Synth 1.5", "dll", false, {}, &completed).isEmpty());
    EXPECT_FALSE(completed);
    EXPECT_TRUE(found("Plugins", "dll", false, {}, &completed).isEmpty());
    EXPECT_FALSE(completed);
    EXPECT_TRUE(found("\\\\server\\Plugins", "dll", false, {}, &completed).isEmpty());
    EXPECT_FALSE(completed);
    // A folder that cannot be listed is an empty one.
    EXPECT_TRUE(found("C:\\Missing", "dll", false, {}, &completed).isEmpty());
    EXPECT_TRUE(completed);
}

TEST_F(FileSearchTest, UniqueBaseNamesKeepTheFirstFileMet)
{
    writeFile("C:\\Plugins\\A.dll", "");
    writeFile("C:\\Plugins\\B\\A.dll", "");
    writeFile("C:\\Plugins\\B\\a.dll", "");
    // Base names are compared with case: B\A.dll repeats "A" and is dropped, while B\a.dll counts
    // as new.
    EXPECT_EQ(found("C:\\Plugins", "dll", true), (QList<QByteArray> {"C:\\Plugins\\A.dll", "C:\\Plugins\\B\\a.dll"}));
    EXPECT_EQ(found("C:\\Plugins", "dll", false).size(), 3);
}

TEST_F(FileSearchTest, ExtensionWithHighBytesMatchesOnlyExactly)
{
    // File names are bytes: made directly, not through a text conversion.
    writeFile("C:\\Plugins\\keep.txt", "");
    const QByteArray folder = QFile::encodeName(native("C:\\Plugins"));
    // The high byte keeps the extension from being lowered, so x and X stay different here, unlike
    // in "dll" and "DLL".
    for (const char* name : {"/one.\xc4x", "/two.\xc4X"}) {
        const int fd = ::open((folder + name).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_EQ(found("C:\\Plugins", "\xc4x"), (QList<QByteArray> {"C:\\Plugins\\one.\xc4x"}));
}

TEST_F(FileSearchTest, StopsAtTheFileLimit)
{
    for (int i = 0; i < 1023; ++i)
        writeFile(QString("C:\\Many\\A\\f%1.dll").arg(i, 4, 10, QChar('0')), "");
    writeFile("C:\\Many\\B1.dll", "");
    writeFile("C:\\Many\\B2.dll", "");
    writeFile("C:\\Many\\C\\late.dll", "");
    // The limit spans folders: 1023 files from A plus B1.dll make 1024, so B2.dll and C\late.dll
    // are left out.
    const QList<QByteArray> files = found("C:\\Many");
    ASSERT_EQ(files.size(), 1024);
    EXPECT_EQ(files.last(), "C:\\Many\\B1.dll");
}

TEST_F(FileSearchTest, StopsAtTheDepthAndPathLimits)
{
    QString folder = "C:\\Deep";
    for (int depth = 1; depth <= 20; ++depth) {
        folder += QString("\\L%1").arg(depth);
        writeFile(folder + "\\at.dll", "");
    }
    const QList<QByteArray> files = found("C:\\Deep");
    // Each level holds one file, met before the next level is entered. The file in L20 lies too
    // deep, which leaves L1 to L19.
    ASSERT_EQ(files.size(), 19);
    EXPECT_TRUE(files.last().endsWith("\\L19\\at.dll"));

    // 260 characters are searched, 261 are not.
    const QString stem = "C:\\Long\\" + QString(100, 'a') + "\\" + QString(100, 'b') + "\\";
    // The stem has 8 + 101 + 101 = 210 characters, so 46 letters and the 4 of ".dll" make 260.
    const QString fits = stem + QString(260 - stem.size() - 4, 'c') + ".dll";
    const QString tooLong = stem + QString(261 - stem.size() - 4, 'd') + ".dll";
    ASSERT_EQ(fits.size(), 260);
    writeFile(fits, "");
    writeFile(tooLong, "");
    EXPECT_EQ(found("C:\\Long"), QList<QByteArray> {fits.toLocal8Bit()});
}

// A Linux folder whose name holds backslashes and ".." is not entered: its
// Windows-form path would lead out of the searched folder.
TEST_F(FileSearchTest, StaysInsideTheSearchedFolder)
{
    writeFile("C:\\P\\a\\Inside.dll", "");
    // Creates a real folder b, without which a path through b\.. would not resolve on Linux.
    writeFile("C:\\P\\a\\b\\notes.txt", "");
    writeFile("C:\\escape\\Outside.dll", "");
    ASSERT_TRUE(QDir().mkpath(native("C:\\P\\a") + "/b\\..\\..\\..\\escape"));
    ASSERT_TRUE(QDir().mkpath(native("C:\\P\\a") + "/..\\..\\escape"));
    EXPECT_EQ(found("C:\\P"), QList<QByteArray> {"C:\\P\\a\\Inside.dll"});
}
