// Stand-in finder program.
//
//   zif_tk37_tk52_x64.exe <plug-in path> <text output path> <structure output path>
//
// Paths are Windows-form; they are resolved through the drive map the
// process inherits. What it reports comes from the fake plug-in's descriptor
// (see FakePlugin.h). Exit codes: as the descriptor says (default 0); 3 when
// the file is not a fake plug-in, 4 when it cannot be read, 6 when an output
// cannot be written, 7 for a wrong argument count.

#include "FakePlugin.h"

#include "platform/system/WindowsPaths.h"

#include <QFile>
#include <QThread>

#include <cstdlib>

#include <sys/resource.h>

namespace {

void logRun(const QByteArray& pluginPath)
{
    const QByteArray logFile = qgetenv(fakeplugin::RunLogVariable);
    if (logFile.isEmpty())
        return;
    QFile log(QFile::decodeName(logFile));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(pluginPath + '\n');
}

bool writeOutput(const char* windowsPath, const QByteArray& bytes)
{
    QFile file(platform::nativePath(QByteArray(windowsPath)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return fakeplugin::ExitBadArguments;
    logRun(argv[1]);

    QFile plugin(platform::nativePath(QByteArray(argv[1])));
    if (!plugin.open(QIODevice::ReadOnly))
        return fakeplugin::ExitCannotLoad;
    fakeplugin::Descriptor descriptor;
    if (!fakeplugin::decode(plugin.readAll(), &descriptor))
        return fakeplugin::ExitNotAPlugin;

    if (descriptor.sleepMs > 0)
        QThread::msleep(ulong(descriptor.sleepMs));
    while (descriptor.busy)
        QThread::msleep(20);

    if (descriptor.writeText && !writeOutput(argv[2], fakeplugin::textOutput(descriptor)))
        return fakeplugin::ExitCannotWrite;
    if (!descriptor.structure.isEmpty() && !writeOutput(argv[3], descriptor.structure))
        return fakeplugin::ExitCannotWrite;

    if (descriptor.crash) {
        // No core file for a crash that is asked for.
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::abort();
    }
    return descriptor.exitCode;
}
