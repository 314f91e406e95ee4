#pragma once
// A program started by a test in a process of its own and driven by lines:
// commands go to its standard input, and the test waits (with a time-out)
// for the lines it prints. Its error output goes to the test's. It is stopped
// on destruction: first by the line "quit", then by a kill.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // True once the program runs.
    bool start(const QString& program, const QStringList& arguments, int timeoutMs = 10000);
    // Writes one line to its standard input.
    void send(const QString& line);
    // Waits for a printed line that starts with `prefix`; consumes it and
    // the lines before it. False at the time-out or when the program ended
    // without printing it.
    bool waitForLine(const QString& prefix, int timeoutMs, QString* line = nullptr);
    // send (unless the command is empty), then waitForLine.
    bool ask(const QString& command, const QString& prefix, int timeoutMs, QString* line = nullptr);
    // "quit", then a kill after the grace time; nothing when it has ended.
    void stop(int graceMs = 5000);
    bool waitForExit(int timeoutMs);
    void signal(int number);

    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Every line it printed so far (also those not read by a wait yet), for
    // failure messages and exact comparisons.
    QStringList printed();
    std::string output() { return printed().join(QLatin1Char('\n')).toStdString(); }

private:
    void readLines();

    QProcess m_process;
    QStringList m_consumed;
    QStringList m_pending;
};

} // namespace testsupport
