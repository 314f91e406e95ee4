#pragma once

// A small installation for the plug-in database targets, built once per
// process in a scratch folder: drive C, an application-data folder with one
// installed host and its search-path file, the per-user data folder, the
// program folder for the preset list, and a stand-in finder program that
// answers with prepared output files and logs every plug-in it is run on.

#include "plugindb/PluginRecords.h"
#include "plugindb/ZPXiInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace fuzz {

class PluginDbWorld {
public:
    // The host edition the world installs.
    static QString hostName() { return QStringLiteral("Quilmar 9"); }
    // A plug-in file outside every plug-in folder with a fixed time and size,
    // for database entries that are taken as they stand.
    static QString storedPluginPath() { return QStringLiteral("C:\\Stored\\Synth.dll"); }
    static QString storedPluginTime() { return QStringLiteral("2021-03-04T05:06:07"); }
    static qint64 storedPluginSize() { return 1234; }

    // Builds the world (once) and points the process's environment at it.
    static PluginDbWorld& instance();
    // The world after reset(), for the next input.
    static PluginDbWorld& fresh();

    QString root() const { return m_root; }
    QString cDrive() const { return m_root + QStringLiteral("/c"); }
    QString userData() const { return m_root + QStringLiteral("/userdata"); }
    QString program() const { return m_root + QStringLiteral("/program"); }
    QString finderFolder() const { return m_root + QStringLiteral("/finder"); }
    QString databasePath() const { return userData() + QStringLiteral("/ZPXiDatabase.xml"); }
    QString searchPathFile() const;
    // A ZPX3 plug-in in the host's own ZPX3 folder, found by every scan.
    QString zpx3PluginPath() const { return QStringLiteral("C:\\Quilmar 9\\zpx3\\Synth.zpx3"); }

    // Empties the per-user data folder (database, not-instrument list, finder
    // output), the preset list and the finder's answers and log.
    void reset();
    void setPresets(const QByteArray& xml);
    void setDatabase(const QByteArray& xml);
    void setSearchPaths(const QByteArray& xml);
    // What the finder answers for every plug-in: its exit code and the
    // contents of its two output files (a null array writes no file).
    void setFinderAnswer(int exitCode, const QByteArray& text, const QByteArray& structure);
    // Plug-in paths the finder was run on since the last reset.
    QStringList finderRuns() const;
    void clearFinderRuns();
    // Places a file below the scratch root (native path relative to it).
    void placeFile(const QString& relativePath, const QByteArray& bytes) const;

    std::unique_ptr<ZPXiInfo> makeInfo() const;
    // prepareScan, scan and finishScan on this thread.
    static void runScan(ZPXiInfo& info);
    static void prepareAndFinish(ZPXiInfo& info);

    // Every instrument of the list with its parameters, one line each.
    static QStringList instrumentLines(const ZPXiInfo& info, const QStringList& names);
    // Ids unique within each list, paths never empty, and the id index
    // giving each listed parameter's path; an empty string when so, else
    // what breaks it.
    static QString listProblems(const ZPXiInfo& info, const QStringList& names);
    // The lines as the database can hold them: XML has no room for control
    // characters (but tab), lone surrogates and U+FFFE/U+FFFF, which the
    // finder's output or a side file's character references can bring in;
    // the database writer leaves them out.
    static QStringList storable(QStringList lines);

private:
    PluginDbWorld();
    QString m_root;
};

} // namespace fuzz
