/*
 * Checks the translation of Windows paths into native ones and the file facts read through it. A
 * DriveMap gives each drive letter a native root folder; one map is current for the process, set
 * directly or reloaded from an environment variable, and nativePath and fileStatus resolve against
 * it. Tests that need a mapping therefore install their own first.
 */
#include "platform/system/WindowsPaths.h"

#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

TEST(DriveMap, ParsesTheVariableFormatAndSkipsBadEntries)
{
    // Only the C and D entries survive: the others have two letters, no letter, no folder, a
    // digit, or no equals sign. Blanks around letter and folder are dropped, as is the trailing
    // slash, and letters are matched without regard to case.
    const DriveMap map = DriveMap::fromText("C=/srv/c/; d = /mnt/data ;CC=/x;=/y;E=;7=/z;F");
    EXPECT_EQ(map.root('C'), "/srv/c");
    EXPECT_EQ(map.root('c'), "/srv/c");
    EXPECT_EQ(map.root('D'), "/mnt/data");
    EXPECT_TRUE(map.root('E').isEmpty());
    EXPECT_EQ(map.toText(), "C=/srv/c;D=/mnt/data");
}

TEST(NativePath, ResolvesDrivesThroughTheMapAndTakesOtherPathsAsNative)
{
    DriveMap map;
    map.setDrive('C', "/srv/c");
    // A root that is itself a slash must not double the separator: R:\etc\hosts gives /etc/hosts.
    map.setDrive('R', "/");
    setCurrentDriveMap(map);

    // An unmapped drive gives an empty path, while text without a drive only has its backslashes
    // turned. A drive without a following separator counts from the drive's top. In
    // C:\a\b\..\..\..\escape the first two steps up remove b and a, the third has nothing left to
    // remove and is dropped.
    struct Case {
        const char* windows;
        const char* native;
    } const cases[] = {
        {"C:\\Program Files\\Host\\Host.exe", "/srv/c/Program Files/Host/Host.exe"},
        {"c:/Mixed\\Separators/x.dll", "/srv/c/Mixed/Separators/x.dll"},
        {"C:\\", "/srv/c/"},
        {"C:", "/srv/c/"},
        {"C:name.txt", "/srv/c/name.txt"},
        {"R:\\etc\\hosts", "/etc/hosts"},
        {"Q:\\Unmapped\\x.dll", ""},
        {"\\tmp\\data\\file.txt", "/tmp/data/file.txt"},
        {"relative\\file.txt", "relative/file.txt"},
        {"", ""},
        // ".." never leads above a drive's mapped folder, as it never leads
        // above a drive's top on Windows.
        {"C:\\..\\..\\etc\\passwd", "/srv/c/etc/passwd"},
        {"C:..\\x", "/srv/c/x"},
        {"C:\\a\\b\\..\\..\\..\\escape\\Outside.dll", "/srv/c/escape/Outside.dll"},
        {"C:/a/./b/../c/", "/srv/c/a/c/"},
        {"C:\\a\\\\b", "/srv/c/a/b"},
        {"C:\\a\\..", "/srv/c/"},
        {"C:\\...\\x", "/srv/c/.../x"},
        {"R:\\..\\etc", "/etc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nativePath(QString::fromLatin1(c.windows)), QString::fromLatin1(c.native)) << c.windows;
    EXPECT_EQ(nativePath(QByteArray("C:\\x")), "/srv/c/x");
}

TEST(NativePath, FollowsTheEnvironmentOnReload)
{
    qputenv(DriveMapVariable, "D=/data");
    reloadDriveMapFromEnvironment();
    EXPECT_EQ(nativePath(QString("D:\\a")), "/data/a");
    qunsetenv(DriveMapVariable);
    reloadDriveMapFromEnvironment();
    // Once the variable is gone, the reload also takes away the drive it had defined.
    EXPECT_TRUE(nativePath(QString("D:\\a")).isEmpty());
}

TEST(FileStatus, ReportsFilesOnMappedDrives)
{
    testsupport::TempFolder folder;
    DriveMap map;
    map.setDrive('C', folder.path());
    setCurrentDriveMap(map);
    const QString tool = folder.writeFile("bin/tool.exe", "12345");
    // The execute permission is set explicitly, since the check for isExecutable below depends on
    // it.
    QFile(tool).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    folder.writeFile("bin/plain.txt", "");

    const FileStatus status = fileStatus("C:\\bin\\tool.exe");
    EXPECT_TRUE(status.exists);
    EXPECT_TRUE(status.isFile);
    EXPECT_TRUE(status.isExecutable);
    EXPECT_EQ(status.size, 5);
    EXPECT_TRUE(status.lastModified.isValid());

    EXPECT_FALSE(fileStatus("C:\\bin\\plain.txt").isExecutable);
    EXPECT_TRUE(fileStatus("C:\\bin").isFolder);
    // A folder commonly has execute bits too, as the right to enter it, but it does not count as
    // executable.
    EXPECT_FALSE(fileStatus("C:\\bin").isExecutable);
    EXPECT_FALSE(fileExists("C:\\bin\\missing.dll"));
    EXPECT_FALSE(fileExists("Z:\\bin\\tool.exe"));
    // This looks at the text alone: drive Z is not mapped here and still counts as a drive letter.
    EXPECT_TRUE(hasDriveLetter("z:x"));
    EXPECT_FALSE(hasDriveLetter("\\\\server\\share"));
}
