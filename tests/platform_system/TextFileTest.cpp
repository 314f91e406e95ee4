/*
 * Checks a text file class that writes line feeds as CRLF, turns CRLF back into a line feed on
 * reading, and hands out lines in pieces limited by a buffer size. Paths are Windows paths,
 * resolved through the current drive map, which the fixture points at a temporary folder before
 * each test.
 */
#include "platform/system/TextFile.h"
#include "platform/system/WindowsPaths.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The map is process-wide and replaced as a whole, so during these tests C is the only
        // mapped drive.
        DriveMap map;
        map.setDrive('C', m_folder.path());
        setCurrentDriveMap(map);
    }

    // Collects the pieces until readLine returns false. A file that does not open gives an empty
    // list, just as one without content would.
    QList<QByteArray> readAll(const QByteArray& path, int bufferSize)
    {
        TextFile file;
        QList<QByteArray> pieces;
        if (!file.open(path, TextFile::Mode::Read))
            return pieces;
        QByteArray piece;
        while (file.readLine(&piece, bufferSize))
            pieces.append(piece);
        return pieces;
    }

    testsupport::TempFolder m_folder;
};

} // namespace

TEST_F(TextFileTest, WritesCrLfAndReadsItBackAsLineFeeds)
{
    {
        // The block ends the writer's life before the file is opened again, so the next step sees
        // what was written.
        TextFile file;
        ASSERT_TRUE(file.open("C:\\list.txt", TextFile::Mode::Write));
        EXPECT_TRUE(file.write("Foo.dll\n"));
    }
    {
        TextFile file;
        ASSERT_TRUE(file.open("C:\\list.txt", TextFile::Mode::Append));
        EXPECT_TRUE(file.write("Bar.dll\nBaz"));
    }
    EXPECT_EQ(m_folder.readFile("list.txt"), QByteArray("Foo.dll\r\nBar.dll\r\nBaz"));
    EXPECT_EQ(readAll("C:\\list.txt", 1023), (QList<QByteArray> {"Foo.dll\n", "Bar.dll\n", "Baz"}));
}

TEST_F(TextFileTest, ReadsBareLineFeedsLoneCarriageReturnsAndSplitsLongLines)
{
    // A carriage return counts as part of a line end only before a line feed; the lone one stays
    // in the text. With a buffer of 5 each piece holds up to 4 characters, and CRLF counts as one:
    // after "abcd" and "efgh" the line feed comes alone.
    m_folder.writeFile("mixed.txt", "one\ntwo\rthree\r\nabcdefgh\r\n");
    EXPECT_EQ(readAll("C:\\mixed.txt", 1023), (QList<QByteArray> {"one\n", "two\rthree\n", "abcdefgh\n"}));
    // As fgets: a buffer of n bytes takes at most n - 1 characters.
    EXPECT_EQ(readAll("C:\\mixed.txt", 5), (QList<QByteArray> {"one\n", "two\r", "thre", "e\n", "abcd", "efgh", "\n"}));
}

TEST_F(TextFileTest, OpeningFails)
{
    TextFile file;
    EXPECT_FALSE(file.open("C:\\missing.txt", TextFile::Mode::Read));
    // Drive Q has no mapping, so there is no native path to write to.
    EXPECT_FALSE(file.open("Q:\\x.txt", TextFile::Mode::Write));
    EXPECT_FALSE(file.open("C:\\NoFolder\\x.txt", TextFile::Mode::Append));
    QByteArray line;
    // After three failed opens the object is still closed, and reading and writing report failure.
    EXPECT_FALSE(file.readLine(&line, 10));
    EXPECT_FALSE(file.write("x"));
}
