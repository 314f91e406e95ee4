#pragma once

// The host DAW editions installed on this computer, out of the table of the
// maker's editions (DawEditions.h), and the plug-in folders of the one
// chosen for a scan.
//
// Part of ZPXiInfo: detection runs once, when ZPXiInfo is built; select()
// runs in its prepareScan, under its lock. All host data is only read: the
// registry's "App Paths" entries and the hosts' own search-path files.

#include <QDir>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class InstalledEditions {
public:
    // Detects every edition of the table (see addDAW).
    InstalledEditions();

    // Display names of the detected editions, sorted.
    QStringList dawList() const { return m_editions.keys(); }
    // Display name -> (key, search-path file name) of each detected edition.
    const QMap<QString, QPair<QString, QString>>& editions() const { return m_editions; }
    // The per-user preference folder of an installation.
    static QDir preferencesDir(const QString& key);

    // Chooses the edition of a scan by its display name (one that was not
    // detected has an empty key) and collects its plug-in folders.
    void select(const QString& displayName);
    const QString& selected() const { return m_selected; }
    const QDir& selectedPreferencesDir() const { return m_preferencesDir; }
    // Plug-in folders of the chosen edition in search order, as Windows-form
    // paths.
    const QStringList& zpx2Folders() const { return m_zpx2Folders; }
    const QStringList& zpx3Folders() const { return m_zpx3Folders; }

    // Appends the folders a host search-path file names to the ZPX2 folders.
    void readZpx2SearchPaths(const QString& path);

private:
    // Records one table row when its installation is present and its
    // search-path file is readable.
    void addDAW(const QString& key, const QString& displayName, const QString& appPathsName, const QString& family);
    bool readAppPath(const QString& name, QString* path) const;
    // The chosen edition's install folder, as its App Paths entry under the
    // key names it; none without such an entry.
    std::optional<QString> selectedInstallFolder() const;
    void collectZpx2Folders();
    void collectZpx3Folders();

    // Fixed once the constructor returns.
    QMap<QString, QPair<QString, QString>> m_editions;
    QString m_selected;
    QDir m_preferencesDir {QString()};
    QStringList m_zpx2Folders;
    QStringList m_zpx3Folders;
};
