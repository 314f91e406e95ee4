/*
 * Creates file-system entries that ordinary reading code stumbles over, and supplies names whose
 * bytes need not be UTF-8. The functions taking a QString convert the path with QFile::encodeName
 * before a system call, while writeFileAt hands its bytes to the kernel as they are, so the listed
 * names arrive unchanged. OrdinaryUserReads and PipeWatchdog work by scope: the constructor starts
 * the effect and the destructor ends it.
 */
#include "tests/support/UnusualFiles.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

#include <cerrno>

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
    // An entry that already exists at the path makes mkfifo fail, so the result is false then too.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Returns the path, or a null string when a step fails. The mode goes last because an ordinary
// user cannot open a mode 000 file for writing; for the same reason such a user cannot call this
// twice on one path.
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
    // -1 means the constructor changed nothing. The object has to be destroyed on the thread that
    // made it, as the id is restored for the calling thread only.
    if (m_previous >= 0)
        ::setfsuid(uid_t(m_previous));
}

PipeWatchdog::PipeWatchdog(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // The path is captured by value because `native` ends with the constructor while the thread
    // runs on.
    m_thread = std::thread([this, native] {
        while (!m_stop.load()) {
            // Without a reader a non-blocking open for writing fails at
            // once; with one it succeeds, and closing it ends the reader's
            // wait with an empty pipe.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                // Counted before the close, so a reader released by the end of file already finds
                // the count raised.
                ++m_released;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

PipeWatchdog::~PipeWatchdog()
{
    // The flag has to be set before the join, or the loop would not end; the join then takes about
    // one 20 ms round at most.
    m_stop.store(true);
    m_thread.join();
}

QList<UnusualName> unusualFileNames()
{
    QByteArray everyByte;
    // An int counter, since an 8-bit one would wrap at 255 and loop forever. The result has 254
    // bytes, within the usual limit of 255 for a name.
    for (int byte = 1; byte <= 255; ++byte) {
        if (byte != '/')
            everyByte.append(char(byte));
    }
    QList<UnusualName> names = unusualFileNamesOnOneLine();
    names.append({"every byte a name may hold", everyByte});
    return names;
}

QList<UnusualName> unusualFileNamesOnOneLine()
{
    // The last literal is split after \x9c because a hex escape takes in every hex digit that
    // follows, here the "be" of "bergabe".
    return {
        {"lone byte 0xFF", QByteArray("\xff.Q7M")},
        {"Latin-1 letter", QByteArray("B\xe4nke \xa4.Q7M")},
        {"cut sequence", QByteArray("Bank \xc3.Q7M")},
        {"cut at the end", QByteArray("Bank.Q7M\xe2\x82")},
        {"overlong form", QByteArray("\xc0\xaf\xe0\x80\xaf.Q7M")},
        {"encoded surrogates", QByteArray("\xed\xa0\x80\xed\xb3\xbf.Q7M")},
        {"beyond U+10FFFF", QByteArray("\xf4\x90\x80\x80\xf8\x88\x80\x80\x80.Q7M")},
        {"stray continuation bytes", QByteArray("\x80\xbf Bank.Q7M")},
        {"valid UTF-8",
         QByteArray("\xc3\x9c"
                    "bergabe \xe2\x82\xac \xf0\x9f\x8e\xb9.Q7M")},
    };
}

bool writeFileAt(const QByteArray& path, const QByteArray& bytes)
{
    const int slash = path.lastIndexOf('/');
    if (slash > 0) {
        // Each folder on the way, as bytes too.
        for (int at = path.indexOf('/', 1); at > 0 && at <= slash; at = path.indexOf('/', at + 1)) {
            // For "/tmp/a/b.txt" this makes "/tmp", then "/tmp/a"; one that exists already is
            // accepted. The search starts at index 1, so the leading slash gives no empty path.
            if (::mkdir(path.left(at).constData(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // close() stands first so that the descriptor is released even after a short write, which
    // counts as a failure.
    return ::close(fd) == 0 && written;
}

} // namespace testsupport
