/*
 * Makes three subfolders in a temporary folder and points HOME, XDG_RUNTIME_DIR and TMPDIR to them
 * in a copy of this process's environment, which itself stays unchanged.
 */
#include "bench/support/PrivateEnvironment.h"

#include <QDir>
#include <QFile>

PrivateEnvironment::PrivateEnvironment()
{
    const QDir root(m_root.path());
    for (const char* name : {"home", "runtime", "tmp"})
        root.mkpath(QString::fromLatin1(name));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_environment = QProcessEnvironment::systemEnvironment();
    // An inherited XDG_CONFIG_HOME, for one, would take precedence over the new HOME and lead back
    // to the caller's settings.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "CORVANE_APPDATA_DIR",
                             "CORVANE_DOCUMENTS_DIR", "CORVANE_REGISTRY_FILE"})
        m_environment.remove(QString::fromLatin1(name));
    m_environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    m_environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
}
