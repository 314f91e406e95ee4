/*
 * Turns Windows-form paths into native ones through a process-wide drive map, and answers file
 * queries on the result. nativePath looks the drive's folder up in a copy of the map and joins it
 * to the remainder, which withinDrive has normalised. fileStatus and fileExists go through it, so
 * a path that cannot be resolved reads as a missing file. The map is shared behind one mutex and
 * filled from the environment at first use, unless it was set or reloaded earlier.
 */
#include "WindowsPaths.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace platform {

namespace {

QMutex g_mapMutex;
bool g_mapLoaded = false;
DriveMap g_map;

DriveMap mapFromEnvironment()
{
    return DriveMap::fromText(QString::fromLocal8Bit(qgetenv(DriveMapVariable)));
}

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// The part of a drive path after the letter and ":" as a native path from
// the drive's top: "." and ".." resolved, never above the top.
QString withinDrive(const QString& rest)
{
    QStringList parts;
    for (const QString& part :
         QString(rest).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // At the top there is nothing to remove and ".." is simply dropped: "\a\..\..\b" gives
            // "/b".
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QString out = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    // The split loses a closing separator, so it is put back; with no parts left, "/" already ends
    // in one.
    if (!parts.isEmpty() && (rest.endsWith(QLatin1Char('\\')) || rest.endsWith(QLatin1Char('/'))))
        out += QLatin1Char('/');
    return out;
}

} // namespace

DriveMap DriveMap::fromText(const QString& text)
{
    DriveMap map;
    for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Splitting at the first "=" lets a folder name hold one: "C=/a=b" maps C to "/a=b".
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString letter = entry.left(equals).trimmed();
        const QString folder = entry.mid(equals + 1).trimmed();
        if (letter.size() != 1 || !isAsciiLetter(letter.at(0)) || folder.isEmpty())
            continue;
        // When a letter occurs twice, in either case, the later entry wins.
        map.setDrive(letter.at(0), folder);
    }
    return map;
}

void DriveMap::setDrive(QChar letter, const QString& nativeFolder)
{
    QString folder = nativeFolder;
    // The remainder of a drive path brings its own leading slash, so "/srv/c/" is kept as
    // "/srv/c"; a lone "/" stays.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    m_roots.insert(letter.toUpper(), folder);
}

QString DriveMap::root(QChar letter) const
{
    return m_roots.value(letter.toUpper());
}

QString DriveMap::toText() const
{
    QStringList entries;
    for (auto it = m_roots.constBegin(); it != m_roots.constEnd(); ++it)
        entries.append(QString(it.key()) + QLatin1Char('=') + it.value());
    return entries.join(QLatin1Char(';'));
}

DriveMap currentDriveMap()
{
    QMutexLocker lock(&g_mapMutex);
    if (!g_mapLoaded) {
        g_map = mapFromEnvironment();
        g_mapLoaded = true;
    }
    return g_map;
}

void setCurrentDriveMap(const DriveMap& map)
{
    QMutexLocker lock(&g_mapMutex);
    g_map = map;
    // Keeps a later first call of currentDriveMap from replacing this map with the environment's.
    g_mapLoaded = true;
}

void reloadDriveMapFromEnvironment()
{
    // Parsed before locking, so the mutex is held just for the assignment.
    const DriveMap map = mapFromEnvironment();
    QMutexLocker lock(&g_mapMutex);
    g_map = map;
    g_mapLoaded = true;
}

QByteArray pathTo8bit(const QString& windowsPath)
{
    return windowsPath.toUtf8();
}

QString pathFrom8bit(const QByteArray& windowsPath8bit)
{
    return QString::fromUtf8(windowsPath8bit);
}

bool hasDriveLetter(const QString& windowsPath)
{
    return windowsPath.size() >= 2 && isAsciiLetter(windowsPath.at(0)) && windowsPath.at(1) == QLatin1Char(':');
}

QString nativePath(const QString& windowsPath)
{
    if (windowsPath.isEmpty())
        return QString();
    QString rest = windowsPath;
    QString root;
    if (hasDriveLetter(windowsPath)) {
        root = currentDriveMap().root(windowsPath.at(0));
        if (root.isEmpty())
            return QString();
        // "C:" and "C:name" lie at the drive's top, and so does whatever
        // ".." would lead above it, as on Windows.
        rest = withinDrive(windowsPath.mid(2));
    }
    // For a path without a drive letter this is the sole change: "." and ".." stay in it.
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With C mapped to "/", "C:\x" has the remainder "/x" already, and joining would give "//x".
    if (root == QLatin1String("/"))
        return rest;
    return root + rest;
}

QString nativePath(const QByteArray& windowsPath8bit)
{
    return nativePath(pathFrom8bit(windowsPath8bit));
}

FileStatus fileStatus(const QString& windowsPath)
{
    FileStatus status;
    const QString native = nativePath(windowsPath);
    if (native.isEmpty())
        return status;
    const QFileInfo info(native);
    status.exists = info.exists();
    if (!status.exists)
        return status;
    status.isFile = info.isFile();
    status.isFolder = info.isDir();
    // On a folder the execute permission means it may be entered, so it counts for files only.
    status.isExecutable = status.isFile && info.isExecutable();
    status.isReadable = info.isReadable();
    status.size = info.size();
    status.lastModified = info.lastModified();
    return status;
}

bool fileExists(const QString& windowsPath)
{
    return fileStatus(windowsPath).exists;
}

} // namespace platform
