// The start-up with the factory bank beside the program: loaded into area 8
// and made the default template, or, when it is missing or unreadable, one
// message and the window still comes up. Each case runs this test program
// again from a program folder of its own.
#include "ShellTestSupport.h"

#include "BankFile.h"
#include "EditorMainWindow.h"
#include "MemAddress.h"
#include "RemoteMemAPI.h"
#include "TestSupport.h"
#include "desktop/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A bank file whose stored templates carry names and, in template 50, a
// knob setting that the default template takes over.
void writeFactoryBank(const QString& path)
{
    RemoteMemAPI api;
    for (int templ = 0; templ < MemAddress::TemplateCount; ++templ)
        api.setString(MemAddress(1, templ, MemAddress::TemplateName), QStringLiteral("Factory %1").arg(templ + 1));
    api.setInt(MemAddress(1, 49, 0, MemAddress::CcNumber), 74);
    QFile file(path);
    QString message;
    ASSERT_TRUE(BankFile::save(api, 1, &file, &message)) << message.toStdString();
}

} // namespace

// Runs only as the child of the cases below (with --gtest_also_run_disabled_tests).
TEST(StartUpChild, DISABLED_BuildsAndShowsTheWindow)
{
    if (shelltest::childMode().isEmpty())
        GTEST_SKIP() << "runs as a child of the start-up cases";
    QSettings(QSettings::UserScope, QStringLiteral("Varelo"), QStringLiteral("TK37_TK52Corvane")).clear();
    shelltest::ModalAnswerer answerer;
    RemoteMemAPI api;
    {
        EditorMainWindow window(&api, true);
        window.show();
        shelltest::reportFromChild(QStringLiteral("shown=%1").arg(QTest::qWaitForWindowExposed(&window)));
        shelltest::reportFromChild(QStringLiteral("areas=%1").arg(api.areaCount()));
        shelltest::reportFromChild(QStringLiteral("area8name1=") + api.string(MemAddress(8, 0, MemAddress::TemplateName)));
        shelltest::reportFromChild(QStringLiteral("area8name50=")
                                   + api.string(MemAddress(8, 49, MemAddress::TemplateName)));
        shelltest::reportFromChild(QStringLiteral("edit12cc=%1").arg(
            api.valueRange(MemAddress(0, 11, 0, MemAddress::CcNumber)).value()));
        shelltest::reportFromChild(QStringLiteral("edit12name=")
                                   + api.string(MemAddress(0, 11, MemAddress::TemplateName)));
        shelltest::reportFromChild(QStringLiteral("fileEdit=%1").arg(
            api.valueRange(MemAddress(MemAddress::FileEditFlag)).value()));
        if (shelltest::childMode() == QLatin1String("screenshot"))
            shelltest::saveScreenshot(&window, QStringLiteral("main-window-without-factory-bank"));
    }
    for (const QString& text : answerer.texts())
        shelltest::reportFromChild(QStringLiteral("message=") + text);
}

TEST(StartUp, FactoryBankGoesIntoAreaEightAndGivesTheDefaultTemplate)
{
    const auto run = shelltest::runChild("StartUpChild.DISABLED_BuildsAndShowsTheWindow", "bank",
                                         [](const QString& folder) {
                                             writeFactoryBank(folder + "/BankPreset1.Q7M");
                                         });
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.report.contains("shown=1")) << run.report.join('|').toStdString();
    EXPECT_TRUE(run.report.contains("areas=9"));
    EXPECT_TRUE(run.report.contains("area8name1=Factory 1"));
    EXPECT_TRUE(run.report.contains("area8name50=Factory 50"));
    // Every edit template is the default template: template 50 of the
    // factory bank without its names.
    EXPECT_TRUE(run.report.contains("edit12cc=74"));
    EXPECT_TRUE(run.report.contains("edit12name="));
    EXPECT_TRUE(run.report.contains("fileEdit=0"));
    for (const QString& line : run.report)
        EXPECT_FALSE(line.startsWith("message=")) << line.toStdString();
}

TEST(StartUp, MissingOrBrokenFactoryBankIsReportedAndTheWindowStillComesUp)
{
    struct Case {
        const char* label;
        QByteArray content; // empty: no file at all
        QString message;
    };
    const Case cases[] = {
        {"missing", QByteArray(), QStringLiteral("Bank Preset : File was not found.")},
        {"not a bank", QByteArray("<?xml version=\"1.0\"?><!DOCTYPE other><other/>"),
         QStringLiteral("Bank Preset : File is not an editor file.")},
    };
    for (const Case& c : cases) {
        const auto run = shelltest::runChild("StartUpChild.DISABLED_BuildsAndShowsTheWindow",
                                             c.content.isEmpty() ? "screenshot" : "broken",
                                             [&](const QString& folder) {
                                                 if (c.content.isEmpty())
                                                     return;
                                                 QFile file(folder + "/BankPreset1.Q7M");
                                                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                                 file.write(c.content);
                                             });
        ASSERT_EQ(run.exitCode, 0) << c.label << run.output.toStdString();
        EXPECT_TRUE(run.report.contains("shown=1")) << c.label;
        EXPECT_TRUE(run.report.contains("areas=9")) << c.label;
        EXPECT_EQ(run.report.filter("message=").size(), 1) << c.label << run.report.join('|').toStdString();
        EXPECT_TRUE(run.report.contains("message=" + c.message)) << c.label << run.report.join('|').toStdString();
        // Area 8 keeps what it held: empty default templates.
        EXPECT_TRUE(run.report.contains("area8name1=")) << c.label;
    }
}

namespace {

// The editor program itself, started with the offscreen platform and a
// runtime, settings and data folder of the test's own.
class EditorProcess {
public:
    EditorProcess(const QString& runtimeFolder, const QString& homeFolder, const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
        environment.insert("XDG_CONFIG_HOME", homeFolder + "/config");
        environment.insert("CORVANE_APPDATA_DIR", homeFolder + "/appdata");
        environment.insert("CORVANE_MIDI_API", "none");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_EDITOR_PROGRAM), arguments);
    }
    ~EditorProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QProcess process;
};

} // namespace

TEST(StartUp, OneEditorPerUserAndASecondStartHandsOverAndEnds)
{
    QTemporaryDir runtime;
    QTemporaryDir home;
    ASSERT_TRUE(runtime.isValid() && home.isValid());
    // This process speaks on the editors' channel as a second start would.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString channel = QStringLiteral("Varelo TK37/TK52 Corvane Message 64bit");
    auto answered = [&] { return platform::sendHandOver(channel, platform::handOverPayload(QString()), 1000); };

    EditorProcess first(runtime.path(), home.path());
    ASSERT_TRUE(first.process.waitForStarted());
    // The first start serves second starts once its window is shown.
    ASSERT_TRUE(testsupport::waitUntil(answered, 60000)) << first.process.readAll().toStdString();

    const QString bank = home.filePath("Set ä.Q7M");
    writeFactoryBank(bank);
    for (const QStringList& arguments : {QStringList(), QStringList({bank}), QStringList({home.filePath("none")})}) {
        EditorProcess second(runtime.path(), home.path(), arguments);
        ASSERT_TRUE(second.process.waitForFinished(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_EQ(first.process.state(), QProcess::Running);
    }
    // The second starts wrote no settings of their own.
    EXPECT_FALSE(QFileInfo::exists(home.filePath("config/Varelo/TK37_TK52Corvane.conf")));

    // A first start that was killed leaves no lock behind: the next start is
    // the first one again and serves the channel.
    first.process.kill();
    ASSERT_TRUE(first.process.waitForFinished(10000));
    EXPECT_FALSE(answered());
    EditorProcess next(runtime.path(), home.path());
    ASSERT_TRUE(next.process.waitForStarted());
    EXPECT_TRUE(testsupport::waitUntil(answered, 60000)) << next.process.readAll().toStdString();
    EXPECT_EQ(next.process.state(), QProcess::Running);

    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}
