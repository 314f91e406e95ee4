/*
 * Walks a folder tree and collects the paths of files with wanted extensions, in one slot for each
 * extension. Extensions and excluded folders have to be registered before search, which calls
 * itself for subfolders and passes files to addFile. The results are then read by slot number and
 * index. Repeated searches add to the same slots and to the same total, which MaxFiles bounds,
 * until reset clears them along with the registrations.
 */
#include "FileSearch.h"

#include "platform/system/FileFind.h"

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool splitPath(const QByteArray& path, QByteArray* folder, QByteArray* baseName, QByteArray* extension)
{
    for (QByteArray* out : {folder, baseName, extension}) {
        if (out)
            out->clear();
    }
    // A network path such as "\\host\share" fails here, so search refuses it as well.
    if (path.size() < 2 || !isLetter(path.at(0)) || path.at(1) != ':')
        return false;
    const QByteArray drive = path.left(2);
    const QByteArray rest = path.mid(2);
    // Without a separator both lookups give -1: the file name is then the whole rest and the
    // folder just the drive. "C:\Plug\Foo.v2.dll" splits into "C:\Plug\", "Foo.v2" and ".dll".
    const int lastSeparator = qMax(rest.lastIndexOf('\\'), rest.lastIndexOf('/'));
    const QByteArray fileName = rest.mid(lastSeparator + 1);
    const int dot = fileName.lastIndexOf('.');
    if (folder)
        *folder = drive + rest.left(lastSeparator + 1);
    if (baseName)
        *baseName = dot < 0 ? fileName : fileName.left(dot);
    if (extension)
        *extension = dot < 0 ? QByteArray("") : fileName.mid(dot);
    return true;
}

void toLowerAscii(QByteArray& text)
{
    for (char c : qAsConst(text)) {
        // Where char is signed, such a byte is negative and would fail the comparison without the
        // cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return;
    }
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
}

QByteArray CFileSearch::normalisedExtension(const QByteArray& extension)
{
    QByteArray text = extension.startsWith('.') ? extension.mid(1) : extension;
    toLowerAscii(text);
    return text;
}

void CFileSearch::reset()
{
    m_slots.clear();
    m_excludedFolders.clear();
    m_totalFiles = 0;
}

bool CFileSearch::addExtension(const QByteArray& extension)
{
    // An empty extension, unlike a null one, is accepted and makes a slot for files that have
    // none.
    if (extension.isNull())
        return false;
    const QByteArray text = normalisedExtension(extension);
    for (const ExtensionSlot& slot : qAsConst(m_slots)) {
        if (slot.extension == text)
            return false;
    }
    m_slots.append(ExtensionSlot {text, {}});
    return true;
}

bool CFileSearch::addExcludedFolder(const QByteArray& folder)
{
    if (folder.isEmpty())
        return false;
    // search looks up subfolders without a closing backslash and byte for byte, so the case has to
    // match too.
    m_excludedFolders.append(folder.endsWith('\\') ? folder.left(folder.size() - 1) : folder);
    return true;
}

bool CFileSearch::withinLimits(const QByteArray& path, int depth) const
{
    return depth >= 0 && depth < MaxDepth && path.size() <= MaxPathLength && m_totalFiles < MaxFiles;
}

bool CFileSearch::search(const QByteArray& folderPath, int depth, bool uniqueBaseNames)
{
    if (folderPath.isEmpty())
        return false;
    // Reaching a limit ends this branch but is no failure; false is for a path that cannot be
    // searched.
    if (!withinLimits(folderPath, depth))
        return true;
    const QByteArray folder = folderPath.endsWith('\\') ? folderPath.left(folderPath.size() - 1) : folderPath;
    QByteArray extension;
    if (!splitPath(folder, nullptr, nullptr, &extension))
        return false;
    // A last part with a dot, as in "C:\Plug\v1.2", counts as having an extension. The recursive
    // call below ignores this false, so the sibling folders are still searched.
    if (!extension.isEmpty())
        return false;

    platform::FileFind find;
    platform::FindEntry entry;
    if (!find.findFirst(folder + "\\*.*", &entry))
        return true;
    do {
        if (entry.name.isEmpty() || entry.name == "." || entry.name == "..")
            continue;
        const QByteArray full = folder + '\\' + entry.name;
        // Tested before each addition, so the total can reach MaxFiles but not pass it.
        if (!withinLimits(full, depth))
            continue;
        if (entry.isFolder) {
            if (!m_excludedFolders.contains(full))
                search(full, depth + 1, uniqueBaseNames);
        } else {
            addFile(full, uniqueBaseNames);
        }
    } while (find.findNext(&entry));
    find.close();
    return true;
}

void CFileSearch::addFile(const QByteArray& path, bool uniqueBaseNames)
{
    QByteArray baseName;
    QByteArray extension;
    if (!splitPath(path, nullptr, &baseName, &extension))
        return;
    const QByteArray wanted = normalisedExtension(extension);
    for (ExtensionSlot& slot : m_slots) {
        if (slot.extension != wanted)
            continue;
        // The first file found keeps its place. Names are compared with case and within one
        // extension only, so "A.dll" does not displace "a.dll".
        if (uniqueBaseNames) {
            for (const QByteArray& existing : qAsConst(slot.files)) {
                QByteArray existingBase;
                splitPath(existing, nullptr, &existingBase);
                if (existingBase == baseName)
                    return;
            }
        }
        slot.files.append(path);
        ++m_totalFiles;
        return;
    }
}

int CFileSearch::extensionIndex(const QByteArray& extension) const
{
    if (extension.isNull())
        return -1;
    const QByteArray text = normalisedExtension(extension);
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i).extension == text)
            return i;
    }
    return -1;
}

int CFileSearch::fileCount(int slot) const
{
    // The -1 that extensionIndex gives for an unknown extension can be passed straight in and
    // comes back as -1, distinct from 0 for an empty slot.
    if (slot < 0 || slot >= m_slots.size())
        return -1;
    return m_slots.at(slot).files.size();
}

bool CFileSearch::fileAt(int slot, int index, QByteArray& path) const
{
    path.clear();
    if (slot < 0 || slot >= m_slots.size())
        return false;
    const QList<QByteArray>& files = m_slots.at(slot).files;
    if (index < 0 || index >= files.size())
        return false;
    path = files.at(index);
    return true;
}
