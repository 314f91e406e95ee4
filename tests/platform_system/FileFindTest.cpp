/*
 * Checks how FileFind turns a Windows-form pattern into a sorted listing of a folder on disk.
 * Before each test the fixture maps drive C to a temporary folder, so what a test writes through
 * m_folder is found under C:\. The tests pass their patterns to listing, which runs one search to
 * its end and returns the names. The drive map is shared state and has to be set before a search
 * starts.
 */
#include "platform/system/FileFind.h"
#include "platform/system/WindowsPaths.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Marks folders with a trailing "/", so one list shows both name and kind. The optional found
// receives the result of findFirst.
QList<QByteArray> listing(const QByteArray& pattern, bool* found = nullptr)
{
    FileFind find;
    FindEntry entry;
    QList<QByteArray> names;
    const bool any = find.findFirst(pattern, &entry);
    if (found)
        *found = any;
    if (any) {
        // findFirst has already filled entry, so it is appended before findNext overwrites it.
        do {
            names.append(entry.name + (entry.isFolder ? "/" : ""));
        } while (find.findNext(&entry));
    }
    return names;
}

class FileFindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriveMap map;
        map.setDrive('C', m_folder.path());
        setCurrentDriveMap(map);
    }
    testsupport::TempFolder m_folder;
};

} // namespace

TEST_F(FileFindTest, ListsSortedWithDotEntriesAndWithoutLinkedFolders)
{
    // Alpha.dll and alpha.dll need a case-sensitive file system to exist side by side.
    m_folder.writeFile("P/beta.dll", "bb");
    m_folder.writeFile("P/Alpha.dll", "a");
    m_folder.writeFile("P/alpha.dll", "a");
    m_folder.writeFile("P/Sub/inner.dll", "");
    m_folder.writeFile("Elsewhere/far.dll", "");
    // Three kinds of link: to a folder and to a missing file, both left out of the listing, and to
    // an existing file, which is listed under the link's own name.
    QFile::link(m_folder.filePath("Elsewhere"), m_folder.filePath("P/LinkedFolder"));
    QFile::link(m_folder.filePath("P/beta.dll"), m_folder.filePath("P/linked.dll"));
    QFile::link(m_folder.filePath("P/gone.dll"), m_folder.filePath("P/dangling.dll"));

    // "*.*" also matches Sub, which has no dot. The order ignores case: by byte value "Sub/" would
    // come before "alpha.dll". inner.dll is absent because subfolders are not entered.
    EXPECT_EQ(listing("C:\\P\\*.*"),
              (QList<QByteArray> {"./", "../", "Alpha.dll", "alpha.dll", "beta.dll", "linked.dll", "Sub/"}));
    // The top of a drive has no dot entries.
    EXPECT_EQ(listing("C:\\*.*"), (QList<QByteArray> {"Elsewhere/", "P/"}));

    FileFind find;
    FindEntry entry;
    ASSERT_TRUE(find.findFirst("C:\\P\\beta.dll", &entry));
    EXPECT_EQ(entry.size, 2);
    EXPECT_FALSE(find.findNext(&entry));
}

TEST_F(FileFindTest, MasksAndMissingFolders)
{
    m_folder.writeFile("P/a.dll", "");
    m_folder.writeFile("P/b.DLL", "");
    m_folder.writeFile("P/c.zpx3", "");
    // The mask ignores case, so b.DLL matches; the next pattern shows that forward slashes work
    // too.
    EXPECT_EQ(listing("C:\\P\\*.dll"), (QList<QByteArray> {"a.dll", "b.DLL"}));
    EXPECT_EQ(listing("C:/P/?.zpx3"), (QList<QByteArray> {"c.zpx3"}));

    // Starts as true so that the first check proves listing wrote to it.
    bool found = true;
    EXPECT_TRUE(listing("C:\\Missing\\*.*", &found).isEmpty());
    EXPECT_FALSE(found);
    EXPECT_TRUE(listing("Q:\\P\\*.*", &found).isEmpty());
    EXPECT_FALSE(found);
    // The folder exists but nothing matches, and the dot entries do not count as matches either.
    EXPECT_TRUE(listing("C:\\P\\*.none", &found).isEmpty());
    EXPECT_FALSE(found);
    EXPECT_TRUE(listing("no-separator", &found).isEmpty());
    EXPECT_FALSE(found);
}

// Linux allows a backslash in a name; a Windows-form path would read it as
// separators and reach another folder.
TEST_F(FileFindTest, NamesHoldingBackslashesAreLeftOut)
{
    m_folder.writeFile("P/plain.dll", "");
    m_folder.writeFile("P/odd\\name.dll", "");
    // On Linux this makes a single folder inside P with backslashes in its name. Read as
    // separators, C:\P\b\..\..\escape would lead to C:\escape, the real folder created next.
    QDir(m_folder.path()).mkpath("P/b\\..\\..\\escape");
    m_folder.writeFile("escape/Outside.dll", "");
    EXPECT_EQ(listing("C:\\P\\*.*"), (QList<QByteArray> {"./", "../", "plain.dll"}));
}

// Names outside ASCII come as their UTF-8 bytes, the 8-bit form that
// pathFrom8bit reads back, and lead to the same files.
TEST_F(FileFindTest, NonAsciiNamesAreListedInUtf8)
{
    // The literal is split because a hex escape takes in all hex digits that follow: "b" and "e"
    // would become part of \x9c.
    const QByteArray folder = "\xc3\x9c"
                              "ber"; // "Über"
    const QByteArray file = "Synth\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.dll"; // "Synthé" and two CJK letters
    m_folder.writeFile(QString::fromUtf8(folder + "/" + file), "12");
    EXPECT_EQ(listing("C:\\*.*"), QList<QByteArray> {folder + "/"});
    EXPECT_EQ(listing("C:\\" + folder + "\\*.dll"), QList<QByteArray> {file});
    // Takes the listed bytes back to a path: the text must survive the round trip, and the size of
    // 2 shows that it reaches the file written above.
    const QString path = pathFrom8bit("C:\\" + folder + "\\" + file);
    EXPECT_EQ(pathTo8bit(path), "C:\\" + folder + "\\" + file);
    EXPECT_EQ(fileStatus(path).size, 2);
}
