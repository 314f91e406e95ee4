#pragma once

// One editor per user: a per-user lock tells a start whether another
// instance runs, and a per-user local socket carries the bank file path of a
// second start to the running instance.
//
// The lock is an flock on a file in the user's runtime folders: the kernel
// drops it when its holder ends in any way, so a killed instance leaves no
// stale lock. A start's runtime folders depend on its environment
// (XDG_RUNTIME_DIR may be set for one start and not for another), so an
// instance holds the lock in every place a start of its user may look, and
// serves the channel, a local socket beside each of its locks, in each of
// them: the running instance serves it with HandOverServer, a second start
// calls sendHandOver on the place where it found the lock held.
//
// Hand-over record on the wire: a 4-byte little-endian payload size, then
// the payload: the path as the file system holds it (its bytes, whatever
// the locale) with a terminating NUL byte, or nothing. The running instance
// answers one byte, a HandOverAnswer. Payloads above MaxHandOverPayload are
// refused, and each side checks that its peer runs as the same user.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace platform {

// A path of up to 65535 bytes and its NUL.
inline constexpr int MaxHandOverPayload = 65535 + 1;
// How long a second start waits for the running instance, and how long the
// running instance waits for a record that has begun to arrive.
inline constexpr int HandOverTimeoutMs = 3000;

// The answer of the running instance to a hand-over.
enum class HandOverAnswer : quint8 {
    // The record was no proper hand-over (nothing changed).
    Refused = 0,
    // The instance came to the front and opens the file named, if any.
    Taken = 1,
    // A modal dialog of the instance is open: nothing changed.
    Busy = 2,
    // The instance came to the front; no file has the name.
    FileNotFound = 3,
    // The instance came to the front and says that the file cannot be
    // opened (a folder, a named pipe, a file it may not read).
    FileNotOpened = 4,
    // The instance came to the front, but it opens no file where it stands
    // now (the editor's library page): nothing changed.
    NotOpenedHere = 5,
};

// The user's runtime folder, for the lock, the hand-over socket and the
// toolkit's runtime files. The first of these that is a folder of this user,
// not a link, that no one else may write to (the lock's other places are
// InstanceLock's):
//  1. XDG_RUNTIME_DIR, when it is set;
//  2. <temp>/corvane-<uid>, created with mode 0700 when it is missing;
//  3. <home>/.cache/corvane-<uid>, likewise: a place no other user can take,
//     for when another user holds the name of the second one (the
//     temporary folder is shared by all users).
// Nothing is followed or written into a candidate that fails the check.
// Empty when none is usable; `problems` then says what is wrong with each.
QString userRuntimeFolder(QStringList* problems = nullptr);

// Qt keeps its runtime files in XDG_RUNTIME_DIR and, when that is unset,
// creates <temp>/runtime-<user> for them. Points the variable at the given
// runtime folder in that case, so that nothing is made beside it. Call it
// before the application object exists.
void shareRuntimeFolderWithToolkit(const QString& folder);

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

    // Takes the lock without waiting in each of its places, in this order:
    //  1. XDG_RUNTIME_DIR, when it is set and may serve;
    //  2. <temp>/corvane-<uid>, made when missing, or, when it cannot serve,
    //     <home>/.cache/corvane-<uid>, made when missing: the place of every
    //     start of this user, whatever its XDG_RUNTIME_DIR;
    //  3. <home>/.cache/corvane-<uid> when it exists and may serve (an
    //     instance that started while another user had the name of the
    //     temporary one holds its lock there).
    // HeldElsewhere: another process of this user holds it in one of them
    // (nothing is kept then). Failed: no place can be used, or the lock file
    // in one of them cannot; problems() says why.
    State acquire();
    void release();
    bool isHeld() const { return !m_held.isEmpty(); }
    // The first place of the lock taken (also the toolkit's runtime
    // folder), or the place where it was found held: the hand-over channel
    // to the holder lies there.
    QString folder() const { return m_folder; }
    // Every place of the lock taken, the first one first; empty unless held.
    QStringList folders() const { return m_folders; }
    QString filePath() const;
    // After a failure: what is wrong with each place, one line each.
    QStringList problems() const { return m_problems; }

private:
    QString m_name;
    QString m_folder;
    QStringList m_folders;
    QStringList m_problems;
    // The descriptors that hold the lock, one per place.
    QList<int> m_held;
};

// The record's payload for a path, given as the file system's bytes (as the
// command line holds it): those bytes and a NUL; empty for no path or an
// empty one. A relative path is made absolute against this process's
// working folder, since the running instance has a working folder of its
// own, and "." and ".." steps are taken out of it as written.
QByteArray handOverPayload(const QByteArray& path);

// The path a payload names, as the file system's bytes: empty for no
// payload or nothing before the NUL; nothing unless the payload ends with a
// NUL and holds at most MaxHandOverPayload bytes. The bytes before the first
// NUL count. The file itself is not looked at.
std::optional<QByteArray> handOverPath(const QByteArray& payload);

// The socket of the channel `channelName` in a runtime folder.
QString handOverSocketPath(const QString& folder, const QString& channelName);

// Sends the payload to the instance serving the channel in the runtime
// folder and waits for its answer, at most timeoutMs in all. Nothing when
// no instance listens, it does not answer in time, it runs as another user
// or the payload is too large.
std::optional<HandOverAnswer> sendHandOver(const QString& folder, const QString& channelName, const QByteArray& payload,
                                           int timeoutMs = HandOverTimeoutMs);

// The running instance's end of the channel. Serves on the GUI thread: each
// complete record is given to the handler, whose answer goes back to the
// sender. Records from another user, oversized ones, those that stall and
// those whose sender has gone before they were served (it gave up waiting)
// are dropped without an answer.
class HandOverServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<HandOverAnswer(const QByteArray& payload)>;

    HandOverServer(const QString& folder, const QString& channelName, QObject* parent = nullptr);
    ~HandOverServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Starts listening. Call it while holding the instance lock: a socket
    // left by an instance that was killed is removed first.
    bool listen();
    QString socketPath() const { return handOverSocketPath(m_folder, m_channelName); }

    // Connections served at once; more wait to be accepted until one of
    // these has been served or dropped (each within HandOverTimeoutMs).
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

    QString m_folder;
    QString m_channelName;
    // The listening socket (a plain local socket, so that the program needs
    // no network library for it), -1 while not listening.
    int m_listener = -1;
    QSocketNotifier* m_acceptor = nullptr;
    Handler m_handler;
    QHash<int, Pending> m_pending;
};

} // namespace platform
