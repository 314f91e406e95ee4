// corvane_instance_peer <lock name> <channel name> <log file> [path]
//
// Starts as the editor does: the first start takes the lock, serves the
// hand-over channel in the lock's runtime folder and logs each hand-over
// ("open <path>" for a readable file, "front" for anything else) until it
// is killed, answering "taken" for a readable file or no path and "file
// not found" for any other path; a later start hands its path over as the
// command line holds it, prints the answer (its number, or "none") and
// exits with 0. Paths go into the log as the file system's bytes.
// With CORVANE_PEER_NO_SERVER set, the first start only holds the lock, as
// an editor does that is still constructing its window.
#include "platform/desktop/SingleInstance.h"
#include "platform/system/FileNames.h"
#include "platform/system/RegularFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: corvane_instance_peer <lock> <channel> <log> [path]\n");
        return 2;
    }
    platform::keepFileNamesByteExact();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString logPath = arguments.at(3);

    platform::InstanceLock lock(arguments.at(1));
    switch (lock.acquire()) {
    case platform::InstanceLock::State::Failed:
        std::printf("failed\n");
        return 2;
    case platform::InstanceLock::State::HeldElsewhere: {
        const QByteArray path = argc > 4 ? QByteArray(argv[4]) : QByteArray();
        const auto answer = platform::sendHandOver(lock.folder(), arguments.at(2), platform::handOverPayload(path));
        if (answer)
            std::printf("second answer=%d\n", int(*answer));
        else
            std::printf("second answer=none\n");
        return 0;
    }
    case platform::InstanceLock::State::Acquired:
        break;
    }

    auto handler = [logPath](const QByteArray& payload) {
        const auto path = platform::handOverPath(payload);
        const bool readable = path && platform::isReadableRegularFile(QFile::decodeName(*path));
        QFile log(logPath);
        if (log.open(QIODevice::Append))
            log.write((readable ? "open " + *path : QByteArray("front")) + '\n');
        if (!path)
            return platform::HandOverAnswer::Refused;
        return readable || path->isEmpty() ? platform::HandOverAnswer::Taken : platform::HandOverAnswer::FileNotFound;
    };
    // Served beside each place of the lock, as the editor does.
    std::vector<std::unique_ptr<platform::HandOverServer>> servers;
    for (const QString& folder : lock.folders()) {
        servers.push_back(std::make_unique<platform::HandOverServer>(folder, arguments.at(2)));
        servers.back()->setHandler(handler);
        if (qEnvironmentVariableIsEmpty("CORVANE_PEER_NO_SERVER") && !servers.back()->listen()) {
            std::printf("no channel\n");
            return 2;
        }
    }
    std::printf("first\n");
    std::fflush(stdout);
    return app.exec();
}
