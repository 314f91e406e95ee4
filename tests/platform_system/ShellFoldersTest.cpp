/*
 * Checks how folder paths are derived from environment variables, with the user's standard
 * locations as fallback, and how the program finds its own executable. The tests change the
 * environment of the whole process, so each sets or unsets a variable right before it asks for the
 * result.
 */
#include "platform/system/ShellFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace platform;

TEST(ShellFolders, ComeFromTheirVariablesOrTheUserLocations)
{
    qputenv(AppDataVariable, "/srv/appdata");
    qputenv(DocumentsVariable, "/srv/documents");
    EXPECT_EQ(shellFolderPath(ShellFolder::ApplicationData), "/srv/appdata");
    EXPECT_EQ(shellFolderPath(ShellFolder::Documents), "/srv/documents");

    // Set but empty: the folder cannot be obtained.
    qputenv(AppDataVariable, "");
    // An empty variable is an answer of its own and does not fall back to the user's location;
    // only an unset one does, as the lines below show.
    EXPECT_TRUE(shellFolderPath(ShellFolder::ApplicationData).isEmpty());

    qunsetenv(AppDataVariable);
    qunsetenv(DocumentsVariable);
    EXPECT_EQ(shellFolderPath(ShellFolder::ApplicationData),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    EXPECT_EQ(shellFolderPath(ShellFolder::Documents),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// The optional keeps two cases apart: a variable set to nothing gives an empty value, an unset one
// gives no value. The bytes come back with their backslashes and drive letter, not turned into a
// native path.
TEST(ShellFolders, CommonProgramFilesIsTheVariableAsItStands)
{
    qputenv("COMMONPROGRAMFILES", "C:\\Program Files\\Common Files");
    ASSERT_TRUE(commonProgramFiles().has_value());
    EXPECT_EQ(*commonProgramFiles(), QByteArray("C:\\Program Files\\Common Files"));
    qputenv("COMMONPROGRAMFILES", "");
    ASSERT_TRUE(commonProgramFiles().has_value());
    EXPECT_TRUE(commonProgramFiles()->isEmpty());
    qunsetenv("COMMONPROGRAMFILES");
    EXPECT_FALSE(commonProgramFiles().has_value());
}

TEST(ShellFolders, ProgramFileIsTheRunningExecutable)
{
    const QString path = programFilePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
    // Both sides are resolved through symbolic links, so two different spellings of the same
    // executable still compare equal.
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}
