// Two processes over a JACK server: the keyboard emulator program plays the
// keyboard with a bank file of random templates, this process is the
// editor's memory on the system's (RtMidi, JACK) MIDI backend. A full
// request-all completes and brings back exactly the bank.

#include "ProtocolTestSupport.h"
#include "TemplateHelpers.h"

#include "KeyboardBank.h"
#include "KeyboardEmulator.h"
#include "RtMidiBackend.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace prototest;
using kbemu::Memory;

namespace {

// The emulator program; stops it on destruction.
class KeyboardProgram {
public:
    explicit KeyboardProgram(const QStringList& arguments)
    {
        // The program's error output goes straight to the test's own, so only standard output is
        // searched for answers.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(CORVANE_KEYBOARD_EMULATOR), arguments);
    }
    ~KeyboardProgram()
    {
        m_process.write("quit\n");
        // The program gets five seconds to quit by itself before it is killed. The second wait
        // lets the killed process end before the QProcess is destroyed.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Sends a command (when given) and waits for the first printed line
    // that begins with `answer`.
    bool ask(const QString& command, const QString& answer, int timeoutMs)
    {
        if (!command.isEmpty())
            m_process.write((command + "\n").toUtf8());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // Complete lines are drained before the process state is checked, so an answer printed
            // just before the program exits is still found. Lines that do not match are used up:
            // they stay in m_printed for failure messages, but a later call cannot find them.
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_printed << line;
                if (line.startsWith(answer))
                    return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // Waits in short slices so that the time limit and an ended program are noticed soon.
            m_process.waitForReadyRead(50);
        }
        return false;
    }
    std::string printed() const { return m_printed.join("\n").toStdString(); }

private:
    QProcess m_process;
    QStringList m_printed;
};

TEST(JackEmulator, ARequestAllOverJackBringsBackTheKeyboardsBank)
{
    testsupport::TempFolder folder;
    const QString bankPath = folder.filePath("keyboard.Q7M");
    kbemu::KeyboardEmulator bank;  // what the keyboard will hold; never started
    std::mt19937 random(37);
    for (Memory memory : {Memory::Stored, Memory::Edit})
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            bank.setTemplate(memory, t, randomTemplate(random));
    bank.setCurrentTemplate(21);
    QString error;
    // The file has to be complete before the program starts, since the program loads its bank from
    // it.
    ASSERT_TRUE(kbemu::saveBank(bank, bankPath, &error)) << error.toStdString();

    // Set before the backend is created, and the check below confirms that JACK was really chosen
    // and no other MIDI system.
    qputenv("CORVANE_MIDI_API", "jack");
    auto jack = std::make_shared<pmidi::RtMidiBackend>();
    ASSERT_EQ(jack->api(), pmidi::RtMidiBackend::Api::Jack);
    // Put in place before the memory API is created. Locals are destroyed in reverse order, so the
    // backend also outlasts the API that uses it.
    pmidi::ScopedBackend use(jack);

    KeyboardProgram keyboard({"--bank", bankPath});
    // No command is sent; this only waits for the line that the program prints once it is ready.
    ASSERT_TRUE(keyboard.ask(QString(), "ready Varelo TK37/TK52", 70000)) << keyboard.printed();

    RemoteMemAPI api;
    installDeviceLink(api);
    memtest::setUpEditorAreas(api);
    SignalCounts completions(api);
    ASSERT_TRUE(openKeyboardPorts(api)) << api.inputPortNames().join(",").toStdString();
    // Each connection is confirmed from the keyboard's side before anything is requested, so no
    // part of the transfer goes to a port that is not joined yet. The outer limit of 15000 exceeds
    // the 10000 in the command, leaving the program time to give its own reply.
    for (const char* port : {"in 5", "out 5", "out 1"})
        ASSERT_TRUE(keyboard.ask(QString("wait-connected %1 10000").arg(port), "connected", 15000))
            << port << "\n" << keyboard.printed();

    // As in the virtual MIDI tests, the receiving state is set before the request, so it is in
    // place when the first dump arrives.
    api.setBulkReceiving(true);
    ASSERT_TRUE(api.requestAll(true));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.received.load() == 1; }, 60000))
        << "see the JACK log for xruns\n" << keyboard.printed();

    // The reference is the bank object in this process, which took no part in the transfer. The
    // checks go on after a mismatch, so a failing run shows which templates are affected.
    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        EXPECT_TRUE(readTemplate(api, 2, t) == bank.templateAt(Memory::Stored, t))
            << t << "\n " << describe(readTemplate(api, 2, t)) << "\n " << describe(bank.templateAt(Memory::Stored, t));
        EXPECT_TRUE(readTemplate(api, 3, t) == bank.templateAt(Memory::Edit, t)) << t;
    }
    EXPECT_EQ(api.valueRange(MemAddress(0, MemAddress::CurrentTemplateNumber)).value(), 21);
    // The keyboard's own logs are asked for last, so they cover the whole transfer.
    EXPECT_TRUE(keyboard.ask("errors", "errors 0", 10000)) << keyboard.printed();
    EXPECT_TRUE(keyboard.ask("violations", "violations 0", 10000)) << keyboard.printed();
    api.closePorts();
}

} // namespace
