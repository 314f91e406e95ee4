#include "SingleInstance.h"

#include "platform/system/RegularFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }
    void reset(int descriptor = -1)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }
    int take()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return descriptor;
    }

private:
    int m_descriptor;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

enum class Link { Refused, Followed };

// What keeps a folder from serving as a runtime folder: it must be a folder
// of this user, not a link (unless links are followed), that no one else
// may write to. Empty when it may serve.
QString folderProblem(const QByteArray& path, Link link = Link::Refused)
{
    struct stat info {};
    const int status = link == Link::Followed ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    if (status != 0)
        return QStringLiteral("cannot be used (%1)").arg(systemError(errno));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("may be written by other users");
    return QString();
}

// Makes the folder with mode 0700 unless something has the name already;
// then checks what has it.
QString privateFolderProblem(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot be created (%1)").arg(systemError(errno));
    return folderProblem(path);
}

// The folder as a runtime folder, or empty with a line in `problems`.
QString checked(const QByteArray& path, const QString& problem, QStringList* problems)
{
    if (problem.isEmpty())
        return QFile::decodeName(path);
    if (problems)
        problems->append(QFile::decodeName(path) + QLatin1Char(' ') + problem);
    return QString();
}

QString folderNameOfUser()
{
    return QStringLiteral("corvane-") + QString::number(::geteuid());
}

// XDG_RUNTIME_DIR when it is set and may serve.
QString runtimeVariableFolder(QStringList* problems)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QString();
    const QString problem = folderProblem(runtime);
    if (problem.isEmpty())
        return QFile::decodeName(runtime);
    if (problems)
        problems->append(QStringLiteral("XDG_RUNTIME_DIR ") + QFile::decodeName(runtime) + QLatin1Char(' ') + problem);
    return QString();
}

// <temp>/corvane-<uid>, made when missing, when it may serve.
QString temporaryRuntimeFolder(QStringList* problems)
{
    const QByteArray temporary = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + folderNameOfUser());
    return checked(temporary, privateFolderProblem(temporary), problems);
}

QByteArray fallbackCacheFolder()
{
    return QFile::encodeName(QDir::homePath() + QStringLiteral("/.cache"));
}

QByteArray fallbackRuntimeFolderPath()
{
    return fallbackCacheFolder() + '/' + QFile::encodeName(folderNameOfUser());
}

// <home>/.cache/corvane-<uid>, made when missing. The cache folder it lies in
// (which may be a link to a folder of the user elsewhere) must be a folder
// of this user that no one else may write to, so that no one can put
// anything in the runtime folder's place.
QString fallbackRuntimeFolder(QStringList* problems)
{
    const QByteArray cache = fallbackCacheFolder();
    if (::mkdir(cache.constData(), 0700) != 0 && errno != EEXIST)
        return checked(cache, QStringLiteral("cannot be created (%1)").arg(systemError(errno)), problems);
    if (const QString problem = folderProblem(cache, Link::Followed); !problem.isEmpty())
        return checked(cache, problem, problems);
    const QByteArray folder = fallbackRuntimeFolderPath();
    return checked(folder, privateFolderProblem(folder), problems);
}

// The fallback folder when it exists already and may serve; never made.
QString existingFallbackRuntimeFolder()
{
    const QByteArray folder = fallbackRuntimeFolderPath();
    return folderProblem(folder).isEmpty() ? QFile::decodeName(folder) : QString();
}

// The runtime folder a start has whatever its XDG_RUNTIME_DIR: the
// temporary folder's, or the home's when another user holds that name.
QString sharedRuntimeFolder(QStringList* problems)
{
    const QString temporary = temporaryRuntimeFolder(problems);
    return temporary.isEmpty() ? fallbackRuntimeFolder(problems) : temporary;
}

// Where a start of this user may have taken the lock, whatever its
// environment: its XDG_RUNTIME_DIR, the shared runtime folder, and the
// home's when it exists. Places that cannot serve are left out with a line
// in `problems`.
QStringList lockPlaces(QStringList* problems)
{
    QStringList places;
    for (const QString& place :
         {runtimeVariableFolder(problems), sharedRuntimeFolder(problems), existingFallbackRuntimeFolder()}) {
        if (!place.isEmpty() && !places.contains(place))
            places.append(place);
    }
    return places;
}

enum class LockResult { Acquired, Held, Failed };

// Takes the lock file in the folder without waiting, making it when
// missing; on success the descriptor that holds it is in `held`.
LockResult lockIn(const QString& folder, const QString& fileName, Descriptor* held, QString* problem)
{
    const QString path = folder + QLatin1Char('/') + fileName;
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT;
    Descriptor fd(::open(QFile::encodeName(path).constData(), flags, 0600));
    if (fd.get() < 0) {
        *problem = path + QStringLiteral(" cannot be opened (%1)").arg(systemError(errno));
        return LockResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        *problem = path + QStringLiteral(" is not a plain file of this user");
        return LockResult::Failed;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return LockResult::Held;
        *problem = path + QStringLiteral(" cannot be locked (%1)").arg(systemError(errno));
        return LockResult::Failed;
    }
    held->reset(fd.take());
    return LockResult::Acquired;
}

bool peerIsCurrentUser(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

int remainingMs(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

// The address of a local socket in a folder. An address holds at most 107
// bytes of path, which a deep temporary folder exceeds: such a folder is
// held open and named through this process's descriptor of it
// ("/proc/self/fd/<n>/<name>"), which reaches the same place.
class SocketPlace {
public:
    SocketPlace(const QString& folder, const QString& fileName)
    {
        m_address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(fileName);
        if (folder.isEmpty() || name.isEmpty())
            return;
        QByteArray path = QFile::encodeName(folder) + '/' + name;
        if (size_t(path.size()) >= sizeof m_address.sun_path) {
            m_folder.reset(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (m_folder.get() < 0)
                return;
            path = "/proc/self/fd/" + QByteArray::number(m_folder.get()) + '/' + name;
            if (size_t(path.size()) >= sizeof m_address.sun_path)
                return;
        }
        std::memcpy(m_address.sun_path, path.constData(), size_t(path.size()));
        m_valid = true;
    }
    SocketPlace(const SocketPlace&) = delete;
    SocketPlace& operator=(const SocketPlace&) = delete;

    bool isValid() const { return m_valid; }
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t size() const { return sizeof m_address; }
    // The path to use for the socket file while this place lives.
    const char* path() const { return m_address.sun_path; }

private:
    sockaddr_un m_address {};
    Descriptor m_folder;
    bool m_valid = false;
};

// Waits until the socket can be read (POLLIN) or written (POLLOUT), at most
// until the deadline.
bool waitFor(int descriptor, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd entry {descriptor, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

QString socketFileName(const QString& channelName)
{
    return runtimeFileName(channelName) + QStringLiteral(".socket");
}

// This process's working folder as the file system's bytes.
QByteArray currentFolder()
{
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? QByteArray(folder.get()) : QByteArray();
}

// An absolute path with its empty, "." and ".." steps taken out as written
// (".." above the root stays at the root), byte for byte otherwise.
QByteArray cleanedPath(const QByteArray& path)
{
    QList<QByteArray> steps;
    for (const QByteArray& step : path.split('/')) {
        if (step.isEmpty() || step == ".")
            continue;
        if (step == "..") {
            if (!steps.isEmpty())
                steps.removeLast();
            continue;
        }
        steps.append(step);
    }
    QByteArray cleaned;
    for (const QByteArray& step : qAsConst(steps))
        cleaned += '/' + step;
    return cleaned.isEmpty() ? QByteArray("/") : cleaned;
}

HandOverAnswer answerOf(uchar byte)
{
    switch (byte) {
    case uchar(HandOverAnswer::Taken):
    case uchar(HandOverAnswer::Busy):
    case uchar(HandOverAnswer::FileNotFound):
    case uchar(HandOverAnswer::FileNotOpened):
    case uchar(HandOverAnswer::NotOpenedHere):
        return HandOverAnswer(byte);
    default:
        return HandOverAnswer::Refused;
    }
}

} // namespace

QString userRuntimeFolder(QStringList* problems)
{
    const QString runtime = runtimeVariableFolder(problems);
    return runtime.isEmpty() ? sharedRuntimeFolder(problems) : runtime;
}

void shareRuntimeFolderWithToolkit(const QString& folder)
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && !folder.isEmpty())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

QString runtimeFileName(const QString& name)
{
    QString result = name;
    for (QChar& c : result) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-';
        if (!keep)
            c = QLatin1Char('-');
    }
    return result;
}

// ---------------------------------------------------------------- lock

InstanceLock::InstanceLock(const QString& name) : m_name(name) {}

InstanceLock::~InstanceLock()
{
    release();
}

QString InstanceLock::filePath() const
{
    return m_folder.isEmpty() ? QString()
                              : m_folder + QLatin1Char('/') + runtimeFileName(m_name) + QStringLiteral(".lock");
}

InstanceLock::State InstanceLock::acquire()
{
    if (isHeld())
        return State::Acquired;
    m_problems.clear();
    m_folder.clear();
    m_folders.clear();
    const QString fileName = runtimeFileName(m_name) + QStringLiteral(".lock");
    const QStringList places = lockPlaces(&m_problems);
    if (places.isEmpty())
        return State::Failed;

    // The locks taken so far go again when the lock is found held or fails
    // in a later place.
    std::deque<Descriptor> taken;
    for (const QString& place : places) {
        Descriptor held;
        QString problem;
        switch (lockIn(place, fileName, &held, &problem)) {
        case LockResult::Held:
            m_folder = place;
            return State::HeldElsewhere;
        case LockResult::Failed:
            m_problems.append(problem);
            return State::Failed;
        case LockResult::Acquired:
            taken.emplace_back(held.take());
            break;
        }
    }
    for (Descriptor& held : taken)
        m_held.append(held.take());
    m_folders = places;
    m_folder = places.first();
    return State::Acquired;
}

void InstanceLock::release()
{
    // The files stay: removing one could let a third start lock a new file
    // while this one is still locked by someone who opened it before.
    for (const int fd : qAsConst(m_held)) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    m_held.clear();
    m_folders.clear();
}

// ---------------------------------------------------------------- record

QByteArray handOverPayload(const QByteArray& path)
{
    if (path.isEmpty())
        return QByteArray();
    QByteArray payload = cleanedPath(path.startsWith('/') ? path : currentFolder() + '/' + path);
    payload.append('\0');
    return payload;
}

std::optional<QByteArray> handOverPath(const QByteArray& payload)
{
    const int size = payload.size();
    if (size == 0)
        return QByteArray();
    if (size > MaxHandOverPayload || payload.at(size - 1) != '\0')
        return std::nullopt;
    return QByteArray(payload.constData());
}

QString handOverSocketPath(const QString& folder, const QString& channelName)
{
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + socketFileName(channelName);
}

std::optional<HandOverAnswer> sendHandOver(const QString& folder, const QString& channelName, const QByteArray& payload,
                                           int timeoutMs)
{
    if (payload.size() > MaxHandOverPayload)
        return std::nullopt;
    const SocketPlace place(folder, socketFileName(channelName));
    if (!place.isValid())
        return std::nullopt;

    const QDeadlineTimer deadline(timeoutMs);
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return std::nullopt;
    // A local connection is made at once, or refused at once when nobody
    // listens; it has to wait only while the listener's queue is full.
    while (::connect(socket.get(), place.address(), place.size()) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || deadline.hasExpired())
            return std::nullopt;
        ::usleep(10000);
    }
    if (!peerIsCurrentUser(socket.get()))
        return std::nullopt;

    QByteArray record(4, '\0');
    qToLittleEndian<quint32>(quint32(payload.size()), record.data());
    record += payload;
    for (int written = 0; written < record.size();) {
        const ssize_t sent
            = ::send(socket.get(), record.constData() + written, size_t(record.size() - written), MSG_NOSIGNAL);
        if (sent > 0) {
            written += int(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno == EAGAIN && waitFor(socket.get(), POLLOUT, deadline))
            continue;
        return std::nullopt;
    }
    for (;;) {
        char answer = 0;
        const ssize_t received = ::recv(socket.get(), &answer, 1, 0);
        if (received == 1)
            return answerOf(uchar(answer));
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && errno == EAGAIN && waitFor(socket.get(), POLLIN, deadline))
            continue;
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- server

HandOverServer::HandOverServer(const QString& folder, const QString& channelName, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
    , m_channelName(channelName)
{
}

HandOverServer::~HandOverServer()
{
    const QList<int> connections = m_pending.keys();
    for (int connection : connections) {
        Pending pending = m_pending.take(connection);
        delete pending.readable;
        delete pending.deadline;
        ::close(connection);
    }
    if (m_listener >= 0) {
        delete m_acceptor;
        ::close(m_listener);
        const SocketPlace place(m_folder, socketFileName(m_channelName));
        if (place.isValid())
            ::unlink(place.path());
    }
}

bool HandOverServer::listen()
{
    if (m_listener >= 0)
        return true;
    const SocketPlace place(m_folder, socketFileName(m_channelName));
    if (!place.isValid())
        return false;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return false;
    // A socket left by an instance that was killed goes first.
    ::unlink(place.path());
    if (::bind(listener, place.address(), place.size()) != 0) {
        ::close(listener);
        return false;
    }
    // For this user only (the folder it lies in is the user's alone anyway).
    if (::chmod(place.path(), S_IRUSR | S_IWUSR) != 0 || ::listen(listener, SOMAXCONN) != 0) {
        ::close(listener);
        ::unlink(place.path());
        return false;
    }
    m_listener = listener;
    m_acceptor = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, &HandOverServer::acceptConnections);
    return true;
}

void HandOverServer::acceptConnections()
{
    while (m_pending.size() < MaxPendingConnections) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (!peerIsCurrentUser(connection)) {
            ::close(connection);
            continue;
        }
        Pending pending;
        pending.readable = new QSocketNotifier(connection, QSocketNotifier::Read, this);
        connect(pending.readable, &QSocketNotifier::activated, this, [this, connection] { readRecord(connection); });
        pending.deadline = new QTimer(this);
        pending.deadline->setSingleShot(true);
        connect(pending.deadline, &QTimer::timeout, this, [this, connection] { drop(connection); });
        pending.deadline->start(HandOverTimeoutMs);
        m_pending.insert(connection, pending);
        readRecord(connection);
    }
    // The others wait in the listening queue, not turned away: they are
    // taken once a connection has been served or dropped.
    m_acceptor->setEnabled(false);
}

void HandOverServer::readRecord(int connection)
{
    auto it = m_pending.find(connection);
    if (it == m_pending.end())
        return;
    QByteArray& data = it->data;
    // Never read more than one record can hold.
    bool ended = false;
    for (;;) {
        const qint64 room = 4 + qint64(MaxHandOverPayload) + 1 - data.size();
        if (room <= 0)
            break;
        char buffer[4096];
        const ssize_t received = ::recv(connection, buffer, size_t(qMin<qint64>(room, sizeof buffer)), 0);
        if (received > 0) {
            data.append(buffer, int(received));
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        // The sender closed its end, or the connection failed.
        ended = received == 0 || errno != EAGAIN;
        break;
    }
    if (data.size() >= 4) {
        const quint32 size = qFromLittleEndian<quint32>(data.constData());
        if (size > quint32(MaxHandOverPayload) || data.size() > 4 + qint64(size)) {
            drop(connection);
            return;
        }
        if (data.size() == 4 + qint64(size)) {
            // A sender that has gone no longer waits for the answer: it
            // gave up (a second start then reports its file as not opened),
            // so its request is not carried out.
            if (ended) {
                drop(connection);
                return;
            }
            const QByteArray payload = data.mid(4);
            retire(connection);
            const HandOverAnswer answer = m_handler ? m_handler(payload) : HandOverAnswer::Refused;
            const char byte = char(answer);
            ::send(connection, &byte, 1, MSG_NOSIGNAL);
            ::close(connection);
            return;
        }
    }
    if (ended)
        drop(connection);
}

void HandOverServer::drop(int connection)
{
    if (retire(connection))
        ::close(connection);
}

bool HandOverServer::retire(int connection)
{
    auto it = m_pending.find(connection);
    if (it == m_pending.end())
        return false;
    Pending pending = it.value();
    m_pending.erase(it);
    pending.readable->setEnabled(false);
    pending.readable->deleteLater();
    pending.deadline->stop();
    pending.deadline->deleteLater();
    if (m_acceptor && !m_acceptor->isEnabled())
        m_acceptor->setEnabled(true);
    return true;
}

} // namespace platform
