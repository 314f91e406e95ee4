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
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder of this user, not a link, that no one else may write to.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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

QString channelPath(const QString& channelName)
{
    const QString folder = userRuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + runtimeFileName(channelName) + QStringLiteral(".socket");
}

int remainingMs(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

// The local socket address of a path; false when the path does not fit.
bool socketAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray bytes = QFile::encodeName(path);
    *address = sockaddr_un {};
    address->sun_family = AF_UNIX;
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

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

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace

QString userRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);

    const QByteArray fallback
        = QFile::encodeName(QDir::tempPath() + QStringLiteral("/corvane-") + QString::number(::geteuid()));
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return isPrivateFolder(fallback) ? QFile::decodeName(fallback) : QString();
}

bool shareRuntimeFolderWithToolkit()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return true;
    const QString folder = userRuntimeFolder();
    if (folder.isEmpty())
        return false;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    return true;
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

InstanceLock::InstanceLock(const QString& name)
{
    const QString folder = userRuntimeFolder();
    if (!folder.isEmpty())
        m_path = folder + QLatin1Char('/') + runtimeFileName(name) + QStringLiteral(".lock");
}

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::State InstanceLock::acquire()
{
    if (m_fd >= 0)
        return State::Acquired;
    if (m_path.isEmpty())
        return State::Failed;
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return State::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return State::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? State::HeldElsewhere : State::Failed;
    }
    m_fd = fd;
    return State::Acquired;
}

void InstanceLock::release()
{
    // The file stays: removing it could let a third start lock a new file
    // while this one is still locked by someone who opened it before.
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

// ---------------------------------------------------------------- record

QByteArray handOverPayload(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QByteArray payload;
    payload.reserve(2 * (absolute.size() + 1));
    for (const QChar c : absolute) {
        payload.append(char(c.unicode() & 0xFF));
        payload.append(char(c.unicode() >> 8));
    }
    payload.append('\0');
    payload.append('\0');
    return payload;
}

std::optional<QString> acceptedHandOverPath(const QByteArray& payload)
{
    const int size = payload.size();
    if (size <= 0 || size % 2 != 0 || size > MaxHandOverPayload)
        return std::nullopt;
    if (payload.at(size - 2) != '\0' || payload.at(size - 1) != '\0')
        return std::nullopt;
    QString path;
    for (int i = 0; i + 1 < size; i += 2) {
        const ushort unit = ushort(uchar(payload.at(i))) | ushort(uchar(payload.at(i + 1))) << 8;
        if (unit == 0)
            break;
        path.append(QChar(unit));
    }
    if (!isReadableRegularFile(path))
        return std::nullopt;
    return path;
}

bool sendHandOver(const QString& channelName, const QByteArray& payload, int timeoutMs)
{
    if (payload.size() > MaxHandOverPayload)
        return false;
    const QString path = channelPath(channelName);
    sockaddr_un address {};
    if (path.isEmpty() || !socketAddress(path, &address))
        return false;

    const QDeadlineTimer deadline(timeoutMs);
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return false;
    // A local connection is made at once, or refused at once when nobody
    // listens; it has to wait only while the listener's queue is full.
    while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || deadline.hasExpired())
            return false;
        ::usleep(10000);
    }
    if (!peerIsCurrentUser(socket.get()))
        return false;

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
        return false;
    }
    for (;;) {
        char answer = 0;
        const ssize_t received = ::recv(socket.get(), &answer, 1, 0);
        if (received == 1)
            return answer != 0;
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && errno == EAGAIN && waitFor(socket.get(), POLLIN, deadline))
            continue;
        return false;
    }
}

// ---------------------------------------------------------------- server

HandOverServer::HandOverServer(const QString& channelName, QObject* parent)
    : QObject(parent)
    , m_socketPath(channelPath(channelName))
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
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
}

bool HandOverServer::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    if (m_listener >= 0)
        return true;
    sockaddr_un address {};
    if (!socketAddress(m_socketPath, &address))
        return false;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return false;
    // A socket left by an instance that was killed goes first.
    ::unlink(address.sun_path);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(listener);
        return false;
    }
    // For this user only (the folder it lies in is the user's alone anyway).
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(listener, SOMAXCONN) != 0) {
        ::close(listener);
        ::unlink(address.sun_path);
        return false;
    }
    m_listener = listener;
    m_acceptor = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, &HandOverServer::acceptConnections);
    return true;
}

void HandOverServer::acceptConnections()
{
    for (;;) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (m_pending.size() >= MaxPendingConnections || !peerIsCurrentUser(connection)) {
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
            const QByteArray payload = data.mid(4);
            retire(connection);
            const bool taken = m_handler ? m_handler(payload) : false;
            ::send(connection, taken ? "\1" : "\0", 1, MSG_NOSIGNAL);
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
    return true;
}

} // namespace platform
