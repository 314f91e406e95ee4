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

#include "PluginRecords.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class NotSynthList;
class QDomDocument;
class QIODevice;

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

    // Hosts and folders.
    void addDAW(const QString& key, const QString& displayName, const QString& appPathsName,
                const QString& family);
    bool readAppPath(const QString& name, QString* path) const;
    // The selected edition's install folder, as its App Paths entry under the
    // key names it; none without such an entry.
    std::optional<QString> selectedInstallFolder() const;
    void collectZpx2Folders();
    void collectZpx3Folders();
    void readZpx2SearchPaths(const QString& path);

    // Scan.
    void analyzePlugin(const QString& path, bool zpx2, const NotSynthList& filter);
    void runFinder(const QString& program, const QString& plugin, const QString& textOutput,
                   const QString& structureOutput, bool zpx2, const NotSynthList& filter);
    bool addKnownInstruments(const QString& path, bool zpx2, const NotSynthList& filter);
    QString readFinderLine(QIODevice& device, bool& end) const;
    void readFinderOutput(const QString& plugin, const QString& textOutput,
                          const QString& structureOutput, int exitCode, bool zpx2,
                          const NotSynthList& filter);
    bool removeOutputFile(const QString& path) const;
    static QString sideFilePath(const QString& pluginPath, const QString& instrumentName);

    // Database, presets and structure documents.
    void loadPresets();
    void readDatabase(const QString& file);
    void writeDatabase(const QString& file);
    void readPresets(const QString& file);
    // Database and preset entries are read through either of two XML
    // sources (a fast one for plain documents, the general parser for the
    // rest); these steps are written once for both.
    struct ReadInstrument;
    template <typename Source>
    bool readDatabaseFrom(Source& source, QList<ReadInstrument>& taken) const;
    template <typename Source>
    bool readPresetsFrom(Source& source, QList<ReadInstrument>& taken) const;
    template <typename Source, typename Accept>
    bool readZpxiEntries(Source& source, int levelsAboveGroups, const Accept& accept,
                         QList<ReadInstrument>& taken) const;
    void takeReadInstruments(const QList<ReadInstrument>& taken, bool withFiles);
    template <typename Source>
    bool readZpxiElement(Source& source, QList<ParamEntry>& list, QHash<QString, QStringList>& index,
                         QStringList& path, int depth) const;
    void applyParametersStructure(const QDomDocument& document, const QString& name, bool merge);
    void applyStructureList(const QList<ParamEntry>& structure, const QString& name, bool merge);

    QMap<QString, QPair<QString, QString>> m_dawEditions; // display name -> (key, search-path file)
    QString m_selectedDaw;
    QDir m_preferencesDir;
    // Plug-in folders in search order, as Windows-form paths.
    QStringList m_zpx2Folders;
    QStringList m_zpx3Folders;
    QDir m_finderFolder;
    QDir m_presetFolder;
    QDir m_userDataFolder;
    QHash<QString, QList<ParamEntry>> m_parameterLists;
    QHash<QString, QHash<QString, QStringList>> m_parameterIndex;
    QHash<QString, InstrumentFile> m_instrumentFiles;
    QStringList m_instrumentNames;
    QRecursiveMutex m_mutex;
    std::unique_ptr<QList<PluginRecord>> m_scanRecords;
    QHash<QString, QByteArray> m_structureDocuments;
    QHash<QString, QString> m_sideFiles;
    QStringList m_sideFileNames;

    int m_finderTimeoutMs;
    // The most a finder run may write; a run that writes more is taken as
    // failed.
    struct FinderOutputLimits {
        qint64 text;
        qint64 structure;
    };
    FinderOutputLimits m_finderOutputLimits;
    // Removes a finder output file; true when it is gone afterwards.
    std::function<bool(const QString&)> m_removeFile;
};
