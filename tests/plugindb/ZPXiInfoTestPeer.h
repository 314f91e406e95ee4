/*
 * Wraps one ZPXiInfo by reference and forwards calls to its inner members, holding no state of its
 * own, so a temporary peer is enough for a single call. The readers return containers by value, so
 * a test holds a snapshot that later changes to the database do not alter. The other methods go
 * around the usual loading and scanning: they adjust the finder's limits, place an instrument
 * directly, apply one structure document or write the tables out.
 */
#pragma once

// Reaches the database's inner tables, its parts and its steps for the tests.

#include "plugindb/ZPXiInfo.h"

class ZPXiInfoTestPeer {
public:
    // Only the reference is kept, so the database must outlive the peer.
    explicit ZPXiInfoTestPeer(ZPXiInfo& info) : m_info(info) {}

    QStringList zpx2Folders() const { return m_info.m_editions.zpx2Folders(); }
    QStringList zpx3Folders() const { return m_info.m_editions.zpx3Folders(); }
    QMap<QString, QPair<QString, QString>> dawEditions() const { return m_info.m_editions.editions(); }
    QString preferencesPath() const { return m_info.m_editions.selectedPreferencesDir().path(); }
    QList<PluginRecord> scanRecords() const { return m_info.m_scan.results().records; }
    QHash<QString, QByteArray> structureDocuments() const { return m_info.m_scan.results().structureDocuments; }
    QHash<QString, QString> sideFiles() const { return m_info.m_scan.results().sideFiles; }
    QStringList sideFileNames() const { return m_info.m_scan.results().sideFileNames; }
    QHash<QString, InstrumentFile> instrumentFiles() const { return m_info.m_instrumentFiles; }
    QHash<QString, QStringList> parameterIndex(const QString& name) const
    {
        // An unknown name gives an empty index and adds no entry. An empty result therefore does
        // not tell a missing index from an empty one; hasIndex does.
        return m_info.m_parameterIndex.value(name);
    }
    bool hasIndex(const QString& name) const { return m_info.m_parameterIndex.contains(name); }

    void setFinderTimeout(int ms) { m_info.m_scan.setFinderTimeout(ms); }
    void setFinderOutputLimits(qint64 text, qint64 structure) { m_info.m_scan.setOutputLimits(text, structure); }
    void setRemoveFile(std::function<bool(const QString&)> remove) { m_info.m_scan.setRemoveFile(std::move(remove)); }

    // Puts an instrument into the tables with its list and a matching index.
    void setInstrument(const QString& name, const QList<ParamEntry>& list, const InstrumentFile& file)
    {
        m_info.m_parameterLists.insert(name, list);
        QHash<QString, QStringList>& index = m_info.m_parameterIndex[name];
        // The index may be left from an earlier call for this name; its ids must not outlive the
        // list they came from.
        index.clear();
        for (const ParamEntry& entry : list) {
            // The first entry with an id wins: of two entries with the same id, the list keeps
            // both but the index holds the path of the first.
            if (!index.contains(entry.id))
                index.insert(entry.id, entry.path);
        }
        // With version 0 and an empty file name nothing is written here, so a record stored
        // earlier under this name stays.
        if (file.version != 0 || !file.file.isEmpty())
            m_info.m_instrumentFiles.insert(name, file);
    }
    void applyStructure(const QByteArray& xml, const QString& name, bool merge)
    {
        m_info.applyParametersStructure(xml, name, merge);
    }
    void readZpx2SearchPaths(const QString& path) { m_info.m_editions.readZpx2SearchPaths(path); }
    // Writes the tables of the chosen edition into a database file.
    void writeDatabase(const QString& file)
    {
        DatabaseFile(DatabaseFile::Kind::Database, file)
            .write(m_info.m_editions.selected(), m_info.m_instrumentFiles, m_info.m_parameterLists);
    }

    // What the finder's runs leave for finishScan, put in place directly.
    static void leaveScanResults(ZPXiInfo& info, const FinderScan::Results& results)
    {
        info.m_scan.m_results = results;
    }

private:
    ZPXiInfo& m_info;
};
