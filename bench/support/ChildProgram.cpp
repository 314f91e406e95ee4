/*
 * Runs one child process with blocking waits, so no event loop is needed: the constructor starts
 * it, ask and finish write command lines to it, and lineStartingWith reads its answers. Lines that
 * do not match are read and dropped, so answers must be awaited in the order the child prints
 * them.
 */
#include "bench/support/ChildProgram.h"

#include <QElapsedTimer>

#include <signal.h>

ChildProgram::ChildProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                           bool readOutput)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Set before start(), as a redirection takes effect only on a later start.
    if (!readOutput)
        m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(program, arguments);
    m_process.waitForStarted(10000);
}

ChildProgram::~ChildProgram()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(20000)) {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
}

QByteArray ChildProgram::lineStartingWith(const QByteArray& prefix, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith(prefix))
                return line;
        }
        // An ended child writes nothing more, and its complete lines have been looked through
        // above.
        if (m_process.state() != QProcess::Running)
            break;
        // At least 1 ms: with a limit of 100 and 101 ms elapsed the difference is -1, which
        // QProcess takes as no time limit.
        m_process.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
    }
    return QByteArray();
}

bool ChildProgram::finish(const QByteArray& command, int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.write(command + '\n');
    m_process.waitForBytesWritten(1000);
    return m_process.waitForFinished(timeoutMs);
}

QByteArray ChildProgram::ask(const QByteArray& command, const QByteArray& answerPrefix, int timeoutMs)
{
    m_process.write(command + '\n');
    m_process.waitForBytesWritten(1000);
    return lineStartingWith(answerPrefix, timeoutMs);
}
