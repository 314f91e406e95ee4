#pragma once

// A fixture folder for the plug-in database: two mapped drives, an
// application-data folder with host preference folders, a per-user data
// folder, a program folder for the preset list, a registry file, and the
// stand-in finder program from the build.

#include "plugindb/PluginRecords.h"
#include "plugindb/ZPXiInfo.h"
#include "tools/finder/FakePlugin.h"

#include "tests/support/TestSupport.h"

#include <QPair>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Costs of a piece of work, for the tests of limits: CPU time of the calling
// thread and of the whole process (time spent waiting on a busy machine does
// not count), in milliseconds, and the process's peak memory so far.
double threadCpuMs();
double processCpuMs();
double peakMegabytes();
// What the heap holds now, in MB: memory allocated and not yet freed
// (without what a sanitizer keeps of freed memory for a while).
double liveHeapMegabytes();

// Texts and parameter entries in failure messages as text, not as code
// units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const ParamEntry& entry, std::ostream* out)
{
    *out << entry.id.toStdString() << " \"" << entry.path.join(QStringLiteral(" / ")).toStdString() << '"';
}

struct SearchPathEntry {
    QString path;
    QString name;
};

// " a0='' a1='' ...": attributes with distinct names, for an element's
// start tag.
QByteArray manyAttributes(int count);

// A host search-path document with the given folders.
QByteArray searchPathsXml(const QList<SearchPathEntry>& entries, const QString& rootTag = "Zpx2xPlugins");

class PluginDbFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Native path of a Windows-form path on the fixture's drives.
    QString native(const QString& windowsPath) const;
    QString writeFile(const QString& windowsPath, const QByteArray& bytes) const;
    void writeExecutable(const QString& windowsPath) const;
    void writePlugin(const QString& windowsPath, const fakeplugin::Descriptor& descriptor) const;
    // Sets a file's modification time (whole seconds) relative to now.
    void setModified(const QString& windowsPath, int secondsFromNow) const;

    // Registry lines are collected and written to the registry file the
    // environment names; the store is reloaded each time.
    void addRegistryLines(const QByteArray& lines);
    void addAppPath(const QString& executableName, const QByteArray& pathValue);
    // An installed host: App Paths entry "<key>.exe" whose Path is the
    // install folder, and an executable "<key>.exe" in it.
    void installHost(const QString& key, const QString& installFolder);
    QString preferencesFolder(const QString& key) const;
    void writeSearchPaths(const QString& key, const QString& fileName, const QList<SearchPathEntry>& entries) const;
    void writePresets(const QByteArray& xml) const;

    std::unique_ptr<ZPXiInfo> makeInfo(const QString& finderFolder = QString()) const;
    // prepareScan here, scan on a lowest-priority worker thread, finishScan
    // here; answers the file names analyzingZPXi reported, in order.
    QStringList runScan(ZPXiInfo& info, const QString& daw) const;

    QList<QByteArray> notSynthList() const;
    QByteArray notSynthListBytes() const;
    QByteArray database() const;
    QString databasePath() const;
    // Plug-in paths the finder was started with, in order.
    QStringList finderRuns() const;
    void clearFinderRuns() const;

    testsupport::TempFolder m_root;
    QString m_userData;
    QString m_program;
    QByteArray m_registry;
};
