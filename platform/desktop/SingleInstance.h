#pragma once

// One editor per user: a per-user lock tells a start whether another
// instance runs, and a per-user local socket carries the bank file path of a
// second start to the running instance.
//
// The lock is an flock on a file in the user's runtime folder: the kernel
// drops it when its holder ends in any way, so a killed instance leaves no
// stale lock. The channel is a local socket in the same folder; the running
// instance serves it with HandOverServer, a second start calls sendHandOver.
//
// Hand-over record on the wire: a 4-byte little-endian payload size, then
// the payload: the path as UTF-16 (little endian) with its terminating NUL,
// or nothing. The running instance answers one byte, non-zero when it took
// the hand-over. Payloads above MaxHandOverPayload are refused, and each
// side checks that its peer runs as the same user.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace platform {

// A path of up to 32767 UTF-16 code units and its NUL.
inline constexpr int MaxHandOverPayload = 2 * (32767 + 1);
// How long a second start waits for the running instance, and how long the
// running instance waits for a record that has begun to arrive.
inline constexpr int HandOverTimeoutMs = 3000;

// The user's private runtime folder: XDG_RUNTIME_DIR when it is set and is a
// folder of this user that no one else may write, else <temp>/corvane-<uid>,
// created with mode 0700. Empty when neither is usable.
QString userRuntimeFolder();

// Qt keeps its runtime files in XDG_RUNTIME_DIR and, when that is unset,
// creates <temp>/runtime-<user> for them. Points the variable at
// userRuntimeFolder() in that case, so that nothing is made beside it. Call
// it before the application object exists. False when the variable was
// unset and no runtime folder is usable.
bool shareRuntimeFolderWithToolkit();

// The lock file or socket name for a system-wide name such as
// "Varelo TK37/TK52 Corvane Mutex": characters other than letters, digits,
// '.', '_' and '-' become '-'.
QString runtimeFileName(const QString& name);

class InstanceLock {
public:
    enum class State { Acquired, HeldElsewhere, Failed };

    explicit InstanceLock(const QString& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting. HeldElsewhere: another process of
    // this user holds it. Failed: the runtime folder or the lock file
    // cannot be used.
    State acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    QString filePath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

// The record's payload for a path: UTF-16 with NUL; empty for no path or an
// empty one. A relative path is made absolute against this process's
// working folder, since the running instance has a working folder of its own.
QByteArray handOverPayload(const QString& path);

// The path a payload names, when it is acceptable: a positive even size,
// a NUL as last character, and the text before the first NUL naming an
// existing, readable regular file (or a link to one).
std::optional<QString> acceptedHandOverPath(const QByteArray& payload);

// Sends the payload to the running instance of the channel and waits for
// its answer, at most timeoutMs in all. True when it answered non-zero;
// false when no instance listens, it does not answer in time, it runs as
// another user or the payload is too large.
bool sendHandOver(const QString& channelName, const QByteArray& payload, int timeoutMs = HandOverTimeoutMs);

// The running instance's end of the channel. Serves on the GUI thread: each
// complete record is given to the handler, whose answer goes back to the
// sender. Records from another user, oversized ones and those that stall
// are dropped without an answer.
class HandOverServer : public QObject {
    Q_OBJECT

public:
    // Non-zero answer: the hand-over was taken.
    using Handler = std::function<bool(const QByteArray& payload)>;

    explicit HandOverServer(const QString& channelName, QObject* parent = nullptr);
    ~HandOverServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Starts listening. Call it while holding the instance lock: a socket
    // left by an instance that was killed is removed first.
    bool listen();
    QString socketPath() const { return m_socketPath; }

    // Connections served at once; more are turned away.
    static constexpr int MaxPendingConnections = 8;

private:
    void acceptConnections();
    void readRecord(int connection);
    // Ends a connection; its notifier and deadline go once the event that
    // ended it has been handled.
    void drop(int connection);
    // Forgets a served connection and lets its notifier and deadline go the
    // same way, leaving the socket open; false when it was not pending.
    bool retire(int connection);

    struct Pending {
        QByteArray data;
        QSocketNotifier* readable = nullptr;
        QTimer* deadline = nullptr;
    };

    QString m_socketPath;
    // The listening socket (a plain local socket, so that the program needs
    // no network library for it), -1 while not listening.
    int m_listener = -1;
    QSocketNotifier* m_acceptor = nullptr;
    Handler m_handler;
    QHash<int, Pending> m_pending;
};

} // namespace platform
