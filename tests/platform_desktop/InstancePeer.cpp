// corvane_instance_peer <lock name> <channel name> <log file> [path]
//
// Starts as the editor does: the first start takes the lock, serves the
// hand-over channel and logs each hand-over ("open <path>" for a readable
// file, "front" for anything else) until it is killed; a later start hands
// its path over, prints whether it was taken and exits with 0.
// With CORVANE_PEER_NO_SERVER set, the first start only holds the lock, as
// an editor does that is still constructing its window.
#include "platform/desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: corvane_instance_peer <lock> <channel> <log> [path]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString logPath = arguments.at(3);

    platform::InstanceLock lock(arguments.at(1));
    switch (lock.acquire()) {
    case platform::InstanceLock::State::Failed:
        std::printf("failed\n");
        return 2;
    case platform::InstanceLock::State::HeldElsewhere: {
        const QString path = arguments.size() > 4 ? arguments.at(4) : QString();
        const bool taken = platform::sendHandOver(arguments.at(2), platform::handOverPayload(path));
        std::printf("second taken=%d\n", taken ? 1 : 0);
        return 0;
    }
    case platform::InstanceLock::State::Acquired:
        break;
    }

    platform::HandOverServer server(arguments.at(2));
    server.setHandler([logPath](const QByteArray& payload) {
        QFile log(logPath);
        if (log.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream out(&log);
            out.setCodec("UTF-8");
            const auto path = platform::acceptedHandOverPath(payload);
            out << (path ? QStringLiteral("open ") + *path : QStringLiteral("front")) << '\n';
        }
        return true;
    });
    if (qEnvironmentVariableIsEmpty("CORVANE_PEER_NO_SERVER") && !server.listen()) {
        std::printf("no channel\n");
        return 2;
    }
    std::printf("first\n");
    std::fflush(stdout);
    return app.exec();
}
