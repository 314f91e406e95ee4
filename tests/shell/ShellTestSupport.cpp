/*
 * Gives shell tests synthetic mouse input and child runs of single tests. The parent places the
 * test program in a temporary folder, passes the mode and a report path through two environment
 * variables, and reads the report once the child has ended. The child picks up both variables
 * through the functions at the end.
 */
#include "ShellTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <unistd.h>

namespace shelltest {

namespace {
const char ChildModeVariable[] = "CORVANE_SHELL_CHILD";
const char ChildReportVariable[] = "CORVANE_SHELL_CHILD_REPORT";
} // namespace

void sendGlobalMouse(QWidget* window, int type, const QPoint& global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Worked out afresh on each call, because a drag may have moved the window since the last
    // event.
    const QPoint local = window->mapFromGlobal(global);
    QMouseEvent event(static_cast<QEvent::Type>(type), QPointF(local), QPointF(local), QPointF(global), button, buttons,
                      Qt::NoModifier);
    // Delivered synchronously: the window's handlers have run when this returns.
    QApplication::sendEvent(window, &event);
}

ChildRun runChild(const QString& testName, const QString& mode,
                  const std::function<void(const QString& programFolder)>& prepare)
{
    ChildRun run;
    // Beside the test program, so that a hard link stays on one file system.
    QTemporaryDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/child-XXXXXX"));
    // The result keeps exit code -1 and an empty report, so a check for 0 fails.
    if (!folder.isValid())
        return run;
    const QString self = QCoreApplication::applicationFilePath();
    const QString program = folder.filePath(QFileInfo(self).fileName());
    if (::link(QFile::encodeName(self).constData(), QFile::encodeName(program).constData()) != 0)
        QFile::copy(self, program);
    if (prepare)
        prepare(folder.path());

    const QString reportPath = folder.filePath(QStringLiteral("report.txt"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildModeVariable), mode);
    environment.insert(QString::fromLatin1(ChildReportVariable), reportPath);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program,
                  {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + testName});
    if (!process.waitForFinished(90000))
        process.kill();
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;

    QFile report(reportPath);
    // The trailing newline adds no entry: "a\nb\n" gives two lines. Without a report file the list
    // stays empty.
    if (report.open(QIODevice::ReadOnly | QIODevice::Text))
        run.report = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

QString childMode()
{
    return qEnvironmentVariable(ChildModeVariable);
}

void reportFromChild(const QString& line)
{
    // Opened and closed for each line, so lines already reported survive a later crash.
    QFile report(qEnvironmentVariable(ChildReportVariable));
    if (report.open(QIODevice::Append | QIODevice::Text))
        report.write(line.toUtf8() + '\n');
}

} // namespace shelltest
