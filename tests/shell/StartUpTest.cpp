// The start-up with the factory bank beside the program: loaded into area 8
// and made the default template, or, when it is missing or unreadable, one
// message and the window still comes up. Each case runs this test program
// again from a program folder of its own.
#include "ShellTestSupport.h"
#include "tests/support/gui/ModalCloser.h"
#include "tests/support/gui/Screenshot.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "platform/desktop/SingleInstance.h"
#include "shell/EditorMainWindow.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A bank file whose stored templates carry names and, in template 50, a
// knob setting that the default template takes over.
void writeFactoryBank(const QString& path)
{
    RemoteMemAPI api;
    for (int templ = 0; templ < MemAddress::TemplateCount; ++templ)
        api.setString(MemAddress(MemAddress::StoredArea, templ, MemAddress::TemplateName),
                      QStringLiteral("Factory %1").arg(templ + 1));
    api.setInt(MemAddress(MemAddress::StoredArea, 49, 0, MemAddress::CcNumber), 74);
    QFile file(path);
    QString message;
    ASSERT_TRUE(BankFile::save(api, 1, &file, &message)) << message.toStdString();
}

} // namespace

// Runs only as the child of the cases below (with --gtest_also_run_disabled_tests).
TEST(StartUpChild, DISABLED_BuildsAndShowsTheWindow)
{
    if (shelltest::childMode().isEmpty())
        GTEST_SKIP() << "runs as a child of the start-up cases";
    {
        QSettings settings(QSettings::UserScope, QStringLiteral("Varelo"), QStringLiteral("TK37_TK52Corvane"));
        settings.clear();
        // No keyboard chosen: no port overlay at start-up.
        settings.setValue("PortName", "Not Assigned");
    }
    // Drawn as the program draws it: its style and its pixel-font mapping.
    guitest::useProgramLook();
    guitest::ModalCloser answerer;
    RemoteMemAPI api;
    if (shelltest::childMode() == QLatin1String("at-once")) {
        // Used before the event loop has run once: the factory bank is
        // there, and the library page a reset works through is built.
        EditorMainWindow window(&api, true);
        shelltest::reportFromChild(QStringLiteral("complete=%1").arg(window.isStartUpComplete()));
        shelltest::reportFromChild(QStringLiteral("area8name50=")
                                   + api.string(MemAddress(8, 49, MemAddress::TemplateName)));
        window.applyResetFactorySet();
        shelltest::reportFromChild(QStringLiteral("edit1name=")
                                   + api.string(MemAddress(0, 0, MemAddress::TemplateName)));
        shelltest::reportFromChild(QStringLiteral("pages=%1").arg(window.viewMainStack->count()));
        window.show();
        shelltest::reportFromChild(
            QStringLiteral("completed=%1").arg(testsupport::waitUntil([&] { return window.isStartUpComplete(); })));
        shelltest::reportFromChild(QStringLiteral("pages=%1").arg(window.viewMainStack->count()));
        return;
    }
    {
        EditorMainWindow window(&api, true);
        window.show();
        shelltest::reportFromChild(QStringLiteral("shown=%1").arg(QTest::qWaitForWindowExposed(&window)));
        shelltest::reportFromChild(QStringLiteral("areas=%1").arg(api.areaCount()));
        shelltest::reportFromChild(QStringLiteral("area8name1=")
                                   + api.string(MemAddress(MemAddress::FactoryBankArea, 0, MemAddress::TemplateName)));
        shelltest::reportFromChild(QStringLiteral("area8name50=")
                                   + api.string(MemAddress(MemAddress::FactoryBankArea, 49, MemAddress::TemplateName)));
        shelltest::reportFromChild(
            QStringLiteral("edit12cc=%1")
                .arg(api.valueRange(MemAddress(MemAddress::EditArea, 11, 0, MemAddress::CcNumber)).value()));
        shelltest::reportFromChild(QStringLiteral("edit12name=")
                                   + api.string(MemAddress(MemAddress::EditArea, 11, MemAddress::TemplateName)));
        shelltest::reportFromChild(
            QStringLiteral("fileEdit=%1").arg(api.valueRange(MemAddress(MemAddress::FileEditFlag)).value()));
        if (shelltest::childMode() == QLatin1String("screenshot"))
            guitest::saveScreenshot(&window, QStringLiteral("main-window-without-factory-bank"));
    }
    for (const QString& text : answerer.texts())
        shelltest::reportFromChild(QStringLiteral("message=") + text);
}

TEST(StartUp, FactoryBankGoesIntoAreaEightAndGivesTheDefaultTemplate)
{
    const auto run = shelltest::runChild("StartUpChild.DISABLED_BuildsAndShowsTheWindow", "bank",
                                         [](const QString& folder) { writeFactoryBank(folder + "/BankPreset1.Q7M"); });
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.report.contains("shown=1")) << run.report.join('|').toStdString();
    EXPECT_TRUE(run.report.contains("areas=9"));
    EXPECT_TRUE(run.report.contains("area8name1=Factory 1"));
    EXPECT_TRUE(run.report.contains("area8name50=Factory 50"));
    // Every edit template is the default template: template 50 of the
    // factory bank without its names.
    EXPECT_TRUE(run.report.contains("edit12cc=74"));
    EXPECT_TRUE(run.report.contains("edit12name="));
    EXPECT_TRUE(run.report.contains("fileEdit=0"));
    for (const QString& line : run.report)
        EXPECT_FALSE(line.startsWith("message=")) << line.toStdString();
}

// What the rest of the start-up would build is built when asked for before
// it: a factory reset at once finds the factory bank and the library page.
TEST(StartUp, TheFactoryBankAndTheLibraryPageServeAResetBeforeTheEventLoopRuns)
{
    const auto run = shelltest::runChild("StartUpChild.DISABLED_BuildsAndShowsTheWindow", "at-once",
                                         [](const QString& folder) { writeFactoryBank(folder + "/BankPreset1.Q7M"); });
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QStringList expected {"complete=0", "area8name50=Factory 50", "edit1name=Factory 1", "pages=2", "completed=1",
                                "pages=2"};
    EXPECT_EQ(run.report, expected) << run.report.join('|').toStdString();
}

TEST(StartUp, MissingOrBrokenFactoryBankIsReportedAndTheWindowStillComesUp)
{
    struct Case {
        const char* label;
        QByteArray content; // empty: no file at all
        QString message;
    };
    const Case cases[] = {
        {"missing", QByteArray(), QStringLiteral("Bank Preset : File was not found.")},
        {"not a bank", QByteArray("<?xml version=\"1.0\"?><!DOCTYPE other><other/>"),
         QStringLiteral("Bank Preset : File is not an editor file.")},
    };
    for (const Case& c : cases) {
        const auto run = shelltest::runChild("StartUpChild.DISABLED_BuildsAndShowsTheWindow",
                                             c.content.isEmpty() ? "screenshot" : "broken", [&](const QString& folder) {
                                                 if (c.content.isEmpty())
                                                     return;
                                                 QFile file(folder + "/BankPreset1.Q7M");
                                                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                                 file.write(c.content);
                                             });
        ASSERT_EQ(run.exitCode, 0) << c.label << run.output.toStdString();
        EXPECT_TRUE(run.report.contains("shown=1")) << c.label;
        EXPECT_TRUE(run.report.contains("areas=9")) << c.label;
        EXPECT_EQ(run.report.filter("message=").size(), 1) << c.label << run.report.join('|').toStdString();
        EXPECT_TRUE(run.report.contains("message=" + c.message)) << c.label << run.report.join('|').toStdString();
        // Area 8 keeps what it held: empty default templates.
        EXPECT_TRUE(run.report.contains("area8name1=")) << c.label;
    }
}

namespace {

// The editor program itself, started with the offscreen platform and a
// runtime, settings, data, home and temporary folder of the test's own (the
// lock has places in the last two as well).
class EditorProcess {
public:
    EditorProcess(const QString& runtimeFolder, const QString& homeFolder, const QStringList& arguments = {},
                  const QHash<QString, QString>& extraEnvironment = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QDir().mkpath(homeFolder + "/tmp");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
        environment.insert("HOME", homeFolder);
        environment.insert("TMPDIR", homeFolder + "/tmp");
        environment.insert("XDG_CONFIG_HOME", homeFolder + "/config");
        environment.insert("CORVANE_APPDATA_DIR", homeFolder + "/appdata");
        environment.insert("CORVANE_MIDI_API", "none");
        for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_EDITOR_PROGRAM), arguments);
    }
    ~EditorProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QProcess process;
};

// Folders of a test's own for the editors' runtime (lock and channel) and
// home; this process speaks on the editors' channel as a second start would.
class EditorsChannel {
public:
    EditorsChannel() : savedRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    ~EditorsChannel() { qputenv("XDG_RUNTIME_DIR", savedRuntime); }
    bool valid() const { return runtime.isValid() && home.isValid(); }
    // A running first start answers (it serves once its window is shown).
    bool answered() const
    {
        return platform::sendHandOver(runtime.path(), QStringLiteral("Varelo TK37/TK52 Corvane Message 64bit"),
                                      platform::handOverPayload(QByteArray()), 1000)
            == platform::HandOverAnswer::Taken;
    }

    QTemporaryDir runtime;
    QTemporaryDir home;

private:
    QByteArray savedRuntime;
};

} // namespace

TEST(StartUp, OneEditorPerUserAndASecondStartHandsOverAndEnds)
{
    EditorsChannel channel;
    ASSERT_TRUE(channel.valid());
    QTemporaryDir& runtime = channel.runtime;
    QTemporaryDir& home = channel.home;
    auto answered = [&] { return channel.answered(); };

    EditorProcess first(runtime.path(), home.path());
    ASSERT_TRUE(first.process.waitForStarted());
    // The first start serves second starts once its window is shown.
    ASSERT_TRUE(testsupport::waitUntil(answered, 60000)) << first.process.readAll().toStdString();

    // The running editor keeps the MIDI port identities in its settings
    // from its start on; the second starts must not touch them.
    const QString settings = home.filePath("config/Varelo/TK37_TK52Corvane.conf");
    auto settingsState = [&] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    // The ports are listed just after the first paint, which may follow the
    // first answer.
    ASSERT_TRUE(testsupport::waitUntil([&] { return settingsState().contains("SystemPorts"); }, 30000))
        << settingsState().toStdString();
    const QByteArray settingsBefore = settingsState();
    const QDateTime modifiedBefore = QFileInfo(settings).lastModified();

    const QString bank = home.filePath("Set ä.Q7M");
    writeFactoryBank(bank);
    // A missing file is not taken: that second start says so in its exit code.
    const struct {
        QStringList arguments;
        int exitCode;
    } seconds[] = {{QStringList(), 0}, {QStringList({bank}), 0}, {QStringList({home.filePath("none")}), 1}};
    for (const auto& second : seconds) {
        EditorProcess process(runtime.path(), home.path(), second.arguments);
        ASSERT_TRUE(process.process.waitForFinished(30000)) << second.arguments.join(' ').toStdString();
        EXPECT_EQ(process.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.process.exitCode(), second.exitCode) << second.arguments.join(' ').toStdString();
        EXPECT_EQ(first.process.state(), QProcess::Running);
    }
    // The second starts wrote no settings of their own.
    EXPECT_EQ(settingsState(), settingsBefore);
    EXPECT_EQ(QFileInfo(settings).lastModified(), modifiedBefore);

    // A first start that was killed leaves no lock behind: the next start is
    // the first one again and serves the channel.
    first.process.kill();
    ASSERT_TRUE(first.process.waitForFinished(10000));
    EXPECT_FALSE(answered());
    EditorProcess next(runtime.path(), home.path());
    ASSERT_TRUE(next.process.waitForStarted());
    EXPECT_TRUE(testsupport::waitUntil(answered, 60000)) << next.process.readAll().toStdString();
    EXPECT_EQ(next.process.state(), QProcess::Running);
}

namespace {

// The editor's settings file under a test home folder.
QString settingsFile(const QString& homeFolder)
{
    return homeFolder + "/config/Varelo/TK37_TK52Corvane.conf";
}

// No keyboard chosen, so that no port message stands in the way of an open.
void chooseNoKeyboard(const QString& homeFolder)
{
    QSettings settings(settingsFile(homeFolder), QSettings::IniFormat);
    settings.setValue("PortName", "Not Assigned");
}

// The folder the editor remembers after opening a bank (the settings reach
// the file from the editor's event loop, so a running editor shows it too).
QString rememberedFolder(const QString& homeFolder)
{
    QSettings settings(settingsFile(homeFolder), QSettings::IniFormat);
    return settings.value("WorkingFolder").toString();
}

} // namespace

TEST(StartUp, AFileNamedOnTheCommandLineIsOpened)
{
    QTemporaryDir runtime;
    QTemporaryDir home;
    ASSERT_TRUE(runtime.isValid() && home.isValid());
    chooseNoKeyboard(home.path());
    ASSERT_TRUE(QDir(home.path()).mkpath("Bänke"));
    const QString bank = home.filePath("Bänke/Start €.Q7M");
    writeFactoryBank(bank);

    EditorProcess editor(runtime.path(), home.path(), {bank});
    ASSERT_TRUE(editor.process.waitForStarted());
    EXPECT_TRUE(testsupport::waitUntil([&] { return rememberedFolder(home.path()) == home.filePath("Bänke"); }, 60000))
        << editor.process.readAll().toStdString();
    EXPECT_EQ(editor.process.state(), QProcess::Running);
}

TEST(StartUp, ASecondStartHandsItsFileToTheRunningEditorWhichOpensIt)
{
    EditorsChannel channel;
    ASSERT_TRUE(channel.valid());
    QTemporaryDir& runtime = channel.runtime;
    QTemporaryDir& home = channel.home;
    chooseNoKeyboard(home.path());

    EditorProcess first(runtime.path(), home.path());
    ASSERT_TRUE(first.process.waitForStarted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return channel.answered(); }, 60000))
        << first.process.readAll().toStdString();
    EXPECT_EQ(rememberedFolder(home.path()), QString());

    // A bank file is opened by the running editor.
    ASSERT_TRUE(QDir(home.path()).mkpath("Übergabe"));
    const QString bank = home.filePath("Übergabe/Set ä.Q7M");
    writeFactoryBank(bank);
    {
        EditorProcess second(runtime.path(), home.path(), {bank});
        ASSERT_TRUE(second.process.waitForFinished(30000));
        EXPECT_EQ(second.process.exitCode(), 0);
    }
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return rememberedFolder(home.path()) == home.filePath("Übergabe"); }, 30000));
    // A folder is no bank file: the running editor does not open it (its
    // message says so), and the second start says so in its exit code.
    ASSERT_TRUE(QDir(home.path()).mkpath("Ordner.Q7M"));
    {
        EditorProcess second(runtime.path(), home.path(), {home.filePath("Ordner.Q7M")});
        ASSERT_TRUE(second.process.waitForFinished(30000));
        EXPECT_EQ(second.process.exitCode(), 1);
    }
    EXPECT_EQ(rememberedFolder(home.path()), home.filePath("Übergabe"));
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

namespace {

// Every file and folder below `root`, as paths relative to it.
QStringList everythingBelow(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

// True when `path` is `place` itself, lies inside it, or is a folder on the
// way to it.
bool isWithin(const QString& path, const QString& place)
{
    return path == place || path.startsWith(place + '/') || place.startsWith(path + '/');
}

} // namespace

// A first run for a user who has nothing yet: a home folder and a temporary
// folder of their own and no XDG variables, as a plain login has. The run
// opens the File > Open dialog once. Afterwards only the editor's settings,
// its data folder and its lock (with its folder) exist, and the dialog
// started in the home folder (there is no documents folder) with no file
// name offered.
TEST(StartUp, AFirstRunLeavesNothingOutsideTheEditorsOwnPlaces)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath("home");
    const QString temp = root.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(temp));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "CORVANE_APPDATA_DIR", "CORVANE_DOCUMENTS_DIR"})
        environment.remove(name);
    environment.insert("HOME", home);
    environment.insert("TMPDIR", temp);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("CORVANE_MIDI_API", "none");
    QProcess session;
    session.setProcessEnvironment(environment);
    session.start(QStringLiteral(CORVANE_DIALOG_SESSION), QStringList());
    ASSERT_TRUE(session.waitForFinished(90000));
    const QString output = QString::fromLocal8Bit(session.readAllStandardOutput());
    ASSERT_EQ(session.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(session.exitCode(), 0) << output.toStdString() << session.readAllStandardError().toStdString();

    EXPECT_TRUE(output.contains("dialog-folder " + home + '\n')) << output.toStdString();
    EXPECT_TRUE(output.contains("dialog-file \n")) << output.toStdString();

    const QString settings = ".config/Varelo/TK37_TK52Corvane.conf";
    const QString dataFolder = ".local/share/Varelo/TK37_TK52 Corvane 64bit";
    for (const QString& path : everythingBelow(home))
        EXPECT_TRUE(isWithin(path, settings) || isWithin(path, dataFolder))
            << "left in the home folder: " << path.toStdString();
    const QString lock = QStringLiteral("corvane-%1/Varelo-TK37-TK52-Corvane-Mutex.lock").arg(::geteuid());
    for (const QString& path : everythingBelow(temp))
        EXPECT_TRUE(isWithin(path, lock)) << "left in the temporary folder: " << path.toStdString();

    // The MIDI port identities are part of the editor's settings.
    const QSettings stored(QDir(home).filePath(settings), QSettings::IniFormat);
    EXPECT_TRUE(stored.contains("preferences/SystemPorts/Input/portNames"));
    EXPECT_TRUE(stored.contains("preferences/SystemPorts/Output/portIds"));
    EXPECT_TRUE(stored.contains("WindowX"));
}

namespace {

// One run of the start-up session (StartUpSession.cpp) with no keyboard
// anywhere and none remembered: its report lines.
QStringList startUpSession(const QStringList& arguments, QTemporaryDir& home, const QString& firstPicture = QString(),
                           const QString& midiApi = QStringLiteral("none"))
{
    QTemporaryDir runtime;
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!firstPicture.isEmpty())
        environment.insert("CORVANE_FIRST_PAINT_PICTURE", firstPicture);
    QDir().mkpath(home.path() + "/tmp");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("HOME", home.path());
    environment.insert("TMPDIR", home.path() + "/tmp");
    environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
    environment.insert("CORVANE_APPDATA_DIR", home.path() + "/appdata");
    environment.insert("CORVANE_MIDI_API", midiApi);
    session.setProcessEnvironment(environment);
    session.start(QStringLiteral(CORVANE_STARTUP_SESSION), arguments);
    if (!session.waitForFinished(90000)) {
        session.kill();
        session.waitForFinished();
        return {QStringLiteral("(no end)")};
    }
    const QString output = QString::fromLocal8Bit(session.readAllStandardOutput());
    QStringList lines;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith("first-paint") || line.startsWith("start-up-completed") || line.startsWith("bank-opened"))
            lines << line;
    }
    if (session.exitStatus() != QProcess::NormalExit || session.exitCode() != 0)
        lines << QStringLiteral("exit %1: ").arg(session.exitCode()) + output
                + QString::fromLocal8Bit(session.readAllStandardError());
    return lines;
}

} // namespace

// The window is painted with the template page before the rest of the
// start-up runs; the port-not-found message and the library page come right
// after it, and a bank named on the command line waits for the message, as
// it waited when the message opened with the window.
TEST(StartUp, TheWindowIsPaintedFirstAndThePortMessageFollows)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(QStringLiteral(CORVANE_ARTEFACTS_DIR));
    const QString picture = QStringLiteral(CORVANE_ARTEFACTS_DIR "/main-window-first-paint.png");
    QFile::remove(picture);
    const QStringList lines = startUpSession({}, home, picture);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), "first-paint complete=0 pages=1 overlays=0 port-not-found=0 midi=0 file=");
    EXPECT_EQ(lines.at(1), "start-up-completed complete=1 pages=2 overlays=1 port-not-found=1 midi=0 file=");
    // The first picture is the whole window with its template page.
    const QImage first(picture);
    EXPECT_EQ(first.size(), QSize(470, 465));
}

TEST(StartUp, ABankNamedAtStartOpensOnceThePortMessageIsAnswered)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString bank = home.filePath("Start.Q7M");
    writeFactoryBank(bank);
    const QStringList lines = startUpSession({bank}, home);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), "first-paint complete=0 pages=1 overlays=0 port-not-found=0 midi=0 file=");
    EXPECT_EQ(lines.at(1), "start-up-completed complete=1 pages=2 overlays=1 port-not-found=1 midi=0 file=")
        << "the bank waits for the message";
    EXPECT_EQ(lines.at(2), "bank-opened complete=1 pages=2 overlays=0 port-not-found=0 midi=0 file=" + bank);
}

// The system's MIDI libraries (RtMidi, ALSA, JACK) are loaded when the port
// list is first built, after the first paint, not with the program.
TEST(StartUp, TheSystemsMidiIsLoadedOnlyWhenThePortsAreListed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // ALSA: where the system has no sequencer, it lists nothing, and it
    // never disturbs the JACK servers of other tests.
    const QStringList lines = startUpSession({}, home, QString(), QStringLiteral("alsa"));
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith("first-paint ") && lines.at(0).contains(" midi=0 "))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith("start-up-completed ") && lines.at(1).contains(" midi=1 "))
        << lines.at(1).toStdString();
}
