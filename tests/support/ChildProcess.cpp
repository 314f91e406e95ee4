/*
 * Runs a program and talks with it in lines over its standard streams. After start, ask sends a
 * command and waitForLine looks for the answer: printed lines gather in m_pending and move to
 * m_consumed once a wait has passed them, so printed can still return them all. The waits block on
 * QProcess itself and need no running event loop.
 */
#include "tests/support/ChildProcess.h"

#include <QElapsedTimer>

#include <signal.h>

namespace testsupport {

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, int timeoutMs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    return m_process.waitForStarted(timeoutMs);
}

void ChildProcess::send(const QString& line)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
}

void ChildProcess::readLines()
{
    // Takes complete lines only; a half-printed one stays in the process's buffer until its end
    // arrives.
    while (m_process.canReadLine())
        m_pending << QString::fromUtf8(m_process.readLine()).trimmed();
}

bool ChildProcess::waitForLine(const QString& prefix, int timeoutMs, QString* line)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        readLines();
        for (int i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i].startsWith(prefix)) {
                if (line)
                    *line = m_pending[i];
                // With "a", "ready", "b" pending and the prefix "ready", the first two are
                // consumed and "b" is left for the next wait.
                m_consumed << m_pending.mid(0, i + 1);
                m_pending = m_pending.mid(i + 1);
                return true;
            }
        }
        if (clock.elapsed() > timeoutMs)
            return false;
        if (m_process.state() == QProcess::NotRunning) {
            // What it printed just before it ended may still be unread.
            m_process.waitForReadyRead(0);
            if (!m_process.canReadLine())
                return false;
            continue;
        }
        // Short waits let the loop check the clock even when nothing is printed.
        m_process.waitForReadyRead(50);
    }
}

bool ChildProcess::ask(const QString& command, const QString& prefix, int timeoutMs, QString* line)
{
    if (!command.isEmpty())
        send(command);
    return waitForLine(prefix, timeoutMs, line);
}

void ChildProcess::stop(int graceMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    send(QStringLiteral("quit"));
    if (!m_process.waitForFinished(graceMs)) {
        m_process.kill();
        m_process.waitForFinished(graceMs);
    }
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    return m_process.waitForFinished(timeoutMs);
}

void ChildProcess::signal(int number)
{
    // Without a running process the id is 0, and kill with 0 would signal the test's own process
    // group.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), number);
}

QStringList ChildProcess::printed()
{
    readLines();
    return m_consumed + m_pending;
}

} // namespace testsupport
