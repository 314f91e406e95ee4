/*
 * Lists one folder through a mask, in a repeatable order. findFirst does all the disk work: it
 * splits the pattern, reads the folder, filters, sorts and stores the result. findNext then only
 * hands out that stored list, so files created or deleted in between do not change a running
 * enumeration. findFirst must come first, and a new call drops the list of the previous one.
 */
#include "FileFind.h"

#include "AsciiText.h"
#include "WindowsPaths.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace platform {

namespace {

// The upper-cased names decide first: "a.txt" comes before "B.txt", although byte order alone
// would put 'B' (0x42) before 'a' (0x61). Names that differ only in case, which Linux allows side
// by side, fall back to byte order, so their order is fixed too.
bool nameOrder(const FindEntry& a, const FindEntry& b)
{
    const QByteArray ua = asciiUpper(a.name);
    const QByteArray ub = asciiUpper(b.name);
    if (ua != ub)
        return ua < ub;
    return a.name < b.name;
}

class MaskMatcher {
public:
    // "*.*" needs the shortcut: as an expression it would demand a dot and miss "README".
    explicit MaskMatcher(const QByteArray& mask) : m_all(mask == "*" || mask == "*.*")
    {
        if (!m_all) {
            const QString pattern = QRegularExpression::wildcardToRegularExpression(QString::fromLatin1(mask));
            m_expression = QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
        }
    }
    bool matches(const QByteArray& name) const
    {
        return m_all || m_expression.match(QString::fromLatin1(name)).hasMatch();
    }

private:
    bool m_all;
    QRegularExpression m_expression;
};

} // namespace

bool FileFind::findFirst(const QByteArray& pattern, FindEntry* entry)
{
    close();
    const int separator = std::max(pattern.lastIndexOf('\\'), pattern.lastIndexOf('/'));
    if (separator < 0)
        return false;
    const QByteArray folder = pattern.left(separator);
    const MaskMatcher mask(pattern.mid(separator + 1));
    // An empty folder comes from a pattern such as "\*.*" and means the root.
    QString native = nativePath(folder.isEmpty() ? QByteArray("\\") : folder);
    if (native.isEmpty())
        return false;
    if (!native.endsWith(QLatin1Char('/')))
        native += QLatin1Char('/');
    const QByteArray nativeFolder = QFile::encodeName(native);

    DIR* dir = ::opendir(nativeFolder.constData());
    if (!dir)
        return false;
    QList<FindEntry> entries;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        // A name holding a backslash would read as several components of
        // a Windows-form path (a folder named "b\..\..\x" leads elsewhere):
        // Windows has no such names, and neither does this listing.
        if (name == "." || name == ".." || name.contains('\\'))
            continue;
        if (!mask.matches(name))
            continue;
        const QByteArray full = nativeFolder + name;
        struct stat linkInfo;
        if (::lstat(full.constData(), &linkInfo) != 0)
            continue;
        struct stat info = linkInfo;
        if (S_ISLNK(linkInfo.st_mode)) {
            // Links to folders are not followed; dangling links are not there.
            if (::stat(full.constData(), &info) != 0 || S_ISDIR(info.st_mode))
                continue;
        }
        FindEntry found;
        found.name = name;
        found.isFolder = S_ISDIR(info.st_mode);
        found.size = found.isFolder ? 0 : qint64(info.st_size);
        entries.append(found);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), nameOrder);

    // The dot entries of a folder that is not a drive's top (or the root).
    const bool isTop = folder.isEmpty() || (folder.size() == 2 && folder.at(1) == ':');
    if (!isTop && native != QLatin1String("/")) {
        FindEntry dot;
        dot.isFolder = true;
        // Prepended after the sort, as a name such as "!a" (0x21) would sort before "." (0x2E).
        // ".." goes in first so that "." ends up ahead of it.
        if (mask.matches(".")) {
            dot.name = "..";
            entries.prepend(dot);
            dot.name = ".";
            entries.prepend(dot);
        }
    }
    m_entries = entries;
    m_next = 0;
    return findNext(entry);
}

bool FileFind::findNext(FindEntry* entry)
{
    if (m_next >= m_entries.size())
        return false;
    *entry = m_entries.at(m_next++);
    return true;
}

void FileFind::close()
{
    m_entries.clear();
    m_next = 0;
}

} // namespace platform
