#pragma once

// Paths that name something other than a readable regular file, for tests
// of code that must refuse them without waiting: a named pipe (opening it
// for reading waits until a writer comes), and a file this process may not
// read. And file names as the file system may hold them, valid UTF-8 or not.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <thread>

namespace testsupport {

// Makes a named pipe at the path; false when that fails.
bool makePipe(const QString& path);

// Writes a file that no one may read (mode 000). Root reads it all the same:
// a test running as root makes its reads inside an OrdinaryUserReads scope.
QString writeUnreadableFile(const QString& path, const QByteArray& bytes);

// While it lives, this thread's file accesses are checked with the rights of
// an ordinary user (nobody) when the process runs as root, so that a file of
// mode 000 is unreadable to it; otherwise it changes nothing. The folders
// on the way to the file must be open to others (mode 755), or the file
// looks missing instead. Other threads keep their rights.
class OrdinaryUserReads {
public:
    OrdinaryUserReads();
    ~OrdinaryUserReads();
    OrdinaryUserReads(const OrdinaryUserReads&) = delete;
    OrdinaryUserReads& operator=(const OrdinaryUserReads&) = delete;

private:
    int m_previous = -1;
};

// Watches a named pipe from a thread of its own. Whenever something opens
// the pipe for reading and so waits for a writer, it opens the writing end
// and closes it again at once: the reader goes on and reads nothing. It
// records that it had to, so a test of code that must never open the pipe
// fails instead of hanging.
class PipeWatchdog {
public:
    explicit PipeWatchdog(const QString& path);
    ~PipeWatchdog();
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // How often a reader waited on the pipe.
    int readersReleased() const { return m_released.load(); }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_released {0};
    std::thread m_thread;
};

// A file name as the file system's bytes (no '/', no NUL) and what is
// unusual about it.
struct UnusualName {
    const char* what;
    QByteArray bytes;
};
// Names a Linux file system holds that are no valid UTF-8 (a lone byte, a
// Latin-1 letter, cut, overlong and surrogate sequences, stray continuation
// bytes, a code point beyond U+10FFFF), one of valid UTF-8 beyond 7 bits,
// and one holding every byte a name may hold (1 to 255 but '/'), line
// breaks and back slashes among them.
QList<UnusualName> unusualFileNames();
// The unusual names without line breaks, for reports read line by line.
QList<UnusualName> unusualFileNamesOnOneLine();

// Writes the bytes to the file the path's bytes name, making the folders on
// the way; false when that fails.
bool writeFileAt(const QByteArray& path, const QByteArray& bytes);

} // namespace testsupport
