#include "plugindb/ZPXiInfo.h"

#include "plugindb/ParametersStructure.h"
#include "plugindb/PluginDatabaseDefinitions.h"
#include "plugindb/WindowsPathText.h"

#include "platform/system/RegularFile.h"
#include "platform/system/WindowsPaths.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <optional>

namespace PDD = PluginDatabaseDefinitions;

// The structures of side files, each read once however often it serves.
// Side files lie beside the plug-ins, in folders anyone may have filled: one
// is read only when it is a regular file no larger than a finder's structure
// output may be.
class ZPXiInfo::SideFiles {
public:
    // The structure of the side file at a Windows-form path; none when it
    // cannot be read or is no structure document.
    std::optional<QList<ParamEntry>> structure(const QString& windowsPath)
    {
        const QString path = platform::nativePath(windowsPath);
        const auto found = m_read.constFind(path);
        if (found != m_read.constEnd())
            return *found;
        std::optional<QList<ParamEntry>> structure;
        StructureReader reader;
        const std::optional<QByteArray> bytes = platform::readRegularFile(path, PDD::MaxSideFileBytes);
        if (bytes && reader.read(*bytes))
            structure = reader.list();
        m_read.insert(path, structure);
        return structure;
    }

private:
    QHash<QString, std::optional<QList<ParamEntry>>> m_read;
};

ZPXiInfo::ZPXiInfo(const QDir& finderFolder, const QDir& presetFolder, const QDir& userDataFolder)
    : QObject(nullptr)
    , m_userDataFolder(userDataFolder)
    , m_scan(finderFolder, userDataFolder)
    , m_database(DatabaseFile::Kind::Database, userDataFolder.filePath(PDD::DatabaseFileName))
    , m_presets(DatabaseFile::Kind::PresetList, presetFolder.filePath(PDD::PresetFileName))
{
    loadPresets();
}

ZPXiInfo::~ZPXiInfo() = default;

QStringList ZPXiInfo::dawList() const
{
    return m_editions.dawList();
}

QDir ZPXiInfo::dawPreferencesDir(const QString& key)
{
    return InstalledEditions::preferencesDir(key);
}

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
    list.append(ParamEntry {PDD::TrackVolumeId, QStringList(PDD::TrackVolumeName)});
    list.append(ParamEntry {PDD::TrackPanId, QStringList(PDD::TrackPanName)});
    list.append(ParamEntry {PDD::NoAssignId, QStringList(PDD::NoAssignName)});
    const QString first = PDD::QuickControlFirstId;
    const quint32 firstValue = idValue(first);
    for (int i = 0; i < PDD::QuickControlCount; ++i) {
        list.append(ParamEntry {makeId(first.at(0), firstValue + quint32(i)),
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
        return {PDD::QuickControlName, PDD::QuickControlName + QString::number(value - first + 1, 16)};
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
    QFile::remove(m_database.path());
    QFile::remove(m_userDataFolder.filePath(PDD::NotSynthListFileName));
}

void ZPXiInfo::resetNotSynthList()
{
    QFile::remove(m_userDataFolder.filePath(PDD::NotSynthListFileName));
}

// ---------------------------------------------------------------------------
// The scan

void ZPXiInfo::prepareScan(const QString& dawDisplayName)
{
    QMutexLocker lock(&m_mutex);
    m_parameterLists.clear();
    m_parameterIndex.clear();
    m_instrumentFiles.clear();
    m_editions.select(dawDisplayName);
    readDatabase();
}

void ZPXiInfo::scan()
{
    QMutexLocker lock(&m_mutex);
    m_scan.run(m_instrumentFiles, m_editions.zpx2Folders(), m_editions.zpx3Folders(),
               [this](const QString& fileName) { emit analyzingZPXi(fileName); });
}

void ZPXiInfo::finishScan()
{
    QMutexLocker lock(&m_mutex);
    const FinderScan::Results& found = m_scan.results();
    takeScanRecords(found.records);
    applyStructureDocuments(found.structureDocuments, found.sideFileNames);
    SideFiles sideFiles;
    applySideFiles(sideFiles, found.sideFiles, found.sideFileNames);
    keepStoredForm(found);
    m_database.write(m_editions.selected(), m_instrumentFiles, m_parameterLists);
    // Side files of ZPX2 instruments shape what the pages show, not what is stored.
    applyZpx2SideFiles(sideFiles);

    m_instrumentNames = m_instrumentFiles.keys();
    std::sort(m_instrumentNames.begin(), m_instrumentNames.end());
    loadPresets();
}

void ZPXiInfo::takeScanRecords(const QList<PluginRecord>& records)
{
    for (const PluginRecord& record : records) {
        const QString name = QString::fromLatin1(record.name);
        QList<ParamEntry> list;
        // The index follows the new list; an instrument delivered without
        // parameters has none, so the preset list can fill it.
        m_parameterIndex.remove(name);
        if (!record.params.isEmpty()) {
            QHash<QString, QStringList>& index = m_parameterIndex[name];
            index.reserve(record.params.size());
            list.reserve(record.params.size());
            // Neighbouring parameters mostly share their groups: share the texts.
            QList<QByteArray> previousGroups;
            QStringList previousPath;
            for (const ParamRecord& param : record.params) {
                if (index.contains(param.id))
                    continue;
                QStringList path;
                path.reserve(param.groups.size() + 1);
                for (int g = 0; g < param.groups.size(); ++g) {
                    const QByteArray& group = param.groups.at(g);
                    if (g < previousGroups.size() && previousGroups.at(g) == group)
                        path.append(previousPath.at(g));
                    else
                        path.append(QString::fromLatin1(group));
                }
                previousGroups = param.groups;
                previousPath = path;
                path.append(QString::fromLatin1(param.name));
                list.append(ParamEntry {param.id, path});
                index.insert(param.id, path);
            }
        }
        m_parameterLists.insert(name, list);
        m_instrumentFiles.insert(
            name, InstrumentFile {WindowsPathText::clean(platform::pathFrom8bit(record.path)), record.isZpx2 ? 2 : 3});
    }
}

void ZPXiInfo::keepStoredForm(const FinderScan::Results& found)
{
    // The database stores a list as a group tree, which gathers the
    // parameters of same-named groups: the lists this scan made or changed
    // take that form now, so that this run shows them as every later run
    // reads them back. The others were read from the database in that form.
    QSet<QString> changed;
    for (const PluginRecord& record : found.records)
        changed.insert(QString::fromLatin1(record.name));
    for (auto it = found.structureDocuments.constBegin(); it != found.structureDocuments.constEnd(); ++it)
        changed.insert(it.key());
    for (auto it = found.sideFiles.constBegin(); it != found.sideFiles.constEnd(); ++it)
        changed.insert(it.key());
    for (const QString& name : qAsConst(changed)) {
        const auto list = m_parameterLists.find(name);
        if (list == m_parameterLists.end() || !m_instrumentFiles.contains(name))
            continue;
        QHash<QString, QStringList> index = m_parameterIndex.value(name);
        *list = DatabaseFile::storedForm(*list, &index);
        if (!index.isEmpty())
            m_parameterIndex.insert(name, index);
    }
}

void ZPXiInfo::applyStructureDocuments(const QHash<QString, QByteArray>& documents, const QStringList& sideFileNames)
{
    // The instruments of one plug-in share one structure output: it is
    // parsed and read once for all of them.
    QHash<const char*, QList<ParamEntry>> readStructures;
    QSet<const char*> refusedStructures;
    for (auto it = documents.constBegin(); it != documents.constEnd(); ++it) {
        const char* key = it.value().constData();
        if (refusedStructures.contains(key))
            continue;
        if (!readStructures.contains(key)) {
            StructureReader reader;
            if (!reader.read(it.value())) {
                refusedStructures.insert(key);
                continue;
            }
            readStructures.insert(key, reader.list());
        }
        applyStructureList(readStructures.value(key), it.key(), sideFileNames.contains(it.key()));
    }
}

void ZPXiInfo::applySideFiles(SideFiles& sideFiles, const QHash<QString, QString>& files,
                              const QStringList& sideFileNames)
{
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (const auto structure = sideFiles.structure(it.value()))
            applyStructureList(*structure, it.key(), sideFileNames.contains(it.key()));
    }
}

void ZPXiInfo::applyZpx2SideFiles(SideFiles& sideFiles)
{
    for (auto it = m_instrumentFiles.constBegin(); it != m_instrumentFiles.constEnd(); ++it) {
        if (it->version != 2)
            continue;
        const QString sideFile = FinderScan::sideFilePath(it->file, it.key());
        if (sideFile.isEmpty())
            continue;
        if (const auto structure = sideFiles.structure(sideFile))
            applyStructureList(*structure, it.key(), false);
    }
}

// ---------------------------------------------------------------------------
// Database and preset list

void ZPXiInfo::readDatabase()
{
    QMutexLocker lock(&m_mutex);
    QList<DatabaseFile::Instrument> taken;
    const auto known = [this](const QString& name) { return m_parameterIndex.contains(name); };
    if (m_database.read(m_editions.selected(), known, &taken))
        takeInstruments(taken, true);
}

void ZPXiInfo::loadPresets()
{
    QMutexLocker lock(&m_mutex);
    QList<DatabaseFile::Instrument> taken;
    const auto known = [this](const QString& name) { return m_parameterIndex.contains(name); };
    if (m_presets.read(QString(), known, &taken))
        takeInstruments(taken, false);
    for (const QString& track : {QString(PDD::AudioTrack), QString(PDD::MidiTrack), QString(PDD::Generic)}) {
        if (m_parameterLists.contains(track))
            continue;
        m_parameterLists.insert(track, {});
        m_instrumentFiles.insert(track, InstrumentFile {QString(), 0});
        m_instrumentNames.append(track);
    }
}

void ZPXiInfo::takeInstruments(const QList<DatabaseFile::Instrument>& taken, bool withFiles)
{
    for (const DatabaseFile::Instrument& instrument : taken) {
        m_parameterLists.insert(instrument.name, instrument.list);
        // An entry without parameters gets no index: the id index is what
        // tells the preset list that an instrument has parameters of its
        // own, and one stored without any takes them from the preset list.
        if (!instrument.index.isEmpty())
            m_parameterIndex.insert(instrument.name, instrument.index);
        if (withFiles)
            m_instrumentFiles.insert(instrument.name, instrument.file);
    }
}

// ---------------------------------------------------------------------------
// Parameter-structure documents

void ZPXiInfo::applyParametersStructure(const QByteArray& document, const QString& name, bool merge)
{
    QMutexLocker lock(&m_mutex);
    StructureReader reader;
    if (reader.read(document))
        applyStructureList(reader.list(), name, merge);
}

void ZPXiInfo::applyStructureList(const QList<ParamEntry>& structure, const QString& name, bool merge)
{
    if (merge) {
        QList<ParamEntry>& list = m_parameterLists[name];
        QHash<QString, QStringList>& index = m_parameterIndex[name];
        QHash<QString, int> position; // first list position of each id
        for (int i = list.size() - 1; i >= 0; --i)
            position.insert(list.at(i).id, i);
        for (const ParamEntry& entry : structure) {
            if (!index.contains(entry.id)) {
                position.insert(entry.id, list.size());
                list.append(entry);
            } else {
                const auto at = position.constFind(entry.id);
                if (at != position.constEnd())
                    list[*at].path = entry.path;
            }
            index.insert(entry.id, entry.path);
        }
        if (index.isEmpty())
            m_parameterIndex.remove(name);
        return;
    }

    // Replacing keeps only parameters the instrument has; one it does not
    // have at all keeps nothing, so no empty tables are made for it.
    if (!m_parameterLists.contains(name) && !m_parameterIndex.contains(name))
        return;
    QList<ParamEntry> ordered = structure;
    QList<ParamEntry>& list = m_parameterLists[name];
    QHash<QString, QStringList>& index = m_parameterIndex[name];
    if (index.contains(PDD::StructureKeptFirstId)) {
        for (const ParamEntry& entry : qAsConst(list)) {
            if (entry.id == PDD::StructureKeptFirstId) {
                ordered.prepend(entry);
                break;
            }
        }
    }
    const QHash<QString, QStringList> old = index;
    list.clear();
    index.clear();
    for (const ParamEntry& entry : qAsConst(ordered)) {
        // The kept first entry stands for its id; the document's own entry
        // of that id would list it twice.
        if (old.contains(entry.id) && !index.contains(entry.id)) {
            list.append(entry);
            index.insert(entry.id, entry.path);
        }
    }
    if (index.isEmpty())
        m_parameterIndex.remove(name);
}
