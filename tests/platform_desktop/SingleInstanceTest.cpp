// The single-instance lock and the hand-over channel, in process and across
// real processes.
#include "platform/desktop/SingleInstance.h"
#include "platform/system/FileNames.h"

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

// Sets environment variables for its lifetime (an empty value unsets one)
// and puts them back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name.constData(), it->value);
            else
                qunsetenv(it->name.constData());
        }
    }
    void set(const char* name, const QString& value)
    {
        m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }

private:
    struct Saved {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> m_saved;
};

// Points XDG_RUNTIME_DIR at a private folder of the test for its lifetime,
// and the temporary folder and the home, where the lock has places too, at
// folders of the test's own.
class ScopedRuntimeFolder {
public:
    ScopedRuntimeFolder()
    {
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        QDir().mkpath(path());
        ::chmod(QFile::encodeName(path()).constData(), 0700);
        QDir().mkpath(temp());
        QDir().mkpath(home());
        m_environment.set("XDG_RUNTIME_DIR", path());
        m_environment.set("TMPDIR", temp());
        m_environment.set("HOME", home());
    }
    QString path() const { return m_root.path() + QStringLiteral("/runtime"); }
    QString temp() const { return m_root.path() + QStringLiteral("/tmp"); }
    QString home() const { return m_root.path() + QStringLiteral("/home"); }

private:
    QTemporaryDir m_root;
    ScopedEnvironment m_environment;
};

QString uniqueName(const char* stem)
{
    return QStringLiteral("%1 %2/Test")
        .arg(QString::fromLatin1(stem), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QByteArray withNul(const QByteArray& path)
{
    return path + '\0';
}

QString userFolderName()
{
    return QStringLiteral("corvane-") + QString::number(::geteuid());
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
    ScopedRuntimeFolder runtime;
    const QString fallback = runtime.temp() + QLatin1Char('/') + userFolderName();
    EXPECT_EQ(userRuntimeFolder(), runtime.path());

    // A folder others may write to is not private.
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0777);
    EXPECT_EQ(userRuntimeFolder(), fallback);
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);

    ScopedEnvironment unset;
    unset.set("XDG_RUNTIME_DIR", QString());
    EXPECT_EQ(userRuntimeFolder(), fallback);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// A temporary folder and a home of the test's own, with XDG_RUNTIME_DIR
// unset, for the life of the object.
class ScopedPlainLogin {
public:
    ScopedPlainLogin()
    {
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        QDir().mkpath(temp());
        QDir().mkpath(home());
        m_environment.set("XDG_RUNTIME_DIR", QString());
        m_environment.set("TMPDIR", temp());
        m_environment.set("HOME", home());
    }
    QString temp() const { return m_root.path() + QStringLiteral("/tmp"); }
    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString temporaryRuntimeFolder() const { return temp() + QLatin1Char('/') + userFolderName(); }
    QString fallbackRuntimeFolder() const { return home() + QStringLiteral("/.cache/") + userFolderName(); }
    // A private folder for XDG_RUNTIME_DIR to name.
    QString makeRuntimeFolder(const QString& name) const
    {
        const QString folder = m_root.path() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        return folder;
    }

private:
    QTemporaryDir m_root;
    ScopedEnvironment m_environment;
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
        if (S_ISDIR(after.st_mode) && !S_ISLNK(after.st_mode)) {
            EXPECT_TRUE(QDir(taken).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        }

        // The other user gives the name up: a start now makes its folder in
        // the temporary folder, and still finds the lock held in the home.
        if (S_ISDIR(after.st_mode) && !S_ISLNK(after.st_mode)) {
            ASSERT_TRUE(QDir().rmdir(taken));
        } else {
            ASSERT_TRUE(QFile::remove(taken));
        }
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

// A start's XDG_RUNTIME_DIR may be set or not, or name another folder, than
// the one of the start that runs (a start from a terminal without a login
// session, a scheduled job): every start still finds the lock, and learns
// where to hand over.
TEST(InstanceLock, EveryStartFindsTheLockWhateverItsRuntimeVariable)
{
    const QString lockName = uniqueName("Any Environment");
    enum Runtime { Unset, FolderA, FolderB };
    enum Place { InA, InTemporary, InHome };
    const struct {
        const char* what;
        Runtime first;
        Runtime second;
        bool temporaryNameTaken;
        // Where the second start finds the lock held.
        Place found;
    } cases[] = {
        {"set, then unset", FolderA, Unset, false, InTemporary},
        {"unset, then set", Unset, FolderA, false, InTemporary},
        {"two different folders", FolderA, FolderB, false, InTemporary},
        {"the same folder", FolderA, FolderA, false, InA},
        {"set, then unset, with the temporary name another user's", FolderA, Unset, true, InHome},
        {"unset, then set, with the temporary name another user's", Unset, FolderA, true, InHome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedPlainLogin login;
        if (c.temporaryNameTaken) {
            ASSERT_TRUE(QFile::link(login.temp(), login.temporaryRuntimeFolder()));
        }
        const QString folders[] = {QString(), login.makeRuntimeFolder(QStringLiteral("runtime-a")),
                                   login.makeRuntimeFolder(QStringLiteral("runtime-b"))};
        const QString found[] = {folders[FolderA], login.temporaryRuntimeFolder(), login.fallbackRuntimeFolder()};
        // The place every start has, whatever its XDG_RUNTIME_DIR.
        const QString shared = c.temporaryNameTaken ? login.fallbackRuntimeFolder() : login.temporaryRuntimeFolder();

        InstanceLock first(lockName);
        {
            ScopedEnvironment environment;
            environment.set("XDG_RUNTIME_DIR", folders[c.first]);
            ASSERT_EQ(first.acquire(), InstanceLock::State::Acquired);
            EXPECT_EQ(first.folder(), c.first == Unset ? shared : folders[c.first]);
            EXPECT_TRUE(first.folders().contains(shared)) << first.folders().join(' ').toStdString();
        }
        ScopedEnvironment environment;
        environment.set("XDG_RUNTIME_DIR", folders[c.second]);
        InstanceLock second(lockName);
        EXPECT_EQ(second.acquire(), InstanceLock::State::HeldElsewhere);
        EXPECT_EQ(second.folder(), found[c.found]) << "where the channel to the holder is";
        EXPECT_FALSE(second.isHeld());
        EXPECT_TRUE(second.folders().isEmpty());
        // The places the second start looked at and found free are free
        // again: once the first one ends, it takes the lock.
        first.release();
        EXPECT_EQ(second.acquire(), InstanceLock::State::Acquired);
        if (c.temporaryNameTaken) {
            // Nothing went through the other user's link.
            EXPECT_FALSE(QFileInfo::exists(login.temp() + QStringLiteral("/") + runtimeFileName(lockName)
                                           + QStringLiteral(".lock")));
        }
    }
}

// ---------------------------------------------------------------- record

// The path goes as the file system's bytes, whatever they are: any name
// the file system holds arrives as that name.
TEST(HandOverRecord, CarriesTheAbsolutePathAsTheFileSystemsBytesWithItsNul)
{
    TempFolder folder;
    const QByteArray root = QFile::encodeName(folder.path());
    QList<testsupport::UnusualName> names = testsupport::unusualFileNames();
    names.append({"plain", QByteArray("Bank.Q7M")});
    for (const testsupport::UnusualName& name : names) {
        SCOPED_TRACE(name.what);
        const QByteArray file = root + "/B\xe4nke/" + name.bytes;
        ASSERT_TRUE(testsupport::writeFileAt(file, "bank"));
        const QByteArray payload = handOverPayload(file);
        EXPECT_EQ(payload, withNul(file));
        EXPECT_EQ(handOverPath(payload), file);

        // A relative path is resolved against the sender's working folder,
        // with its "." and ".." steps taken out as written.
        ASSERT_EQ(::chdir(root.constData()), 0);
        EXPECT_EQ(handOverPayload("B\xe4nke/" + name.bytes), withNul(file));
        EXPECT_EQ(handOverPayload("./B\xe4nke/../B\xe4nke//./" + name.bytes), withNul(file));
        ASSERT_EQ(::chdir((root + "/B\xe4nke").constData()), 0);
        EXPECT_EQ(handOverPayload(name.bytes), withNul(file));
        ASSERT_EQ(::chdir("/"), 0);
    }
    EXPECT_EQ(handOverPayload("/../a//b/./c/.."), withNul("/a/b"));
    EXPECT_TRUE(handOverPayload(QByteArray()).isEmpty()) << "no path, no payload";
}

// The path is taken from the payload as it stands; what it names is not
// looked at (the running editor decides), so a pipe is never opened.
TEST(HandOverRecord, OnlyAWellFormedPayloadNamesAPath)
{
    TempFolder folder;
    const QByteArray file = QFile::encodeName(folder.writeFile(QStringLiteral("bank.Q7M"), "bank"));
    const QByteArray link = QFile::encodeName(folder.filePath(QStringLiteral("link.Q7M")));
    ASSERT_EQ(::symlink(file.constData(), link.constData()), 0);
    const QByteArray folderLink = QFile::encodeName(folder.filePath(QStringLiteral("folder link")));
    ASSERT_EQ(::symlink(QFile::encodeName(folder.path()).constData(), folderLink.constData()), 0);
    const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("pipe")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Open to others, so that an ordinary user reaches the unreadable file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QByteArray unreadable = QFile::encodeName(
        testsupport::writeUnreadableFile(folder.filePath(QStringLiteral("unreadable.Q7M")), "bank"));
    ASSERT_FALSE(unreadable.isEmpty());
    testsupport::PipeWatchdog watchdog(QFile::decodeName(fifo));
    const QByteArray missing = QFile::encodeName(folder.filePath(QStringLiteral("gone.Q7M")));

    // The largest payload, and one byte more.
    QByteArray largest(MaxHandOverPayload, 'x');
    largest[0] = '/';
    largest[MaxHandOverPayload - 1] = '\0';
    QByteArray oversized = largest;
    oversized.insert(1, 'x');

    const struct {
        const char* what;
        QByteArray payload;
        std::optional<QByteArray> named;
        bool asOrdinaryUser = false;
    } cases[] = {
        {"file", withNul(file), file},
        {"link to a file", withNul(link), link},
        {"text after the first NUL", withNul(file) + withNul("ignored"), file},
        {"no payload", QByteArray(), QByteArray()},
        {"only the NUL", withNul(QByteArray()), QByteArray()},
        {"no NUL at the end", file, std::nullopt},
        // Bytes, not UTF-16 code units: any size is whole.
        {"odd size", withNul("/a"), QByteArray("/a")},
        {"folder", withNul(QFile::encodeName(folder.path())), QFile::encodeName(folder.path())},
        {"link to a folder", withNul(folderLink), folderLink},
        {"pipe", withNul(fifo), fifo},
        {"missing file", withNul(missing), missing},
        {"largest", largest, largest.left(MaxHandOverPayload - 1)},
        {"oversized", oversized, std::nullopt},
        {"oversized, only NULs", QByteArray(MaxHandOverPayload + 2, '\0'), std::nullopt},
        {"unreadable file", withNul(unreadable), unreadable, true},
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
    const QByteArray path = handOverPayload("/srv/b\xc3\xa4nke/a.Q7M");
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
    EXPECT_EQ(send(handOverPayload("/x")), std::nullopt);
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
    EXPECT_EQ(send(handOverPayload("/x")), std::nullopt);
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

        const QByteArray payload = handOverPayload("/srv/piece by piece.Q7M");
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
    const QByteArray payload = handOverPayload("/srv/deep.Q7M");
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
    const QByteArray payload = handOverPayload("/srv/waited.Q7M");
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

    QByteArray logBytes() const
    {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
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

// Names that are no valid UTF-8 reach the first start as the file system's
// bytes, named absolutely or relative to the second start's working folder.
TEST_F(TwoProcesses, ANameThatIsNoUtf8ArrivesAsItsBytes)
{
    // This process hands the names to its children byte for byte.
    keepFileNamesByteExact();
    const QByteArray folder = QFile::encodeName(files.path()) + "/\xff B\xe4nke";
    startFirst();
    QByteArray expected;
    for (const testsupport::UnusualName& name : testsupport::unusualFileNames()) {
        SCOPED_TRACE(name.what);
        const QByteArray path = folder + '/' + name.bytes;
        ASSERT_TRUE(testsupport::writeFileAt(path, "bank"));
        int exitCode = -1;
        EXPECT_EQ(runSecond({QFile::decodeName(path)}, QString(), &exitCode), QByteArray("second answer=1\n"));
        EXPECT_EQ(runSecond({QFile::decodeName(name.bytes)}, QFile::decodeName(folder), &exitCode),
                  QByteArray("second answer=1\n"));
        expected += "open " + path + "\nopen " + path + "\n";
        EXPECT_TRUE(waitUntil([&] { return logBytes() == expected; }, 10000)) << logBytes().toHex(' ').toStdString();
    }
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
