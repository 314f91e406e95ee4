// Second starts of the real editor program while a first start runs (the
// editor's own start in a session that reports what it opens and the
// messages it shows): what the running editor does with the file, what the
// second start says and its exit code, file names that are no valid UTF-8,
// and where the two meet when their environments differ, the temporary
// folder is deep or its runtime folder name is another user's.
#include "tests/support/TestSupport.h"
#include "tests/support/UnusualFiles.h"

#include "memory/BankFile.h"
#include "memory/RemoteMemAPI.h"
#include "platform/system/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString SocketName = QStringLiteral("Varelo-TK37-TK52-Corvane-Message-64bit.socket");

QString userFolderName()
{
    return QStringLiteral("corvane-") + QString::number(::geteuid());
}

// A first start (the session) and second starts (the editor program) in a
// home, a runtime folder and a temporary folder of the test's own.
class SecondStarts : public ::testing::Test {
protected:
    SecondStarts()
    {
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        for (const QString& folder : {home(), temp(), files()})
            QDir().mkpath(folder);
        QDir().mkdir(runtime());
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("CORVANE_MIDI_API", "none");
        environment.insert("XDG_CONFIG_HOME", home() + "/config");
        environment.insert("CORVANE_APPDATA_DIR", home() + "/appdata");
        environment.insert("HOME", home());
        environment.insert("TMPDIR", temp());
        environment.insert("XDG_RUNTIME_DIR", runtime());
        // No keyboard chosen, so that no port message stands in the way.
        QSettings settings(home() + "/config/Varelo/TK37_TK52Corvane.conf", QSettings::IniFormat);
        settings.setValue("PortName", "Not Assigned");
    }
    ~SecondStarts() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(10000);
        }
    }

    QString home() const { return root.path() + "/home"; }
    QString temp() const { return root.path() + "/tmp"; }
    QString files() const { return root.path() + "/files"; }
    QString runtime() const { return root.path() + "/runtime"; }

    // A bank file that opens.
    QString writeBank(const QString& name)
    {
        const QString path = files() + '/' + name;
        RemoteMemAPI api;
        QFile file(path);
        QString message;
        EXPECT_TRUE(BankFile::save(api, 1, &file, &message)) << message.toStdString();
        return path;
    }

    // Starts the first editor and waits until it serves second starts.
    ::testing::AssertionResult startFirst(const QStringList& arguments = {})
    {
        output.clear();
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::SeparateChannels);
        first.start(QStringLiteral(CORVANE_HANDOVER_SESSION), arguments);
        if (!first.waitForStarted(10000))
            return ::testing::AssertionFailure() << "the first editor did not start";
        if (!waitForLine(QStringLiteral("serving"), 60000))
            return ::testing::AssertionFailure() << "the first editor does not serve (exit " << first.exitCode()
                                                 << "): " << first.readAllStandardError().toStdString();
        return ::testing::AssertionSuccess();
    }

    void stopFirst()
    {
        first.kill();
        first.waitForFinished(10000);
    }

    struct Run {
        int exitCode = -1;
        QString errors;
        QByteArray errorBytes;
    };
    Run runSecond(const QStringList& arguments, const QString& workingFolder = QString())
    {
        QProcess second;
        second.setProcessEnvironment(environment);
        if (!workingFolder.isEmpty())
            second.setWorkingDirectory(workingFolder);
        second.start(QStringLiteral(CORVANE_EDITOR_PROGRAM), arguments);
        Run run;
        if (!second.waitForFinished(30000)) {
            second.kill();
            second.waitForFinished();
            run.errors = QStringLiteral("(no end)");
            return run;
        }
        run.exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
        run.errorBytes = second.readAllStandardError();
        run.errors = QString::fromLocal8Bit(run.errorBytes);
        return run;
    }

    // A second start hands the bank over and ends with success, and the
    // first editor opens the bank.
    ::testing::AssertionResult handsOverAndOpens(const QString& bank)
    {
        const Run run = runSecond({bank});
        if (run.exitCode != 0 || !run.errors.isEmpty())
            return ::testing::AssertionFailure()
                << "the second start ended with " << run.exitCode << ": " << run.errors.toStdString();
        if (!waitForLine("opened " + bank))
            return ::testing::AssertionFailure() << "success was reported, yet the file was not opened";
        return ::testing::AssertionSuccess();
    }

    // The first editor's report so far.
    QStringList lines()
    {
        output += first.readAllStandardOutput();
        return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
    }
    // The same as the bytes written, for file names that are no UTF-8.
    QList<QByteArray> byteLines()
    {
        lines();
        QList<QByteArray> split = output.split('\n');
        split.removeAll(QByteArray());
        return split;
    }
    bool waitForByteLine(const QByteArray& line, int timeoutMs = 15000)
    {
        return testsupport::waitUntil(
                   [&] { return byteLines().contains(line) || first.state() == QProcess::NotRunning; }, timeoutMs)
            && byteLines().contains(line);
    }
    bool waitForLine(const QString& line, int timeoutMs = 15000)
    {
        return testsupport::waitUntil([&] { return lines().contains(line) || first.state() == QProcess::NotRunning; },
                                      timeoutMs)
            && lines().contains(line);
    }

    QTemporaryDir root;
    QProcessEnvironment environment;
    QProcess first;
    QByteArray output;
};

// A file the running editor cannot open is reported twice: by the running
// editor in its message, as at a first start, and by the second start,
// which ends with a failure code. A missing file opens nothing and shows
// nothing there; the second start says so.
TEST_F(SecondStarts, WhatTheRunningEditorDoesNotOpenTheSecondStartReports)
{
    const QString bank = writeBank("Übergabe €.Q7M");
    const QString folder = files() + "/Ordner.Q7M";
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString pipe = files() + "/Rohr.Q7M";
    ASSERT_TRUE(testsupport::makePipe(pipe));
    testsupport::PipeWatchdog watchdog(pipe);
    const QString missing = files() + "/fehlt.Q7M";
    // The running editor's messages as it shows them.
    const QString pictures = QStringLiteral(CORVANE_ARTEFACTS_DIR "/second-start-refused");
    QDir(pictures).removeRecursively();
    QDir().mkpath(pictures);
    environment.insert("CORVANE_SESSION_PICTURES", pictures);
    ASSERT_TRUE(startFirst());

    const struct {
        const char* what;
        QString path;
        int exitCode;
        QString error;
        QString line; // the running editor's report
    } cases[] = {
        {"bank file", bank, 0, QString(), "opened " + bank},
        {"missing file", missing, 1, "Corvane: " + missing + ": File was not found.\n", QString()},
        {"folder", folder, 1, "Corvane: " + folder + ": File could not be opened.\n",
         "message File could not be opened."},
        {"named pipe", pipe, 1, "Corvane: " + pipe + ": File could not be opened.\n",
         "message File could not be opened."},
    };
    QStringList expected {"serving"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Run run = runSecond({c.path});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.errors, c.error);
        if (!c.line.isEmpty()) {
            expected << c.line;
            EXPECT_TRUE(testsupport::waitUntil([&] { return lines().size() >= expected.size(); }, 15000));
        }
        EXPECT_EQ(lines(), expected);
    }
    EXPECT_EQ(watchdog.readersReleased(), 0) << "the pipe was opened for reading";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(QDir(pictures).entryList({"*.png"}), (QStringList {"message-1.png", "message-2.png"}));
}

// A dialog the user has not answered yet keeps the running editor from
// taking the file: the second start says that the file was not opened.
TEST_F(SecondStarts, WhileADialogIsOpenTheSecondStartSaysItsFileWasNotOpened)
{
    const QString bank = writeBank("waiting.Q7M");
    environment.insert("CORVANE_SESSION_DIALOG", "1");
    ASSERT_TRUE(startFirst());
    ASSERT_TRUE(waitForLine("dialog"));

    const Run run = runSecond({bank});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "Corvane: the running editor has a dialog open: " + bank + " was not opened.\n");
    testsupport::waitUntil([&] { return lines().size() > 2; }, 1000);
    EXPECT_EQ(lines(), (QStringList {"serving", "dialog"}));
}

// Second starts that stall hold every place the running editor serves at
// once: a second start that comes meanwhile is either served or says that
// its file was not opened, never reports success for a file that is not.
TEST_F(SecondStarts, ASecondStartBehindStalledOnesIsServedOrSaysSo)
{
    const QString bank = writeBank("behind.Q7M");
    ASSERT_TRUE(startFirst());
    std::vector<std::unique_ptr<QLocalSocket>> stalled;
    for (int n = 0; n < 8; ++n) {
        stalled.push_back(std::make_unique<QLocalSocket>());
        stalled.back()->connectToServer(runtime() + '/' + SocketName);
        ASSERT_TRUE(stalled.back()->waitForConnected(5000));
        stalled.back()->write(QByteArray("\x10\0", 2));
        stalled.back()->flush();
    }

    const Run run = runSecond({bank});
    const QString opened = "opened " + bank;
    if (run.exitCode == 0) {
        EXPECT_EQ(run.errors, QString());
        EXPECT_TRUE(waitForLine(opened)) << "success was reported, yet the file was not opened";
    } else {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.endsWith(bank + " was not opened.\n")) << run.errors.toStdString();
        testsupport::waitUntil([&] { return lines().contains(opened); }, 1000);
        EXPECT_FALSE(lines().contains(opened)) << "failure was reported, yet the file was opened";
    }
}

// A second start while the running editor shows its library page: the page
// opens no bank (its working copy waits for OK or Cancel), so the second
// start says that its file was not opened, and ends with a failure code. A
// second start without a file only brings the editor to the front.
TEST_F(SecondStarts, OnTheLibraryPageTheSecondStartSaysItsFileWasNotOpened)
{
    const QString bank = writeBank("library.Q7M");
    environment.insert("CORVANE_SESSION_LIBRARY", "1");
    ASSERT_TRUE(startFirst());
    ASSERT_TRUE(waitForLine("library"));

    const Run run = runSecond({bank});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "Corvane: the running editor shows its library page: " + bank + " was not opened.\n");
    const Run front = runSecond({});
    EXPECT_EQ(front.exitCode, 0);
    EXPECT_EQ(front.errors, QString());
    testsupport::waitUntil([&] { return lines().size() > 2; }, 1000);
    EXPECT_EQ(lines(), (QStringList {"serving", "library"}));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The session's report of a path: the bytes, a back slash and a line break
// written out.
QByteArray reportedAsOpened(const QByteArray& path)
{
    QByteArray line = path;
    line.replace('\\', "\\\\");
    line.replace('\n', "\\n");
    return "opened " + line;
}

// Any name the file system holds opens, valid UTF-8 or not, handed over by
// a second start (by its absolute path, or relative to the second start's
// working folder) and named to a first start. A missing one is reported
// with its name as it was given.
TEST_F(SecondStarts, AnyNameTheFileSystemHoldsOpens)
{
    // This process hands the names to its children byte for byte.
    platform::keepFileNamesByteExact();
    QFile bankFile(writeBank("template.Q7M"));
    ASSERT_TRUE(bankFile.open(QIODevice::ReadOnly));
    const QByteArray bank = bankFile.readAll();
    const QByteArray folder = QFile::encodeName(files()) + "/B\xe4nke \xff";
    ASSERT_TRUE(testsupport::writeFileAt(folder + "/plain.Q7M", bank));
    const QList<testsupport::UnusualName> names = testsupport::unusualFileNames();
    for (const testsupport::UnusualName& name : names)
        ASSERT_TRUE(testsupport::writeFileAt(folder + '/' + name.bytes, bank)) << name.what;

    ASSERT_TRUE(startFirst());
    for (const testsupport::UnusualName& name : names) {
        SCOPED_TRACE(name.what);
        const QByteArray path = folder + '/' + name.bytes;
        const Run run = runSecond({QFile::decodeName(path)});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.errorBytes, QByteArray());
        EXPECT_TRUE(waitForByteLine(reportedAsOpened(path)));
    }
    {
        SCOPED_TRACE("relative");
        const QByteArray path = folder + '/' + names.first().bytes;
        // Another file first, so that the same one opens anew.
        EXPECT_EQ(runSecond({QFile::decodeName(folder + "/plain.Q7M")}).exitCode, 0);
        EXPECT_TRUE(waitForByteLine(reportedAsOpened(folder + "/plain.Q7M")));
        const Run run = runSecond({QFile::decodeName(names.first().bytes)}, QFile::decodeName(folder));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(testsupport::waitUntil([&] { return byteLines().count(reportedAsOpened(path)) == 2; }, 15000));
    }
    {
        SCOPED_TRACE("missing");
        const QByteArray missing = folder + "/gone \xff\xfe.Q7M";
        const Run run = runSecond({QFile::decodeName(missing)});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errorBytes, "Corvane: " + missing + ": File was not found.\n");
    }
    stopFirst();

    // Each named to a first start.
    for (const testsupport::UnusualName& name : names) {
        SCOPED_TRACE(name.what);
        const QByteArray path = folder + '/' + name.bytes;
        ASSERT_TRUE(startFirst({QFile::decodeName(path)}));
        EXPECT_TRUE(waitForByteLine(reportedAsOpened(path)));
        stopFirst();
    }
}

// The first editor and a second start that differ in XDG_RUNTIME_DIR (set
// for one and not for the other, as for a start from a terminal without a
// login session, or naming other folders) still meet: the second start
// hands its file over instead of starting a second editor.
TEST_F(SecondStarts, AStartWithAnotherRuntimeFolderStillFindsTheRunningEditor)
{
    const QString otherRuntime = root.path() + "/other-runtime";
    ASSERT_TRUE(QDir().mkdir(otherRuntime));
    ::chmod(QFile::encodeName(otherRuntime).constData(), 0700);
    const struct {
        const char* what;
        QString first;
        QString second;
    } cases[] = {
        {"set for the first, unset for the second", runtime(), QString()},
        {"unset for the first, set for the second", QString(), runtime()},
        {"other folders", runtime(), otherRuntime},
    };
    const QProcessEnvironment base = environment;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString bank = writeBank(QStringLiteral("%1.Q7M").arg(QLatin1String(c.what)));
        environment = base;
        environment.remove("XDG_RUNTIME_DIR");
        if (!c.first.isEmpty())
            environment.insert("XDG_RUNTIME_DIR", c.first);
        ASSERT_TRUE(startFirst());
        environment.remove("XDG_RUNTIME_DIR");
        if (!c.second.isEmpty())
            environment.insert("XDG_RUNTIME_DIR", c.second);
        EXPECT_TRUE(handsOverAndOpens(bank));
        stopFirst();
    }
}

// With XDG_RUNTIME_DIR unset the runtime folder lies in the temporary
// folder; a deep one makes the channel's path longer than a local socket's
// address holds. The file is handed over all the same.
TEST_F(SecondStarts, ADeepTemporaryFolderStillCarriesTheHandOver)
{
    QString deep = temp();
    while (deep.size() < 120)
        deep += "/a-deep-temporary-folder";
    ASSERT_TRUE(QDir().mkpath(deep));
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", deep);
    ASSERT_GT(QFile::encodeName(deep + '/' + userFolderName() + '/' + SocketName).size(), 107);
    const QString bank = writeBank("deep.Q7M");
    ASSERT_TRUE(startFirst());
    EXPECT_TRUE(handsOverAndOpens(bank));
}

// What another user can put at <temp>/corvane-<uid> before the editor ever
// ran (the temporary folder is everyone's), with XDG_RUNTIME_DIR unset.
struct TakenName {
    const char* what;
    std::function<bool(const QString& path, const QString& elsewhere)> make;
};

void PrintTo(const TakenName& name, std::ostream* out)
{
    *out << name.what;
}

class TakenRuntimeFolderName : public SecondStarts, public ::testing::WithParamInterface<TakenName> {};

// The editor still starts, in a folder of its own in the home; nothing is
// followed or written into what the other user made; a second start finds
// the running editor and hands its file over.
TEST_P(TakenRuntimeFolderName, DoesNotKeepTheEditorFromStarting)
{
    environment.remove("XDG_RUNTIME_DIR");
    const QString taken = temp() + '/' + userFolderName();
    const QString elsewhere = temp() + "/elsewhere";
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    if (!GetParam().make(taken, elsewhere))
        GTEST_SKIP() << "cannot make it here (needs root)";
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(taken).constData(), &before), 0);
    const QString bank = writeBank("after.Q7M");

    ASSERT_TRUE(startFirst());
    EXPECT_TRUE(handsOverAndOpens(bank));
    EXPECT_TRUE(QFileInfo(home() + "/.cache/" + userFolderName() + '/' + SocketName).exists());

    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(taken).constData(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_size, before.st_size);
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_TRUE(QDir(elsewhere).isEmpty(everything));
    if (S_ISDIR(after.st_mode)) {
        EXPECT_TRUE(QDir(taken).isEmpty(everything));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TakenRuntimeFolderName,
    ::testing::Values(
        TakenName {"LinkToAFolder",
                   [](const QString& path, const QString& elsewhere) { return QFile::link(elsewhere, path); }},
        TakenName {"PlainFile",
                   [](const QString& path, const QString&) {
                       QFile file(path);
                       return file.open(QIODevice::WriteOnly) && file.write("other") == 5;
                   }},
        TakenName {"NamedPipe", [](const QString& path, const QString&) { return testsupport::makePipe(path); }},
        TakenName {"FolderOfAnotherUser",
                   [](const QString& path, const QString&) {
                       return ::geteuid() == 0 && QDir().mkdir(path)
                           && ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
                   }}),
    [](const ::testing::TestParamInfo<TakenName>& info) { return std::string(info.param.what); });

// Where no private folder can be had at all (the temporary folder's name is
// another user's and the home offers no private cache folder), the editor
// does not start, and says why and where: on standard error, and in a
// message that waits for the user. Nothing is made in a cache folder that
// others may write to.
TEST_F(SecondStarts, WithNoPrivateFolderTheEditorSaysWhatIsWrongAndWhere)
{
    environment.remove("XDG_RUNTIME_DIR");
    const QString taken = temp() + '/' + userFolderName();
    ASSERT_TRUE(QFile::link(files(), taken));
    const QString notAHome = files() + "/not-a-home";
    {
        QFile file(notAHome);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString sharedHome = files() + "/shared-home";
    ASSERT_TRUE(QDir().mkpath(sharedHome + "/.cache"));
    ASSERT_EQ(::chmod(QFile::encodeName(sharedHome + "/.cache").constData(), 0777), 0);

    struct Home {
        QString path;
        QString problem;
    };
    for (const Home& home : {Home {notAHome, notAHome + "/.cache cannot be created"},
                             Home {sharedHome, sharedHome + "/.cache may be written by other users"}}) {
        SCOPED_TRACE(home.path.toStdString());
        environment.insert("HOME", home.path);
        QProcess editor;
        editor.setProcessEnvironment(environment);
        editor.start(QStringLiteral(CORVANE_EDITOR_PROGRAM), QStringList());
        ASSERT_TRUE(editor.waitForStarted(10000));
        QString errors;
        testsupport::waitUntil(
            [&] {
                errors += QString::fromLocal8Bit(editor.readAllStandardError());
                return errors.contains(home.path) || editor.state() == QProcess::NotRunning;
            },
            30000);
        EXPECT_TRUE(errors.startsWith("Corvane: The editor cannot start: it has no private folder for its lock.\n"))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(taken + " is a symbolic link")) << errors.toStdString();
        EXPECT_TRUE(errors.contains(home.problem)) << errors.toStdString();
        // Its message waits for the user.
        EXPECT_FALSE(editor.waitForFinished(500));
        EXPECT_EQ(editor.state(), QProcess::Running);
        editor.kill();
        editor.waitForFinished(10000);
    }
    // Nothing was written through the other user's link, nor into the
    // cache folder others may write to.
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(files()).entryList(everything), (QStringList {"not-a-home", "shared-home"}));
    EXPECT_TRUE(QDir(sharedHome + "/.cache").isEmpty(everything));
}

} // namespace
