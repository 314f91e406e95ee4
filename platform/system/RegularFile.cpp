#include "platform/system/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Opens a regular file of at most maxBytes for reading without waiting: the
// type and size are looked at first, and the non-blocking open cannot stall
// on a pipe put in its place meanwhile (fstat then refuses it). -1 when it
// is no readable regular file or a larger one.
int openRegularFile(const QString& nativePath, qint64 maxBytes, struct stat* info)
{
    if (nativePath.isEmpty() || maxBytes < 0)
        return -1;
    const QByteArray path = QFile::encodeName(nativePath);
    if (::stat(path.constData(), info) != 0 || !S_ISREG(info->st_mode) || info->st_size > maxBytes)
        return -1;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || info->st_size > maxBytes) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool isReadableRegularFile(const QString& nativePath)
{
    struct stat info {};
    const int fd = openRegularFile(nativePath, std::numeric_limits<qint64>::max(), &info);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::optional<QByteArray> readRegularFile(const QString& nativePath, qint64 maxBytes)
{
    // A byte array holds less than 2 GB.
    maxBytes = qMin<qint64>(maxBytes, std::numeric_limits<int>::max() - 1);
    struct stat info {};
    const int fd = openRegularFile(nativePath, maxBytes, &info);
    if (fd < 0)
        return std::nullopt;
    // Room for one byte beyond the bound tells a file that grew from one
    // that did not.
    QByteArray bytes;
    bytes.resize(int(info.st_size) + 1);
    qint64 filled = 0;
    bool failed = false;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        filled += got;
        if (filled == bytes.size() && filled <= maxBytes)
            bytes.resize(int(qMin<qint64>(maxBytes + 1, filled + 65536)));
    }
    ::close(fd);
    if (failed || filled > maxBytes)
        return std::nullopt;
    bytes.resize(int(filled));
    return bytes;
}

} // namespace platform
