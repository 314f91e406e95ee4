#include "PluginDbWorld.h"

#include "FuzzSupport.h"

#include "platform/system/Registry.h"
#include "platform/system/ShellFolders.h"
#include "platform/system/WindowsPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

namespace fuzz {

namespace {

constexpr char FinderAnswerVariable[] = "CORVANE_FUZZ_FINDER_DIR";

void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    // The time can only be set on an open file. ReadWrite keeps the content, where WriteOnly alone
    // would empty the file and lose its size.
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(when, QFileDevice::FileModificationTime))
        fail("cannot set a file time", path);
}

void removeIfThere(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        fail("cannot remove a scratch file", path);
}

} // namespace

PluginDbWorld& PluginDbWorld::instance()
{
    static PluginDbWorld world;
    return world;
}

PluginDbWorld& PluginDbWorld::fresh()
{
    PluginDbWorld& world = instance();
    world.reset();
    return world;
}

PluginDbWorld::PluginDbWorld() : m_root(scratchFolder() + QStringLiteral("/world"))
{
    // Needed before applicationDirPath() below, which works only with an application object.
    ensureApplication();
    QDir root(m_root);
    for (const char* folder : {"c", "appdata", "userdata", "program", "finder/answers", "outside"})
        root.mkpath(QString::fromLatin1(folder));

    // Maps drive C to the folder c, so that C:\Stored\Synth.dll is <root>/c/Stored/Synth.dll. The
    // variable must be set before the reload that follows.
    qputenv(platform::DriveMapVariable, ("C=" + cDrive()).toLocal8Bit());
    platform::reloadDriveMapFromEnvironment();
    qputenv(platform::AppDataVariable, root.filePath(QStringLiteral("appdata")).toLocal8Bit());
    qputenv("COMMONPROGRAMFILES", "C:\\Common Files");
    qputenv(FinderAnswerVariable, root.filePath(QStringLiteral("finder/answers")).toLocal8Bit());

    // The host: its App Paths entry, its executable and its search-path file.
    const QByteArray registry = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
        + hostName().toLocal8Bit() + ".exe]\nPath=sz:C:\\" + hostName().toLocal8Bit() + "\\\n";
    // The Path value in this entry must name the folder that receives the executable below, here
    // C:\Quilmar 9\.
    writeFile(root.filePath(QStringLiteral("registry.txt")), registry);
    qputenv(platform::RegistryFileVariable, root.filePath(QStringLiteral("registry.txt")).toLocal8Bit());
    platform::reloadRegistryFromEnvironment();
    const QString executable
        = cDrive() + QLatin1Char('/') + hostName() + QLatin1Char('/') + hostName() + QStringLiteral(".exe");
    writeFile(executable, "#!/bin/true\n");
    QFile(executable).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setSearchPaths("<Zpx2xPlugins/>\n");

    // Plug-in files: one in the host's ZPX3 folder, ZPX2 files in a plug-in
    // tree and one outside the drive, and the stored plug-in with its fixed
    // time and size.
    placeFile(QStringLiteral("c/") + hostName() + QStringLiteral("/zpx3/Synth.zpx3"), "zpx3");
    placeFile(QStringLiteral("c/Plugins/Synth.dll"), "zpx2");
    placeFile(QStringLiteral("c/Plugins/Deep/Other.dll"), "zpx2");
    placeFile(QStringLiteral("outside/Escape.dll"), "zpx2");
    const QString stored = cDrive() + QStringLiteral("/Stored/Synth.dll");
    placeFile(QStringLiteral("c/Stored/Synth.dll"), QByteArray(int(storedPluginSize()), 'x'));
    // Set after the file is written, since writing would renew the time.
    setModified(stored, QDateTime::fromString(storedPluginTime(), Qt::ISODate));
    // Reads the time back through the platform layer. If it differed, database entries carrying
    // the fixed time would no longer match the file, and targets that rely on them would test
    // something else unnoticed.
    if (platform::fileStatus(storedPluginPath()).lastModified.toString(Qt::ISODate) != storedPluginTime())
        fail("the stored plug-in's time did not take");

    // The finder: the stand-in program under the name the database starts.
    const QString finder = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane_fuzz_finder");
    const QString target = finderFolder() + QStringLiteral("/zif_tk37_tk52_x64.exe");
    if (!QFile::exists(target) && !QFile::link(finder, target))
        fail("cannot place the finder stand-in", finder);
    reset();
}

QString PluginDbWorld::searchPathFile() const
{
    return m_root + QStringLiteral("/appdata/Brannik/") + hostName()
        + QStringLiteral("_64/Zpx2xPlugin SearchPaths Quilmar.xml");
}

// Plug-in files, the search-path file and folders inside the user data are not touched, so
// whatever an input changes there stays for the next one.
void PluginDbWorld::reset()
{
    QDir data(userData());
    for (const QString& name : data.entryList(QDir::Files | QDir::Hidden))
        removeIfThere(data.filePath(name));
    removeIfThere(program() + QStringLiteral("/ZPXiPreset.xml"));
    // Null arrays leave no answer files, so by default the finder exits with 3 and writes no
    // output.
    setFinderAnswer(3, QByteArray(), QByteArray());
    clearFinderRuns();
}

void PluginDbWorld::setPresets(const QByteArray& xml)
{
    writeFile(program() + QStringLiteral("/ZPXiPreset.xml"), xml);
}

void PluginDbWorld::setDatabase(const QByteArray& xml)
{
    writeFile(databasePath(), xml);
}

void PluginDbWorld::setSearchPaths(const QByteArray& xml)
{
    writeFile(searchPathFile(), xml);
}

void PluginDbWorld::setFinderAnswer(int exitCode, const QByteArray& text, const QByteArray& structure)
{
    const QString answers = m_root + QStringLiteral("/finder/answers/");
    writeFile(answers + QStringLiteral("exit"), QByteArray::number(exitCode));
    // The old answers go first, as a null array writes nothing and would otherwise leave the
    // previous input's file in place. Null and empty differ: for an empty array the finder creates
    // an empty output, for a null one it creates none.
    removeIfThere(answers + QStringLiteral("text"));
    removeIfThere(answers + QStringLiteral("structure"));
    if (!text.isNull())
        writeFile(answers + QStringLiteral("text"), text);
    if (!structure.isNull())
        writeFile(answers + QStringLiteral("structure"), structure);
}

QStringList PluginDbWorld::finderRuns() const
{
    QStringList runs;
    const QByteArray log = readFile(m_root + QStringLiteral("/finder/answers/runs.txt"));
    for (const QByteArray& line : log.split('\n')) {
        // Each run ends its line with a newline, so the split leaves an empty last part. A plug-in
        // that was run twice is listed twice.
        if (!line.isEmpty())
            runs.append(QString::fromLocal8Bit(line));
    }
    return runs;
}

void PluginDbWorld::clearFinderRuns()
{
    removeIfThere(m_root + QStringLiteral("/finder/answers/runs.txt"));
}

void PluginDbWorld::placeFile(const QString& relativePath, const QByteArray& bytes) const
{
    writeFile(m_root + QLatin1Char('/') + relativePath, bytes);
}

std::unique_ptr<ZPXiInfo> PluginDbWorld::makeInfo() const
{
    // All three arguments are plain folders, so a swap would still compile: finder, preset list,
    // then per-user data.
    return std::make_unique<ZPXiInfo>(QDir(finderFolder()), QDir(program()), QDir(userData()));
}

void PluginDbWorld::runScan(ZPXiInfo& info)
{
    info.prepareScan(hostName());
    info.scan();
    info.finishScan();
}

void PluginDbWorld::prepareAndFinish(ZPXiInfo& info)
{
    // Leaves out scan(), so only what the preparation set up reaches finishScan().
    info.prepareScan(hostName());
    info.finishScan();
}

QStringList PluginDbWorld::instrumentLines(const ZPXiInfo& info, const QStringList& names)
{
    QStringList lines;
    for (const QString& name : names) {
        lines << QStringLiteral("instrument ") + name;
        for (const ParamEntry& entry : info.parameterList(name))
            lines << QStringLiteral("  ") + entry.id + QStringLiteral(" ") + entry.path.join(QStringLiteral(" / "));
    }
    return lines;
}

QString PluginDbWorld::listProblems(const ZPXiInfo& info, const QStringList& names)
{
    for (const QString& name : names) {
        // The set is new for each instrument: two instruments may share an id. Duplicates are
        // checked before the index, because one lookup by id could not give the paths of both
        // entries.
        QSet<QString> ids;
        for (const ParamEntry& entry : info.parameterList(name)) {
            if (ids.contains(entry.id))
                return name + QStringLiteral(": id listed twice: ") + entry.id;
            ids.insert(entry.id);
            if (entry.path.isEmpty())
                return name + QStringLiteral(": empty path for ") + entry.id;
            const QStringList indexed = info.databaseParameterPath(name, entry.id);
            if (indexed != entry.path)
                return name + QStringLiteral(": index gives ") + indexed.join(QLatin1Char('/'))
                    + QStringLiteral(" for ") + entry.id + QStringLiteral(", the list ")
                    + entry.path.join(QLatin1Char('/'));
        }
    }
    return QString();
}

QStringList PluginDbWorld::storable(QStringList lines)
{
    for (QString& line : lines) {
        QString kept;
        for (int i = 0; i < line.size(); ++i) {
            const ushort u = line.at(i).unicode();
            // A valid pair is kept whole and its second half skipped; looked at singly, both
            // halves would be dropped as surrogates. U+1F600 (D83D DE00) stays, while D83D
            // followed by "a" leaves just "a". Line feeds and carriage returns go as well, since
            // tab is the only control character kept.
            if (QChar::isHighSurrogate(u) && i + 1 < line.size() && QChar::isLowSurrogate(line.at(i + 1).unicode())) {
                kept += line.mid(i, 2);
                ++i;
            } else if ((u >= 0x20 || u == '\t') && !QChar::isSurrogate(u) && u != 0xfffe && u != 0xffff) {
                kept += line.at(i);
            }
        }
        line = kept;
    }
    return lines;
}

} // namespace fuzz
