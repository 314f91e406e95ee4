/*
 * Answers where the user's folders and the running program are, and reads environment variables as
 * raw bytes. A folder variable that is set wins over Qt's standard location, even when it is set
 * to nothing.
 */
#include "ShellFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

namespace platform {

QString shellFolderPath(ShellFolder folder)
{
    const char* variable = folder == ShellFolder::ApplicationData ? AppDataVariable : DocumentsVariable;
    if (qEnvironmentVariableIsSet(variable))
        return QFile::decodeName(qgetenv(variable));
    const auto location = folder == ShellFolder::ApplicationData ? QStandardPaths::GenericDataLocation
                                                                 : QStandardPaths::DocumentsLocation;
    return QStandardPaths::writableLocation(location);
}

QString programFilePath()
{
    // The kernel's link to the executable of this process.
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!target.isEmpty())
        return target;
    // applicationFilePath needs an application object, so before one exists the answer is empty.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

std::optional<QByteArray> environmentValue(const char* name)
{
    // qgetenv returns an empty array for unset and empty alike, so only this test tells them
    // apart.
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

std::optional<QByteArray> commonProgramFiles()
{
    return environmentValue("COMMONPROGRAMFILES");
}

} // namespace platform
