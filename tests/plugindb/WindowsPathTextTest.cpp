// Text operations on Windows-form paths.

#include "plugindb/WindowsPathText.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace WindowsPathText;

TEST(WindowsPathText, CleanResolvesDotsAndSeparators)
{
    struct Case {
        const char* path;
        const char* clean;
    } const cases[] = {
        {"C:/P/./Synth.dll", "C:\\P\\Synth.dll"},
        {"C:\\P\\\\Q\\..\\Synth.dll", "C:\\P\\Synth.dll"},
        {"C:\\P\\", "C:\\P"},
        {"C:\\", "C:\\"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:..\\x", "C:..\\x"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"a\\..\\..\\b", "..\\b"},
        {".", ""},
        // A relative path never turns into a drive path.
        {".\\D:.", ".\\D:."},
        {"a\\..\\D:x", ".\\D:x"},
        {"x\\..\\.\\C:\\..\\D:", ".\\D:"},
        {"\\D:x", "\\D:x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean(QString::fromUtf8(c.path)), QString::fromUtf8(c.clean)) << c.path;
}

// Every path built from a set of awkward components: cleaning twice gives
// what cleaning once gave, and a drive appears only where the input had one.
TEST(WindowsPathText, CleanIsIdempotentAndNeverMakesADrive)
{
    const QStringList components = {".", "..", "D:", "D:.", "D:..", "a", "", "C:x", "\\", "é"};
    int checked = 0;
    for (const QString& first : components) {
        for (const QString& second : components) {
            for (const QString& third : components) {
                for (const QString& separator : {QString("\\"), QString("/")}) {
                    const QString path = first + separator + second + separator + third;
                    const QString once = clean(path);
                    EXPECT_EQ(clean(once), once) << path.toStdString();
                    if (!hasDrive(path)) {
                        EXPECT_FALSE(hasDrive(once)) << path.toStdString() << " -> " << once.toStdString();
                    }
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 2000);
}
