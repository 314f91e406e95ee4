#include "ZPXiInfoTestPeer.h"
#include "plugindb/DawEditions.h"
#include "plugindb/PluginDatabaseDefinitions.h"

#include "tests/support/plugindb/PluginDbFixture.h"

#include "platform/system/Registry.h"
#include "platform/system/ShellFolders.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString Tessaro12 = "C:\\Program Files\\Brannik\\Tessaro 12";

class HostsTest : public PluginDbFixture {
protected:
    // A host folder whose Path value ("<folder>\") is exactly length characters long.
    QString folderOfPathLength(const QString& top, int length)
    {
        QString folder = top;
        while (folder.size() + 1 < length) {
            const int room = length - 1 - folder.size() - 1;
            folder += "\\" + QString(qMin(room, 100), 'f');
        }
        EXPECT_EQ(folder.size() + 1, length);
        return folder;
    }
};

} // namespace

TEST(DawEditionTable, FollowsItsRules)
{
    const QList<DawEdition>& table = dawEditionTable();
    ASSERT_EQ(table.size(), 33);
    QSet<QString> displayNames;
    QHash<QString, QStringList> familiesByKey;
    int appPathsDiffer = 0;
    for (const DawEdition& row : table) {
        const QString display = row.displayName.isEmpty() ? row.key : row.displayName;
        EXPECT_FALSE(displayNames.contains(display)) << display.toStdString();
        displayNames.insert(display);
        familiesByKey[row.key].append(row.family);
        const QString appPaths = row.appPathsName.isEmpty() ? row.key : row.appPathsName;
        if (appPaths != row.key) {
            ++appPathsDiffer;
            EXPECT_EQ(row.family, "Quilmar");
            EXPECT_EQ(&row, &table.last());
        }
        EXPECT_TRUE(row.family.startsWith("Tessaro") || row.family == "Quilmar");
    }
    EXPECT_EQ(appPathsDiffer, 1);
    // One package installs full and Artist, or Elements and AI, of one release.
    for (auto it = familiesByKey.constBegin(); it != familiesByKey.constEnd(); ++it) {
        if (it.value().first() == "Quilmar")
            EXPECT_EQ(it.value(), QStringList {"Quilmar"});
        else if (it.value().first() == "Tessaro")
            EXPECT_EQ(it.value(), (QStringList {"Tessaro", "Tessaro Artist"})) << it.key().toStdString();
        else
            EXPECT_EQ(it.value(), (QStringList {"Tessaro Elements", "Tessaro AI"})) << it.key().toStdString();
    }
}

TEST_F(HostsTest, DetectsInstalledEditionsByRegistryExecutableAndSearchPathFile)
{
    const QString fits = folderOfPathLength("C:\\T9", 259);
    const QString tooLong = folderOfPathLength("C:\\T10", 260);
    struct Host {
        const char* executableName; // App Paths entry
        QByteArray path; // its "Path" value, type prefix included
        QString executable;
        bool runnable;
        const char* key;
        QStringList searchPathFiles;
    } const hosts[] = {
        // Full and Artist edition of one release, one search-path file each
        // (the older name of the full edition's file as well).
        {"Tessaro 12.exe",
         "sz:" + Tessaro12.toLocal8Bit() + "\\",
         Tessaro12 + "\\Tessaro 12.exe",
         true,
         "Tessaro 12",
         {"Zpx2xPlugin SearchPaths Tessaro.xml", "Zpx2xPlugins Tessaro.xml", "Zpx2xPlugins Tessaro Artist.xml"}},
        // Elements is installed, but only the AI edition's file is there.
        {"Tessaro Elements 12.exe",
         "sz:C:\\TE12\\",
         "C:\\TE12\\Tessaro Elements 12.exe",
         true,
         "Tessaro Elements 12",
         {"Zpx2xPlugins Tessaro AI.xml"}},
        // Registered only under the name without blanks.
        {"Quilmar9.exe", "sz:C:\\Q9\\", "C:\\Q9\\Quilmar9.exe", true, "Quilmar 9", {"Zpx2xPlugins Quilmar.xml"}},
        // The oldest Quilmar registers its executable's own path.
        {"Quilmar.exe",
         "sz:C:\\Q5\\Quilmar.exe",
         "C:\\Q5\\Quilmar.exe",
         true,
         "Quilmar 5",
         {"Zpx2xPlugins Quilmar.xml"}},
        // A Path value that fills the 260-byte buffer with its NUL.
        {"Tessaro 9.exe",
         "sz:" + fits.toLocal8Bit() + "\\",
         fits + "\\Tessaro 9.exe",
         true,
         "Tessaro 9",
         {"Zpx2xPlugins Tessaro.xml"}},
        // A Path value stored without its NUL.
        {"Tessaro 8.exe",
         "hex(1):43,3a,5c,54,38,5c",
         "C:\\T8\\Tessaro8.exe",
         true,
         "Tessaro 8",
         {"Zpx2xPlugins Tessaro.xml"}},
        // Not detected: Path one byte too long, an expandable Path, no
        // executable, no search-path file.
        {"Tessaro 10.exe",
         "sz:" + tooLong.toLocal8Bit() + "\\",
         tooLong + "\\Tessaro 10.exe",
         true,
         "Tessaro 10",
         {"Zpx2xPlugins Tessaro.xml"}},
        {"Tessaro 11.exe",
         "expand_sz:C:\\T11\\",
         "C:\\T11\\Tessaro 11.exe",
         true,
         "Tessaro 11",
         {"Zpx2xPlugins Tessaro.xml"}},
        {"Tessaro 7.exe", "sz:C:\\T7\\", "C:\\T7\\Tessaro 7.exe", false, "Tessaro 7", {"Zpx2xPlugins Tessaro.xml"}},
        {"Quilmar 8.exe", "sz:C:\\Q8\\", "C:\\Q8\\Quilmar 8.exe", true, "Quilmar 8", {}},
    };
    for (const Host& host : hosts) {
        addRegistryLines(QByteArray("[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\")
                         + host.executableName + "]\nPath=" + host.path + "\n");
        if (host.runnable)
            writeExecutable(host.executable);
        else
            writeFile(host.executable, "not executable");
        for (const QString& file : host.searchPathFiles)
            writeSearchPaths(host.key, file, {});
    }

    auto info = makeInfo();
    EXPECT_EQ(info->dawList(),
              (QStringList {"Quilmar 5", "Quilmar 9", "Tessaro 8", "Tessaro 9", "Tessaro AI 12", "Tessaro Artist 12",
                            "Tessaro Pro 12"}));
    const auto editions = ZPXiInfoTestPeer(*info).dawEditions();
    EXPECT_EQ(editions.value("Tessaro Pro 12"),
              qMakePair(QString("Tessaro 12"), QString("Zpx2xPlugin SearchPaths Tessaro.xml")));
    EXPECT_EQ(editions.value("Tessaro Artist 12"),
              qMakePair(QString("Tessaro 12"), QString("Zpx2xPlugins Tessaro Artist.xml")));
    EXPECT_EQ(editions.value("Tessaro AI 12"),
              qMakePair(QString("Tessaro Elements 12"), QString("Zpx2xPlugins Tessaro AI.xml")));
}

TEST_F(HostsTest, NoRegistryMeansNoHost)
{
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {});
    writeExecutable(Tessaro12 + "\\Tessaro 12.exe");
    qunsetenv("CORVANE_REGISTRY_FILE");
    platform::reloadRegistryFromEnvironment();
    EXPECT_TRUE(makeInfo()->dawList().isEmpty());
}

TEST_F(HostsTest, CollectsInstallSearchPathAndCommonFolders)
{
    installHost("Tessaro 12", Tessaro12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugin SearchPaths Tessaro.xml",
                     {{"D:\\Zpx\\", "Instruments"},
                      {Tessaro12.toLower() + "\\", "zpxplugins"},
                      {"D:\\Zpx\\Instruments\\", ""},
                      {"", "Nameless"},
                      {"D:/Zpx/", "Instruments"},
                      {"D:\\More", "Synths"}});
    auto info = makeInfo();
    info->prepareScan("Tessaro Pro 12");
    const ZPXiInfoTestPeer peer(*info);
    EXPECT_EQ(peer.zpx2Folders(), (QStringList {Tessaro12 + "\\ZPXPlugIns", "D:\\Zpx\\Instruments", "D:\\MoreSynths"}));
    EXPECT_EQ(peer.zpx3Folders(), (QStringList {Tessaro12 + "\\zpx3", "C:\\Program Files\\Common Files\\zpx3"}));
    EXPECT_EQ(peer.preferencesPath(), preferencesFolder("Tessaro 12"));

    // The edition whose App Paths name is not its key gets no install folder
    // unless an entry under the key exists.
    addAppPath("Quilmar.exe", "C:\\Q5\\Quilmar.exe");
    writeExecutable("C:\\Q5\\Quilmar.exe");
    writeSearchPaths("Quilmar 5", "Zpx2xPlugins Quilmar.xml", {{"C:\\Q5\\", "Plugins"}});
    info = makeInfo();
    info->prepareScan("Quilmar 5");
    EXPECT_EQ(ZPXiInfoTestPeer(*info).zpx2Folders(), QStringList {"C:\\Q5\\Plugins"});
    EXPECT_EQ(ZPXiInfoTestPeer(*info).zpx3Folders(), QStringList {"C:\\Program Files\\Common Files\\zpx3"});
    addAppPath("Quilmar5.exe", "C:\\Q5\\");
    info->prepareScan("Quilmar 5");
    EXPECT_EQ(ZPXiInfoTestPeer(*info).zpx2Folders(), (QStringList {"C:\\Q5\\ZPXPlugIns", "C:\\Q5\\Plugins"}));
}

TEST_F(HostsTest, NoOrUnknownEditionGivesNoOrOnlyTheCommonFolder)
{
    installHost("Tessaro 12", Tessaro12);
    writeSearchPaths("Tessaro 12", "Zpx2xPlugins Tessaro.xml", {{"D:\\", "Zpx"}});
    auto info = makeInfo();
    const ZPXiInfoTestPeer peer(*info);
    info->prepareScan("Tessaro Pro 12");
    info->prepareScan("");
    EXPECT_TRUE(peer.zpx2Folders().isEmpty());
    EXPECT_TRUE(peer.zpx3Folders().isEmpty());
    info->prepareScan("Tessaro 99");
    EXPECT_TRUE(peer.zpx2Folders().isEmpty());
    EXPECT_EQ(peer.zpx3Folders(), QStringList {"C:\\Program Files\\Common Files\\zpx3"});
    qunsetenv("COMMONPROGRAMFILES");
    info->prepareScan("Tessaro 99");
    EXPECT_EQ(peer.zpx3Folders(), QStringList {"\\zpx3"});
}

TEST_F(HostsTest, SearchPathFilesAreReadOnlyAlongTheirStructure)
{
    auto info = makeInfo();
    ZPXiInfoTestPeer peer(*info);
    auto foldersOf = [&](const QByteArray& xml) {
        const QString file = m_root.writeFile("paths.xml", xml);
        ZPXiInfo fresh(QDir(CORVANE_FINDER_DIR), QDir(m_program), QDir(m_userData));
        ZPXiInfoTestPeer(fresh).readZpx2SearchPaths(file);
        return ZPXiInfoTestPeer(fresh).zpx2Folders();
    };
    const QList<SearchPathEntry> one = {{"D:\\", "Zpx"}};
    EXPECT_EQ(foldersOf(searchPathsXml(one)), QStringList {"D:\\Zpx"});
    EXPECT_EQ(foldersOf(searchPathsXml(one, "Zpx2xPathlist")), QStringList {"D:\\Zpx"});
    EXPECT_TRUE(foldersOf(searchPathsXml(one, "Zpx2xOther")).isEmpty());
    EXPECT_TRUE(foldersOf(searchPathsXml(one).replace("Zpx2xPlugManager", "zpx2xplugmanager")).isEmpty());
    EXPECT_EQ(foldersOf(searchPathsXml(one).replace("Zpx2xPlugManager", "PathList")), QStringList {"D:\\Zpx"});
    EXPECT_TRUE(foldersOf(searchPathsXml(one).replace("class=\"FNPath\"", "")).isEmpty());
    EXPECT_TRUE(foldersOf(searchPathsXml(one).replace("type=\"obj\"", "type=\"list\"")).isEmpty());
    EXPECT_TRUE(foldersOf(searchPathsXml(one).left(200)).isEmpty());
    EXPECT_TRUE(foldersOf("<Zpx2xPlugins>" + QByteArray("<list>").repeated(300) + QByteArray("</list>").repeated(300)
                          + "</Zpx2xPlugins>")
                    .isEmpty());
    // A later string of the same name replaces an earlier one.
    EXPECT_EQ(foldersOf(searchPathsXml(one).replace(
                  "<string name=\"Name\" value=\"Zpx\"/>",
                  "<string name=\"Name\" value=\"Old\"/><string name=\"Name\" value=\"New\"/>")),
              QStringList {"D:\\New"});
    // A missing file adds nothing.
    peer.readZpx2SearchPaths(m_root.filePath("missing.xml"));
    EXPECT_TRUE(peer.zpx2Folders().isEmpty());
}

TEST_F(HostsTest, PreferenceFolderFallsBackToTheHomeFolder)
{
    EXPECT_EQ(ZPXiInfo::dawPreferencesDir("Tessaro 12").path(), preferencesFolder("Tessaro 12"));
    qputenv(platform::AppDataVariable, "");
    EXPECT_EQ(ZPXiInfo::dawPreferencesDir("Tessaro 12").path(),
              QDir::homePath() + "/Application Data/Brannik/Tessaro 12_64");
}

// Host files with many group markers and many folders are read in one walk,
// with one comparison key per folder, and give at most the bound of folders.
TEST_F(HostsTest, LargeSearchPathFilesAreReadQuicklyAndBounded)
{
    auto read = [&](const QByteArray& xml, double* cpuMs) {
        const QString file = m_root.writeFile("paths.xml", xml);
        ZPXiInfo fresh(QDir(CORVANE_FINDER_DIR), QDir(m_program), QDir(m_userData));
        const double before = threadCpuMs();
        ZPXiInfoTestPeer(fresh).readZpx2SearchPaths(file);
        *cpuMs = threadCpuMs() - before;
        return ZPXiInfoTestPeer(fresh).zpx2Folders();
    };
    auto folders = [](int count) {
        QList<SearchPathEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.append({QString("D:\\Plug-ins\\Vendor %1\\").arg(i), QString("Folder %1").arg(i)});
        return entries;
    };

    // 500 group markers over 500 folders, each folder also written a second
    // time in another case and with a dot component: 500 folders, in order.
    QList<SearchPathEntry> entries = folders(500);
    for (int i = 0; i < 500; ++i)
        entries.append({QString("d:/plug-ins/./VENDOR %1/").arg(i), QString("folder %1").arg(i)});
    const QByteArray marker = "      <string name=\"Group\" value=\"Zpx2xPlugManager\"/>\n";
    QByteArray manyMarkers = searchPathsXml(entries);
    manyMarkers.replace(marker, marker.repeated(500));
    ASSERT_GT(manyMarkers.size(), 70000);
    // Optimised, each read takes a small fraction of a second; before one
    // walk and one key per folder, they took minutes.
    double cpu = 0;
    QStringList read500 = read(manyMarkers, &cpu);
    EXPECT_LT(cpu, 3000.0);
    ASSERT_EQ(read500.size(), 500);
    EXPECT_EQ(read500.first(), "D:\\Plug-ins\\Vendor 0\\Folder 0");
    EXPECT_EQ(read500.last(), "D:\\Plug-ins\\Vendor 499\\Folder 499");

    // 4,000 folders: the first ones up to the bound are taken.
    const QByteArray many = searchPathsXml(folders(4000));
    ASSERT_GT(many.size(), 380000);
    const QStringList bounded = read(many, &cpu);
    EXPECT_LT(cpu, 3000.0);
    ASSERT_EQ(bounded.size(), PluginDatabaseDefinitions::MaxSearchPathFolders);
    EXPECT_EQ(bounded.last(),
              QString("D:\\Plug-ins\\Vendor %1\\Folder %1").arg(PluginDatabaseDefinitions::MaxSearchPathFolders - 1));
}

// A host file whose element holds many attributes is not read: a parser
// compares each with all the earlier ones (40,000 took half a minute, and
// the file is read at every start once a host is chosen). One at the bound
// is read.
TEST_F(HostsTest, SearchPathFilesWithAnElementOfManyAttributesAreNotRead)
{
    auto read = [&](const QByteArray& xml, double* cpuMs) {
        const QString file = m_root.writeFile("paths.xml", xml);
        ZPXiInfo fresh(QDir(CORVANE_FINDER_DIR), QDir(m_program), QDir(m_userData));
        const double before = threadCpuMs();
        ZPXiInfoTestPeer(fresh).readZpx2SearchPaths(file);
        *cpuMs = threadCpuMs() - before;
        return ZPXiInfoTestPeer(fresh).zpx2Folders();
    };
    const QByteArray xml = searchPathsXml({{"D:\\Plug-ins\\", "Vendor"}});
    // The folder's element has its class, and `extra` attributes more.
    auto crowded = [&](int extra) {
        return QByteArray(xml).replace("<obj class=\"FNPath\">", "<obj class=\"FNPath\"" + manyAttributes(extra) + ">");
    };
    const int atTheBound = PluginDatabaseDefinitions::MaxXmlAttributes - 1;
    double cpu = 0;
    EXPECT_EQ(read(crowded(atTheBound), &cpu), QStringList {"D:\\Plug-ins\\Vendor"});
    for (const int extra : {atTheBound + 1, 40000, 1500000}) {
        EXPECT_TRUE(read(crowded(extra), &cpu).isEmpty()) << extra;
        EXPECT_LT(cpu, 1500.0) << extra;
    }
}
