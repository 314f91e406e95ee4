// The keyboard emulator as a program on a JACK server: one JACK client with
// five MIDI input and five output ports, which the editor's MIDI layer lists
// as "<name>-1" .. "<name>-5" (by default "Varelo TK37/TK52-1" ..).
//
//   corvane_keyboard_emulator [--name NAME] [--bank FILE] [--save-to FILE]
//                             [--sensing-ms MS] [--answer-delay-ms MS]
//                             [--write-ms MS] [--name-wait-ms MS]
//
// --bank loads the stored templates, the edit buffer and the current template
// number from a bank file before the ports open; --save-to names the file
// that SIGUSR1 and a bare "save" write. Once the ports are active it prints
// "ready <client name>". It quits on "quit", SIGTERM or SIGINT and then
// prints "bye". The end of standard input ends only the commands.
//
// Commands on standard input, one per line, each answered by one line
// (unless said otherwise):
//   save [FILE]                 -> "saved FILE" | "error <why>"
//   status                      -> "status received=.. bulks=.. acks=.. ..."
//   errors                      -> "protocol-error <text>" lines, then "errors <count>"
//   violations                  -> "violation <text>" lines, then "violations <count>"
//   wait-idle [ms]              -> "idle" | "timeout"
//   wait-connected in|out <k> [ms] -> "connected" | "timeout"
//   drop-ack <n> | corrupt-checksum <n> | delay <ms>
//   answering on|off | silent on|off        -> "ok"
// Misbehaviours (see KeyboardEmulator), each answered "ok":
//   write-ms <ms>               writing a template takes that long, and the
//                               keyboard is deaf meanwhile (also --write-ms)
//   late <n> <ms>               the nth answer from now on goes out ms late
//   stray ack|end [n]           a stray acknowledge / repeated bulk end, now
//                               or right behind the nth answer from now on
//   vanish [ms]                 -> "gone": the client and its ports leave the
//                               server (as an unplugged keyboard); with ms it
//                               comes back by itself after that long
//   come-back                   -> "back <client name>" | "error <why>": the
//                               same client and port names again, the same
//                               memory (a vanish with ms prints this line too)
//   select <n> | store | edit <mid> <low> <hex bytes..>  (edits made on the
//                                keyboard, sent to the editor) -> "ok" | "error <why>"
//   quit

#include "tools/emulator/KeyboardBank.h"
#include "tools/emulator/KeyboardEmulator.h"

#include "platform/midi/MidiApi.h"
#include "platform/midi/VirtualMidiBackend.h"
#include "tools/jackpeer/JackMultiPortClient.h"

#include <QCoreApplication>
#include <QString>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

void say(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Arguments {
    std::string name = "Varelo TK37/TK52";
    QString bank;
    QString saveTo;
    int sensingMs = 300;
    int answerDelayMs = 0;
    int writeMs = 0;
    int nameWaitMs = 60000;
};

bool parseInt(const char* text, int* value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno || end == text || *end || parsed < 0 || parsed > 3600000)
        return false;
    *value = int(parsed);
    return true;
}

bool parseArguments(int argc, char** argv, Arguments* arguments, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            *error = "option " + option + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (option == "--name")
            arguments->name = value;
        else if (option == "--bank")
            arguments->bank = QString::fromLocal8Bit(value);
        else if (option == "--save-to")
            arguments->saveTo = QString::fromLocal8Bit(value);
        else if (option == "--sensing-ms")
            ok = parseInt(value, &arguments->sensingMs);
        else if (option == "--answer-delay-ms")
            ok = parseInt(value, &arguments->answerDelayMs);
        else if (option == "--write-ms")
            ok = parseInt(value, &arguments->writeMs);
        else if (option == "--name-wait-ms")
            ok = parseInt(value, &arguments->nameWaitMs);
        else {
            *error = "unknown option " + option;
            return false;
        }
        if (!ok) {
            *error = "option " + option + " needs a number";
            return false;
        }
    }
    return true;
}

// The emulator on a JACK client: keyboard input k is JACK input "in-k",
// keyboard output k is "out-k".
class JackKeyboard {
public:
    explicit JackKeyboard(kbemu::Options options) : keyboard(std::move(options)) {}
    ~JackKeyboard() { close(); }

    bool open(int nameWaitMs, std::string* error)
    {
        client.setHandler(
            [this](int input, const std::vector<uint8_t>& message) { keyboard.receive(input + 1, message); });
        if (!client.open(keyboard.options().portName, kbemu::PortCount, kbemu::PortCount, nameWaitMs, error))
            return false;
        keyboard.start([this](int port, const kbemu::Bytes& bytes) { return client.send(port - 1, bytes); });
        return true;
    }

    void close()
    {
        keyboard.stop();
        client.close();
        gone = true;
    }

    kbemu::KeyboardEmulator keyboard;
    jackpeer::JackMultiPortClient client;
    bool gone = false;
    // When a vanished keyboard comes back by itself (steady clock, ms; 0: never).
    int64_t backAtMs = 0;
};

int64_t nowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string comeBack(JackKeyboard& jack, const Arguments& arguments)
{
    jack.backAtMs = 0;
    if (!jack.gone)
        return "error the keyboard is here";
    std::string error;
    if (!jack.open(arguments.nameWaitMs, &error))
        return "error " + error;
    jack.gone = false;
    return "back " + jack.client.clientName();
}

std::string saveTo(const kbemu::KeyboardEmulator& keyboard, const QString& path)
{
    if (path.isEmpty())
        return "error no file named (give one or start with --save-to)";
    QString error;
    if (!kbemu::saveBank(keyboard, path, &error))
        return "error " + error.toStdString();
    return "saved " + path.toStdString();
}

std::string onOff(std::istringstream& in, bool* value)
{
    std::string word;
    in >> word;
    if (word != "on" && word != "off")
        return "error say on or off";
    *value = word == "on";
    return "ok";
}

std::string status(const kbemu::KeyboardEmulator& keyboard)
{
    const kbemu::Counters c = keyboard.counters();
    std::ostringstream out;
    out << "status received=" << keyboard.receivedCount() << " bulks=" << c.bulksReceived
        << " acks=" << c.acknowledgesSent << " dropped-acks=" << c.acknowledgesDropped
        << " dump-requests=" << c.dumpRequests << " dumps=" << c.dumpsSent
        << " parameter-changes=" << c.parameterChanges << " stores=" << c.stores << " empty-bulks=" << c.emptyBulks
        << " sensing=" << c.activeSensing << " errors=" << keyboard.errors().size()
        << " violations=" << keyboard.violations().size() << " current=" << keyboard.currentTemplate()
        << " bank-edited=" << keyboard.bankEditedFlag() << " dropped-while-writing=" << c.droppedWhileWriting
        << " strays=" << c.strays;
    return out.str();
}

bool readHex(std::istringstream& in, std::vector<uint8_t>* bytes)
{
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(word.c_str(), &end, 16);
        if (*end || value > 0x7F)
            return false;
        bytes->push_back(uint8_t(value));
    }
    return true;
}

// Runs one command line; false when the program is to quit.
bool command(JackKeyboard& jack, const Arguments& arguments, const std::string& line)
{
    kbemu::KeyboardEmulator& keyboard = jack.keyboard;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word.empty())
        return true;
    if (word == "quit")
        return false;
    if (word == "save") {
        std::string path;
        std::getline(in >> std::ws, path);
        say(saveTo(keyboard, path.empty() ? arguments.saveTo : QString::fromLocal8Bit(path.c_str())));
    } else if (word == "status") {
        say(status(keyboard));
    } else if (word == "errors") {
        const auto errors = keyboard.errors();
        for (const std::string& error : errors)
            say("protocol-error " + error);
        say("errors " + std::to_string(errors.size()));
    } else if (word == "violations") {
        const auto violations = keyboard.violations();
        for (const std::string& violation : violations)
            say("violation " + violation);
        say("violations " + std::to_string(violations.size()));
    } else if (word == "wait-idle") {
        int ms = 10000;
        in >> ms;
        say(keyboard.waitIdle(ms) && jack.client.waitSent(ms) ? "idle" : "timeout");
    } else if (word == "wait-connected") {
        std::string direction;
        int port = 0;
        int ms = 10000;
        in >> direction >> port >> ms;
        say(jack.client.waitConnected(direction == "out", port - 1, ms) ? "connected" : "timeout");
    } else if (word == "drop-ack" || word == "corrupt-checksum" || word == "delay") {
        int n = -1;
        in >> n;
        if (n < 0) {
            say("error " + word + " needs a number");
        } else {
            if (word == "drop-ack")
                keyboard.dropAcknowledge(n);
            else if (word == "corrupt-checksum")
                keyboard.corruptChecksum(n);
            else
                keyboard.setAnswerDelay(n);
            say("ok");
        }
    } else if (word == "write-ms") {
        int ms = -1;
        in >> ms;
        if (ms < 0) {
            say("error write-ms needs a number");
        } else {
            keyboard.setWriteTime(ms);
            say("ok");
        }
    } else if (word == "late") {
        int n = -1;
        int ms = -1;
        in >> n >> ms;
        if (n < 1 || ms < 0) {
            say("error late needs an answer number and a time");
        } else {
            keyboard.delayAnswer(n, ms);
            say("ok");
        }
    } else if (word == "stray") {
        std::string kind;
        int n = 0;
        in >> kind;
        if (!(in >> n))
            n = 0;
        if ((kind != "ack" && kind != "end") || n < 0) {
            say("error stray ack|end [n]");
        } else {
            keyboard.sendStray(kind == "ack" ? kbemu::KeyboardEmulator::Stray::Acknowledge
                                             : kbemu::KeyboardEmulator::Stray::BulkEnd,
                               n);
            say("ok");
        }
    } else if (word == "vanish") {
        int ms = 0;
        if (!(in >> ms))
            ms = 0;
        if (jack.gone) {
            say("error the keyboard is gone already");
        } else {
            jack.close();
            jack.backAtMs = ms > 0 ? nowMs() + ms : 0;
            say("gone");
        }
    } else if (word == "come-back") {
        say(comeBack(jack, arguments));
    } else if (word == "answering" || word == "silent") {
        bool on = false;
        const std::string answer = onOff(in, &on);
        if (answer == "ok") {
            if (word == "answering")
                keyboard.setAnswering(on);
            else
                keyboard.setSilent(on);
        }
        say(answer);
    } else if (word == "select") {
        int n = -1;
        in >> n;
        say(keyboard.userSelectTemplate(n) ? "ok" : "error template number 0..49");
    } else if (word == "store") {
        keyboard.userStore();
        say("ok");
    } else if (word == "edit") {
        std::vector<uint8_t> address;
        std::string mid, low;
        in >> mid >> low;
        std::istringstream addressText(mid + " " + low);
        std::vector<uint8_t> data;
        const bool ok = readHex(addressText, &address) && address.size() == 2 && readHex(in, &data)
            && keyboard.userParameterChange(address[0], address[1], data);
        say(ok ? "ok" : "error no such parameter change");
    } else {
        say("error unknown command " + word);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    std::string error;
    if (!parseArguments(argc, argv, &arguments, &error)) {
        say("error " + error);
        return 2;
    }

    // Signals are read from a descriptor by the main loop; they are blocked
    // before any thread exists so that every thread inherits the mask.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    const int signalFd = signalfd(-1, &watched, SFD_CLOEXEC);
    if (signalFd < 0) {
        say("error cannot watch signals");
        return 1;
    }

    QCoreApplication application(argc, argv);
    // The bank file code builds the editor's memory API, whose MIDI
    // dispatcher lists the system's ports: give it an empty MIDI system so
    // that this process opens no MIDI client besides its own.
    pmidi::setBackend(std::make_shared<pmidi::VirtualMidiBackend>());

    kbemu::Options options;
    options.portName = arguments.name;
    options.activeSensingMs = arguments.sensingMs;
    JackKeyboard jack(options);
    jack.keyboard.setAnswerDelay(arguments.answerDelayMs);
    jack.keyboard.setWriteTime(arguments.writeMs);
    if (!arguments.bank.isEmpty()) {
        QString loadError;
        if (!kbemu::loadBank(jack.keyboard, arguments.bank, &loadError)) {
            say("error " + loadError.toStdString());
            return 1;
        }
    }
    if (!jack.open(arguments.nameWaitMs, &error)) {
        say("error " + error);
        return 1;
    }
    jack.gone = false;
    say("ready " + jack.client.clientName());

    std::string input;
    bool readingInput = true;
    bool running = true;
    while (running) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {readingInput ? STDIN_FILENO : -1, POLLIN, 0}};
        int waitMs = -1;
        if (jack.gone && jack.backAtMs > 0)
            waitMs = int(std::max<int64_t>(0, jack.backAtMs - nowMs()));
        const int ready = poll(fds, 2, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (jack.gone && jack.backAtMs > 0 && nowMs() >= jack.backAtMs)
            say(comeBack(jack, arguments));
        if (ready == 0)
            continue;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
                if (info.ssi_signo == SIGUSR1)
                    say(saveTo(jack.keyboard, arguments.saveTo));
                else
                    running = false;
            }
        }
        if (running && readingInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) {
                readingInput = false;
                continue;
            }
            input.append(buffer, size_t(count));
            size_t end;
            while (running && (end = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                running = command(jack, arguments, line);
            }
        }
    }

    jack.close();
    close(signalFd);
    say("bye");
    return 0;
}
