#pragma once

// Records of the instrument plug-in database and the two text forms of a
// parameter id.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringRef>

// One parameter as the finder program reported it.
struct ParamRecord {
    QString id; // 9-character id form
    QByteArray name; // 8-bit display name
    QList<QByteArray> groups; // 8-bit group names, outermost first
};

// One instrument found in one plug-in file by a scan.
struct PluginRecord {
    QByteArray name; // 8-bit instrument name
    QByteArray path; // 8-bit Windows-form path of the plug-in file
    bool isZpx2 = false; // ZPX2 plug-in (version 2) or not (version 3)
    QList<ParamRecord> params;
};

// One entry of a parameter list: the id and the path of group names ending
// with the parameter's display name. This is what the pages read.
struct ParamEntry {
    QString id; // 9-character id form
    QStringList path; // groups outermost first, then the parameter's name

    bool operator==(const ParamEntry& other) const { return id == other.id && path == other.path; }
    bool operator!=(const ParamEntry& other) const { return !(*this == other); }
};
Q_DECLARE_TYPEINFO(ParamEntry, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(ParamEntry)

// The plug-in file an instrument lives in. The file is kept as its Windows-form
// path ("C:\Folder\Synth.dll"); it is empty for a track type.
struct InstrumentFile {
    QString file;
    int version = 0; // 2 = ZPX2 plug-in, 3 = ZPX3 plug-in, 0 = track type

    bool operator==(const InstrumentFile& other) const { return file == other.file && version == other.version; }
};

// One row of the host DAW edition table.
struct DawEdition {
    QString key; // the installation's own name (preference folder)
    QString displayName; // shown to the user; unique; empty stands for the key
    QString appPathsName; // "App Paths" executable name without ".exe"; empty: the key
    QString family; // selects the edition's search-path file
};

// Id form "kvvvvvvvv" (kind digit, 8 lower-case hex digits) <-> stored form
// "kdddddddddd" (kind digit, 10 decimal digits). None of them fails: a
// number that cannot be read counts as 0, and an empty id is kind 0, value 0.
QString storedIdToId(const QString& stored);
QString storedIdToId(const QStringRef& stored);
QString idToStoredId(const QString& id);
quint32 idValue(const QString& id);
int idKind(const QString& id);
// The id form of a kind and a value.
QString makeId(QChar kind, quint32 value);
