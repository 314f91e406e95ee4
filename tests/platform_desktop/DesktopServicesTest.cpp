// Opening a document and the per-user settings.
#include "platform/desktop/DesktopServices.h"
#include "platform/desktop/UserSettings.h"

#include "tests/support/TestSupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <climits>

using namespace platform;
using testsupport::TempFolder;

namespace {

// Stands in for the desktop's opener of local files.
class OpenRecorder : public QObject {
    Q_OBJECT

public:
    // Qt looks the slot up by the name "open" at run time, so the string and the slot have to be
    // renamed together. The handler is registered for the whole process and applies to "file"
    // URLs.
    OpenRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Unregistered here because Qt would otherwise keep handing file URLs to a destroyed object in
    // later tests.
    ~OpenRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(OpenDocument, OpensAReadableFileWithItsProgram)
{
    TempFolder folder;
    // The space and the umlaut check that the path survives the trip through a QUrl: toLocalFile()
    // has to give back the same text.
    const QString manual = folder.writeFile(QStringLiteral("Hilfe Ü/TK37_TK52 Corvane.pdf"), "%PDF-1.4");
    OpenRecorder recorder;
    EXPECT_TRUE(openDocument(manual));
    // An assertion that ends the test, since front() on an empty list is undefined.
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.front().toLocalFile(), manual);
}

TEST(OpenDocument, AMissingFileOrAFolderIsNotOpened)
{
    TempFolder folder;
    OpenRecorder recorder;
    EXPECT_FALSE(openDocument(folder.filePath(QStringLiteral("TK37_TK52 Corvane.pdf"))));
    EXPECT_FALSE(openDocument(folder.path()));
    EXPECT_FALSE(openDocument(QString()));
    // The false results alone would not show that nothing had reached the desktop; the empty list
    // does.
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST(UserSettings, LandInTheUsersConfigurationFolder)
{
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Stops here on an empty value, because QDir would take it as the current folder and the path
    // comparison below would mean nothing.
    ASSERT_FALSE(home.isEmpty()) << "the test main keeps settings away from the user's own";
    auto settings = openUserSettings(QStringLiteral("TK37_TK52Corvane"));
    EXPECT_EQ(settings->organizationName(), QStringLiteral("Varelo"));
    EXPECT_EQ(settings->scope(), QSettings::UserScope);
    EXPECT_EQ(QFileInfo(settings->fileName()).absoluteFilePath(),
              QDir(home).absoluteFilePath(QStringLiteral("Varelo/TK37_TK52Corvane.conf")));
}

TEST(UserSettings, IntegersReadBackFromTheFileStillConvert)
{
    // What this run stores is written as plain text.
    {
        auto settings = openUserSettings(QStringLiteral("Written"));
        settings->setValue(QStringLiteral("WindowX"), -120);
        settings->setValue(QStringLiteral("WindowShrink"), 1);
        // No text is involved yet: the value comes back as the int that was set.
        EXPECT_EQ(settingsInt(settings->value(QStringLiteral("WindowX"))), -120) << "as stored in this run";
        // QSettings may hold changes back in memory, so they are forced out before the file is
        // read directly.
        settings->sync();
        QFile file(settings->fileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The newline pins the end of the value; without it, -1200 would match too.
        EXPECT_TRUE(text.contains("WindowX=-120\n"));
        EXPECT_TRUE(text.contains("WindowShrink=1\n"));
    }

    // A file left by an earlier run gives text back, which converts.
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Opening a QFile for writing does not create missing folders.
    QDir(home).mkpath(QStringLiteral("Varelo"));
    QFile earlier(QDir(home).filePath(QStringLiteral("Varelo/EarlierRun.conf")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    // Keys under [General] are read without a group prefix, hence plain "WindowX" below.
    earlier.write("[General]\nWindowX=-120\nWindowY=2147483647\nWindowShrink=1\nWindowOnTop=0\n"
                  "PortName=Varelo TK37/TK52\n");
    // Closing flushes the buffered text, so the settings opened next find the whole file.
    earlier.close();

    auto settings = openUserSettings(QStringLiteral("EarlierRun"));
    const QVariant x = settings->value(QStringLiteral("WindowX"));
    EXPECT_EQ(x.userType(), QMetaType::QString) << "the file gives text back";
    EXPECT_EQ(settingsInt(x), -120);
    EXPECT_EQ(settingsInt(settings->value(QStringLiteral("WindowY"))), INT_MAX);
    EXPECT_EQ(settingsInt(settings->value(QStringLiteral("WindowShrink"))), 1);
    // A stored 0 stays distinct from no number at all, which gives nullopt as in the next two
    // checks.
    EXPECT_EQ(settingsInt(settings->value(QStringLiteral("WindowOnTop"))), 0);
    EXPECT_EQ(settingsInt(settings->value(QStringLiteral("PortName"))), std::nullopt);
    EXPECT_EQ(settingsInt(settings->value(QStringLiteral("Missing"))), std::nullopt);
}

TEST(UserSettings, OnlyWholeNumbersInRangeConvert)
{
    // The type counts as well as the value: 1.0 and true are refused, although QVariant's own
    // toInt() would make 1 of both. 2147483648 is one above INT_MAX, and 1 << 40 fits a qlonglong
    // but not an int.
    const struct {
        QVariant value;
        std::optional<int> expected;
    } cases[] = {
        {QVariant(QStringLiteral("1")), 1},
        {QVariant(QStringLiteral("-2147483648")), INT_MIN},
        {QVariant(QStringLiteral("+25")), 25},
        {QVariant(QStringLiteral("2147483648")), std::nullopt},
        {QVariant(QStringLiteral("1.5")), std::nullopt},
        {QVariant(QStringLiteral("0x10")), std::nullopt},
        {QVariant(QStringLiteral("true")), std::nullopt},
        {QVariant(QStringLiteral("")), std::nullopt},
        {QVariant(QByteArray("42")), 42},
        {QVariant(7), 7},
        {QVariant(qlonglong(1) << 40), std::nullopt},
        {QVariant(1.0), std::nullopt},
        {QVariant(true), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsInt(c.value), c.expected) << qPrintable(c.value.toString());
}

} // namespace

#include "DesktopServicesTest.moc"
