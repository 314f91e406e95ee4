#pragma once

// The plug-in scan: finds the plug-in files of the chosen edition's folders
// that the database does not know yet, runs the finder program once on each
// and keeps what it reports for ZPXiInfo::finishScan.
//
// Part of ZPXiInfo: run() is the body of ZPXiInfo::scan, on the scan
// overlay's worker thread under ZPXiInfo's lock; the results are read by
// finishScan on the interface thread, after the worker has ended, under the
// same lock.

#include "plugindb/PluginRecords.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class NotSynthList;
class QIODevice;

class FinderScan {
public:
    // What one scan found, all emptied at the start of every scan.
    struct Results {
        // One record per instrument, in the order found.
        QList<PluginRecord> records;
        // Instrument name -> the finder's structure output for its plug-in.
        QHash<QString, QByteArray> structureDocuments;
        // Instrument name -> its side file (finder exit code 2 only).
        QHash<QString, QString> sideFiles;
        // The names that have a side file, in the order met.
        QStringList sideFileNames;
    };

    // finderFolder holds the finder program; userDataFolder receives its
    // output files and "NotSynthList.txt".
    FinderScan(const QDir& finderFolder, const QDir& userDataFolder);

    // Scans the folders for plug-ins not among the known instruments' files
    // (the database entries read by prepareScan) and runs the finder on
    // each. Before each plug-in, progress gets its file name; at the end an
    // empty name.
    void run(const QHash<QString, InstrumentFile>& known, const QStringList& zpx2Folders,
             const QStringList& zpx3Folders, const std::function<void(const QString&)>& progress);
    const Results& results() const { return m_results; }

    // The side file of an instrument beside its plug-in file; empty for an
    // instrument name that would lead out of the plug-in's folder.
    static QString sideFilePath(const QString& pluginPath, const QString& instrumentName);

    // How long one finder run may take, and the most it may write into its
    // two output files; beyond either the run counts as failed.
    void setFinderTimeout(int ms) { m_finderTimeoutMs = ms; }
    void setOutputLimits(qint64 text, qint64 structure) { m_outputLimits = {text, structure}; }
    // Removes a finder output file; true when it is gone afterwards.
    void setRemoveFile(std::function<bool(const QString&)> remove) { m_removeFile = std::move(remove); }

private:
    friend class ZPXiInfoTestPeer;

    void analyzePlugin(const QString& path, bool zpx2, const NotSynthList& filter);
    void runFinder(const QString& program, const QString& plugin, const QString& textOutput,
                   const QString& structureOutput, bool zpx2, const NotSynthList& filter);
    bool addKnownInstruments(const QString& path, bool zpx2, const NotSynthList& filter);
    QString readFinderLine(QIODevice& device, bool& end) const;
    // Reads past the next line as readFinderLine reads it, keeping nothing.
    void skipFinderLine(QIODevice& device, bool& end) const;
    // Reads an instrument's parameters into the record: their count, then
    // for each its id, name, group count and groups, of which the outer ones
    // the database keeps are taken. A count or id that is no number sets
    // end, as does the end of the output.
    void readParameters(QIODevice& text, bool& end, PluginRecord* record) const;
    void readFinderOutput(const QString& plugin, const QString& textOutput, const QString& structureOutput,
                          int exitCode, bool zpx2, const NotSynthList& filter);
    bool removeOutputFile(const QString& path) const;

    QDir m_finderFolder;
    QDir m_userDataFolder;
    Results m_results;
    int m_finderTimeoutMs;
    struct OutputLimits {
        qint64 text;
        qint64 structure;
    };
    OutputLimits m_outputLimits;
    std::function<bool(const QString&)> m_removeFile;
};
