#include "SingleInstance.h"

#include "system/RegularFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

} // namespace

QString userRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);

    const QByteArray fallback =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/corvane-") + QString::number(::geteuid()));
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
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '.' || u == '_' || u == '-';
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
    if (path.isEmpty())
        return false;

    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return false;
    if (!peerIsCurrentUser(socket.socketDescriptor()))
        return false;

    QByteArray record(4, '\0');
    qToLittleEndian<quint32>(quint32(payload.size()), record.data());
    record += payload;
    socket.write(record);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    }
    char answer = 0;
    socket.getChar(&answer);
    socket.abort();
    return answer != 0;
}

// ---------------------------------------------------------------- server

HandOverServer::HandOverServer(const QString& channelName, QObject* parent)
    : QObject(parent), m_socketPath(channelPath(channelName)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &HandOverServer::acceptConnections);
}

HandOverServer::~HandOverServer()
{
    // The sockets are children of the server and go with it.
    for (const Pending& pending : qAsConst(m_pending))
        delete pending.deadline;
    m_pending.clear();
}

bool HandOverServer::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    if (m_server->isListening())
        return true;
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

bool HandOverServer::isListening() const
{
    return m_server->isListening();
}

void HandOverServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_pending.size() >= MaxPendingConnections || !peerIsCurrentUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Pending pending;
        pending.deadline = new QTimer;
        pending.deadline->setSingleShot(true);
        connect(pending.deadline, &QTimer::timeout, this, [this, socket] { drop(socket); });
        pending.deadline->start(HandOverTimeoutMs);
        m_pending.insert(socket, pending);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRecord(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (m_pending.contains(socket))
                drop(socket);
        });
        readRecord(socket);
    }
}

void HandOverServer::readRecord(QLocalSocket* socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    QByteArray& data = it->data;
    // Never read more than one record can hold.
    const qint64 room = 4 + qint64(MaxHandOverPayload) + 1 - data.size();
    data += socket->read(qMin<qint64>(room, socket->bytesAvailable()));
    if (data.size() < 4)
        return;
    const quint32 size = qFromLittleEndian<quint32>(data.constData());
    if (size > quint32(MaxHandOverPayload) || data.size() > 4 + qint64(size)) {
        drop(socket);
        return;
    }
    if (data.size() < 4 + qint64(size))
        return;

    const QByteArray payload = data.mid(4);
    delete it->deadline;
    m_pending.erase(it);
    const bool taken = m_handler ? m_handler(payload) : false;
    socket->write(taken ? "\1" : "\0", 1);
    socket->flush();
    socket->disconnectFromServer();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
    emit handedOver(payload, taken);
}

void HandOverServer::drop(QLocalSocket* socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    it->deadline->deleteLater();
    m_pending.erase(it);
    socket->abort();
    socket->deleteLater();
}

} // namespace platform
