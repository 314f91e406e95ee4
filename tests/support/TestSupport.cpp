/*
 * Helpers for tests: waits that keep Qt events running, files in a temporary folder, and paths to
 * fixtures. Both waits alternate between handling events and a short sleep, so queued signals and
 * timers of the calling thread are delivered meanwhile.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        // Asks once more, as the condition may have come true since the last check.
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the sleep keeps the loop from
        // using a full core.
        QThread::msleep(1);
    }
    return true;
}

void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

TempFolder::TempFolder() : m_dir(QDir::tempPath() + "/corvane-test-XXXXXX") {}

QString TempFolder::path() const
{
    return m_dir.path();
}

QString TempFolder::filePath(const QString& relative) const
{
    return m_dir.filePath(relative);
}

QString TempFolder::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    // An empty path tells the caller that the file could not be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(bytes);
    return target;
}

QByteArray TempFolder::readFile(const QString& relative) const
{
    QFile file(filePath(relative));
    // A file that cannot be opened gives the same result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString sourceDataPath(const QString& testFolder, const QString& relative)
{
    return QStringLiteral(CORVANE_SOURCE_DIR) + "/tests/" + testFolder + "/data/" + relative;
}

} // namespace testsupport
