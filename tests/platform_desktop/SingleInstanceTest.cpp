// The single-instance lock and the hand-over channel, in process and across
// real processes.
#include "platform/desktop/SingleInstance.h"

#include "tests/support/TestSupport.h"

#include "tests/support/UnusualFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace platform;
using testsupport::TempFolder;
using testsupport::waitUntil;

namespace {

// Points XDG_RUNTIME_DIR at a private folder of the test for its lifetime.
class ScopedRuntimeFolder {
public:
    ScopedRuntimeFolder() : m_old(qgetenv("XDG_RUNTIME_DIR")), m_wasSet(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        ::chmod(QFile::encodeName(m_folder.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder.path()));
    }
    ~ScopedRuntimeFolder()
    {
        if (m_wasSet)
            qputenv("XDG_RUNTIME_DIR", m_old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    QString path() const { return m_folder.path(); }

private:
    QByteArray m_old;
    bool m_wasSet;
    QTemporaryDir m_folder;
};

QString uniqueName(const char* stem)
{
    return QStringLiteral("%1 %2/Test")
        .arg(QString::fromLatin1(stem), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QByteArray utf16WithNul(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

// ---------------------------------------------------------------- lock

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainWhenReleased)
{
    ScopedRuntimeFolder runtime;
    const QString name = QStringLiteral("Varelo TK37/TK52 Corvane Mutex");
    InstanceLock first(name);
    InstanceLock second(name);

    EXPECT_EQ(first.acquire(), InstanceLock::State::Acquired);
    EXPECT_EQ(first.filePath(), runtime.path() + QStringLiteral("/Varelo-TK37-TK52-Corvane-Mutex.lock"));
    EXPECT_EQ(first.folder(), runtime.path());
    EXPECT_TRUE(first.isHeld());
    EXPECT_EQ(first.acquire(), InstanceLock::State::Acquired) << "taking it again changes nothing";
    EXPECT_EQ(second.acquire(), InstanceLock::State::HeldElsewhere);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(second.folder(), runtime.path()) << "where the channel to the holder is";

    first.release();
    EXPECT_EQ(second.acquire(), InstanceLock::State::Acquired);
    EXPECT_EQ(first.acquire(), InstanceLock::State::HeldElsewhere);
}

TEST(InstanceLock, RefusesALockFileThatIsNoPlainFile)
{
    ScopedRuntimeFolder runtime;
    const QString name = QStringLiteral("Linked Lock");
    // A link planted where the lock file goes is not followed.
    const QString target = runtime.path() + QStringLiteral("/elsewhere");
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, runtime.path() + QStringLiteral("/Linked-Lock.lock")));
    InstanceLock lock(name);
    EXPECT_EQ(lock.acquire(), InstanceLock::State::Failed);
    EXPECT_EQ(lock.problems(),
              QStringList {runtime.path() + QStringLiteral("/Linked-Lock.lock cannot be opened (")
                           + QString::fromLocal8Bit(std::strerror(ELOOP)) + QLatin1Char(')')});
}

TEST(RuntimeFolder, IsTheUsersPrivateFolderOrAFolderOfOurOwn)
{
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    const QString fallback = QDir::tempPath() + QStringLiteral("/corvane-") + QString::number(::geteuid());
    {
        ScopedRuntimeFolder runtime;
        EXPECT_EQ(userRuntimeFolder(), runtime.path());

        // A folder others may write to is not private.
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0777);
        EXPECT_EQ(userRuntimeFolder(), fallback);
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    }
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(userRuntimeFolder(), fallback);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
    qputenv("XDG_RUNTIME_DIR", old);
}

// A temporary folder and a home of the test's own, with XDG_RUNTIME_DIR
// unset, for the life of the object.
class ScopedPlainLogin {
public:
    ScopedPlainLogin()
    {
        for (const char* name : Names) {
            m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        }
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        QDir().mkpath(temp());
        QDir().mkpath(home());
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp()));
        qputenv("HOME", QFile::encodeName(home()));
    }
    ~ScopedPlainLogin()
    {
        for (const Saved& saved : m_saved) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    QString temp() const { return m_root.path() + QStringLiteral("/tmp"); }
    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString temporaryRuntimeFolder() const
    {
        return temp() + QStringLiteral("/corvane-") + QString::number(::geteuid());
    }
    QString fallbackRuntimeFolder() const
    {
        return home() + QStringLiteral("/.cache/corvane-") + QString::number(::geteuid());
    }

private:
    static constexpr const char* Names[] = {"XDG_RUNTIME_DIR", "TMPDIR", "HOME"};
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> m_saved;
    QTemporaryDir m_root;
};

bool isPrivateFolderOfThisUser(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Another user has the name <temp>/corvane-<uid> first (the temporary folder
// is everyone's): the runtime folder is one in the home that no one else can
// take, nothing is followed or written into what the other user made, and
// every start still finds the one lock there.
TEST(RuntimeFolder, ANameTakenInTheTemporaryFolderLeadsToAPrivateFolderInTheHome)
{
    struct Case {
        const char* what;
        std::function<bool(const QString& path, const QString& elsewhere)> make;
        bool needsRoot;
    };
    const Case cases[] = {
        {"link to a folder", [](const QString& path, const QString& elsewhere) { return QFile::link(elsewhere, path); },
         false},
        {"plain file",
         [](const QString& path, const QString&) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("other") == 5;
         },
         false},
        {"named pipe", [](const QString& path, const QString&) { return testsupport::makePipe(path); }, false},
        {"folder of another user",
         [](const QString& path, const QString&) {
             return QDir().mkdir(path) && ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
         },
         true},
    };
    const QString lockName = uniqueName("Taken Name");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        ScopedPlainLogin login;
        const QString elsewhere = login.temp() + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const QString taken = login.temporaryRuntimeFolder();
        ASSERT_TRUE(c.make(taken, elsewhere));
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(taken).constData(), &before), 0);

        QStringList problems;
        EXPECT_EQ(userRuntimeFolder(&problems), login.fallbackRuntimeFolder());
        EXPECT_TRUE(isPrivateFolderOfThisUser(login.fallbackRuntimeFolder()));
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems.at(0).startsWith(taken + QLatin1Char(' '))) << problems.at(0).toStdString();

        InstanceLock first(lockName);
        ASSERT_EQ(first.acquire(), InstanceLock::State::Acquired);
        EXPECT_EQ(first.folder(), login.fallbackRuntimeFolder());
        InstanceLock second(lockName);
        EXPECT_EQ(second.acquire(), InstanceLock::State::HeldElsewhere);
        EXPECT_EQ(second.folder(), login.fallbackRuntimeFolder());

        // The other user's thing is as it was, and nothing went through it.
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(taken).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        if (S_ISDIR(after.st_mode) && !S_ISLNK(after.st_mode))
            EXPECT_TRUE(QDir(taken).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

        // The other user gives the name up: a start now makes its folder in
        // the temporary folder, and still finds the lock held in the home.
        if (S_ISDIR(after.st_mode) && !S_ISLNK(after.st_mode))
            ASSERT_TRUE(QDir().rmdir(taken));
        else
            ASSERT_TRUE(QFile::remove(taken));
        InstanceLock third(lockName);
        EXPECT_EQ(third.acquire(), InstanceLock::State::HeldElsewhere);
        EXPECT_EQ(third.folder(), login.fallbackRuntimeFolder());
        // Once that one ends, the lock is the temporary folder's again.
        first.release();
        InstanceLock fourth(lockName);
        EXPECT_EQ(fourth.acquire(), InstanceLock::State::Acquired);
        EXPECT_EQ(fourth.folder(), taken);
        EXPECT_EQ(third.acquire(), InstanceLock::State::HeldElsewhere);
        EXPECT_EQ(third.folder(), taken);
    }
}

TEST(RuntimeFolder, WithNoPlaceUsableTheLockFailsAndSaysWhatIsWrongWhere)
{
    ScopedPlainLogin login;
    const QString taken = login.temporaryRuntimeFolder();
    ASSERT_TRUE(QFile::link(login.temp(), taken));
    // The home is no folder at all.
    ASSERT_TRUE(QDir(login.home()).removeRecursively());
    {
        QFile file(login.home());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList problems;
    EXPECT_EQ(userRuntimeFolder(&problems), QString());
    InstanceLock lock(uniqueName("Nowhere"));
    EXPECT_EQ(lock.acquire(), InstanceLock::State::Failed);
    EXPECT_EQ(lock.problems(), problems);
    ASSERT_EQ(problems.size(), 2) << problems.join('\n').toStdString();
    EXPECT_EQ(problems.at(0), taken + QStringLiteral(" is a symbolic link"));
    EXPECT_TRUE(problems.at(1).startsWith(login.home() + QStringLiteral("/.cache cannot be created")))
        << problems.at(1).toStdString();
}

// ---------------------------------------------------------------- record

TEST(HandOverRecord, CarriesTheAbsolutePathAsUtf16WithItsNul)
{
    TempFolder folder;
    const QString file = folder.writeFile(QStringLiteral("Bänke/Méga 🎹 Bank.Q7M"), "bank");
    const QByteArray payload = handOverPayload(file);
    EXPECT_EQ(payload, utf16WithNul(file));
    EXPECT_EQ(payload.size(), 2 * (file.size() + 1));
    EXPECT_EQ(handOverPath(payload), file);

    // A relative path is resolved against the sender's working folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const QByteArray relative = handOverPayload(QStringLiteral("Bänke/Méga 🎹 Bank.Q7M"));
    QDir::setCurrent(before);
    EXPECT_EQ(relative, utf16WithNul(file));

    EXPECT_TRUE(handOverPayload(QString()).isEmpty()) << "no path, no payload";
}

// The path is taken from the payload as it stands; what it names is not
// looked at (the running editor decides), so a pipe is never opened.
TEST(HandOverRecord, OnlyAWellFormedPayloadNamesAPath)
{
    TempFolder folder;
    const QString file = folder.writeFile(QStringLiteral("bank.Q7M"), "bank");
    const QString link = folder.filePath(QStringLiteral("link.Q7M"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString folderLink = folder.filePath(QStringLiteral("folder link"));
    ASSERT_TRUE(QFile::link(folder.path(), folderLink));
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Open to others, so that an ordinary user reaches the unreadable file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString unreadable
        = testsupport::writeUnreadableFile(folder.filePath(QStringLiteral("unreadable.Q7M")), "bank");
    ASSERT_FALSE(unreadable.isEmpty());
    testsupport::PipeWatchdog watchdog(fifo);

    QByteArray trailing = utf16WithNul(file);
    trailing += utf16WithNul(QStringLiteral("ignored"));
    QByteArray noNul = utf16WithNul(file);
    noNul.chop(2);
    QByteArray odd = utf16WithNul(file);
    odd.append('\0');

    const struct {
        const char* what;
        QByteArray payload;
        std::optional<QString> named;
        bool asOrdinaryUser = false;
    } cases[] = {
        {"file", utf16WithNul(file), file},
        {"link to a file", utf16WithNul(link), link},
        {"text after the first NUL", trailing, file},
        {"no payload", QByteArray(), QString()},
        {"only the NUL", utf16WithNul(QString()), QString()},
        {"no NUL at the end", noNul, std::nullopt},
        {"odd size", odd, std::nullopt},
        {"folder", utf16WithNul(folder.path()), folder.path()},
        {"link to a folder", utf16WithNul(folderLink), folderLink},
        {"pipe", utf16WithNul(fifo), fifo},
        {"missing file", utf16WithNul(folder.filePath(QStringLiteral("gone.Q7M"))),
         folder.filePath(QStringLiteral("gone.Q7M"))},
        {"oversized", QByteArray(MaxHandOverPayload + 2, '\0'), std::nullopt},
        {"unreadable file", utf16WithNul(unreadable), unreadable, true},
    };
    for (const auto& c : cases) {
        std::optional<testsupport::OrdinaryUserReads> rights;
        if (c.asOrdinaryUser)
            rights.emplace();
        EXPECT_EQ(handOverPath(c.payload), c.named) << c.what;
    }
    EXPECT_EQ(watchdog.readersReleased(), 0) << "the pipe was opened for reading";
}

// ---------------------------------------------------------------- channel, in process

class Channel : public ::testing::Test {
protected:
    // Sends from a thread of its own while this thread serves.
    std::optional<HandOverAnswer> sendServed(const QByteArray& payload, int timeoutMs = HandOverTimeoutMs)
    {
        auto result = std::async(std::launch::async, [&] { return send(payload, timeoutMs); });
        EXPECT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              timeoutMs + 5000));
        return result.get();
    }
    std::optional<HandOverAnswer> send(const QByteArray& payload, int timeoutMs = HandOverTimeoutMs)
    {
        return sendHandOver(runtime.path(), channel, payload, timeoutMs);
    }
    QString socketPath() const { return handOverSocketPath(runtime.path(), channel); }

    ScopedRuntimeFolder runtime;
    QString channel = uniqueName("Channel");
};

TEST_F(Channel, TheHandlerSeesThePayloadAndItsAnswerGoesBack)
{
    HandOverServer server(runtime.path(), channel);
    EXPECT_TRUE(server.socketPath().startsWith(runtime.path() + QLatin1Char('/')));
    ASSERT_TRUE(server.listen());

    std::vector<QByteArray> received;
    HandOverAnswer answer = HandOverAnswer::Taken;
    server.setHandler([&](const QByteArray& payload) {
        received.push_back(payload);
        return answer;
    });
    const QByteArray path = handOverPayload(QStringLiteral("/srv/bänke/a.Q7M"));
    EXPECT_EQ(sendServed(path), HandOverAnswer::Taken);
    EXPECT_EQ(sendServed(QByteArray()), HandOverAnswer::Taken);
    // Every answer arrives as it was given.
    for (HandOverAnswer given :
         {HandOverAnswer::Refused, HandOverAnswer::Busy, HandOverAnswer::FileNotFound, HandOverAnswer::FileNotOpened}) {
        answer = given;
        EXPECT_EQ(sendServed(path), given) << int(given);
    }
    ASSERT_EQ(received.size(), 6u);
    EXPECT_EQ(received[0], path);
    EXPECT_TRUE(received[1].isEmpty());

    // The largest record passes whole.
    answer = HandOverAnswer::Taken;
    const QByteArray largest(MaxHandOverPayload, 'x');
    EXPECT_EQ(sendServed(largest), HandOverAnswer::Taken);
    EXPECT_EQ(received.back(), largest);
}

TEST_F(Channel, NoRunningInstanceMeansNoHandOver)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(send(handOverPayload(QStringLiteral("/x"))), std::nullopt);
    EXPECT_LT(clock.elapsed(), 1000) << "nobody listens: the answer is immediate";

    // A socket left behind by an instance that was killed: listening
    // replaces it.
    {
        QLocalServer left;
        left.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(left.listen(socketPath()));
        left.close();
    }
    HandOverServer server(runtime.path(), channel);
    EXPECT_TRUE(server.listen());
    server.setHandler([](const QByteArray&) { return HandOverAnswer::Taken; });
    EXPECT_EQ(sendServed(QByteArray()), HandOverAnswer::Taken);
}

TEST_F(Channel, ASilentInstanceIsGivenUpAfterTheTimeOut)
{
    // Listens, but this thread never serves it while the sender waits.
    QLocalServer silent;
    silent.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(silent.listen(socketPath()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(send(handOverPayload(QStringLiteral("/x"))), std::nullopt);
    EXPECT_GE(clock.elapsed(), HandOverTimeoutMs - 50);
    EXPECT_LT(clock.elapsed(), HandOverTimeoutMs + 2000);
}

TEST_F(Channel, OversizedAndStalledRecordsAreDroppedUnanswered)
{
    HandOverServer server(runtime.path(), channel);
    ASSERT_TRUE(server.listen());
    int calls = 0;
    server.setHandler([&](const QByteArray&) {
        ++calls;
        return HandOverAnswer::Taken;
    });

    EXPECT_EQ(send(QByteArray(MaxHandOverPayload + 2, 'x')), std::nullopt) << "refused before sending";

    // A sender that announces more than a record may hold.
    QLocalSocket oversized;
    oversized.connectToServer(server.socketPath());
    ASSERT_TRUE(oversized.waitForConnected(1000));
    QByteArray header(4, '\0');
    qToLittleEndian<quint32>(quint32(MaxHandOverPayload + 2), header.data());
    oversized.write(header + QByteArray(64, 'x'));
    oversized.flush();
    EXPECT_TRUE(waitUntil([&] { return oversized.state() == QLocalSocket::UnconnectedState; }, 2000));
    EXPECT_EQ(oversized.bytesAvailable(), 0) << "no answer";

    // A sender that stops half-way is cut off after the time-out.
    QLocalSocket stalled;
    stalled.connectToServer(server.socketPath());
    ASSERT_TRUE(stalled.waitForConnected(1000));
    stalled.write(QByteArray("\x10\0", 2));
    stalled.flush();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitUntil([&] { return stalled.state() == QLocalSocket::UnconnectedState; }, HandOverTimeoutMs + 3000));
    EXPECT_GE(clock.elapsed(), HandOverTimeoutMs - 500);
    EXPECT_EQ(calls, 0);

    // The channel still serves afterwards.
    EXPECT_EQ(sendServed(QByteArray()), HandOverAnswer::Taken);
    EXPECT_EQ(calls, 1);
}

// A record sent in pieces is put together; a sender that does not wait for
// the answer hands nothing over; once the server is gone its socket is too,
// and a sender learns at once that nobody listens.
TEST_F(Channel, PiecesMakeOneRecordAndTheSocketGoesWithTheServer)
{
    QString socketPath;
    std::vector<QByteArray> received;
    {
        HandOverServer server(runtime.path(), channel);
        ASSERT_TRUE(server.listen());
        socketPath = server.socketPath();
        server.setHandler([&](const QByteArray& payload) {
            received.push_back(payload);
            return HandOverAnswer::Taken;
        });

        const QByteArray payload = handOverPayload(QStringLiteral("/srv/piece by piece.Q7M"));
        QByteArray record(4, '\0');
        qToLittleEndian<quint32>(quint32(payload.size()), record.data());
        record += payload;
        QLocalSocket pieces;
        pieces.connectToServer(socketPath);
        ASSERT_TRUE(pieces.waitForConnected(1000));
        for (int at = 0; at < record.size(); at += 5) {
            pieces.write(record.mid(at, 5));
            pieces.flush();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(waitUntil([&] { return pieces.bytesAvailable() > 0; }, 3000));
        EXPECT_EQ(pieces.read(1), QByteArray("\1", 1));
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], payload);

        // A sender that has gone before its record is served gave up
        // waiting for the answer (a second start then reports failure):
        // its record is not carried out.
        QLocalSocket hasty;
        hasty.connectToServer(socketPath);
        ASSERT_TRUE(hasty.waitForConnected(1000));
        hasty.write(QByteArray(4, '\0'));
        hasty.flush();
        hasty.disconnectFromServer();
        waitUntil([&] { return received.size() > 1u; }, 500);
        EXPECT_EQ(received.size(), 1u);
    }
    EXPECT_FALSE(QFileInfo::exists(socketPath));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(send(QByteArray()), std::nullopt);
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(Channel, TheSocketIsForThisUserOnly)
{
    HandOverServer server(runtime.path(), channel);
    ASSERT_TRUE(server.listen());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(server.socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u) << "no access for group or others";
}

// A deep temporary folder makes a socket path longer than a local socket's
// address can hold (107 bytes): the channel still works there.
TEST_F(Channel, ARuntimeFolderDeeperThanASocketAddressStillCarriesTheHandOver)
{
    QString deep = runtime.path();
    while (deep.size() < 200)
        deep += QStringLiteral("/a-folder-name-of-some-length");
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString socket = handOverSocketPath(deep, channel);
    ASSERT_GT(QFile::encodeName(socket).size(), 107);

    HandOverServer server(deep, channel);
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(server.socketPath(), socket);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode)) << "the socket lies in the deep folder itself";
    std::vector<QByteArray> received;
    server.setHandler([&](const QByteArray& payload) {
        received.push_back(payload);
        return HandOverAnswer::Taken;
    });
    const QByteArray payload = handOverPayload(QStringLiteral("/srv/deep.Q7M"));
    auto result = std::async(std::launch::async, [&] { return sendHandOver(deep, channel, payload); });
    ASSERT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          HandOverTimeoutMs + 5000));
    EXPECT_EQ(result.get(), HandOverAnswer::Taken);
    EXPECT_EQ(received, std::vector<QByteArray> {payload});
}

// Senders beyond the ones served at once wait their turn: a sender that
// comes while every place is held by a stalled one is served once the
// stalled ones are cut off, within its own time.
TEST_F(Channel, SendersBeyondTheServedOnesWaitInsteadOfBeingTurnedAway)
{
    HandOverServer server(runtime.path(), channel);
    ASSERT_TRUE(server.listen());
    std::vector<QByteArray> received;
    server.setHandler([&](const QByteArray& payload) {
        received.push_back(payload);
        return HandOverAnswer::Taken;
    });
    std::vector<std::unique_ptr<QLocalSocket>> stalled;
    for (int n = 0; n < HandOverServer::MaxPendingConnections; ++n) {
        stalled.push_back(std::make_unique<QLocalSocket>());
        stalled.back()->connectToServer(socketPath());
        ASSERT_TRUE(stalled.back()->waitForConnected(1000));
        stalled.back()->write(QByteArray("\x10\0", 2));
        stalled.back()->flush();
    }
    // The server takes the connections in the order they came: the
    // stalled ones first.
    const QByteArray payload = handOverPayload(QStringLiteral("/srv/waited.Q7M"));
    EXPECT_EQ(sendServed(payload, 2 * HandOverTimeoutMs), HandOverAnswer::Taken);
    EXPECT_EQ(received, std::vector<QByteArray> {payload});
    for (const auto& socket : stalled)
        EXPECT_EQ(socket->state(), QLocalSocket::UnconnectedState) << "stalled senders are cut off";
}

// ---------------------------------------------------------------- two real processes

class TwoProcesses : public ::testing::Test {
protected:
    ~TwoProcesses() override
    {
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcess* start(const QStringList& extra = {}, const QString& workingFolder = QString(), bool withServer = true)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        if (!withServer)
            environment.insert(QStringLiteral("CORVANE_PEER_NO_SERVER"), QStringLiteral("1"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!workingFolder.isEmpty())
            process->setWorkingDirectory(workingFolder);
        process->start(QStringLiteral(CORVANE_INSTANCE_PEER), QStringList {lockName, channel, logPath} + extra);
        EXPECT_TRUE(process->waitForStarted(5000));
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    // Starts the first instance and waits until it serves.
    QProcess* startFirst(bool withServer = true)
    {
        QProcess* first = start({}, QString(), withServer);
        QByteArray output;
        EXPECT_TRUE(waitUntil(
            [&] {
                output += first->readAllStandardOutput();
                return output.contains("first\n") || first->state() == QProcess::NotRunning;
            },
            10000));
        EXPECT_EQ(output, QByteArray("first\n"));
        return first;
    }

    // Runs a second start to its end; returns its output.
    QByteArray runSecond(const QStringList& extra, const QString& workingFolder = QString(), int* exitCode = nullptr)
    {
        QProcess* second = start(extra, workingFolder);
        EXPECT_TRUE(second->waitForFinished(15000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        if (exitCode)
            *exitCode = second->exitCode();
        return second->readAllStandardOutput();
    }

    QStringList logLines() const
    {
        QFile log(logPath);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool waitForLogLines(int count)
    {
        return waitUntil([&] { return logLines().size() >= count; }, 10000);
    }

    ScopedRuntimeFolder runtime;
    TempFolder files;
    QString lockName = uniqueName("Lock");
    QString channel = uniqueName("Message");
    QString logPath = files.filePath(QStringLiteral("handovers.log"));
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(TwoProcesses, TheSecondStartHandsItsAbsolutePathToTheFirstAndExits)
{
    const QString bank = files.writeFile(QStringLiteral("Bänke/Live Set 🎹.Q7M"), "bank");
    QProcess* first = startFirst();

    int exitCode = -1;
    // Named relative to the second start's own working folder.
    EXPECT_EQ(runSecond({QStringLiteral("Bänke/Live Set 🎹.Q7M")}, files.path(), &exitCode),
              QByteArray("second answer=1\n"));
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(waitForLogLines(1));
    EXPECT_EQ(logLines(), QStringList {QStringLiteral("open ") + bank});
    EXPECT_EQ(first->state(), QProcess::Running) << "the first instance goes on";
}

TEST_F(TwoProcesses, WithoutAReadableFileTheFirstOnlyComesToTheFront)
{
    startFirst();
    EXPECT_EQ(runSecond({}), QByteArray("second answer=1\n"));
    EXPECT_EQ(runSecond({QString()}), QByteArray("second answer=1\n"));
    // The first one's answer reaches the second start.
    EXPECT_EQ(runSecond({files.filePath(QStringLiteral("missing.Q7M"))}), QByteArray("second answer=3\n"));
    EXPECT_EQ(runSecond({files.path()}), QByteArray("second answer=3\n"));
    ASSERT_TRUE(waitForLogLines(4));
    EXPECT_EQ(logLines(), (QStringList {"front", "front", "front", "front"}));
}

TEST_F(TwoProcesses, AKilledFirstInstanceLeavesNoStaleLock)
{
    QProcess* first = startFirst();
    first->kill();
    ASSERT_TRUE(first->waitForFinished(5000));

    // The next start is the first instance again, and serves.
    startFirst();
    const QString bank = files.writeFile(QStringLiteral("after.Q7M"), "bank");
    EXPECT_EQ(runSecond({bank}), QByteArray("second answer=1\n"));
    ASSERT_TRUE(waitForLogLines(1));
    EXPECT_EQ(logLines(), QStringList {QStringLiteral("open ") + bank});
}

TEST_F(TwoProcesses, AStartWhileTheFirstIsStillStartingExitsWithoutEffect)
{
    startFirst(false); // holds the lock, serves nothing yet
    QElapsedTimer clock;
    clock.start();
    int exitCode = -1;
    EXPECT_EQ(runSecond({files.writeFile(QStringLiteral("b.Q7M"), "bank")}, QString(), &exitCode),
              QByteArray("second answer=none\n"));
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(clock.elapsed(), HandOverTimeoutMs + 5000);
    EXPECT_TRUE(logLines().isEmpty());
}

} // namespace
