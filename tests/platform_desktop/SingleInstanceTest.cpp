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
    EXPECT_EQ(first.filePath(), runtime.path() + QStringLiteral("/Varelo-TK37-TK52-Corvane-Mutex.lock"));

    EXPECT_EQ(first.acquire(), InstanceLock::State::Acquired);
    EXPECT_TRUE(first.isHeld());
    EXPECT_EQ(first.acquire(), InstanceLock::State::Acquired) << "taking it again changes nothing";
    EXPECT_EQ(second.acquire(), InstanceLock::State::HeldElsewhere);
    EXPECT_FALSE(second.isHeld());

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

// ---------------------------------------------------------------- record

TEST(HandOverRecord, CarriesTheAbsolutePathAsUtf16WithItsNul)
{
    TempFolder folder;
    const QString file = folder.writeFile(QStringLiteral("Bänke/Méga 🎹 Bank.Q7M"), "bank");
    const QByteArray payload = handOverPayload(file);
    EXPECT_EQ(payload, utf16WithNul(file));
    EXPECT_EQ(payload.size(), 2 * (file.size() + 1));
    EXPECT_EQ(acceptedHandOverPath(payload), file);

    // A relative path is resolved against the sender's working folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const QByteArray relative = handOverPayload(QStringLiteral("Bänke/Méga 🎹 Bank.Q7M"));
    QDir::setCurrent(before);
    EXPECT_EQ(relative, utf16WithNul(file));

    EXPECT_TRUE(handOverPayload(QString()).isEmpty()) << "no path, no payload";
}

TEST(HandOverRecord, OnlyAReadableRegularFileIsAccepted)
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
        std::optional<QString> accepted;
        bool asOrdinaryUser = false;
    } cases[] = {
        {"file", utf16WithNul(file), file},
        {"link to a file", utf16WithNul(link), link},
        {"text after the first NUL", trailing, file},
        {"no payload", QByteArray(), std::nullopt},
        {"only the NUL", utf16WithNul(QString()), std::nullopt},
        {"no NUL at the end", noNul, std::nullopt},
        {"odd size", odd, std::nullopt},
        {"folder", utf16WithNul(folder.path()), std::nullopt},
        {"link to a folder", utf16WithNul(folderLink), std::nullopt},
        {"pipe", utf16WithNul(fifo), std::nullopt},
        {"missing file", utf16WithNul(folder.filePath(QStringLiteral("gone.Q7M"))), std::nullopt},
        {"oversized", QByteArray(MaxHandOverPayload + 2, '\0'), std::nullopt},
        {"unreadable file", utf16WithNul(unreadable), std::nullopt, true},
    };
    for (const auto& c : cases) {
        std::optional<testsupport::OrdinaryUserReads> rights;
        if (c.asOrdinaryUser)
            rights.emplace();
        EXPECT_EQ(acceptedHandOverPath(c.payload), c.accepted) << c.what;
    }
    EXPECT_EQ(watchdog.readersReleased(), 0) << "the pipe was opened for reading";
}

// ---------------------------------------------------------------- channel, in process

class Channel : public ::testing::Test {
protected:
    // Sends from a thread of its own while this thread serves.
    bool sendServed(const QByteArray& payload, int timeoutMs = HandOverTimeoutMs)
    {
        auto result = std::async(std::launch::async, [&] { return sendHandOver(channel, payload, timeoutMs); });
        EXPECT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              timeoutMs + 5000));
        return result.get();
    }

    ScopedRuntimeFolder runtime;
    QString channel = uniqueName("Channel");
};

TEST_F(Channel, TheHandlerSeesThePayloadAndItsAnswerGoesBack)
{
    HandOverServer server(channel);
    EXPECT_TRUE(server.socketPath().startsWith(runtime.path() + QLatin1Char('/')));
    ASSERT_TRUE(server.listen());

    std::vector<QByteArray> received;
    bool answer = true;
    server.setHandler([&](const QByteArray& payload) {
        received.push_back(payload);
        return answer;
    });
    const QByteArray path = handOverPayload(QStringLiteral("/srv/bänke/a.Q7M"));
    EXPECT_TRUE(sendServed(path));
    EXPECT_TRUE(sendServed(QByteArray()));
    answer = false;
    EXPECT_FALSE(sendServed(path)) << "a refused hand-over is answered 0";
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], path);
    EXPECT_TRUE(received[1].isEmpty());

    // The largest record passes whole.
    answer = true;
    const QByteArray largest(MaxHandOverPayload, 'x');
    EXPECT_TRUE(sendServed(largest));
    EXPECT_EQ(received.back(), largest);
}

TEST_F(Channel, NoRunningInstanceMeansNoHandOver)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(sendHandOver(channel, handOverPayload(QStringLiteral("/x"))));
    EXPECT_LT(clock.elapsed(), 1000) << "nobody listens: the answer is immediate";

    // A socket left behind by an instance that was killed: listening
    // replaces it.
    {
        QLocalServer left;
        left.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(left.listen(HandOverServer(channel).socketPath()));
        left.close();
    }
    HandOverServer server(channel);
    EXPECT_TRUE(server.listen());
    server.setHandler([](const QByteArray&) { return true; });
    EXPECT_TRUE(sendServed(QByteArray()));
}

TEST_F(Channel, ASilentInstanceIsGivenUpAfterTheTimeOut)
{
    // Listens, but this thread never serves it while the sender waits.
    QLocalServer silent;
    silent.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(silent.listen(HandOverServer(channel).socketPath()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(sendHandOver(channel, handOverPayload(QStringLiteral("/x"))));
    EXPECT_GE(clock.elapsed(), HandOverTimeoutMs - 50);
    EXPECT_LT(clock.elapsed(), HandOverTimeoutMs + 2000);
}

TEST_F(Channel, OversizedAndStalledRecordsAreDroppedUnanswered)
{
    HandOverServer server(channel);
    ASSERT_TRUE(server.listen());
    int calls = 0;
    server.setHandler([&](const QByteArray&) {
        ++calls;
        return true;
    });

    EXPECT_FALSE(sendHandOver(channel, QByteArray(MaxHandOverPayload + 2, 'x'))) << "refused before sending";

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
    EXPECT_TRUE(sendServed(QByteArray()));
    EXPECT_EQ(calls, 1);
}

// A record sent in pieces is put together; a sender that does not wait for
// the answer still hands over; once the server is gone its socket is too,
// and a sender learns at once that nobody listens.
TEST_F(Channel, PiecesMakeOneRecordAndTheSocketGoesWithTheServer)
{
    QString socketPath;
    std::vector<QByteArray> received;
    {
        HandOverServer server(channel);
        ASSERT_TRUE(server.listen());
        socketPath = server.socketPath();
        server.setHandler([&](const QByteArray& payload) {
            received.push_back(payload);
            return true;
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

        QLocalSocket hasty;
        hasty.connectToServer(socketPath);
        ASSERT_TRUE(hasty.waitForConnected(1000));
        hasty.write(QByteArray(4, '\0'));
        hasty.flush();
        hasty.disconnectFromServer();
        EXPECT_TRUE(waitUntil([&] { return received.size() == 2u; }, 3000));
    }
    EXPECT_FALSE(QFileInfo::exists(socketPath));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(sendHandOver(channel, QByteArray()));
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(Channel, TheSocketIsForThisUserOnly)
{
    HandOverServer server(channel);
    ASSERT_TRUE(server.listen());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(server.socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u) << "no access for group or others";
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
              QByteArray("second taken=1\n"));
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(waitForLogLines(1));
    EXPECT_EQ(logLines(), QStringList {QStringLiteral("open ") + bank});
    EXPECT_EQ(first->state(), QProcess::Running) << "the first instance goes on";
}

TEST_F(TwoProcesses, WithoutAReadableFileTheFirstOnlyComesToTheFront)
{
    startFirst();
    EXPECT_EQ(runSecond({}), QByteArray("second taken=1\n"));
    EXPECT_EQ(runSecond({QString()}), QByteArray("second taken=1\n"));
    EXPECT_EQ(runSecond({files.filePath(QStringLiteral("missing.Q7M"))}), QByteArray("second taken=1\n"));
    EXPECT_EQ(runSecond({files.path()}), QByteArray("second taken=1\n"));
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
    EXPECT_EQ(runSecond({bank}), QByteArray("second taken=1\n"));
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
              QByteArray("second taken=0\n"));
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(clock.elapsed(), HandOverTimeoutMs + 5000);
    EXPECT_TRUE(logLines().isEmpty());
}

} // namespace
