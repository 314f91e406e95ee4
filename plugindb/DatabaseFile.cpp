#include "plugindb/DatabaseFile.h"

#include "plugindb/PlainXmlReader.h"
#include "plugindb/PluginDatabaseDefinitions.h"
#include "plugindb/WindowsPathText.h"
#include "plugindb/XmlLimits.h"
#include "plugindb/XmlOutput.h"

#include "platform/system/WindowsPaths.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace PDD = PluginDatabaseDefinitions;

namespace {

using Instrument = DatabaseFile::Instrument;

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
    return !reader.hasError() && reader.isStartElement() && dtdName == docType && reader.name() == rootName;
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

// Whether the readers may read the document at all: each of them compares
// every attribute of a start tag with the earlier ones, so the attributes of
// one element are counted from the text first.
bool readable(const QByteArray& data)
{
    return xmlguard::measureAttributes(data, PluginDocumentLimits, nullptr) == xmlguard::Verdict::Within;
}

// Reads a file with the fast reader, or, when that does not take it, with
// the general parser.
template <typename List, typename Read> bool readFileEitherWay(const QString& fileName, List& taken, const Read& read)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (!readable(data))
        return false;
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

// The most groups a parameter is stored in: with the elements above the
// groups and the parameter inside the deepest one, the file stays within
// the nesting it is read back with.
constexpr int MaxStoredGroups = PDD::MaxParameterGroups;
static_assert(MaxStoredGroups == PluginDocumentLimits.maxDepth - DatabaseLevelsAboveGroups - 1);

int storedGroupCount(const ParamEntry& entry)
{
    return qBound(0, entry.path.size() - 1, MaxStoredGroups);
}

// The group tree of one instrument's parameter list: every group takes its
// first place among its siblings, merging the later groups of the same name
// into it; parameters follow their list order within their group. A path
// deeper than the file holds keeps its outer groups.
struct GroupNode {
    struct Item {
        int group = -1; // index into groups, or -1 for a parameter
        int entry = -1; // a parameter's index in the list
    };
    std::vector<Item> items;
    std::vector<GroupNode> groups;
    QStringList groupNames;
    QHash<QString, int> groupByName; // first group of each name
};

GroupNode groupTree(const QList<ParamEntry>& list)
{
    GroupNode root;
    for (int i = 0; i < list.size(); ++i) {
        const ParamEntry& entry = list.at(i);
        GroupNode* node = &root;
        for (int level = 0; level < storedGroupCount(entry); ++level) {
            const QString& name = entry.path.at(level);
            const auto found = node->groupByName.constFind(name);
            int index;
            if (found == node->groupByName.constEnd()) {
                index = int(node->groups.size());
                node->groups.emplace_back();
                node->groupNames.append(name);
                node->groupByName.insert(name, index);
                node->items.push_back(GroupNode::Item {index, -1});
            } else {
                index = *found;
            }
            node = &node->groups[size_t(index)];
        }
        node->items.push_back(GroupNode::Item {-1, i});
    }
    return root;
}

void writeTree(XmlOutput& writer, const GroupNode& node, const QList<ParamEntry>& list)
{
    for (const GroupNode::Item& item : node.items) {
        if (item.group < 0) {
            const ParamEntry& entry = list.at(item.entry);
            writer.startElement(QStringLiteral("parameter"));
            writer.attribute(QStringLiteral("id"), idToStoredId(entry.id));
            writer.attribute(QStringLiteral("name"), entry.path.isEmpty() ? QString() : entry.path.last());
        } else {
            writer.startElement(QStringLiteral("group"));
            writer.attribute(QStringLiteral("name"), node.groupNames.at(item.group));
            writeTree(writer, node.groups[size_t(item.group)], list);
        }
        writer.endElement();
    }
}

// The tree's parameters in document order, as indices into the list.
void treeOrder(const GroupNode& node, std::vector<int>* order)
{
    for (const GroupNode::Item& item : node.items) {
        if (item.group >= 0)
            treeOrder(node.groups[size_t(item.group)], order);
        else
            order->push_back(item.entry);
    }
}

// The section of one edition: its instruments sorted by name, each with the
// plug-in file's path, time and size as they are now.
void writeEdition(XmlOutput& writer, const QString& daw, const QHash<QString, InstrumentFile>& files,
                  const QHash<QString, QList<ParamEntry>>& lists)
{
    writer.startElement(QStringLiteral("daw"));
    writer.attribute(QStringLiteral("name"), daw);
    QStringList names = files.keys();
    std::sort(names.begin(), names.end());
    for (const QString& name : qAsConst(names)) {
        const InstrumentFile instrument = files.value(name);
        const QString path = WindowsPathText::clean(instrument.file);
        const platform::FileStatus status = platform::fileStatus(path);
        writer.startElement(QStringLiteral("zpxi"));
        writer.attribute(QStringLiteral("name"), name);
        writer.attribute(QStringLiteral("path"), path);
        writer.attribute(QStringLiteral("time"), status.lastModified.toString(Qt::ISODate));
        writer.attribute(QStringLiteral("size"), QString::number(status.size));
        writer.attribute(QStringLiteral("version"), QString::number(instrument.version));
        const QList<ParamEntry> list = lists.value(name);
        writeTree(writer, groupTree(list), list);
        writer.endElement();
    }
    writer.endElement();
}

// Reads the parameters and groups inside a "zpxi" or "group" element into
// the list and its id index; false when the document breaks off or nests
// deeper than the limit (depth counts the elements above).
template <typename Source>
bool readZpxiElement(Source& source, QList<ParamEntry>& list, QHash<QString, QStringList>& index, QStringList& path,
                     int depth)
{
    if (depth > PluginDocumentLimits.maxDepth)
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
                    list.append(ParamEntry {id, slot});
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

// Reads the "zpxi" entries inside the current element; an entry without a
// name, of an instrument already known or taken, or that accept refuses is
// passed over.
template <typename Source, typename Accept>
bool readZpxiEntries(Source& source, int levelsAboveGroups, const DatabaseFile::Known& known, const Accept& accept,
                     QList<Instrument>& taken)
{
    QSet<QString> takenNames;
    while (source.readNextStartElement()) {
        const QString name = source.attribute(QLatin1String("name"));
        InstrumentFile file;
        if (!source.isElement(QLatin1String("zpxi")) || name.isEmpty() || known(name) || takenNames.contains(name)
            || !accept(source, &file)) {
            source.skipCurrentElement();
            continue;
        }
        Instrument instrument {name, {}, {}, file};
        QStringList groups;
        if (!readZpxiElement(source, instrument.list, instrument.index, groups, levelsAboveGroups))
            return false;
        takenNames.insert(name);
        taken.append(instrument);
    }
    return !source.failed();
}

template <typename Source>
bool readDatabaseFrom(Source& source, const QString& daw, const DatabaseFile::Known& known, QList<Instrument>& taken)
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
        *instrument = InstrumentFile {path, version};
        return status.exists && status.lastModified.toString(Qt::ISODate) == time && status.size == size.toLongLong();
    };
    bool found = false;
    while (source.readNextStartElement()) {
        if (found || !source.isElement(QLatin1String("daw")) || source.attribute(QLatin1String("name")) != daw) {
            source.skipCurrentElement();
            continue;
        }
        found = true;
        // The walk below an entry and the levels above it share one depth bound.
        if (!readZpxiEntries(source, DatabaseLevelsAboveGroups, known, accept, taken))
            return false;
    }
    return source.finish();
}

template <typename Source>
bool readPresetsFrom(Source& source, const DatabaseFile::Known& known, QList<Instrument>& taken)
{
    // Above the groups: "zpxilist" and "zpxi".
    return source.open(PDD::PresetDocType, QLatin1String("zpxilist"))
        && readZpxiEntries(
               source, 2, known, [](const Source&, InstrumentFile*) { return true; }, taken)
        && source.finish();
}

} // namespace

DatabaseFile::DatabaseFile(Kind kind, const QString& path) : m_kind(kind), m_path(path) {}

bool DatabaseFile::read(const QString& daw, const Known& known, QList<Instrument>* taken) const
{
    QList<Instrument> read;
    const bool ok = readFileEitherWay(m_path, read, [&](auto& source) {
        return m_kind == Kind::Database ? readDatabaseFrom(source, daw, known, read)
                                        : readPresetsFrom(source, known, read);
    });
    if (ok)
        *taken = read;
    return ok;
}

QList<ParamEntry> DatabaseFile::storedForm(const QList<ParamEntry>& list, QHash<QString, QStringList>* index)
{
    std::vector<int> order;
    order.reserve(size_t(list.size()));
    treeOrder(groupTree(list), &order);
    bool unchanged = true;
    for (int i = 0; i < list.size() && unchanged; ++i)
        unchanged = order[size_t(i)] == i && list.at(i).path.size() <= storedGroupCount(list.at(i)) + 1;
    // Mostly so already: a list read from the database, or one whose groups
    // each come in one piece.
    if (unchanged)
        return list;
    QList<ParamEntry> stored;
    stored.reserve(list.size());
    for (const int i : order) {
        const ParamEntry& entry = list.at(i);
        const int groups = storedGroupCount(entry);
        if (entry.path.size() <= groups + 1) {
            stored.append(entry);
            continue;
        }
        QStringList path = entry.path.mid(0, groups);
        path.append(entry.path.last());
        stored.append(ParamEntry {entry.id, path});
        if (index->contains(entry.id))
            index->insert(entry.id, path);
    }
    return stored;
}

void DatabaseFile::write(const QString& daw, const QHash<QString, InstrumentFile>& files,
                         const QHash<QString, QList<ParamEntry>>& lists) const
{
    if (m_kind != Kind::Database)
        return;
    const QString& fileName = m_path;
    auto writeSelectedDaw = [&](XmlOutput& writer) { writeEdition(writer, daw, files, lists); };

    // Written aside and put in place at the end, so that a write that fails
    // half-way leaves the previous database as it was. The other editions'
    // entries are copied from the present file on the way; when that file
    // proves not to be a database that reads to its end, a new document is
    // written instead.
    for (const bool copyPresent : {true, false}) {
        QSaveFile out(fileName);
        if (!out.open(QIODevice::WriteOnly))
            return;
        QBuffer present;
        QXmlStreamReader reader;
        if (copyPresent) {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            present.setData(file.readAll());
            if (!readable(present.data()) || !present.open(QIODevice::ReadOnly))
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
                        && reader.attributes().value(QLatin1String("name")) == daw) {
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
