#pragma once

// Recursive search of a plug-in folder tree for files of wanted extensions,
// on 8-bit Windows-form paths.

#include <QByteArray>
#include <QList>

// Splits a path into drive and folder, base name and extension, as the
// Windows path splitting does: the folder runs up to and including the last
// "\" or "/" and is given with the drive in front; the base name runs to the
// last "." of the file name; the extension keeps its dot. Every given output
// is cleared first. False (outputs empty) for an empty path or one without a
// drive letter.
bool splitPath(const QByteArray& path, QByteArray* folder = nullptr, QByteArray* baseName = nullptr,
               QByteArray* extension = nullptr);

// "A".."Z" to "a".."z", unless the text holds a byte of 0x80 or above, in which
// case it stays as it is.
void toLowerAscii(QByteArray& text);

class CFileSearch {
public:
    static constexpr int MaxDepth = 20; // depths 0..19 are searched
    static constexpr int MaxPathLength = 260; // characters
    static constexpr int MaxFiles = 1024; // fewer than this are collected

    CFileSearch() = default;
    virtual ~CFileSearch() = default;

    void reset();
    bool addExtension(const QByteArray& extension);
    bool addExcludedFolder(const QByteArray& folder);
    bool search(const QByteArray& folder, int depth, bool uniqueBaseNames);

    int extensionIndex(const QByteArray& extension) const;
    int fileCount(int slot) const;
    bool fileAt(int slot, int index, QByteArray& path) const;

private:
    struct ExtensionSlot {
        QByteArray extension;
        QList<QByteArray> files;
    };

    bool withinLimits(const QByteArray& path, int depth) const;
    void addFile(const QByteArray& path, bool uniqueBaseNames);
    static QByteArray normalisedExtension(const QByteArray& extension);

    QList<ExtensionSlot> m_slots;
    QList<QByteArray> m_excludedFolders;
    int m_totalFiles = 0;
};
