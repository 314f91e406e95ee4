#include "ShellFolders.h"

#include <QFile>
#include <QStandardPaths>

namespace platform {

QString shellFolderPath(ShellFolder folder)
{
    const char* variable = folder == ShellFolder::ApplicationData ? AppDataVariable : DocumentsVariable;
    if (qEnvironmentVariableIsSet(variable))
        return QFile::decodeName(qgetenv(variable));
    const auto location = folder == ShellFolder::ApplicationData
        ? QStandardPaths::GenericDataLocation
        : QStandardPaths::DocumentsLocation;
    return QStandardPaths::writableLocation(location);
}

std::optional<QByteArray> environmentValue(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

std::optional<QByteArray> commonProgramFiles()
{
    return environmentValue("COMMONPROGRAMFILES");
}

} // namespace platform
