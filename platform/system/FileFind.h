#pragma once

// The 8-bit folder enumeration, after the shape of the Windows find-first /
// find-next functions: a pattern "folder\*.*" lists the folder's entries,
// one at a time.
//
// Entries come sorted by name (ASCII case folded first, as the Windows file
// system lists them, then byte order), so that every walk over a tree is
// repeatable. A folder other than a drive's top lists "." and ".." first.
// Symbolic links to folders and dangling links are left out, so a recursive
// walk never follows a link into another tree; links to files are listed as
// the files they point to. Names holding a backslash, which a Windows-form
// path cannot name, are left out as well.

#include <QByteArray>
#include <QList>

namespace platform {

struct FindEntry {
    QByteArray name; // 8-bit file name, no folder
    bool isFolder = false;
    qint64 size = 0;
};

class FileFind {
public:
    // Starts an enumeration. The pattern is a Windows-form folder path, a
    // separator and a mask: "*" and "*.*" list everything; other masks match
    // with "*" and "?" (ASCII case-insensitively). False when the folder
    // cannot be listed or no entry matches.
    bool findFirst(const QByteArray& pattern, FindEntry* entry);
    // The next entry; false at the end.
    bool findNext(FindEntry* entry);
    void close();

private:
    QList<FindEntry> m_entries;
    int m_next = 0;
};

} // namespace platform
