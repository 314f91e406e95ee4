// Reading files named from outside only when they are regular files: the
// type is decided without waiting (a named pipe is never opened), and the
// bounded read refuses a larger file from its size alone.
#include "platform/system/RegularFile.h"

#include "tests/support/TestSupport.h"
#include "tests/support/UnusualFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

using namespace platform;
using testsupport::TempFolder;

namespace {

struct Place {
    const char* what;
    QString path;
    std::optional<QByteArray> content; // what a read without a tight bound gives
    bool asOrdinaryUser = false;
};

} // namespace

TEST(RegularFile, OnlyReadableRegularFilesAreTakenAndNoPipeIsOpened)
{
    TempFolder folder;
    // Open to others, so that an ordinary user reaches the unreadable file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString file = folder.writeFile(QStringLiteral("bank €.Q7M"), "<bank/>");
    const QString empty = folder.writeFile(QStringLiteral("empty"), QByteArray());
    const QString link = folder.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString dangling = folder.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), dangling));
    const QString pipe = folder.filePath(QStringLiteral("pipe"));
    ASSERT_TRUE(testsupport::makePipe(pipe));
    const QString pipeLink = folder.filePath(QStringLiteral("pipe link"));
    ASSERT_TRUE(QFile::link(pipe, pipeLink));
    const QString unreadable = testsupport::writeUnreadableFile(folder.filePath(QStringLiteral("secret")), "<bank/>");
    ASSERT_FALSE(unreadable.isEmpty());
    testsupport::PipeWatchdog watchdog(pipe);

    const Place places[] = {
        {"regular file", file, QByteArray("<bank/>")},
        {"empty file", empty, QByteArray()},
        {"link to a file", link, QByteArray("<bank/>")},
        {"dangling link", dangling, std::nullopt},
        {"missing", folder.filePath(QStringLiteral("missing")), std::nullopt},
        {"empty path", QString(), std::nullopt},
        {"folder", folder.path(), std::nullopt},
        {"pipe", pipe, std::nullopt},
        {"link to a pipe", pipeLink, std::nullopt},
        {"device", QStringLiteral("/dev/zero"), std::nullopt},
        {"unreadable file", unreadable, std::nullopt, true},
    };
    for (const Place& p : places) {
        std::optional<testsupport::OrdinaryUserReads> rights;
        if (p.asOrdinaryUser)
            rights.emplace();
        EXPECT_EQ(isReadableRegularFile(p.path), p.content.has_value()) << p.what;
        EXPECT_EQ(readRegularFile(p.path, 1024), p.content) << p.what;
    }
    EXPECT_EQ(watchdog.readersReleased(), 0) << "the pipe was opened for reading";
}

TEST(RegularFile, ABoundedReadRefusesALargerFileWithoutReadingIt)
{
    TempFolder folder;
    const QByteArray bytes(1000, 'x');
    const QString path = folder.writeFile(QStringLiteral("side.zpxxml"), bytes);
    EXPECT_EQ(readRegularFile(path, 1000), bytes);
    EXPECT_EQ(readRegularFile(path, 999), std::nullopt);
    EXPECT_EQ(readRegularFile(path, 0), std::nullopt);
    EXPECT_EQ(readRegularFile(path, -1), std::nullopt);

    // A sparse file of a gigabyte costs nothing to refuse.
    const QString huge = folder.filePath(QStringLiteral("huge"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1) << 30));
    }
    EXPECT_EQ(readRegularFile(huge, 16 * 1024 * 1024), std::nullopt);
}
