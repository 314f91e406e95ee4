#pragma once

// The instrument plug-in database.
//
// One object per editor. It detects the installed host DAW editions, and for
// the edition chosen last keeps every instrument plug-in it knows with the
// parameters of each instrument. A scan runs in three steps, each holding
// the object's recursive lock:
//   prepareScan(daw)  on the interface thread: selects the edition, collects
//                     its plug-in folders, reads its database entries;
//   scan()            on a worker thread (lowest priority): runs the finder
//                     program on every new plug-in file, emitting
//                     analyzingZPXi(file name) before each and "" at the end;
//   finishScan()      on the interface thread, after the worker ended:
//                     merges the results, writes the database, rebuilds the
//                     instrument list.
// The queries take no lock; they run on the interface thread, which is the
// only thread that changes the tables.
//
// The object keeps the tables the pages query and the lock; the rest is done
// by three parts it owns, each used only under that lock:
//   InstalledEditions  the host editions on this computer and the plug-in
//                      folders of the chosen one;
//   FinderScan         the folder search and the finder program's runs,
//                      with what they found;
//   DatabaseFile       the database file and the preset list file.

#include "plugindb/DatabaseFile.h"
#include "plugindb/FinderScan.h"
#include "plugindb/InstalledEditions.h"
#include "plugindb/PluginRecords.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

class ZPXiInfo : public QObject {
    Q_OBJECT

public:
    // finderFolder holds the finder program, presetFolder the preset list,
    // userDataFolder the database, the no-instrument list and the finder's
    // output files.
    ZPXiInfo(const QDir& finderFolder, const QDir& presetFolder, const QDir& userDataFolder);
    virtual ~ZPXiInfo();

    // Host DAW editions.
    QStringList dawList() const;
    static QDir dawPreferencesDir(const QString& key);

    // Queries for the pages.
    QStringList zpxiList() const;
    QList<ParamEntry> parameterList(const QString& name) const;
    static QList<ParamEntry> trackParameterList();
    QStringList parameterPath(const QString& name, const QString& id) const;
    QStringList databaseParameterPath(const QString& name, const QString& id) const;
    static QString deviceZPXiName(const QString& name);
    QString resolveZPXiName(const QString& stored) const;

    // Database commands.
    void resetDatabase();
    void resetNotSynthList();

    // The scan.
    void prepareScan(const QString& dawDisplayName);
    void scan();
    void finishScan();

signals:
    void analyzingZPXi(const QString& fileName);

private:
    friend class ZPXiInfoTestPeer;
    class SideFiles;

    // Steps of finishScan.
    void takeScanRecords(const QList<PluginRecord>& records);
    void applyStructureDocuments(const QHash<QString, QByteArray>& documents, const QStringList& sideFileNames);
    void applySideFiles(SideFiles& sideFiles, const QHash<QString, QString>& files, const QStringList& sideFileNames);
    void applyZpx2SideFiles(SideFiles& sideFiles);
    void keepStoredForm(const FinderScan::Results& found);

    // Database and preset list into the tables.
    void readDatabase();
    void loadPresets();
    void takeInstruments(const QList<DatabaseFile::Instrument>& taken, bool withFiles);
    void applyParametersStructure(const QByteArray& document, const QString& name, bool merge);
    void applyStructureList(const QList<ParamEntry>& structure, const QString& name, bool merge);

    QDir m_userDataFolder;
    InstalledEditions m_editions;
    FinderScan m_scan;
    DatabaseFile m_database;
    DatabaseFile m_presets;
    QHash<QString, QList<ParamEntry>> m_parameterLists;
    QHash<QString, QHash<QString, QStringList>> m_parameterIndex;
    QHash<QString, InstrumentFile> m_instrumentFiles;
    QStringList m_instrumentNames;
    QRecursiveMutex m_mutex;
};
