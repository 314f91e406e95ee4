// The single-instance hand-over record as a second start writes it to the
// running editor over the user's local socket: a 4-byte little-endian
// payload size, then the payload, the bank file's path as the file system's
// bytes with a NUL.
//
// The input is what the peer writes. The running editor's end of the
// channel (HandOverServer) serves in this process; a socket writes the input
// to it and waits for the answer or for being dropped.
//
// Checked: the server gives exactly the complete records to its handler,
// once each, and sends back the handler's answer; oversized and cut records
// never reach the handler. The path read from a payload (handOverPath) is
// the bytes before the first NUL of a payload that ends with a NUL, and the
// payload a second start makes of that path reads as an absolute path
// without empty, "." or ".." steps, the same path when it was one already.
// The working folder holds a bank file, a folder, a named pipe (which must
// never be opened: the target would hang and libFuzzer report the time-out)
// and links, so that relative paths reach them.
#include "fuzz/support/FuzzSupport.h"

#include "platform/desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QtEndian>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Channel = QStringLiteral("Varelo TK37/TK52 Corvane Message 64bit");

struct Served {
    int records = 0;
    QByteArray lastPayload;
    platform::HandOverAnswer lastAnswer = platform::HandOverAnswer::Refused;
};

Served& served()
{
    static Served record;
    return record;
}

platform::HandOverServer* server = nullptr;

void processUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// An absolute path without empty, "." or ".." steps (nor a trailing '/').
bool isCleanAbsolute(const QByteArray& path)
{
    if (path == "/")
        return true;
    if (!path.startsWith('/'))
        return false;
    const QList<QByteArray> steps = path.mid(1).split('/');
    for (const QByteArray& step : steps) {
        if (step.isEmpty() || step == "." || step == "..")
            return false;
    }
    return true;
}

void checkHandOverPath(const QByteArray& payload)
{
    const std::optional<QByteArray> path = platform::handOverPath(payload);
    if (!path)
        return;
    const QString shown = QString::fromLatin1(path->toHex(' '));
    if (payload.isEmpty()) {
        fuzz::check(path->isEmpty(), "an empty payload named a path", shown);
        return;
    }
    fuzz::check(payload.size() <= platform::MaxHandOverPayload && payload.endsWith('\0'),
                "a path was taken from a payload without its NUL or too large");
    fuzz::check(*path == QByteArray(payload.constData()), "the path is not the bytes before the first NUL", shown);
    if (path->isEmpty())
        return;
    // What a second start sends for that path reads as that path made
    // absolute and clean.
    const QByteArray again = platform::handOverPayload(*path);
    const std::optional<QByteArray> read = platform::handOverPath(again);
    if (!read) {
        fuzz::check(again.size() > platform::MaxHandOverPayload, "the payload made of a path is refused", shown);
        return;
    }
    fuzz::check(isCleanAbsolute(*read), "the payload made of a path is no clean absolute path",
                QString::fromLatin1(read->toHex(' ')));
    if (isCleanAbsolute(*path))
        fuzz::check(*read == *path, "the payload made of a clean absolute path reads as another", shown);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    const QString scratch = fuzz::scratchFolder();
    const QString runtime = scratch + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);

    // The working folder the relative paths of a payload start from.
    const QString work = scratch + QStringLiteral("/work");
    QDir().mkpath(work + QStringLiteral("/sub"));
    fuzz::writeFile(work + QStringLiteral("/bank.Q7M"), "<bank/>");
    fuzz::writeFile(work + QStringLiteral("/sub/b"), "<bank/>");
    if (::mkfifo(QFile::encodeName(work + QStringLiteral("/pipe")).constData(), 0600) != 0)
        fuzz::fail("cannot make the pipe");
    QFile::link(work + QStringLiteral("/bank.Q7M"), work + QStringLiteral("/link"));
    QFile::link(work + QStringLiteral("/pipe"), work + QStringLiteral("/p"));
    QFile::link(work + QStringLiteral("/gone"), work + QStringLiteral("/dangling"));
    if (!QDir::setCurrent(work))
        fuzz::fail("cannot enter the working folder");

    server = new platform::HandOverServer(runtime, Channel);
    server->setHandler([](const QByteArray& payload) {
        Served& s = served();
        ++s.records;
        s.lastPayload = payload;
        s.lastAnswer
            = platform::handOverPath(payload) ? platform::HandOverAnswer::Taken : platform::HandOverAnswer::Refused;
        return s.lastAnswer;
    });
    if (!server->listen())
        fuzz::fail("the channel does not listen", server->socketPath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray wire = fuzz::bytesOf(data, size);
    // The input is also a payload by itself.
    checkHandOverPath(wire);

    // What the server must make of it.
    const qint64 announced = wire.size() >= 4 ? qint64(qFromLittleEndian<quint32>(wire.constData())) : -1;
    const bool oversized = announced > platform::MaxHandOverPayload;
    const bool exact = !oversized && announced >= 0 && wire.size() == 4 + announced;
    const bool longer = !oversized && announced >= 0 && wire.size() > 4 + announced;

    Served& s = served();
    const int before = s.records;
    QLocalSocket socket;
    socket.connectToServer(server->socketPath());
    if (!socket.waitForConnected(2000))
        fuzz::fail("cannot reach the channel");
    socket.write(wire);
    processUntil([&] { return socket.bytesToWrite() == 0 || socket.state() != QLocalSocket::ConnectedState; }, 5000);
    if (exact) {
        processUntil([&] { return socket.bytesAvailable() > 0 || socket.state() != QLocalSocket::ConnectedState; },
                     5000);
        fuzz::check(s.records == before + 1, "a complete record did not reach the handler once");
        fuzz::check(s.lastPayload == wire.mid(4), "the handler got another payload than the record's");
        char answer = 0;
        fuzz::check(socket.getChar(&answer), "a complete record got no answer");
        fuzz::check(answer == char(s.lastAnswer), "the answer is not the handler's");
    } else {
        // Oversized or longer records are dropped as soon as they are seen;
        // a cut one waits for more, and goes when the peer does.
        if (oversized || longer)
            processUntil([&] { return socket.state() != QLocalSocket::ConnectedState; }, 5000);
        socket.abort();
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A longer record read in pieces may have been taken whole before
        // its extra bytes came; a cut or oversized one never is.
        if (longer)
            fuzz::check(s.records <= before + 1
                            && (s.records == before || s.lastPayload == wire.mid(4, int(announced))),
                        "a record with extra bytes reached the handler other than whole");
        else
            fuzz::check(s.records == before, "a cut or oversized record reached the handler");
    }
    return 0;
}
