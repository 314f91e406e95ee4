#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace testsupport {

// Runs the Qt event loop (and so queued signals and timers) until the
// predicate holds or the time runs out. Returns the predicate's last value.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);

// Processes events for the given time, for tests that check that nothing happens.
void spinFor(int ms);

// A temporary folder that lives as long as the object and is removed with it.
class TempFolder {
public:
    TempFolder();
    QString path() const;
    // Absolute path of a file or folder below the temporary folder.
    QString filePath(const QString& relative) const;
    // Writes the bytes to a file below the folder (creating parent folders).
    QString writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;
    QDir dir() const { return QDir(path()); }

private:
    QTemporaryDir m_dir;
};

// The folder that holds the test's own source fixtures ("tests/<folder>/data").
QString sourceDataPath(const QString& testFolder, const QString& relative);

} // namespace testsupport
