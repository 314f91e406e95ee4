// The instrument database and the preset list, the phases around a scan and
// the parameter-structure documents.

#include "ParametersStructure.h"
#include "PlainXmlReader.h"
#include "PluginDatabaseDefinitions.h"
#include "WindowsPathText.h"
#include "XmlLimits.h"
#include "XmlOutput.h"
#include "ZPXiInfo.h"

#include "system/RegularFile.h"
#include "system/WindowsPaths.h"

#include <QDomDocument>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>
#include <vector>


namespace PDD = PluginDatabaseDefinitions;

// One instrument read from the database or the preset list, kept aside until
// the whole document has proved readable.
struct ZPXiInfo::ReadInstrument {
    QString name;
    QList<ParamEntry> list;
    QHash<QString, QStringList> index;
    InstrumentFile file;
};

namespace {

// Elements above a parameter in the database: "dawlist", "daw", "zpxi".
constexpr int DatabaseLevelsAboveGroups = 3;

// Reads up to the root element; true when the document type and the root
// have the given names.
bool openDocument(QXmlStreamReader& reader, QLatin1String docType, QLatin1String rootName)
{
    reader.setNamespaceProcessing(false);
    QString dtdName;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            // The formats declare nothing; declared entities could expand
            // without bound.
            if (xmlguard::hasInternalSubset(reader))
                return false;
            dtdName = reader.dtdName().toString();
        } else if (token == QXmlStreamReader::StartElement) {
            break;
        }
    }
    return !reader.hasError() && reader.isStartElement() && dtdName == docType
        && reader.name() == rootName;
}

// Reads on to the end; true when the whole document was well-formed.
bool finishDocument(QXmlStreamReader& reader)
{
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// The general parser behind the small interface the entry reading uses.
class GeneralXmlSource {
public:
    explicit GeneralXmlSource(const QByteArray& data) : m_reader(data) {}
    bool open(QLatin1String docType, QLatin1String root) { return openDocument(m_reader, docType, root); }
    bool readNextStartElement() { return m_reader.readNextStartElement(); }
    void skipCurrentElement() { m_reader.skipCurrentElement(); }
    bool isElement(QLatin1String name) const { return m_reader.name() == name; }
    bool hasAttribute(QLatin1String name) const { return m_reader.attributes().hasAttribute(name); }
    QString attribute(QLatin1String name) const { return m_reader.attributes().value(name).toString(); }
    bool failed() const { return m_reader.hasError(); }
    bool finish() { return finishDocument(m_reader); }

private:
    QXmlStreamReader m_reader;
};

// The fast reader of plain documents behind the same interface.
class PlainXmlSource {
public:
    explicit PlainXmlSource(const QByteArray& data) : m_reader(data) {}
    bool open(QLatin1String docType, QLatin1String root)
    {
        return m_reader.readNext() == PlainXmlReader::StartElement && m_reader.docTypeName() == docType
            && m_reader.name() == root;
    }
    bool readNextStartElement() { return m_reader.readNextStartElement(); }
    void skipCurrentElement() { m_reader.skipCurrentElement(); }
    bool isElement(QLatin1String name) const { return m_reader.name() == name; }
    bool hasAttribute(QLatin1String name) const { return m_reader.hasAttribute(name); }
    QString attribute(QLatin1String name) const { return m_reader.attribute(name); }
    bool failed() const { return m_reader.failed(); }
    bool finish()
    {
        for (;;) {
            switch (m_reader.readNext()) {
            case PlainXmlReader::EndDocument:
                return true;
            case PlainXmlReader::Invalid:
                return false;
            default:
                break;
            }
        }
    }

private:
    PlainXmlReader m_reader;
};

// Reads a file with the fast reader, or, when that does not take it, with
// the general parser.
template <typename List, typename Read>
bool readFileEitherWay(const QString& fileName, List& taken, const Read& read)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    PlainXmlSource plain(data);
    if (read(plain))
        return true;
    taken.clear();
    GeneralXmlSource general(data);
    return read(general);
}

// Whether an attribute name can be written as it was read. The stream
// reader lets control characters through in attribute names, which XML
// cannot hold and the writer leaves out: "n\x10ame" would come back as
// "name" and change what the element means.
bool writableName(const QString& name)
{
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || QChar::isSurrogate(u) || u == 0xfffe || u == 0xffff)
            return false;
    }
    return !name.isEmpty();
}

// Copies the element the reader stands on, with everything inside it.
// Attributes whose names cannot be written as they are read are left out.
void copyElement(QXmlStreamReader& reader, XmlOutput& writer)
{
    int depth = 0;
    do {
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            writer.startElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (writableName(attribute.qualifiedName().toString()))
                    writer.attribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            writer.endElement();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                writer.characters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            writer.comment(reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.processingInstruction(reader.processingInstructionTarget().toString(),
                                         reader.processingInstructionData().toString());
            break;
        default:
            break;
        }
        if (depth == 0)
            break;
        reader.readNext();
    } while (!reader.atEnd() && !reader.hasError());
}

// The group tree of one instrument's parameter list: every group takes its
// first path position, parameters follow their list order within it.
struct GroupNode {
    struct Item {
        int group = -1; // index into groups, or -1 for a parameter
        QString id;     // stored form
        QString name;
    };
    std::vector<Item> items;
    std::vector<GroupNode> groups;
    QStringList groupNames;
    QHash<QString, int> groupByName; // first group of each name
};

void addToTree(GroupNode& root, const ParamEntry& entry)
{
    GroupNode* node = &root;
    for (int level = 0; level + 1 < entry.path.size(); ++level) {
        const QString& name = entry.path.at(level);
        const auto found = node->groupByName.constFind(name);
        int index;
        if (found == node->groupByName.constEnd()) {
            index = int(node->groups.size());
            node->groups.emplace_back();
            node->groupNames.append(name);
            node->groupByName.insert(name, index);
            node->items.push_back(GroupNode::Item{index, QString(), QString()});
        } else {
            index = *found;
        }
        node = &node->groups[size_t(index)];
    }
    node->items.push_back(GroupNode::Item{-1, idToStoredId(entry.id), entry.path.isEmpty() ? QString() : entry.path.last()});
}

void writeTree(XmlOutput& writer, const GroupNode& node)
{
    for (const GroupNode::Item& item : node.items) {
        if (item.group < 0) {
            writer.startElement(QStringLiteral("parameter"));
            writer.attribute(QStringLiteral("id"), item.id);
            writer.attribute(QStringLiteral("name"), item.name);
        } else {
            writer.startElement(QStringLiteral("group"));
            writer.attribute(QStringLiteral("name"), node.groupNames.at(item.group));
            writeTree(writer, node.groups[size_t(item.group)]);
        }
        writer.endElement();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The two phases around a scan

void ZPXiInfo::prepareScan(const QString& dawDisplayName)
{
    QMutexLocker lock(&m_mutex);
    m_selectedDaw = dawDisplayName;
    m_preferencesDir = dawPreferencesDir(m_dawEditions.value(dawDisplayName).first);
    m_parameterLists.clear();
    m_parameterIndex.clear();
    m_instrumentFiles.clear();
    collectZpx2Folders();
    collectZpx3Folders();
    readDatabase(m_userDataFolder.filePath(PDD::DatabaseFileName));
}

void ZPXiInfo::finishScan()
{
    QMutexLocker lock(&m_mutex);
    for (const PluginRecord& record : qAsConst(*m_scanRecords)) {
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
                list.append(ParamEntry{param.id, path});
                index.insert(param.id, path);
            }
        }
        m_parameterLists.insert(name, list);
        m_instrumentFiles.insert(name, InstrumentFile{WindowsPathText::clean(platform::pathFrom8bit(record.path)),
                                                      record.isZpx2 ? 2 : 3});
    }

    // The instruments of one plug-in share one structure output: it is
    // parsed and read once for all of them.
    QHash<const char*, QList<ParamEntry>> readStructures;
    QSet<const char*> refusedStructures;
    for (auto it = m_structureDocuments.constBegin(); it != m_structureDocuments.constEnd(); ++it) {
        const char* key = it.value().constData();
        if (refusedStructures.contains(key))
            continue;
        if (!readStructures.contains(key)) {
            QDomDocument document;
            StructureReader reader;
            if (!parseBoundedXml(it.value(), &document) || !reader.read(document)) {
                refusedStructures.insert(key);
                continue;
            }
            readStructures.insert(key, reader.list());
        }
        applyStructureList(readStructures.value(key), it.key(), m_sideFileNames.contains(it.key()));
    }
    // Side files lie beside the plug-ins, in folders anyone may have filled:
    // each is read once, however often it serves, and only when it is a
    // regular file no larger than a finder's structure output may be.
    QHash<QString, std::optional<QList<ParamEntry>>> sideFileStructures;
    auto sideFileStructure = [&sideFileStructures](const QString& windowsPath) {
        const QString path = platform::nativePath(windowsPath);
        const auto found = sideFileStructures.constFind(path);
        if (found != sideFileStructures.constEnd())
            return *found;
        std::optional<QList<ParamEntry>> structure;
        QDomDocument document;
        StructureReader reader;
        const std::optional<QByteArray> bytes = platform::readRegularFile(path, PDD::MaxSideFileBytes);
        if (bytes && parseBoundedXml(*bytes, &document) && reader.read(document))
            structure = reader.list();
        sideFileStructures.insert(path, structure);
        return structure;
    };
    for (auto it = m_sideFiles.constBegin(); it != m_sideFiles.constEnd(); ++it) {
        if (const auto structure = sideFileStructure(it.value()))
            applyStructureList(*structure, it.key(), m_sideFileNames.contains(it.key()));
    }

    writeDatabase(m_userDataFolder.filePath(PDD::DatabaseFileName));

    // Side files of ZPX2 instruments shape what the pages show, not what is stored.
    for (auto it = m_instrumentFiles.constBegin(); it != m_instrumentFiles.constEnd(); ++it) {
        if (it->version != 2)
            continue;
        const QString sideFile = sideFilePath(it->file, it.key());
        if (sideFile.isEmpty())
            continue;
        if (const auto structure = sideFileStructure(sideFile))
            applyStructureList(*structure, it.key(), false);
    }

    m_instrumentNames = m_instrumentFiles.keys();
    std::sort(m_instrumentNames.begin(), m_instrumentNames.end());
    loadPresets();
}

// ---------------------------------------------------------------------------
// Database and preset list

template <typename Source>
bool ZPXiInfo::readZpxiElement(Source& source, QList<ParamEntry>& list, QHash<QString, QStringList>& index,
                               QStringList& path, int depth) const
{
    if (depth > PDD::MaxXmlDepth)
        return false;
    while (source.readNextStartElement()) {
        const bool hasName = source.hasAttribute(QLatin1String("name"));
        if (source.isElement(QLatin1String("parameter"))) {
            const QString storedId = source.attribute(QLatin1String("id"));
            if (!storedId.isEmpty() && hasName) {
                // One lookup: a path is never empty, so an empty one is a new slot.
                const QString id = storedIdToId(storedId);
                QStringList& slot = index[id];
                if (slot.isEmpty()) {
                    slot = path;
                    slot.append(source.attribute(QLatin1String("name")));
                    list.append(ParamEntry{id, slot});
                }
            }
            source.skipCurrentElement();
        } else if (source.isElement(QLatin1String("group")) && hasName) {
            path.append(source.attribute(QLatin1String("name")));
            const bool ok = readZpxiElement(source, list, index, path, depth + 1);
            path.removeLast();
            if (!ok)
                return false;
        } else {
            source.skipCurrentElement();
        }
    }
    return !source.failed();
}

template <typename Source, typename Accept>
bool ZPXiInfo::readZpxiEntries(Source& source, int levelsAboveGroups, const Accept& accept,
                               QList<ReadInstrument>& taken) const
{
    QSet<QString> takenNames;
    while (source.readNextStartElement()) {
        const QString name = source.attribute(QLatin1String("name"));
        InstrumentFile file;
        if (!source.isElement(QLatin1String("zpxi")) || name.isEmpty() || m_parameterIndex.contains(name)
            || takenNames.contains(name) || !accept(source, &file)) {
            source.skipCurrentElement();
            continue;
        }
        ReadInstrument instrument{name, {}, {}, file};
        QStringList groups;
        if (!readZpxiElement(source, instrument.list, instrument.index, groups, levelsAboveGroups))
            return false;
        takenNames.insert(name);
        taken.append(instrument);
    }
    return !source.failed();
}

template <typename Source>
bool ZPXiInfo::readDatabaseFrom(Source& source, QList<ReadInstrument>& taken) const
{
    if (!source.open(PDD::DatabaseDocType, QLatin1String("dawlist")))
        return false;
    auto accept = [](const Source& entry, InstrumentFile* instrument) {
        const QString path = entry.attribute(QLatin1String("path"));
        const QString time = entry.attribute(QLatin1String("time"));
        const QString size = entry.attribute(QLatin1String("size"));
        const int version = entry.attribute(QLatin1String("version")).toInt();
        if (path.isEmpty() || time.isEmpty() || size.isEmpty() || (version != 2 && version != 3))
            return false;
        // An entry whose plug-in file moved or changed is examined anew.
        const platform::FileStatus status = platform::fileStatus(path);
        *instrument = InstrumentFile{path, version};
        return status.exists && status.lastModified.toString(Qt::ISODate) == time
            && status.size == size.toLongLong();
    };
    bool found = false;
    while (source.readNextStartElement()) {
        if (found || !source.isElement(QLatin1String("daw"))
            || source.attribute(QLatin1String("name")) != m_selectedDaw) {
            source.skipCurrentElement();
            continue;
        }
        found = true;
        // The walk below an entry and the levels above it share one depth bound.
        if (!readZpxiEntries(source, DatabaseLevelsAboveGroups, accept, taken))
            return false;
    }
    return source.finish();
}

void ZPXiInfo::readDatabase(const QString& fileName)
{
    QMutexLocker lock(&m_mutex);
    QList<ReadInstrument> taken;
    if (readFileEitherWay(fileName, taken, [&](auto& source) { return readDatabaseFrom(source, taken); }))
        takeReadInstruments(taken, true);
}

void ZPXiInfo::takeReadInstruments(const QList<ReadInstrument>& taken, bool withFiles)
{
    for (const ReadInstrument& instrument : taken) {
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

void ZPXiInfo::writeDatabase(const QString& fileName)
{
    QMutexLocker lock(&m_mutex);

    auto writeSelectedDaw = [this](XmlOutput& writer) {
        writer.startElement(QStringLiteral("daw"));
        writer.attribute(QStringLiteral("name"), m_selectedDaw);
        QStringList names = m_instrumentFiles.keys();
        std::sort(names.begin(), names.end());
        for (const QString& name : qAsConst(names)) {
            const InstrumentFile instrument = m_instrumentFiles.value(name);
            const QString path = WindowsPathText::clean(instrument.file);
            const platform::FileStatus status = platform::fileStatus(path);
            writer.startElement(QStringLiteral("zpxi"));
            writer.attribute(QStringLiteral("name"), name);
            writer.attribute(QStringLiteral("path"), path);
            writer.attribute(QStringLiteral("time"), status.lastModified.toString(Qt::ISODate));
            writer.attribute(QStringLiteral("size"), QString::number(status.size));
            writer.attribute(QStringLiteral("version"), QString::number(instrument.version));
            GroupNode tree;
            for (const ParamEntry& entry : m_parameterLists.value(name)) {
                // Nesting that the database could not be read back with is left out.
                if (entry.path.size() - 1 + DatabaseLevelsAboveGroups < PDD::MaxXmlDepth)
                    addToTree(tree, entry);
            }
            writeTree(writer, tree);
            writer.endElement();
        }
        writer.endElement();
    };

    // Written aside and put in place at the end, so that a write that fails
    // half-way leaves the previous database as it was. The other editions'
    // entries are copied from the present file on the way; when that file
    // proves not to be a database that reads to its end, a new document is
    // written instead.
    for (const bool copyPresent : {true, false}) {
        QSaveFile out(fileName);
        if (!out.open(QIODevice::WriteOnly))
            return;
        QFile present(fileName);
        QXmlStreamReader reader;
        if (copyPresent) {
            if (!present.open(QIODevice::ReadOnly))
                continue;
            reader.setDevice(&present);
            if (!openDocument(reader, PDD::DatabaseDocType, QLatin1String("dawlist")))
                continue;
        }
        XmlOutput writer(&out);
        writer.writeDocType(PDD::DatabaseDocType);
        writer.startElement(QStringLiteral("dawlist"));
        bool replaced = false;
        if (copyPresent) {
            reader.readNext();
            while (!reader.atEnd() && !reader.hasError() && !reader.isEndElement()) {
                if (reader.isStartElement()) {
                    if (!replaced && reader.name() == QLatin1String("daw")
                        && reader.attributes().value(QLatin1String("name")) == m_selectedDaw) {
                        writeSelectedDaw(writer);
                        replaced = true;
                        reader.skipCurrentElement();
                    } else {
                        copyElement(reader, writer);
                    }
                } else if (reader.isComment()) {
                    writer.comment(reader.text().toString());
                }
                reader.readNext();
            }
            if (!finishDocument(reader))
                continue;
        }
        if (!replaced)
            writeSelectedDaw(writer);
        if (writer.finish())
            out.commit();
        return;
    }
}

template <typename Source>
bool ZPXiInfo::readPresetsFrom(Source& source, QList<ReadInstrument>& taken) const
{
    // Above the groups: "zpxilist" and "zpxi".
    return source.open(PDD::PresetDocType, QLatin1String("zpxilist"))
        && readZpxiEntries(source, 2, [](const Source&, InstrumentFile*) { return true; }, taken)
        && source.finish();
}

void ZPXiInfo::readPresets(const QString& fileName)
{
    QMutexLocker lock(&m_mutex);
    QList<ReadInstrument> taken;
    if (readFileEitherWay(fileName, taken, [&](auto& source) { return readPresetsFrom(source, taken); }))
        takeReadInstruments(taken, false);
}

void ZPXiInfo::loadPresets()
{
    QMutexLocker lock(&m_mutex);
    readPresets(m_presetFolder.filePath(PDD::PresetFileName));
    for (const QString& track : {QString(PDD::AudioTrack), QString(PDD::MidiTrack), QString(PDD::Generic)}) {
        if (m_parameterLists.contains(track))
            continue;
        m_parameterLists.insert(track, {});
        m_instrumentFiles.insert(track, InstrumentFile{QString(), 0});
        m_instrumentNames.append(track);
    }
}

// ---------------------------------------------------------------------------
// Parameter-structure documents

void ZPXiInfo::applyParametersStructure(const QDomDocument& document, const QString& name, bool merge)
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
