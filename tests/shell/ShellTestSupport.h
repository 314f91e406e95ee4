#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace shelltest {

// Left-button press, moves and release on a top-level window at global
// positions (the window's own drag handling reads the global positions).
void sendGlobalMouse(QWidget* window, int type, const QPoint& global, Qt::MouseButton button, Qt::MouseButtons buttons);

// Runs this test executable from a folder of its own (a hard link, or a copy
// where linking fails) with only the named test, disabled tests included,
// and CORVANE_SHELL_CHILD set to `mode`. `prepare` fills the program folder
// before the start. Returns the child's report (its lines written through
// reportFromChild) and its exit code.
struct ChildRun {
    int exitCode = -1;
    QStringList report;
    QString output;
};
ChildRun runChild(const QString& testName, const QString& mode,
                  const std::function<void(const QString& programFolder)>& prepare);

// In a child: the mode it was started with (empty in a normal run).
QString childMode();
// In a child: appends a line to the report the parent reads.
void reportFromChild(const QString& line);

} // namespace shelltest
