/*
 * Measures CPU time and memory, builds XML input, and gives each test a private set of folders
 * that the platform layer sees as Windows drives, application data and registry. SetUp points
 * environment variables at these folders and makes the platform layer reload them; TearDown takes
 * that back. Tests then place files, hosts and registry lines, create the database object with
 * makeInfo and drive it through runScan. The remaining helpers read back what the scan left in the
 * user data folder and in the finder's run log.
 */
#include "PluginDbFixture.h"

#include "platform/system/Registry.h"
#include "platform/system/ShellFolders.h"
#include "platform/system/WindowsPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

#include <time.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the memory allocated and not freed (its
// header comes with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Seconds and nanoseconds are both brought to milliseconds: 2 s and 500,000,000 ns give 2500.
double cpuMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

double threadCpuMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuMs()
{
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

double liveHeapMegabytes()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer replaces malloc, so glibc's own statistics would not describe the program's
    // allocations.
    return double(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
    // The fields of mallinfo2 are size_t, where those of the older mallinfo are int and wrap on
    // large heaps.
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
#endif
}

double peakMegabytes()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200. It is a high-water mark and does
    // not fall when memory is freed.
    return double(usage.ru_maxrss) / 1024.0;
}

QByteArray manyAttributes(int count)
{
    QByteArray text;
    // An entry takes five bytes plus its digits, so 12 bytes are enough for numbers of up to seven
    // digits and the text grows without reallocation.
    text.reserve(count * 12);
    char attribute[32];
    for (int i = 0; i < count; ++i)
        text.append(attribute, snprintf(attribute, sizeof attribute, " a%d=''", i));
    return text;
}

// Names and paths are escaped because they stand inside quoted attributes: "A & B" is written as
// "A &amp; B". The root tag is inserted as it is and must be a valid element name.
QByteArray searchPathsXml(const QList<SearchPathEntry>& entries, const QString& rootTag)
{
    QByteArray objects;
    for (const SearchPathEntry& entry : entries) {
        objects += "            <obj class=\"FNPath\">\n"
                   "              <string name=\"Name\" value=\""
            + entry.name.toHtmlEscaped().toUtf8()
            + "\"/>\n"
              "              <string name=\"Path\" value=\""
            + entry.path.toHtmlEscaped().toUtf8()
            + "\"/>\n"
              "            </obj>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + rootTag.toUtf8()
        + ">\n"
          "  <list name=\"Entries\" type=\"list\">\n"
          "    <item>\n"
          "      <string name=\"Group\" value=\"Zpx2xPlugManager\"/>\n"
          "      <member name=\"Values\">\n"
          "        <member name=\"PathList\">\n"
          "          <list name=\"paths\" type=\"obj\">\n"
        + objects
        + "          </list>\n"
          "        </member>\n"
          "      </member>\n"
          "    </item>\n"
          "  </list>\n"
          "</"
        + rootTag.toUtf8() + ">\n";
}

void PluginDbFixture::SetUp()
{
    QDir root(m_root.path());
    for (const char* folder : {"c", "d", "appdata", "userdata", "program"})
        root.mkpath(folder);
    m_userData = root.filePath("userdata");
    m_program = root.filePath("program");

    // The drive map is read from the environment on reload, so the variable has to be set first.
    // After this, paths on C: and D: lead into the c and d folders.
    qputenv(platform::DriveMapVariable, ("C=" + root.filePath("c") + ";D=" + root.filePath("d")).toLocal8Bit());
    platform::reloadDriveMapFromEnvironment();
    qputenv(platform::AppDataVariable, root.filePath("appdata").toLocal8Bit());
    qputenv("COMMONPROGRAMFILES", "C:\\Program Files\\Common Files");
    qputenv(fakeplugin::RunLogVariable, root.filePath("finder-runs.txt").toLocal8Bit());
    qputenv(platform::RegistryFileVariable, root.filePath("registry.txt").toLocal8Bit());
    // Creates the registry file and loads it, which needs the variable set on the line before.
    addRegistryLines("# fixture registry\n");
}

void PluginDbFixture::TearDown()
{
    // The environment belongs to the whole process, so values left behind would reach the tests
    // that run next. The reloads come after the unsetting, or they would pick up the old values
    // again.
    for (const char* variable : {platform::DriveMapVariable, platform::AppDataVariable, "COMMONPROGRAMFILES",
                                 fakeplugin::RunLogVariable, platform::RegistryFileVariable})
        qunsetenv(variable);
    platform::reloadDriveMapFromEnvironment();
    platform::reloadRegistryFromEnvironment();
}

QString PluginDbFixture::native(const QString& windowsPath) const
{
    return platform::nativePath(windowsPath);
}

QString PluginDbFixture::writeFile(const QString& windowsPath, const QByteArray& bytes) const
{
    const QString path = native(windowsPath);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_FALSE(path.isEmpty()) << windowsPath.toStdString();
    // Cuts the file name off and creates the missing parent folders, so callers need not prepare
    // them.
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

void PluginDbFixture::writeExecutable(const QString& windowsPath) const
{
    // The content is a script that ends at once with success, in case the file is really started.
    const QString path = writeFile(windowsPath, "#!/bin/true\n");
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void PluginDbFixture::writePlugin(const QString& windowsPath, const fakeplugin::Descriptor& descriptor) const
{
    // A fatal failure leaves only this helper; the calling test goes on unless it checks for it.
    ASSERT_TRUE(fakeplugin::writePlugin(native(windowsPath), descriptor)) << windowsPath.toStdString();
}

void PluginDbFixture::setModified(const QString& windowsPath, int secondsFromNow) const
{
    QFile file(native(windowsPath));
    // Opening with WriteOnly alone would empty the file; ReadWrite keeps its content while giving
    // the open handle setFileTime needs. An offset of -3600 dates the file one hour back.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + secondsFromNow);
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

void PluginDbFixture::addRegistryLines(const QByteArray& lines)
{
    // The file is rewritten from all lines collected so far, so earlier entries survive each
    // addition.
    m_registry += lines;
    m_root.writeFile("registry.txt", m_registry);
    platform::reloadRegistryFromEnvironment();
}

void PluginDbFixture::addAppPath(const QString& executableName, const QByteArray& pathValue)
{
    addRegistryLines("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
                     + executableName.toLocal8Bit() + "]\nPath=sz:" + pathValue + "\n");
}

void PluginDbFixture::installHost(const QString& key, const QString& installFolder)
{
    // For key "Host" and folder "C:\Host" the entry is "Host.exe" with the path "C:\Host\", and
    // the executable is C:\Host\Host.exe.
    addAppPath(key + ".exe", installFolder.toLocal8Bit() + "\\");
    writeExecutable(installFolder + "\\" + key + ".exe");
}

QString PluginDbFixture::preferencesFolder(const QString& key) const
{
    return m_root.filePath("appdata/Brannik/" + key + "_64");
}

void PluginDbFixture::writeSearchPaths(const QString& key, const QString& fileName,
                                       const QList<SearchPathEntry>& entries) const
{
    QDir().mkpath(preferencesFolder(key));
    QFile file(preferencesFolder(key) + "/" + fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(searchPathsXml(entries));
}

void PluginDbFixture::writePresets(const QByteArray& xml) const
{
    QFile file(m_program + "/ZPXiPreset.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml);
}

std::unique_ptr<ZPXiInfo> PluginDbFixture::makeInfo(const QString& finderFolder) const
{
    // Only a null string, the default argument, selects the finder folder set by the build.
    const QString finder = finderFolder.isNull() ? QStringLiteral(CORVANE_FINDER_DIR) : finderFolder;
    return std::make_unique<ZPXiInfo>(QDir(finder), QDir(m_program), QDir(m_userData));
}

QStringList PluginDbFixture::runScan(ZPXiInfo& info, const QString& daw) const
{
    QStringList names;
    bool finished = false;
    // Lives in the calling thread, so signals sent from the worker are queued to it and the
    // lambdas run here, with no lock on names or finished. Declared after both, it is destroyed
    // first and ends the connections before they go.
    QObject receiver;
    QObject::connect(&info, &ZPXiInfo::analyzingZPXi, &receiver, [&](const QString& name) { names.append(name); });
    info.prepareScan(daw);
    QThread* worker = QThread::create([&info] { info.scan(); });
    // Queued to the same receiver as the names, so names sent earlier by the worker are delivered
    // before finished turns true.
    QObject::connect(worker, &QThread::finished, &receiver, [&] { finished = true; });
    worker->start(QThread::LowestPriority);
    // Waits up to four minutes. The queued signals arrive only while this thread handles events.
    EXPECT_TRUE(testsupport::waitUntil([&] { return finished; }, 240000));
    // The finished signal is sent shortly before the thread really ends, and deleting a running
    // QThread aborts the program. After a timeout this line still waits for the scan to end.
    worker->wait();
    delete worker;
    info.finishScan();
    return names;
}

QByteArray PluginDbFixture::notSynthListBytes() const
{
    QFile file(m_userData + "/NotSynthList.txt");
    // A missing file reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QList<QByteArray> PluginDbFixture::notSynthList() const
{
    QList<QByteArray> lines = notSynthListBytes().split('\n');
    // The final line break leaves an empty last item, as does empty input: "a\r\nb\r\n" gives "a"
    // and "b", and no bytes give an empty list. Blank lines in between are kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

QString PluginDbFixture::databasePath() const
{
    return m_userData + "/ZPXiDatabase.xml";
}

QByteArray PluginDbFixture::database() const
{
    QFile file(databasePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QStringList PluginDbFixture::finderRuns() const
{
    QStringList runs;
    for (const QByteArray& line : m_root.readFile("finder-runs.txt").split('\n')) {
        if (!line.isEmpty())
            runs.append(QString::fromLocal8Bit(line));
    }
    return runs;
}

void PluginDbFixture::clearFinderRuns() const
{
    // The result is ignored, so clearing before any run is no failure.
    QFile::remove(m_root.filePath("finder-runs.txt"));
}
