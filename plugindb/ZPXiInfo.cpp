#include "ZPXiInfo.h"

#include "DawEditions.h"
#include "PluginDatabaseDefinitions.h"

#include <QFile>

namespace PDD = PluginDatabaseDefinitions;

ZPXiInfo::ZPXiInfo(const QDir& finderFolder, const QDir& presetFolder, const QDir& userDataFolder)
    : QObject(nullptr)
    , m_preferencesDir(QString())
    , m_finderFolder(finderFolder)
    , m_presetFolder(presetFolder)
    , m_userDataFolder(userDataFolder)
    , m_scanRecords(std::make_unique<QList<PluginRecord>>())
    , m_finderTimeoutMs(PDD::FinderTimeoutMs)
    , m_finderOutputLimits{PDD::MaxFinderTextOutputBytes, PDD::MaxFinderStructureOutputBytes}
    , m_removeFile([](const QString& path) { return QFile::remove(path) || !QFile::exists(path); })
{
    for (const DawEdition& row : dawEditionTable())
        addDAW(row.key, row.displayName, row.appPathsName, row.family);
    loadPresets();
}

ZPXiInfo::~ZPXiInfo() = default;

QStringList ZPXiInfo::zpxiList() const
{
    return m_instrumentNames;
}

QList<ParamEntry> ZPXiInfo::parameterList(const QString& name) const
{
    return m_parameterLists.value(name);
}

QList<ParamEntry> ZPXiInfo::trackParameterList()
{
    QList<ParamEntry> list;
    list.append(ParamEntry{PDD::TrackVolumeId, QStringList(PDD::TrackVolumeName)});
    list.append(ParamEntry{PDD::TrackPanId, QStringList(PDD::TrackPanName)});
    list.append(ParamEntry{PDD::NoAssignId, QStringList(PDD::NoAssignName)});
    const QString first = PDD::QuickControlFirstId;
    const quint32 firstValue = idValue(first);
    for (int i = 0; i < PDD::QuickControlCount; ++i) {
        list.append(ParamEntry{makeId(first.at(0), firstValue + quint32(i)),
                               {PDD::QuickControlName, PDD::QuickControlName + QString::number(i + 1)}});
    }
    return list;
}

QStringList ZPXiInfo::parameterPath(const QString& name, const QString& id) const
{
    if (id == PDD::TrackVolumeId)
        return QStringList(PDD::TrackVolumeName);
    if (id == PDD::TrackPanId)
        return QStringList(PDD::TrackPanName);
    if (id == PDD::NoAssignId)
        return QStringList(PDD::NoAssignName);
    const quint32 first = idValue(PDD::QuickControlFirstId);
    const quint32 value = idValue(id);
    if (idKind(id) == 1 && value >= first && value - first < quint32(PDD::QuickControlCount)) {
        return {PDD::QuickControlName,
                PDD::QuickControlName + QString::number(value - first + 1, 16)};
    }
    return databaseParameterPath(name, id);
}

QStringList ZPXiInfo::databaseParameterPath(const QString& name, const QString& id) const
{
    const auto instrument = m_parameterIndex.constFind(name);
    if (instrument == m_parameterIndex.constEnd())
        return {};
    return instrument->value(id.toLower());
}

QString ZPXiInfo::deviceZPXiName(const QString& name)
{
    if (name == PDD::AudioTrack || name == PDD::MidiTrack || name == PDD::Generic)
        return name;
    QString compact = name;
    compact.remove(QLatin1Char(' '));
    return compact.left(12);
}

QString ZPXiInfo::resolveZPXiName(const QString& stored) const
{
    if (stored == PDD::AudioTrack || stored == PDD::MidiTrack || stored == PDD::Generic)
        return stored;
    // Several names can share one stored form; the smallest one is taken so
    // that the answer does not depend on the table's hash order.
    QString best;
    for (auto it = m_parameterLists.constBegin(); it != m_parameterLists.constEnd(); ++it) {
        if (deviceZPXiName(it.key()) == stored && (best.isNull() || it.key() < best))
            best = it.key();
    }
    return best;
}

void ZPXiInfo::resetDatabase()
{
    QFile::remove(m_userDataFolder.filePath(PDD::DatabaseFileName));
    QFile::remove(m_userDataFolder.filePath(PDD::NotSynthListFileName));
}

void ZPXiInfo::resetNotSynthList()
{
    QFile::remove(m_userDataFolder.filePath(PDD::NotSynthListFileName));
}
