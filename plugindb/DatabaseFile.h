#pragma once

// One of the two XML files of instruments and their parameters: the
// instrument database ("ZPXiDatabase.xml" in the per-user data folder, one
// section per host edition, written after every scan) or the preset list
// ("ZPXiPreset.xml" in the program folder, only read).
//
// Part of ZPXiInfo, used under its lock. A file is read whole before
// anything of it is handed over, so a document that proves unreadable
// half-way gives nothing; a write goes to a new file that replaces the old
// one only when complete.

#include "plugindb/PluginRecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseFile {
public:
    enum class Kind { Database, PresetList };

    // One instrument as a file holds it. The preset list gives no plug-in
    // file.
    struct Instrument {
        QString name;
        QList<ParamEntry> list;
        QHash<QString, QStringList> index; // id -> path; an entry without parameters has none
        InstrumentFile file;
    };
    // Whether the tables hold an instrument already: its entry in the file is
    // passed over.
    using Known = std::function<bool(const QString&)>;

    DatabaseFile(Kind kind, const QString& path);
    const QString& path() const { return m_path; }

    // The instruments of the file (of the edition `daw` in the database;
    // other editions' sections are passed over). Database entries whose
    // plug-in file has moved or changed since they were written are left
    // out, so that the scan examines them anew. False, with nothing taken,
    // when the file is missing or is no such document that reads to its end.
    bool read(const QString& daw, const Known& known, QList<Instrument>* taken) const;

    // An instrument's parameter list as the database gives it back once it
    // is written: in the order of its group tree, where each group stands at
    // the first place its name takes among its siblings and the later groups
    // of that name are merged into it, and with paths cut to the nesting the
    // file holds (their outer groups and the parameter's name). The id index
    // takes the paths that were cut.
    static QList<ParamEntry> storedForm(const QList<ParamEntry>& list, QHash<QString, QStringList>* index);

    // The database only: replaces the section of edition `daw` with these
    // instruments (sorted by name), copying the other editions' sections from
    // the file as it is. Nothing is written when the file cannot be; a file
    // that is no readable database is replaced by a new one.
    void write(const QString& daw, const QHash<QString, InstrumentFile>& files,
               const QHash<QString, QList<ParamEntry>>& lists) const;

private:
    Kind m_kind;
    QString m_path;
};
