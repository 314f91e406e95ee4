/*
 * Decides which plug-in files found in a set of folders are still worth examining, and keeps the
 * text file of names to leave out. scanFolders searches folder by folder and hands each successful
 * search to filterFound, which drops names the list cannot hold, names set by setKnownFiles and
 * names already in the list file, then merges the rest through addUnique. Results gather in the
 * caller's list, so earlier folders take precedence. The list file is opened anew for each lookup
 * and each append, so an appended name counts from the next lookup on. The built-in instrument
 * table is separate and plays no part in the filtering.
 */
#include "NotSynthList.h"

#include "FileSearch.h"
#include "PluginDatabaseDefinitions.h"

#include "platform/system/TextFile.h"

#include <QtGlobal>

namespace {

// One table row: a plug-in file's base name, without folder or extension, and the instruments it
// holds. Names left out of the initializer are null pointers, which knownInstrumentNames skips.
struct KnownInstrument {
    const char* key;
    // Up to three instrument names; none means the key itself.
    const char* names[3];
};

// Searched from the top with an exact comparison, so the first row with a matching key decides.
const KnownInstrument KnownInstruments[] = {
    {"AnalogFactory", {}},
    {"impOSCar", {}},
    {"Minimonsta_zpxwin", {}},
    {"Oddity_zpx2win", {}},
    {"PPG Wave 2V", {}},
    {"Atmosphere", {}},
    {"Attack", {}},
    {"Sedgeby", {}},
    {"B4 II", {}},
    {"ZR-71V", {}},
    {"Cypher", {}},
    {"Ostravel", {}},
    {"Quorrin", {}},
    {"FM8", {}},
    {"Drumwell ONE", {}},
    {"Sondrel", {}},
    {"Sondrel 4", {}},
    {"SondrelOne", {}},
    {"Cresmoor", {}},
    {"Sondrel Sonic", {}},
    {"Sondrel Sonic SE", {}},
    {"Drumwell SE", {}},
    {"Lurrimay", {}},
    {"Jupiter-8V", {}},
    {"Cyclofer", {}},
    {"Cyclofer_x64", {"Cyclofer"}},
    {"Largo", {}},
    {"M1", {}},
    {"Massive", {}},
    {"minimoog V", {}},
    {"MonoPoly", {}},
    {"MS-20", {}},
    {"RUV6_RUV8", {"RUV6/RUV8 ZPX"}},
    {"Pellavine", {}},
    {"Nexus", {}},
    {"Neo Soul Keys", {}},
    {"Omnisphere", {}},
    {"Polysix", {}},
    {"Pro-53", {}},
    {"Predator", {}},
    {"Prophet-V2", {}},
    {"Tilbury", {}},
    {"Fenwick", {}},
    {"SampleTank2.x", {}},
    {"StylusRMX", {}},
    {"Kavrodel", {"Calder", "Lumeth", "Ventrel"}},
    {"Kavrodel Studio", {"Calder"}},
    {"Kavrodel LE AI Elements", {"Calder"}},
    {"Strobe", {}},
    {"Sylenth1", {}},
    {"Trilian", {}},
    {"Trilogy", {}},
    {"Gantholm", {}},
    {"Vanguard", {}},
    {"WAVESTATION", {}},
    {"HV-5K", {}},
};

// Folder names that scanFolders excludes directly below a ZPX2 folder.
const char* const EffectCategories[] = {
    "Distortion", "Dynamics", "Filter", "Modulation", "Restoration", "Reverb", "Surround", "Tools", "Spatial",
};

// Drops the folder, so known and listed files are recognized by name wherever they are installed.
QByteArray fileNameOf(const QByteArray& path)
{
    QByteArray baseName;
    QByteArray extension;
    splitPath(path, nullptr, &baseName, &extension);
    return baseName + extension;
}

// The list holds one file name per line: a name with a line break in it
// would be read back as two other names.
bool storableInList(const QByteArray& path)
{
    const QByteArray name = fileNameOf(path);
    return !name.contains('\n') && !name.contains('\r');
}

} // namespace

QList<QByteArray> knownInstrumentNames(const QByteArray& baseName)
{
    for (const KnownInstrument& row : KnownInstruments) {
        if (baseName != row.key)
            continue;
        QList<QByteArray> names;
        for (const char* name : row.names) {
            if (name)
                names.append(name);
        }
        // "FM8" has no names and yields itself; "Cyclofer_x64" yields "Cyclofer"; "Kavrodel"
        // yields its three names in row order.
        if (names.isEmpty())
            names.append(row.key);
        return names;
    }
    return {};
}

QList<QByteArray> knownInstrumentKeys()
{
    QList<QByteArray> keys;
    for (const KnownInstrument& row : KnownInstruments)
        keys.append(row.key);
    return keys;
}

QList<QByteArray> effectCategoryFolders()
{
    QList<QByteArray> names;
    for (const char* name : EffectCategories)
        names.append(name);
    return names;
}

NotSynthList::NotSynthList(const QByteArray& dataPath)
{
    // Leaves the list path empty, which append takes as having nowhere to write.
    if (dataPath.isEmpty())
        return;
    m_listFile = dataPath;
    if (!m_listFile.endsWith('\\'))
        m_listFile += '\\';
    m_listFile += QByteArray(PluginDatabaseDefinitions::NotSynthListFileName.data());
}

void NotSynthList::setKnownFiles(const QList<QByteArray>& fileNames)
{
    m_knownFiles = fileNames;
}

bool NotSynthList::isKnownFile(const QByteArray& path) const
{
    // A path that cannot be split counts as known, so filterFound passes over it.
    if (path.isEmpty() || !splitPath(path))
        return true;
    return m_knownFiles.contains(fileNameOf(path));
}

bool NotSynthList::isNotListed(const QByteArray& path) const
{
    if (!splitPath(path))
        return false;
    platform::TextFile file;
    // Without a readable list nothing has been ruled out yet, so the file stays a candidate.
    if (!file.open(m_listFile, platform::TextFile::Mode::Read))
        return true;
    const QByteArray name = fileNameOf(path);
    QByteArray piece;
    bool atLineStart = true;
    while (file.readLine(&piece, ReadBufferSize)) {
        // Saved before the flag is updated for the next piece. A line of 1500 characters arrives
        // as 1022 characters without a line feed, then the remainder: the remainder is not
        // compared, and its line feed marks the next piece as a line start again.
        const bool startsLine = atLineStart;
        const int lineFeed = piece.indexOf('\n');
        atLineStart = lineFeed >= 0;
        // Only a whole line counts: the later pieces of an over-long line are
        // its tail, not lines of their own.
        if (startsLine && (lineFeed < 0 ? piece : piece.left(lineFeed)) == name)
            return false;
    }
    return true;
}

// Adds the name without looking for it first; a repeated line does not change what isNotListed
// answers. The name must hold no line break, which filterFound ensures for the paths it lets
// through.
void NotSynthList::append(const QByteArray& path) const
{
    QByteArray baseName;
    if (m_listFile.isEmpty() || !splitPath(path, nullptr, &baseName) || baseName.isEmpty())
        return;
    platform::TextFile file;
    if (!file.open(m_listFile, platform::TextFile::Mode::Append))
        return;
    file.write(fileNameOf(path) + '\n');
}

void NotSynthList::addUnique(const QByteArray& path, QList<QByteArray>& result) const
{
    QByteArray baseName;
    if (!splitPath(path, nullptr, &baseName) || baseName.isEmpty())
        return;
    // Compares base names only, case-sensitively: once C:\A\Foo is in the result, D:\B\Foo is
    // dropped, even with another extension. The path added first stays.
    for (const QByteArray& existing : qAsConst(result)) {
        QByteArray existingBase;
        splitPath(existing, nullptr, &existingBase);
        if (existingBase == baseName)
            return;
    }
    result.append(path);
}

void NotSynthList::filterFound(const CFileSearch& search, QList<QByteArray>& result, bool zpx2) const
{
    const QByteArray extension = zpx2 ? QByteArray(PluginDatabaseDefinitions::Zpx2Extension.data())
                                      : QByteArray(PluginDatabaseDefinitions::Zpx3Extension.data());
    const int slot = search.extensionIndex(extension);
    // The search was not set up for this extension, so there is nothing to take from it.
    if (slot < 0)
        return;
    const int count = search.fileCount(slot);
    for (int i = 0; i < count; ++i) {
        QByteArray path;
        search.fileAt(slot, i, path);
        if (!storableInList(path)) {
            // Percent-encoding turns a line feed into %0A, which keeps the message on one line and
            // shows the offending character.
            qDebug("Plug-in scan: skipped %s, a file name that the list of plug-in files cannot hold",
                   fileNameOf(path).toPercentEncoding(" ()-_.").constData());
            continue;
        }
        // The check in memory comes first, so the list file is not read for files already known.
        if (!isKnownFile(path) && isNotListed(path))
            addUnique(path, result);
    }
}

void NotSynthList::scanFolders(const QList<QByteArray>& folders, QList<QByteArray>& result, bool zpx2) const
{
    if (folders.isEmpty())
        return;
    CFileSearch search;
    for (const QByteArray& folder : folders) {
        // One search object serves all folders; the reset comes before the exclusions and the
        // extension, which are registered anew for each folder.
        search.reset();
        if (folder.isEmpty())
            continue;
        if (zpx2) {
            const QByteArray base = folder.endsWith('\\') ? folder : folder + '\\';
            for (const QByteArray& category : effectCategoryFolders())
                search.addExcludedFolder(base + category);
            search.addExtension(QByteArray(PluginDatabaseDefinitions::Zpx2Extension.data()));
        } else {
            search.addExtension(QByteArray(PluginDatabaseDefinitions::Zpx3Extension.data()));
        }
        if (search.search(folder, 0, true))
            filterFound(search, result, zpx2);
    }
}

// Looks up by base name alone, so the extension does not matter; the result is empty for a path
// that cannot be split as well as for a file outside the table.
QList<QByteArray> NotSynthList::knownSynthNames(const QByteArray& path) const
{
    QByteArray baseName;
    if (!splitPath(path, nullptr, &baseName) || baseName.isEmpty())
        return {};
    return knownInstrumentNames(baseName);
}
