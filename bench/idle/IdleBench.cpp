// The editor program idle beside the keyboard emulator program, both on a
// private JACK server: the window shown, the keyboard online (Active Sensing
// every 300 ms), nothing done for 30 s.
//   BM_IdleAfterStartUpReceive  after the start-up receive of the keyboard's
//                               100 templates has completed and the
//                               synchronisation overlay has closed
//   BM_IdleOnTheFailureScreen   after a start-up receive that the keyboard
//                               never answered ended on the failure screen
//                               (the receive's time-out: about a minute):
//                               the editor asked (the keyboard saw its dump
//                               requests), no dump came, and the failure
//                               screen shows before and after the window
// Counters: cpu_pct is the editor's processor time (all threads, those that
// ended during the window included) as a share of one core,
// main_thread_pct the GUI thread's alone, wakeups_per_s the context
// switches of all its threads per second. The editor is its own start-up
// with one command reader (corvane_idle_probe). Everything runs with folders
// of its own and a JACK server of a name of this run, and every process
// started here is stopped by its pid. The editor uses the offscreen platform
// unless QT_QPA_PLATFORM is set (for example xcb, with DISPLAY naming an X
// server such as Xvfb).
#include "bench/support/ChildProgram.h"
#include "bench/support/PrivateEnvironment.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <memory>

#include <unistd.h>

namespace {

constexpr int IdleSeconds = 30;
// How often the threads' switch counts are read during the window.
constexpr int SampleMs = 100;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Processor time of the whole process in seconds: user and system time from
// /proc/<pid>/stat, which keeps the time of threads that have ended.
double processSeconds(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command name (which may hold spaces) in
    // parentheses: state is field 3, utime 14 and stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Processor time of one thread in seconds, from the scheduler's own counter.
double threadSeconds(qint64 pid, qint64 tid)
{
    return readAll(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid)).split(' ').value(0).toDouble() / 1e9;
}

double switchesOf(const QString& taskFolder)
{
    double total = 0;
    for (const QByteArray& line : readAll(taskFolder + QStringLiteral("/status")).split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return total;
}

// The context switches of a process's threads over a window. The kernel
// counts them per thread and drops a thread's count when it ends, so the
// threads are read every SampleMs and each keeps its last count: a thread
// that ends during the window adds what it had at its last reading, one
// that starts adds all of its own.
class SwitchCounter {
public:
    explicit SwitchCounter(qint64 pid) : m_tasks(QStringLiteral("/proc/%1/task").arg(pid)) { read(true); }
    void read(bool atStart = false)
    {
        for (const QString& task : QDir(m_tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const double count = switchesOf(m_tasks + QLatin1Char('/') + task);
            auto& seen = m_threads[task];
            if (atStart)
                seen.first = count;
            if (count > 0)
                seen.last = count;
        }
    }
    double total() const
    {
        double sum = 0;
        for (const auto& seen : m_threads)
            sum += seen.last - seen.first;
        return sum;
    }

private:
    struct Seen {
        double first = 0;
        double last = 0;
    };
    QString m_tasks;
    QHash<QString, Seen> m_threads;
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
        // A server name of this run: a server of another run (or one that
        // another run left behind) never takes our programs in.
        const QString server = QStringLiteral("corvane-idle-bench-%1").arg(QCoreApplication::applicationPid());
        environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), server);
        environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));

        // A long period keeps every client clear of missed cycles.
        m_jack = std::make_unique<ChildProgram>(QStringLiteral("jackd"),
                                                QStringList {QStringLiteral("--no-realtime"), QStringLiteral("-n"),
                                                             server, QStringLiteral("-d"), QStringLiteral("dummy"),
                                                             QStringLiteral("-r"), QStringLiteral("48000"),
                                                             QStringLiteral("-p"), QStringLiteral("1024")},
                                                environment, false);
        QProcess wait;
        wait.setProcessEnvironment(environment);
        wait.start(QStringLiteral("jack_wait"), {QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("10")});
        if (!wait.waitForFinished(15000) || wait.exitCode() != 0 || !m_jack->running()) {
            m_problem = "the JACK server did not start";
            return;
        }

        m_keyboard
            = std::make_unique<ChildProgram>(QStringLiteral(CORVANE_KEYBOARD_EMULATOR), QStringList(), environment);
        if (m_keyboard->lineStartingWith("ready", 30000).isEmpty()) {
            m_problem = "the keyboard emulator did not start";
            return;
        }
        if (!keyboardAnswers && m_keyboard->ask("answering off", "ok").isEmpty()) {
            m_problem = "the keyboard emulator did not take its command";
            return;
        }
        m_editor = std::make_unique<ChildProgram>(QStringLiteral(CORVANE_IDLE_PROBE), QStringList(), environment);
        if (!m_editor->running())
            m_problem = "the editor did not start";
    }

    // Each JACK client ends by its own command, ports closed, before the
    // server goes: one that vanishes with its client open can take the
    // server down with it, leaving its entry in JACK's list of servers.
    ~Rig()
    {
        if (m_editor)
            m_editor->finish("quit");
        m_editor.reset();
        if (m_keyboard)
            m_keyboard->finish("quit");
        m_keyboard.reset();
        m_jack.reset();
    }

    const char* problem() const { return m_problem; }

    QByteArray keyboardStatus() { return m_keyboard->ask("status", "status"); }
    // What the synchronisation overlay shows: none, running, failed or open.
    QByteArray syncState()
    {
        const QByteArray line = m_editor->ask("state", "state");
        return line.mid(line.indexOf("sync=") + 5);
    }

    // The keyboard has sent every template it was asked for, and the editor
    // has taken them in and closed the synchronisation overlay.
    bool receiveCompleted(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && m_editor->running()) {
            if (field(keyboardStatus(), "dumps") >= 100 && syncState() == "none")
                return true;
            QThread::msleep(250);
        }
        return false;
    }

    // A receive that the keyboard does not answer ends after the editor's
    // time-out for a receive (60 s) on the failure screen: the editor asked
    // for templates, none came, and the overlay shows the failure.
    bool onTheFailureScreen()
    {
        const QByteArray status = keyboardStatus();
        return m_editor->running() && field(status, "dump-requests") > 0 && field(status, "dumps") == 0
            && syncState() == "failed";
    }

    qint64 editorPid() const { return m_editor->pid(); }

private:
    PrivateEnvironment m_private;
    std::unique_ptr<ChildProgram> m_jack;
    std::unique_ptr<ChildProgram> m_keyboard;
    std::unique_ptr<ChildProgram> m_editor;
    const char* m_problem = nullptr;
};

void measureIdle(benchmark::State& state, Rig& rig)
{
    const qint64 pid = rig.editorPid();
    for (auto _ : state) {
        SwitchCounter switches(pid);
        const double cpuBefore = processSeconds(pid);
        const double mainBefore = threadSeconds(pid, pid);
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < IdleSeconds * 1000) {
            QThread::msleep(SampleMs);
            switches.read();
        }
        const double cpu = processSeconds(pid) - cpuBefore;
        const double main = threadSeconds(pid, pid) - mainBefore;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["cpu_pct"] = cpu / seconds * 100.0;
        state.counters["main_thread_pct"] = main / seconds * 100.0;
        state.counters["wakeups_per_s"] = switches.total() / seconds;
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
    if (rig.syncState() != "none")
        state.SkipWithError("the synchronisation overlay came back during the window");
}
BENCHMARK(BM_IdleAfterStartUpReceive)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_IdleOnTheFailureScreen(benchmark::State& state)
{
    Rig rig(false);
    if (rig.problem()) {
        state.SkipWithError(rig.problem());
        return;
    }
    QThread::sleep(60 + 5);
    if (!rig.onTheFailureScreen()) {
        state.SkipWithError("the start-up receive did not end on the failure screen");
        return;
    }
    measureIdle(state, rig);
    if (!rig.onTheFailureScreen())
        state.SkipWithError("the failure screen did not stay for the window");
}
BENCHMARK(BM_IdleOnTheFailureScreen)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
