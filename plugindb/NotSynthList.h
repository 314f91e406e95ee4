#pragma once

// The scan filters: which found plug-in files are worth a finder run, the
// list file of plug-in files that hold no instrument, and the built-in list
// of well-known plug-in files and the instruments they hold. Paths are 8-bit
// Windows-form texts.

#include <QByteArray>
#include <QList>

class CFileSearch;

// The known-instrument list: the instruments of a plug-in file by its base
// name (exact, case-sensitive); empty for a file that is not in the list.
QList<QByteArray> knownInstrumentNames(const QByteArray& baseName);
// The list's keys in table order.
QList<QByteArray> knownInstrumentKeys();

// Sub-folders of a ZPX2 folder that hold effects, not instruments.
QList<QByteArray> effectCategoryFolders();

class NotSynthList {
public:
    // dataPath: the per-user data folder as an 8-bit Windows-form path.
    explicit NotSynthList(const QByteArray& dataPath);

    QByteArray listFilePath() const { return m_listFile; }

    void setKnownFiles(const QList<QByteArray>& fileNames);
    bool isKnownFile(const QByteArray& path) const;
    bool isNotListed(const QByteArray& path) const;
    void append(const QByteArray& path) const;
    void addUnique(const QByteArray& path, QList<QByteArray>& result) const;
    void filterFound(const CFileSearch& search, QList<QByteArray>& result, bool zpx2) const;
    void scanFolders(const QList<QByteArray>& folders, QList<QByteArray>& result, bool zpx2) const;
    QList<QByteArray> knownSynthNames(const QByteArray& path) const;

    // fgets buffer size of the list reading: lines up to 1022 characters.
    static constexpr int ReadBufferSize = 1023;

private:
    QByteArray m_listFile;
    QList<QByteArray> m_knownFiles;
};
