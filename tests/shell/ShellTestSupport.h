#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

namespace shelltest {

// Answers every modal dialog (message boxes of the window) that opens while
// it lives: records the dialog's text and closes it with its default or
// first button, so that no test waits for a user.
class ModalAnswerer {
public:
    ModalAnswerer();
    ~ModalAnswerer();
    QStringList texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

// Left-button press, moves and release on a top-level window at global
// positions (the window's own drag handling reads the global positions).
void sendGlobalMouse(QWidget* window, int type, const QPoint& global, Qt::MouseButton button,
                     Qt::MouseButtons buttons);

// Saves the widget's look as <artefacts>/<name>.png for review by eye.
void saveScreenshot(QWidget* widget, const QString& name);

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
