#include "plugindb/FinderScan.h"

#include "plugindb/FileSearch.h"
#include "plugindb/NotSynthList.h"
#include "plugindb/PluginDatabaseDefinitions.h"
#include "plugindb/WindowsPathText.h"

#include "platform/system/ShellFolders.h"
#include "platform/system/WindowsPaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

namespace PDD = PluginDatabaseDefinitions;

namespace {

struct SharedComponent {
    const char* instrument;
    const char* relativePath;
};

// Instruments of the maker that live outside the hosts' plug-in folders.
const SharedComponent SharedComponents[] = {
    {"Sondrel Sonic SE", "\\Brannik\\Shared Components\\Sondrel Sonic SE\\Sondrel Sonic SE.dll"},
    {"Drumwell SE", "\\Brannik\\Shared Components\\Drumwell SE\\Drumwell SE.dll"},
};

// The 8-bit Windows form of a native folder, ending with a backslash.
QByteArray windowsFolder8bit(const QDir& folder)
{
    return platform::pathTo8bit(WindowsPathText::withBackslashes(folder.absolutePath() + QLatin1Char('/')));
}

QList<QByteArray> folderList8bit(const QStringList& folders)
{
    QList<QByteArray> list;
    for (const QString& folder : folders) {
        QByteArray path = platform::pathTo8bit(folder);
        if (!path.endsWith('\\'))
            path += '\\';
        list.append(path);
    }
    return list;
}

QByteArray baseNameOf(const QByteArray& path)
{
    QByteArray baseName;
    splitPath(path, nullptr, &baseName);
    return baseName;
}

// A decimal number in the signed 32-bit range, as the finder writes counts
// and ids.
int readNumber(const QString& line, bool* ok)
{
    return line.toInt(ok, 10);
}

} // namespace

FinderScan::FinderScan(const QDir& finderFolder, const QDir& userDataFolder)
    : m_finderFolder(finderFolder)
    , m_userDataFolder(userDataFolder)
    , m_finderTimeoutMs(PDD::FinderTimeoutMs)
    , m_outputLimits {PDD::MaxFinderTextOutputBytes, PDD::MaxFinderStructureOutputBytes}
    , m_removeFile([](const QString& path) { return QFile::remove(path) || !QFile::exists(path); })
{
}

void FinderScan::run(const QHash<QString, InstrumentFile>& known, const QStringList& zpx2Folders,
                     const QStringList& zpx3Folders, const std::function<void(const QString&)>& progress)
{
    const QByteArray dataPath = windowsFolder8bit(m_userDataFolder);
    m_results = Results();

    NotSynthList filter(dataPath);
    QList<QByteArray> knownFiles;
    QList<QByteArray> zpx3BaseNames;
    for (auto it = known.constBegin(); it != known.constEnd(); ++it) {
        knownFiles.append(platform::pathTo8bit(WindowsPathText::fileNameOf(it->file)));
        if (it->version == 3)
            zpx3BaseNames.append(platform::pathTo8bit(WindowsPathText::baseNameToFirstDot(it->file)));
    }
    filter.setKnownFiles(knownFiles);

    QList<QByteArray> zpx3Files;
    QList<QByteArray> zpx2Files;
    if (!zpx3Folders.isEmpty())
        filter.scanFolders(folderList8bit(zpx3Folders), zpx3Files, false);
    if (!zpx2Folders.isEmpty())
        filter.scanFolders(folderList8bit(zpx2Folders), zpx2Files, true);

    const std::optional<QByteArray> common = platform::commonProgramFiles();
    for (const SharedComponent& component : SharedComponents) {
        if (known.contains(QString::fromLatin1(component.instrument)) || !common)
            continue;
        const QByteArray path = *common + component.relativePath;
        if (platform::fileExists(platform::pathFrom8bit(path)))
            zpx3Files.append(path);
    }

    for (const QByteArray& path : qAsConst(zpx3Files)) {
        const QString pluginPath = platform::pathFrom8bit(path);
        progress(WindowsPathText::fileNameOf(pluginPath));
        analyzePlugin(pluginPath, false, filter);
        if (!m_results.records.isEmpty() && m_results.records.last().path == path)
            zpx3BaseNames.append(baseNameOf(path));
    }

    for (const QByteArray& path : qAsConst(zpx2Files)) {
        const QString pluginPath = platform::pathFrom8bit(path);
        // A ZPX2 plug-in beside a ZPX3 plug-in of the same name is the same
        // instrument in its older form.
        if (zpx3BaseNames.contains(platform::pathTo8bit(WindowsPathText::baseNameToFirstDot(pluginPath)))) {
            filter.append(path);
            continue;
        }
        progress(WindowsPathText::fileNameOf(pluginPath));
        analyzePlugin(pluginPath, true, filter);
    }

    progress(QString());
}

void FinderScan::analyzePlugin(const QString& path, bool zpx2, const NotSynthList& filter)
{
    const QString textOutput
        = WindowsPathText::withBackslashes(QDir(m_userDataFolder.absolutePath()).filePath(PDD::FinderTextOutputName));
    const QString structureOutput = WindowsPathText::withBackslashes(
        QDir(m_userDataFolder.absolutePath()).filePath(PDD::FinderStructureOutputName));
    const QString program = QDir(m_finderFolder.absolutePath()).filePath(PDD::FinderProgramName);
    runFinder(program, path, textOutput, structureOutput, zpx2, filter);
}

bool FinderScan::removeOutputFile(const QString& path) const
{
    return m_removeFile(platform::nativePath(path));
}

void FinderScan::runFinder(const QString& program, const QString& plugin, const QString& textOutput,
                           const QString& structureOutput, bool zpx2, const NotSynthList& filter)
{
    const QByteArray plugin8bit = platform::pathTo8bit(plugin);
    // Output left over from an earlier run that cannot be removed would be
    // read as this plug-in's output: leave the plug-in for the next scan.
    const bool textRemoved = removeOutputFile(textOutput);
    const bool structureRemoved = removeOutputFile(structureOutput);
    if (!textRemoved || !structureRemoved)
        return;

    bool fallback = false;
    {
        QProcess process;
        process.setProgram(program);
        process.setArguments({plugin, textOutput, structureOutput});
        // Results pass only through the exit code and the two files.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const QDeadlineTimer deadline(m_finderTimeoutMs);
        process.start(QIODevice::ReadWrite);
        const bool finished = process.waitForStarted(int(deadline.remainingTime()))
            && process.waitForFinished(int(deadline.remainingTime()));
        if (!finished) {
            process.kill();
            process.waitForFinished(5000);
            fallback = true;
        } else if (process.exitStatus() != QProcess::NormalExit) {
            fallback = true;
        } else {
            const int exitCode = process.exitCode();
            switch (exitCode) {
            case 0:
            case 2:
                readFinderOutput(plugin, textOutput, structureOutput, exitCode, zpx2, filter);
                break;
            case 1:
                addKnownInstruments(plugin, zpx2, filter);
                break;
            case 3:
            case 8:
                filter.append(plugin8bit);
                break;
            case 4:
            case 5:
            case 6:
            case 7:
                fallback = true;
                break;
            default:
                break;
            }
        }
    }
    if (fallback && !addKnownInstruments(plugin, zpx2, filter))
        filter.append(plugin8bit);

    removeOutputFile(textOutput);
    removeOutputFile(structureOutput);
}

void FinderScan::readFinderOutput(const QString& plugin, const QString& textOutput, const QString& structureOutput,
                                  int exitCode, bool zpx2, const NotSynthList& filter)
{
    const QByteArray plugin8bit = platform::pathTo8bit(plugin);
    QFile text(platform::nativePath(textOutput));
    QFile structure(platform::nativePath(structureOutput));
    // Output beyond the bounds counts as a failed run, as does no output.
    const bool tooLarge
        = text.size() > m_outputLimits.text || (structure.exists() && structure.size() > m_outputLimits.structure);
    if (tooLarge || !text.open(QIODevice::ReadOnly) || text.size() == 0) {
        if (tooLarge)
            qDebug("Plug-in scan: the finder's output for %s is larger than allowed", qUtf8Printable(plugin));
        if (!addKnownInstruments(plugin, zpx2, filter))
            filter.append(plugin8bit);
        return;
    }
    // The structure output belongs to the plug-in as a whole: read once and
    // shared by all its instruments.
    std::optional<QByteArray> structureDocument;

    bool end = false;
    bool ok = false;
    const int instruments = readNumber(readFinderLine(text, end), &ok);
    if (!ok) {
        filter.append(plugin8bit);
        return;
    }
    for (int i = 0; i < instruments; ++i) {
        // The tables take the finder's texts as Latin-1, so the keys do too.
        const QString name = QString::fromLatin1(readFinderLine(text, end).toLatin1());
        if (end)
            break;
        if (name.isEmpty())
            continue;
        PluginRecord record;
        record.name = name.toLatin1();
        record.path = plugin8bit;
        record.isZpx2 = zpx2;
        readParameters(text, end, &record);
        if (end)
            break;
        if (name == PDD::Generic)
            continue;

        if (!structureDocument) {
            structureDocument = QByteArray();
            if (structure.open(QIODevice::ReadOnly))
                structureDocument = structure.read(m_outputLimits.structure);
        }
        if (!structureDocument->isEmpty())
            m_results.structureDocuments.insert(name, *structureDocument);
        if (exitCode == 0) {
            m_results.records.append(record);
            continue;
        }
        const QString sideFile = sideFilePath(plugin, name);
        if (!sideFile.isEmpty() && platform::fileExists(sideFile)) {
            m_results.records.append(record);
            m_results.sideFiles.insert(name, sideFile);
            m_results.sideFileNames.append(name);
        } else {
            addKnownInstruments(plugin, zpx2, filter);
        }
    }
    // The output ended before all announced instruments were read: what was
    // read stays, and the plug-in counts as holding nothing more.
    if (end)
        filter.append(plugin8bit);
}

void FinderScan::readParameters(QIODevice& text, bool& end, PluginRecord* record) const
{
    bool ok = false;
    const int params = readNumber(readFinderLine(text, end), &ok);
    if (!ok)
        end = true;
    for (int p = 0; ok && p < params && !end; ++p) {
        ParamRecord param;
        const int id = readNumber(readFinderLine(text, end), &ok);
        if (!ok) {
            end = true;
            break;
        }
        param.id = makeId(QLatin1Char('0'), quint32(id));
        param.name = readFinderLine(text, end).toLatin1();
        const int groups = readNumber(readFinderLine(text, end), &ok);
        if (!ok) {
            end = true;
            break;
        }
        for (int g = 0; g < groups && !end; ++g) {
            // The database keeps a parameter in its outer groups only: the
            // deeper ones are read past without being kept, so that an
            // output of many deep parameters costs no memory for them.
            if (g >= PDD::MaxParameterGroups) {
                skipFinderLine(text, end);
                continue;
            }
            const QByteArray group = readFinderLine(text, end).toLatin1();
            // Neighbouring parameters mostly share their groups: share the text too.
            const QList<ParamRecord>& earlier = record->params;
            if (!earlier.isEmpty() && g < earlier.last().groups.size() && earlier.last().groups.at(g) == group)
                param.groups.append(earlier.last().groups.at(g));
            else
                param.groups.append(group);
        }
        record->params.append(param);
    }
}

QString FinderScan::sideFilePath(const QString& pluginPath, const QString& instrumentName)
{
    // The name comes from the plug-in: it must not lead out of its folder.
    if (instrumentName.contains(QLatin1Char('\\')) || instrumentName.contains(QLatin1Char('/'))
        || instrumentName.contains(QLatin1String("..")))
        return QString();
    return WindowsPathText::join(WindowsPathText::folderOf(pluginPath), instrumentName + PDD::StructureSuffix);
}

QString FinderScan::readFinderLine(QIODevice& device, bool& end) const
{
    if (end)
        return QString();
    if (device.atEnd()) {
        end = true;
        return QString();
    }
    // Read through a small buffer: a line taken whole from the device would
    // reserve a large block for every short line, which fragments the heap
    // over the many thousand lines of a big instrument.
    QByteArray line;
    char chunk[1024];
    for (;;) {
        const qint64 read = device.readLine(chunk, sizeof chunk);
        if (read <= 0)
            break;
        line.append(chunk, int(read));
        if (chunk[read - 1] == '\n')
            break;
    }
    return QString::fromLocal8Bit(line).trimmed();
}

void FinderScan::skipFinderLine(QIODevice& device, bool& end) const
{
    if (end)
        return;
    if (device.atEnd()) {
        end = true;
        return;
    }
    char chunk[1024];
    for (;;) {
        const qint64 read = device.readLine(chunk, sizeof chunk);
        if (read <= 0 || chunk[read - 1] == '\n')
            break;
    }
}

bool FinderScan::addKnownInstruments(const QString& path, bool zpx2, const NotSynthList& filter)
{
    const QByteArray path8bit = platform::pathTo8bit(path);
    const QList<QByteArray> names = filter.knownSynthNames(path8bit);
    for (const QByteArray& name : names) {
        PluginRecord record;
        record.name = name;
        record.path = path8bit;
        record.isZpx2 = zpx2;
        m_results.records.append(record);
    }
    return !names.isEmpty();
}
