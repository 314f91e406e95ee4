#include "tests/support/UnusualFiles.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr uid_t NobodyId = 65534;

} // namespace

bool makePipe(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

QString writeUnreadableFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    file.close();
    if (::chmod(QFile::encodeName(path).constData(), 0) != 0)
        return QString();
    return path;
}

OrdinaryUserReads::OrdinaryUserReads()
{
    // The file-system user id belongs to the calling thread alone; leaving
    // 0 drops the capabilities that let root read any file.
    if (::geteuid() == 0)
        m_previous = ::setfsuid(NobodyId);
}

OrdinaryUserReads::~OrdinaryUserReads()
{
    if (m_previous >= 0)
        ::setfsuid(uid_t(m_previous));
}

PipeWatchdog::PipeWatchdog(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    m_thread = std::thread([this, native] {
        while (!m_stop.load()) {
            // Without a reader a non-blocking open for writing fails at
            // once; with one it succeeds, and closing it ends the reader's
            // wait with an empty pipe.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++m_released;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

PipeWatchdog::~PipeWatchdog()
{
    m_stop.store(true);
    m_thread.join();
}

} // namespace testsupport
