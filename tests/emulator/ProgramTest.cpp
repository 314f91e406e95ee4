// The emulator program in a process of its own: its command line, and a run
// over a JACK server with this process as the editor's side (the editor's
// port layer on the RtMidi JACK backend).

#include "tests/emulator/EmulatorTestSupport.h"

#include "tools/emulator/KeyboardBank.h"

#include "platform/midi/MidiApi.h"
#include "platform/midi/RtMidiBackend.h"
#include "tests/support/TestSupport.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/device/DeviceTestSupport.h"

#include <QElapsedTimer>

#include <signal.h>

using namespace emutest;
using kbemu::Memory;

namespace {

// The program, driven by its standard input.
class EmulatorProcess : public testsupport::ChildProcess {
public:
    // Hides the base class's start so that callers give only the arguments; the program's path is
    // a string literal set at build time.
    bool start(const QStringList& arguments)
    {
        return ChildProcess::start(QStringLiteral(CORVANE_KEYBOARD_EMULATOR), arguments);
    }
    // Only writes the line. Callers wait for the answer themselves, which lets them look for other
    // effects in between.
    void command(const QString& line) { send(line); }
};

// The template carried by a dump the keyboard sent (header, 13 blocks, end).
::testing::AssertionResult decodeDump(const std::vector<Bytes>& dump, uint8_t memoryCode, int templ,
                                      kbemu::TemplateBytes* templateBytes)
{
    // Checked first because the code below indexes up to dump[14].
    if (dump.size() != 15)
        return ::testing::AssertionFailure() << dump.size() << " messages";
    const Bytes header {0xF0, 0x7D, 0x00, 0x7F, 0x19, 0x00, 0x00, 0x0E, memoryCode, uint8_t(templ)};
    // The last two bytes are the checksum and F7. They are cut off here, and the checksum is
    // verified for all messages in the loop below.
    if (Bytes(dump[0].begin(), dump[0].end() - 2) != header)
        return ::testing::AssertionFailure() << "header " << hex(dump[0]);
    for (const Bytes& message : dump) {
        const Bytes upToData(message.begin(), message.end() - 2);
        if (message[message.size() - 2] != bulkSum(upToData))
            return ::testing::AssertionFailure() << "checksum of " << hex(message);
    }
    // The data of the 13 blocks is laid end to end, so the offset is both the place to write and
    // the number of bytes collected so far.
    size_t offset = 0;
    for (size_t block = 1; block <= 13; ++block) {
        const Bytes& message = dump[block];
        // Ten bytes stand before the data and two after it: 39 - 12 = 27 bytes for the common
        // block, 38 - 12 = 26 for a knob.
        const size_t count = message.size() - 12;
        // Block 1 has mid address 0x00, block 2 has 0x10 and block 13 has 0x1B. The bound is
        // tested before the copy, so an oversized block fails the test instead of writing past the
        // template.
        if (message[8] != (block == 1 ? 0x00 : 0x10 + block - 2) || offset + count > templateBytes->size())
            return ::testing::AssertionFailure() << "block " << hex(message);
        std::copy(message.begin() + 10, message.begin() + 10 + long(count), templateBytes->begin() + long(offset));
        offset += count;
    }
    // The blocks must fill the template exactly, 27 + 12 * 26 = 339 bytes; a short block would
    // pass the bound above and be caught only here. Byte 7 being 0x0F marks the end message.
    if (offset != templateBytes->size() || dump[14][7] != 0x0F)
        return ::testing::AssertionFailure() << "end " << hex(dump[14]);
    return ::testing::AssertionSuccess();
}

// Each case must print its one error line and then exit by itself. A bank file that cannot be
// loaded gives exit code 1, a mistake in the options gives 2.
TEST(KeyboardProgram, RefusesACommandLineItCannotUse)
{
    testsupport::TempFolder folder;
    const struct {
        QStringList arguments;
        const char* printed;
        int exitCode;
    } cases[] = {
        {{"--bank", folder.filePath("missing.Q7M")}, "error File was not found.", 1},
        {{"--loud", "1"}, "error unknown option --loud", 2},
        {{"--sensing-ms", "often"}, "error option --sensing-ms needs a number", 2},
        {{"--name"}, "error option --name needs a value", 2},
    };
    for (const auto& c : cases) {
        EmulatorProcess program;
        program.start(c.arguments);
        EXPECT_TRUE(program.waitForLine("error", 10000)) << program.output();
        // The whole output is compared, so a ready line or a second message would fail too.
        EXPECT_EQ(program.output(), c.printed);
        ASSERT_TRUE(program.waitForExit(10000));
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.printed;
    }
}

// One long session in which later steps build on earlier ones: the bank file fills the memory, the
// editor reads and changes it, and the saved files must show the sum of all changes. The order of
// the steps therefore matters, also for the message count and the totals in the status line.
TEST(KeyboardProgram, PlaysTheKeyboardOverJackWithItsBankFile)
{
    testsupport::TempFolder folder;
    const QString bankPath = folder.filePath("start.Q7M");
    const QString signalPath = folder.filePath("signal.Q7M");
    const QString commandPath = folder.filePath("command.Q7M");
    {
        // The bank is written by an emulator in this process. Stored and edit memory get different
        // seeds, t and 200 + t, so an answer from the wrong memory cannot match.
        kbemu::KeyboardEmulator source;
        for (int t = 0; t < 50; ++t) {
            source.setTemplate(Memory::Stored, t, sampleTemplate(t));
            source.setTemplate(Memory::Edit, t, sampleTemplate(200 + t));
        }
        source.setCurrentTemplate(33);
        QString error;
        ASSERT_TRUE(kbemu::saveBank(source, bankPath, &error)) << error.toStdString();
    }

    devicetest::JackBackend jack;
    ASSERT_TRUE(jack.isJack());

    EmulatorProcess program;
    // The path after --save-to is the one written on SIGUSR1; the save command brings its own.
    program.start({"--bank", bankPath, "--save-to", signalPath, "--sensing-ms", "50"});
    // The editor opens its ports by name, so they have to exist first.
    ASSERT_TRUE(program.waitForLine("ready Varelo TK37/TK52", 70000)) << program.output();

    EditorPorts editor;
    ASSERT_TRUE(editor.open());
    // Directions are the keyboard's: it hears requests on in 5, answers on out 5 and sends active
    // sensing on out 1. Without this wait a first message could be sent before the connection
    // stands and be lost.
    for (const char* port : {"wait-connected in 5 10000", "wait-connected out 5 10000", "wait-connected out 1 10000"}) {
        program.command(port);
        ASSERT_TRUE(program.waitForLine("connected", 15000)) << port << "\n" << program.output();
    }

    // Dumps carry the templates of the bank file.
    const struct {
        uint8_t code;
        int templ;
        TemplateRecord expected;
    } dumps[] = {
        {0x60, 0, sampleTemplate(0)},
        {0x60, 49, sampleTemplate(49)},
        {0x6F, 7, sampleTemplate(207)},
    };
    // waitSysEx takes the total since the port was opened, not the number of new messages. Each
    // step adds what it expects: 45 after the three dumps, 46 after the parameter answer, and so
    // on.
    size_t received = 0;
    for (const auto& d : dumps) {
        ASSERT_TRUE(editor.send(dumpRequest(d.code, d.templ)));
        received += 15;
        ASSERT_TRUE(editor.port5().waitSysEx(received, 20000)) << "see the JACK log for xruns";
        const std::vector<Bytes> all = editor.port5().sysex();
        // The port keeps the earlier messages as well, so only the last 15 belong to this request.
        const std::vector<Bytes> dump(all.end() - 15, all.end());
        kbemu::TemplateBytes bytesOfDump {};
        ASSERT_TRUE(decodeDump(dump, d.code, d.templ, &bytesOfDump));
        EXPECT_EQ(kbemu::toTemplateRecord(bytesOfDump), d.expected) << int(d.code) << " " << d.templ;
    }
    ASSERT_TRUE(editor.send(parameterRequest(0x20)));
    ASSERT_TRUE(editor.port5().waitSysEx(++received, 20000));
    // The answer carries 0x21 = 33, the current template set in the bank file.
    EXPECT_EQ(editor.port5().sysex().back(), bytes("F0 7D 10 7F 19 01 20 00 21 F7"));

    // A bulk is taken and acknowledged.
    ASSERT_TRUE(editor.send(templateBulk(0x60, 2, kbemu::toTemplateBytes(sampleTemplate(77)))));
    // The 15 messages of the bulk are answered by a single acknowledge.
    ASSERT_TRUE(editor.port5().waitSysEx(++received, 20000));
    EXPECT_EQ(editor.port5().sysex().back(), bytes("F0 7D 6F 02 F7"));

    // An edit made on the keyboard reaches the editor.
    program.command("select 5");
    ASSERT_TRUE(program.waitForLine("ok", 10000)) << program.output();
    ASSERT_TRUE(editor.port5().waitSysEx(++received, 20000));
    // Selecting a template is sent as a change of parameter 0x20, the same address the request
    // above asked for.
    EXPECT_EQ(editor.port5().sysex().back(), bytes("F0 7D 10 7F 19 01 20 00 05 F7"));
    // The numbers are hexadecimal: mid 0x10 is knob 0, low 0x18 its CC number, and 0x40 is the 64
    // looked for in the saved files.
    program.command("edit 10 18 40");
    ASSERT_TRUE(program.waitForLine("ok", 10000)) << program.output();
    // 0x80 does not fit in seven bits and is refused. Only the edit before it may reach the
    // editor, so the count below rises by one and the last message still carries 0x40.
    program.command("edit 10 18 80");
    ASSERT_TRUE(program.waitForLine("error", 10000)) << program.output();
    ASSERT_TRUE(editor.port5().waitSysEx(++received, 20000));
    EXPECT_EQ(editor.port5().sysex().back(), bytes("F0 7D 10 7F 19 01 10 18 40 F7"));
    EXPECT_TRUE(editor.port1().waitActiveSensing(2, 20000));

    // What it holds is written on a command and on SIGUSR1.
    program.command("save " + commandPath);
    ASSERT_TRUE(program.waitForLine("saved " + commandPath, 10000)) << program.output();
    program.signal(SIGUSR1);
    // The file is read below, so the program must have reported it as saved first.
    ASSERT_TRUE(program.waitForLine("saved " + signalPath, 10000)) << program.output();
    // Both files are loaded into a fresh emulator. Stored template 2 shows the bulk, the two
    // templates numbered 3 show that their neighbours kept the bank's contents, and the last two
    // checks show the selection and the edit made in template 5.
    for (const QString& path : {commandPath, signalPath}) {
        kbemu::KeyboardEmulator copy;
        QString error;
        ASSERT_TRUE(kbemu::loadBank(copy, path, &error)) << error.toStdString();
        EXPECT_EQ(copy.templateAt(Memory::Stored, 2), sampleTemplate(77));
        EXPECT_EQ(copy.templateAt(Memory::Stored, 3), sampleTemplate(3));
        EXPECT_EQ(copy.templateAt(Memory::Edit, 3), sampleTemplate(203));
        EXPECT_EQ(copy.currentTemplate(), 5);
        EXPECT_EQ(copy.templateAt(Memory::Edit, 5).knob(0).ccNumberRange().value(), 64);
    }

    program.command("status");
    QString status;
    ASSERT_TRUE(program.waitForLine("status", 10000, &status));
    // The spaces on both sides make the match exact; without the last one, acks=10 would pass as
    // well.
    EXPECT_TRUE(status.contains(" bulks=1 acks=1 ")) << status.toStdString();
    EXPECT_TRUE(status.contains(" dump-requests=3 dumps=3 ")) << status.toStdString();
    program.command("errors");
    // The refused edit command was answered with an error line but does not count here.
    EXPECT_TRUE(program.waitForLine("errors 0", 10000)) << program.output();
    program.command("violations");
    EXPECT_TRUE(program.waitForLine("violations 0", 10000)) << program.output();

    program.signal(SIGTERM);
    EXPECT_TRUE(program.waitForLine("bye", 10000)) << program.output();
    ASSERT_TRUE(program.waitForExit(10000));
    // The signal must lead to an orderly end with exit code 0; a process killed by SIGTERM would
    // be reported as a crash exit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The misbehaviours as commands of the program: a stray acknowledge and
// bulk end, a late answer, a write the keyboard is deaf during, and a
// keyboard that leaves the server and comes back under the same names.
TEST(KeyboardProgram, MisbehavesOnCommandAndComesBackUnderItsName)
{
    devicetest::JackBackend jack;
    ASSERT_TRUE(jack.isJack());
    EmulatorProcess program;
    // With a write time of 0 the keyboard is not deaf after a bulk until the test sets 500 below.
    program.start({"--sensing-ms", "50", "--write-ms", "0"});
    ASSERT_TRUE(program.waitForLine("ready Varelo TK37/TK52", 70000)) << program.output();
    auto connect = [&program](EditorPorts& editor) {
        ASSERT_TRUE(editor.open());
        for (const char* port :
             {"wait-connected in 5 10000", "wait-connected out 5 10000", "wait-connected out 1 10000"})
            ASSERT_TRUE(program.ask(port, "connected", 15000)) << port << "\n" << program.output();
    };
    // Asks for a fresh status line and cuts the number out of it: from " strays=2 " the field
    // strays gives 2. A field that is not there gives -1, so it cannot be taken for a count of 0.
    auto status = [&program](const char* field) {
        QString line;
        program.ask("status", "status", 10000, &line);
        const QString key = QString(" %1=").arg(field);
        const int at = line.indexOf(key);
        return at < 0 ? -1 : line.mid(at + key.size()).section(' ', 0, 0).toInt();
    };

    // Counts for the first editor only; the one opened after the return starts again from 0.
    size_t received = 0;
    {
        EditorPorts editor;
        connect(editor);
        ASSERT_TRUE(program.ask("stray ack", "ok", 10000));
        ASSERT_TRUE(editor.port5().waitSysEx(++received, 20000)) << "see the JACK log for xruns";
        EXPECT_EQ(editor.port5().sysex().back(), bytes("F0 7D 6F 02 F7"));
        // Nothing arrives for this yet. The extra end comes with the next dump, which is why 16
        // messages are awaited below.
        ASSERT_TRUE(program.ask("stray end 1", "ok", 10000));
        ASSERT_TRUE(program.ask("late 1 300", "ok", 10000));
        QElapsedTimer took;
        // Started before the request is sent, so the whole delay of 300 ms falls inside the
        // measured time.
        took.start();
        ASSERT_TRUE(editor.send(dumpRequest(0x6F, 3)));
        received += 15 + 1;
        ASSERT_TRUE(editor.port5().waitSysEx(received, 20000));
        EXPECT_GE(took.elapsed(), 300);
        const std::vector<Bytes> all = editor.port5().sysex();
        // With the acknowledge there are 17 messages, so the last two are the dump's own end and
        // its repetition.
        EXPECT_EQ(all[received - 1], all[received - 2]) << "the dump's end once more";
        // The acknowledge and the repeated end.
        EXPECT_EQ(status("strays"), 2);

        ASSERT_TRUE(program.ask("write-ms 500", "ok", 10000));
        ASSERT_TRUE(editor.send(templateBulk(0x60, 2, kbemu::toTemplateBytes(sampleTemplate(2)))));
        ASSERT_TRUE(editor.send(parameterChange(0x20, 0x00, {7}))); // does not wait: lost
        ASSERT_TRUE(editor.port5().waitSysEx(++received, 20000));
        EXPECT_EQ(editor.port5().sysex().back(), bytes("F0 7D 6F 02 F7"));
        // The lost change shows in three places: it is counted as dropped, the current template is
        // still 0 instead of 7, and sending during the write counts as a violation. The
        // acknowledge was awaited first, so the write is over when the status is read.
        EXPECT_EQ(status("dropped-while-writing"), 1);
        EXPECT_EQ(status("current"), 0);
        EXPECT_EQ(status("violations"), 1);

        ASSERT_TRUE(program.ask("vanish", "gone", 10000));
        // A keyboard that is already gone cannot vanish again.
        EXPECT_TRUE(program.ask("vanish", "error", 10000));
    }
    {
        // A controller of its own, made after the editor is closed, so the list shows the ports as
        // they are now and not a handle left from before.
        ComuController lister;
        EXPECT_FALSE(lister.getInputPortList().join(",").contains("Varelo TK37/TK52-5"))
            << lister.getInputPortList().join(",").toStdString();
    }
    QString back;
    ASSERT_TRUE(program.ask("come-back", "back", 70000, &back)) << program.output();
    // The wait matches only the word back, so the full line is compared to prove that the name is
    // the old one.
    EXPECT_EQ(back, "back Varelo TK37/TK52");
    EditorPorts editor;
    connect(editor);
    ASSERT_TRUE(editor.send(dumpRequest(0x60, 2)));
    // A new editor has received nothing yet, so 15 is exactly one dump and the whole list can be
    // decoded.
    ASSERT_TRUE(editor.port5().waitSysEx(15, 20000));
    kbemu::TemplateBytes bytesOfDump {};
    ASSERT_TRUE(decodeDump(editor.port5().sysex(), 0x60, 2, &bytesOfDump));
    // Template 2 came in by bulk before the vanish, not from a bank file.
    EXPECT_EQ(kbemu::toTemplateRecord(bytesOfDump), sampleTemplate(2)) << "the memory stays";

    // A vanish with a time comes back by itself.
    ASSERT_TRUE(program.ask("vanish 300", "gone", 10000));
    ASSERT_TRUE(program.waitForLine("back Varelo TK37/TK52", 70000)) << program.output();
    // The keyboard is back already, so there is nothing to bring back.
    EXPECT_TRUE(program.ask("come-back", "error", 10000));
}

} // namespace
