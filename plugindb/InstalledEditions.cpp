/*
 * Works out which host editions of the table are present on this machine and which plug-in folders
 * the selected one uses. The constructor passes each table row to addDAW, which keeps an edition
 * only if its registry entry, an executable and a readable search-path file are all found.
 * m_editions maps the display name to the key and the name of that file. select then looks the
 * edition up there, sets the preferences folder and rebuilds both folder lists, the ZPX2 one also
 * from the search-path file.
 */
#include "plugindb/InstalledEditions.h"

#include "plugindb/DawEditions.h"
#include "plugindb/PluginDatabaseDefinitions.h"
#include "plugindb/WindowsPathText.h"
#include "plugindb/XmlLimits.h"

#include "platform/system/Registry.h"
#include "platform/system/ShellFolders.h"
#include "platform/system/WindowsPaths.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstring>

namespace PDD = PluginDatabaseDefinitions;

namespace {

QString withoutBlanks(QString text)
{
    return text.remove(QLatin1Char(' '));
}

// Reads the "Path" value of one App Paths entry: a plain string that fits the
// buffer with its terminating NUL; the text ends at the first NUL.
bool queryAppPath(const QString& executableName, QString* path)
{
    platform::RegistryKey key;
    const QByteArray keyPath = (PDD::AppPathsKey + executableName + QLatin1String(".exe")).toLocal8Bit();
    if (!key.open(platform::RegHive::LocalMachine, keyPath))
        return false;
    char buffer[PDD::AppPathsBufferSize];
    quint32 size = sizeof buffer;
    quint32 type = platform::RegNone;
    const platform::RegStatus status = key.queryValue(QByteArray(PDD::AppPathsValue.data()), &type, buffer, &size);
    key.close();
    if (status != platform::RegStatus::Success || type != platform::RegSz)
        return false;
    // The query has replaced the capacity in size with the number of bytes read, so the search
    // stays within the filled part of the buffer. Text without a NUL is taken in full.
    const char* end = static_cast<const char*>(std::memchr(buffer, '\0', size));
    const int length = end ? int(end - buffer) : int(size);
    *path = QString::fromLocal8Bit(buffer, length);
    return true;
}

bool isExecutable(const QString& windowsPath)
{
    return platform::fileStatus(windowsPath).isExecutable;
}

// One step of the walk through a host's search-path file: the direct child
// elements of a tag whose attributes hold one of the given values (a missing
// attribute counts as empty).
struct WalkStep {
    QString tag;
    QList<QPair<QString, QStringList>> attributes;
};

QList<QDomElement> childElements(const QDomElement& parent, const WalkStep& step)
{
    QList<QDomElement> found;
    for (QDomElement child = parent.firstChildElement(step.tag); !child.isNull();
         child = child.nextSiblingElement(step.tag)) {
        bool matches = true;
        // The attributes of a step must all match, each through one of its values. A step without
        // attributes accepts every child with the tag.
        for (const auto& attribute : step.attributes)
            matches = matches && attribute.second.contains(child.attribute(attribute.first));
        if (matches)
            found.append(child);
    }
    return found;
}

// Every element reached from parent through the steps, in document order.
void walk(const QDomElement& parent, const QList<WalkStep>& steps, int step, QList<QDomElement>* out)
{
    // All steps are used up, so this element is a result. The recursion goes no deeper than the
    // number of steps, whatever the size of the document.
    if (step == steps.size()) {
        out->append(parent);
        return;
    }
    for (const QDomElement& child : childElements(parent, steps.at(step)))
        walk(child, steps, step + 1, out);
}

} // namespace

InstalledEditions::InstalledEditions()
{
    for (const DawEdition& row : dawEditionTable())
        addDAW(row.key, row.displayName, row.appPathsName, row.family);
}

bool InstalledEditions::readAppPath(const QString& name, QString* path) const
{
    // For "Tessaro 12" this asks for "Tessaro 12.exe" first and for "Tessaro12.exe" only if that
    // fails. A failed query leaves the output as it was.
    return queryAppPath(name, path) || queryAppPath(withoutBlanks(name), path);
}

void InstalledEditions::addDAW(const QString& key, const QString& displayName, const QString& appPathsName,
                               const QString& family)
{
    // The row with key "Tessaro 12" and display name "Tessaro Pro 12" is listed under the latter
    // but looked up in the registry as "Tessaro 12".
    const QString display = displayName.isEmpty() ? key : displayName;
    const QString appPaths = appPathsName.isEmpty() ? key : appPathsName;
    QString text;
    if (!readAppPath(appPaths, &text))
        return;

    const QString folder = WindowsPathText::folderOf(text);
    // The registered path may differ from the file on disk in its blanks or its name, so four
    // spellings in the same folder are tried. One executable among them is enough.
    const QString candidates[] = {
        text,
        WindowsPathText::join(folder, withoutBlanks(WindowsPathText::fileNameOf(text))),
        WindowsPathText::join(folder, key + QLatin1String(".exe")),
        WindowsPathText::join(folder, withoutBlanks(key) + QLatin1String(".exe")),
    };
    bool present = false;
    for (const QString& candidate : candidates)
        present = present || isExecutable(candidate);
    if (!present)
        return;

    const QDir preferences = preferencesDir(key);
    // Editions that share a key also share the registry entry and the preferences folder; the
    // family in the file name tells them apart. The current prefix is tried before the old one,
    // and the first readable file wins.
    for (const QString& prefix : {QString(PDD::SearchPathsPrefix), QString(PDD::SearchPathsPrefixOld)}) {
        const QString fileName = prefix + QLatin1Char(' ') + family + QLatin1String(".xml");
        if (QFileInfo(preferences.filePath(fileName)).isReadable()) {
            m_editions.insert(display, qMakePair(key, fileName));
            return;
        }
    }
}

QDir InstalledEditions::preferencesDir(const QString& key)
{
    // Only the path is built here. Whether the folder exists shows when a file in it is tested for
    // reading.
    QString base = platform::shellFolderPath(platform::ShellFolder::ApplicationData);
    if (base.isEmpty())
        base = QDir::homePath() + PDD::ApplicationDataFallback;
    return QDir(base + QLatin1Char('/') + PDD::PreferencesVendorFolder + QLatin1Char('/') + key
                + PDD::PreferencesFolderSuffix);
}

void InstalledEditions::select(const QString& displayName)
{
    // The name and the preferences folder have to be set before the two collecting calls, which
    // read them. An empty name leaves both lists empty.
    m_selected = displayName;
    m_preferencesDir = preferencesDir(m_editions.value(displayName).first);
    collectZpx2Folders();
    collectZpx3Folders();
}

std::optional<QString> InstalledEditions::selectedInstallFolder() const
{
    QString text;
    if (!readAppPath(m_editions.value(m_selected).first, &text))
        return std::nullopt;
    return WindowsPathText::folderOf(text);
}

void InstalledEditions::collectZpx2Folders()
{
    m_zpx2Folders.clear();
    if (m_selected.isEmpty())
        return;
    // The install folder goes in first, so that a search path naming the same folder is recognised
    // as a duplicate later.
    if (const std::optional<QString> install = selectedInstallFolder())
        m_zpx2Folders.append(WindowsPathText::join(*install, PDD::Zpx2InstallFolder));
    const QString searchPathFile = m_editions.value(m_selected).second;
    const QFileInfo searchPaths(m_preferencesDir.filePath(searchPathFile));
    if (!searchPathFile.isEmpty() && searchPaths.isReadable())
        readZpx2SearchPaths(searchPaths.absoluteFilePath());
}

void InstalledEditions::collectZpx3Folders()
{
    m_zpx3Folders.clear();
    if (m_selected.isEmpty())
        return;
    // Unlike the ZPX2 list, this one takes nothing from the search-path file: it holds the install
    // subfolder, if the registry entry is found, and then the common folder.
    if (const std::optional<QString> install = selectedInstallFolder())
        m_zpx3Folders.append(WindowsPathText::join(*install, PDD::Zpx3InstallFolder));
    const QString common = platform::pathFrom8bit(platform::commonProgramFiles().value_or(QByteArray()));
    m_zpx3Folders.append(WindowsPathText::clean(common + PDD::CommonZpx3Folder));
}

void InstalledEditions::readZpx2SearchPaths(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument document;
    // A document that fails to parse adds nothing, and the list keeps the install folder it may
    // already hold.
    if (!parseBoundedXml(file.readAll(), &document, true))
        return;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("Zpx2xPlugins") && root.tagName() != QLatin1String("Zpx2xPathlist"))
        return;

    const QString name = QStringLiteral("name");
    const QString type = QStringLiteral("type");
    const QList<WalkStep> toItems = {
        {QStringLiteral("list"), {{name, {QStringLiteral("Entries")}}, {type, {QStringLiteral("list")}}}},
        {QStringLiteral("item"), {}},
    };
    // An item counts only if it directly holds a "Group" string with one of these two values;
    // other items are passed over.
    const WalkStep groupMarker
        = {QStringLiteral("string"),
           {{name, {QStringLiteral("Group")}},
            {QStringLiteral("value"), {QStringLiteral("Zpx2xPlugManager"), QStringLiteral("PathList")}}}};
    // These steps start at the item itself, not at the root, so the folders found belong to an
    // item that has passed the marker test.
    const QList<WalkStep> toPaths = {
        {QStringLiteral("member"), {{name, {QStringLiteral("Values")}}}},
        {QStringLiteral("member"), {{name, {QStringLiteral("PathList")}}}},
        {QStringLiteral("list"), {{name, {QStringLiteral("paths")}}, {type, {QStringLiteral("obj")}}}},
        {QStringLiteral("obj"), {{QStringLiteral("class"), {QStringLiteral("FNPath")}}}},
    };

    // Folders compare as Windows sees them (cleaned, case folded): one key
    // per folder, made once, instead of a cleaning per comparison.
    QSet<QString> known;
    // Seeding the set with the folders already listed keeps the install folder from being added
    // twice.
    for (const QString& existing : qAsConst(m_zpx2Folders))
        known.insert(WindowsPathText::comparisonKey(existing));
    int taken = 0;

    QList<QDomElement> items;
    walk(root, toItems, 0, &items);
    for (const QDomElement& item : qAsConst(items)) {
        // The item's paths are walked once for every group marker it holds;
        // a walk after the first finds only folders already taken, so one
        // walk gives the same list.
        if (childElements(item, groupMarker).isEmpty())
            continue;
        QList<QDomElement> objects;
        walk(item, toPaths, 0, &objects);
        for (const QDomElement& object : qAsConst(objects)) {
            QString folderName;
            QString folderPath;
            // Children may come in either order, and a repeated "Name" or "Path" replaces the
            // earlier one. Other strings are ignored.
            for (const QDomElement& string : childElements(object, {QStringLiteral("string"), {}})) {
                if (string.attribute(name) == QLatin1String("Name"))
                    folderName = string.attribute(QStringLiteral("value"));
                else if (string.attribute(name) == QLatin1String("Path"))
                    folderPath = string.attribute(QStringLiteral("value"));
            }
            // An object with only one of the two parts gives no usable folder.
            if (folderName.isEmpty() || folderPath.isEmpty())
                continue;
            // The name follows the path with no separator between them.
            const QString folder = WindowsPathText::clean(folderPath + folderName);
            if (known.contains(WindowsPathText::comparisonKey(folder)))
                continue;
            // Duplicates have been skipped by now and the install folder is not counted, so only a
            // further new folder beyond the limit stops the reading. The folders taken so far stay
            // in the list.
            if (taken == PDD::MaxSearchPathFolders) {
                qDebug("Plug-in folders: %s names more than %d folders; the rest are not searched",
                       qUtf8Printable(path), PDD::MaxSearchPathFolders);
                return;
            }
            known.insert(WindowsPathText::comparisonKey(folder));
            m_zpx2Folders.append(folder);
            ++taken;
        }
    }
}
