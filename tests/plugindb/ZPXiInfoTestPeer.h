#pragma once

// Reaches the database's inner tables and steps for the tests.

#include "ZPXiInfo.h"

#include <QDomDocument>

class ZPXiInfoTestPeer {
public:
    explicit ZPXiInfoTestPeer(ZPXiInfo& info) : m_info(info) {}

    QStringList zpx2Folders() const { return m_info.m_zpx2Folders; }
    QStringList zpx3Folders() const { return m_info.m_zpx3Folders; }
    QMap<QString, QPair<QString, QString>> dawEditions() const { return m_info.m_dawEditions; }
    QString preferencesPath() const { return m_info.m_preferencesDir.path(); }
    QList<PluginRecord> scanRecords() const { return *m_info.m_scanRecords; }
    QHash<QString, QByteArray> structureDocuments() const { return m_info.m_structureDocuments; }
    QHash<QString, QString> sideFiles() const { return m_info.m_sideFiles; }
    QStringList sideFileNames() const { return m_info.m_sideFileNames; }
    QHash<QString, InstrumentFile> instrumentFiles() const { return m_info.m_instrumentFiles; }
    QHash<QString, QStringList> parameterIndex(const QString& name) const
    {
        return m_info.m_parameterIndex.value(name);
    }
    bool hasIndex(const QString& name) const { return m_info.m_parameterIndex.contains(name); }

    void setFinderTimeout(int ms) { m_info.m_finderTimeoutMs = ms; }
    void setFinderOutputLimits(qint64 text, qint64 structure) { m_info.m_finderOutputLimits = {text, structure}; }
    void setRemoveFile(std::function<bool(const QString&)> remove) { m_info.m_removeFile = std::move(remove); }
    void setSelectedDaw(const QString& daw) { m_info.m_selectedDaw = daw; }

    // Puts an instrument into the tables with its list and a matching index.
    void setInstrument(const QString& name, const QList<ParamEntry>& list, const InstrumentFile& file)
    {
        m_info.m_parameterLists.insert(name, list);
        QHash<QString, QStringList>& index = m_info.m_parameterIndex[name];
        index.clear();
        for (const ParamEntry& entry : list) {
            if (!index.contains(entry.id))
                index.insert(entry.id, entry.path);
        }
        if (file.version != 0 || !file.file.isEmpty())
            m_info.m_instrumentFiles.insert(name, file);
    }
    void applyStructure(const QByteArray& xml, const QString& name, bool merge)
    {
        QDomDocument document;
        document.setContent(xml);
        m_info.applyParametersStructure(document, name, merge);
    }
    void readZpx2SearchPaths(const QString& path) { m_info.readZpx2SearchPaths(path); }
    void writeDatabase(const QString& file) { m_info.writeDatabase(file); }
    void readDatabase(const QString& file) { m_info.readDatabase(file); }

private:
    ZPXiInfo& m_info;
};
