// The editor program idle beside the keyboard emulator program, both on a
// private JACK server: the window shown, the keyboard online (Active Sensing
// every 300 ms), nothing done for 30 s.
//   BM_IdleAfterStartUpReceive  after the start-up receive of the keyboard's
//                               100 templates has completed
//   BM_IdleOnTheFailureScreen   after a start-up receive that the keyboard
//                               never answered ended on the failure screen
//                               (the receive's time-out: about a minute)
// Counters: cpu_pct is the editor's processor time (all threads) as a share
// of one core, main_thread_pct the GUI thread's alone, wakeups_per_s the
// context switches of all its threads per second. Everything runs with
// folders of its own, and every process started here is stopped by its pid.
// The editor uses the offscreen platform unless QT_QPA_PLATFORM is set (for
// example xcb, with DISPLAY naming an X server such as Xvfb).
#include "bench/support/PrivateEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int IdleSeconds = 30;

// Processor time (ns) and context switches of a process, summed over its
// threads, from the scheduler's own counters.
struct Usage {
    double allNs = 0;
    double mainNs = 0;
    double switches = 0;
};

double firstNumber(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().split(' ').value(0).trimmed().toDouble();
}

double switchesOf(const QString& taskFolder)
{
    QFile file(taskFolder + QStringLiteral("/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    double total = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return total;
}

Usage usageOf(qint64 pid)
{
    Usage usage;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = tasks + QLatin1Char('/') + task;
        const double ns = firstNumber(folder + QStringLiteral("/schedstat"));
        usage.allNs += ns;
        if (task.toLongLong() == pid)
            usage.mainNs = ns;
        usage.switches += switchesOf(folder);
    }
    return usage;
}

// A child process stopped by its pid when the object goes.
class Child {
public:
    // A child whose output nobody reads writes it nowhere, so that it never
    // blocks on a full pipe (and so ends when asked to).
    Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
          bool readOutput = true)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (!readOutput)
            m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        m_process.waitForStarted(10000);
    }
    // A JACK server killed hard keeps its place in the machine's short list
    // of servers: it gets time to end by itself.
    ~Child()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(20000)) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

    // The next line of standard output that starts with `prefix`.
    QByteArray lineStartingWith(const QByteArray& prefix, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(prefix))
                    return line;
            }
            m_process.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        }
        return QByteArray();
    }
    QByteArray ask(const QByteArray& command, const QByteArray& answerPrefix, int timeoutMs = 10000)
    {
        m_process.write(command + '\n');
        m_process.waitForBytesWritten(1000);
        return lineStartingWith(answerPrefix, timeoutMs);
    }

private:
    QProcess m_process;
};

int field(const QByteArray& status, const QByteArray& name)
{
    const int at = status.indexOf(' ' + name + '=');
    if (at < 0)
        return -1;
    const int begin = at + name.size() + 2;
    const int end = status.indexOf(' ', begin);
    return status.mid(begin, end < 0 ? -1 : end - begin).toInt();
}

// The private JACK server, the keyboard and the editor, started in that order.
class Rig {
public:
    explicit Rig(bool keyboardAnswers)
    {
        if (!m_private.valid()) {
            m_problem = "no private folders for the programs";
            return;
        }
        QProcessEnvironment& environment = m_private.environment();
        // The caller may choose a display (an X server); offscreen otherwise.
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("CORVANE_MIDI_API"), QStringLiteral("jack"));
        // One name for every run: a server of an earlier run that did not
        // end cleanly left its entry in JACK's list of servers (which holds
        // eight), and only a server of the same name takes it back.
        environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("corvane-idle-bench"));
        environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));

        // A long period keeps every client clear of missed cycles.
        m_jack = std::make_unique<Child>(QStringLiteral("jackd"),
                                         QStringList {QStringLiteral("--no-realtime"), QStringLiteral("-n"),
                                                      environment.value(QStringLiteral("JACK_DEFAULT_SERVER")),
                                                      QStringLiteral("-d"), QStringLiteral("dummy"),
                                                      QStringLiteral("-r"), QStringLiteral("48000"),
                                                      QStringLiteral("-p"), QStringLiteral("1024")},
                                         environment, false);
        QProcess wait;
        wait.setProcessEnvironment(environment);
        wait.start(QStringLiteral("jack_wait"), {QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("10")});
        if (!wait.waitForFinished(15000) || wait.exitCode() != 0) {
            m_problem = "the JACK server did not start";
            return;
        }

        m_keyboard = std::make_unique<Child>(QStringLiteral(CORVANE_KEYBOARD_EMULATOR), QStringList(), environment);
        if (m_keyboard->lineStartingWith("ready", 30000).isEmpty()) {
            m_problem = "the keyboard emulator did not start";
            return;
        }
        if (!keyboardAnswers && m_keyboard->ask("answering off", "ok").isEmpty()) {
            m_problem = "the keyboard emulator did not take its command";
            return;
        }
        m_editor = std::make_unique<Child>(QStringLiteral(CORVANE_EDITOR_PROGRAM), QStringList(), environment);
        if (!m_editor->running())
            m_problem = "the editor did not start";
    }

    ~Rig()
    {
        m_editor.reset();
        if (m_keyboard && m_keyboard->running())
            m_keyboard->ask("quit", "bye", 5000);
        m_keyboard.reset();
        m_jack.reset();
    }

    const char* problem() const { return m_problem; }

    // The keyboard has sent every template it was asked for, and the editor
    // has had time to take them in and close the synchronisation overlay.
    bool receiveCompleted(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (field(m_keyboard->ask("status", "status"), "dumps") >= 100) {
                QThread::sleep(3);
                return m_editor->running();
            }
            QThread::msleep(250);
        }
        return false;
    }

    // A receive that the keyboard does not answer ends after the editor's
    // time-out for a receive (60 s) on the failure screen.
    bool receiveFailed()
    {
        QThread::sleep(60 + 5);
        return m_editor->running() && field(m_keyboard->ask("status", "status"), "dumps") == 0;
    }

    qint64 editorPid() const { return m_editor->pid(); }

private:
    PrivateEnvironment m_private;
    std::unique_ptr<Child> m_jack;
    std::unique_ptr<Child> m_keyboard;
    std::unique_ptr<Child> m_editor;
    const char* m_problem = nullptr;
};

void measureIdle(benchmark::State& state, Rig& rig)
{
    for (auto _ : state) {
        const Usage before = usageOf(rig.editorPid());
        QElapsedTimer wall;
        wall.start();
        QThread::sleep(IdleSeconds);
        const Usage after = usageOf(rig.editorPid());
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["cpu_pct"] = (after.allNs - before.allNs) / 1e9 / seconds * 100.0;
        state.counters["main_thread_pct"] = (after.mainNs - before.mainNs) / 1e9 / seconds * 100.0;
        state.counters["wakeups_per_s"] = (after.switches - before.switches) / seconds;
    }
}

void BM_IdleAfterStartUpReceive(benchmark::State& state)
{
    Rig rig(true);
    if (rig.problem()) {
        state.SkipWithError(rig.problem());
        return;
    }
    if (!rig.receiveCompleted(120000)) {
        state.SkipWithError("the start-up receive did not complete");
        return;
    }
    measureIdle(state, rig);
}
BENCHMARK(BM_IdleAfterStartUpReceive)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_IdleOnTheFailureScreen(benchmark::State& state)
{
    Rig rig(false);
    if (rig.problem()) {
        state.SkipWithError(rig.problem());
        return;
    }
    if (!rig.receiveFailed()) {
        state.SkipWithError("the start-up receive did not end on the failure screen");
        return;
    }
    measureIdle(state, rig);
}
BENCHMARK(BM_IdleOnTheFailureScreen)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
