#pragma once

// Windows-form paths ("C:\Folder\File.dll", "\" or "/" separators) mapped onto
// the native file system.
//
// A drive letter is resolved through the drive map, which maps letters to
// native folders; a path without a drive letter is taken as a native path
// written with backslashes ("\home\user\x" is "/home/user/x"). A path on a
// drive that the map does not hold cannot be resolved.
//
// The drive map is loaded on first use from the environment variable
// CORVANE_DRIVE_MAP, entries separated by ";", each a letter, "=" and a
// native folder: "C=/srv/c;D=/mnt/data". Child processes inherit the
// variable, so they resolve paths the same way.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

namespace platform {

inline constexpr char DriveMapVariable[] = "CORVANE_DRIVE_MAP";

class DriveMap {
public:
    // Parses the variable's format; entries that are not a letter, "=" and a
    // non-empty folder are skipped.
    static DriveMap fromText(const QString& text);

    void setDrive(QChar letter, const QString& nativeFolder);
    // The native folder of a drive letter (either case), empty when unmapped.
    QString root(QChar letter) const;
    QString toText() const;
    bool isEmpty() const { return m_roots.isEmpty(); }

private:
    QMap<QChar, QString> m_roots; // upper-case letter -> native folder
};

DriveMap currentDriveMap();
void setCurrentDriveMap(const DriveMap& map);
void reloadDriveMapFromEnvironment();

// The 8-bit form of Windows-form paths, which the file search and the lists
// of plug-in files work in: UTF-8, as native file names are on Linux (and as
// Qt takes the local 8-bit encoding to be here). Every conversion of a path
// between its 8-bit form and text goes through these two.
QByteArray pathTo8bit(const QString& windowsPath);
QString pathFrom8bit(const QByteArray& windowsPath8bit);

// True when the path starts with a letter and ":".
bool hasDriveLetter(const QString& windowsPath);

// The native path of a Windows-form path, or an empty string when its drive
// is not mapped (or the path is empty).
QString nativePath(const QString& windowsPath);
QString nativePath(const QByteArray& windowsPath8bit);

struct FileStatus {
    bool exists = false;
    bool isFile = false;
    bool isFolder = false;
    bool isExecutable = false;
    bool isReadable = false;
    qint64 size = 0;
    QDateTime lastModified; // local time
};

// File information for a Windows-form path (follows symbolic links).
FileStatus fileStatus(const QString& windowsPath);
bool fileExists(const QString& windowsPath);

} // namespace platform
