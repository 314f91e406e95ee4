/*
 * Checks that the waiting helper lets a timer fire while it waits and gives up at its limit, and
 * that a scratch folder disappears with its scope.
 */
#include "tests/support/TestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace testsupport;

TEST(WaitUntil, SeesQueuedWorkAndTimesOut)
{
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }, 2000));
    EXPECT_FALSE(waitUntil([] { return false; }, 30));
}

TEST(TempFolder, WritesBelowItselfAndIsRemoved)
{
    // Kept outside the block, so the path is still known after the folder's destructor ran.
    QString root;
    {
        TempFolder folder;
        root = folder.path();
        const QString file = folder.writeFile("a/b/c.txt", "hello");
        EXPECT_TRUE(file.startsWith(root));
        EXPECT_EQ(folder.readFile("a/b/c.txt"), QByteArray("hello"));
    }
    EXPECT_FALSE(QDir(root).exists());
}
