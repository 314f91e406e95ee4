// The start-up with the factory bank beside the program: loaded into area 8
// and made the default template, or, when it is missing or unreadable, one
// message and the window still comes up. Each case runs this test program
// again from a program folder of its own.
#include "ShellTestSupport.h"

#include "BankFile.h"
#include "EditorMainWindow.h"
#include "MemAddress.h"
#include "RemoteMemAPI.h"

#include <QDir>
#include <QFile>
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
