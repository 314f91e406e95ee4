// A stand-in for a keyboard with several MIDI port pairs on a JACK server:
// one client holding N input and N output ports, driven by line commands on
// standard input. Everything it receives is printed as "recv <k> <hex>".
//
//   corvane_jack_peer [--name NAME] [--ports N] [--name-wait-ms MS]
//
// Commands (k is the 1-based port):
//   wait-connected in|out <k> [ms]  -> "connected" | "timeout"
//   sysex <k> <length>              -> sends F0 7D 00 01 .. F7 of that total length; "sent"
//   burst <k> <count>               -> sends <count> control changes (see below); "sent"
//   send <k> <hex bytes>            -> sends one message; "sent"
//   flush [ms]                      -> waits until everything went out; "flushed" | "timeout"
//   quit
// Burst message i is B(i % 16) ((i / 16) % 128) (i % 128).

#include "JackMultiPortClient.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex g_outMutex;

void say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_outMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string name = "Varelo TK37/TK52";
    int ports = 5;
    int nameWaitMs = 60000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--name")
            name = argv[i + 1];
        else if (option == "--ports")
            ports = std::atoi(argv[i + 1]);
        else if (option == "--name-wait-ms")
            nameWaitMs = std::atoi(argv[i + 1]);
    }

    jackpeer::JackMultiPortClient client;
    client.setHandler([](int input, const std::vector<uint8_t>& message) {
        say("recv " + std::to_string(input + 1) + " " + hex(message));
    });
    std::string error;
    if (!client.open(name, ports, ports, nameWaitMs, &error)) {
        say("error " + error);
        return 1;
    }
    say("ready " + client.clientName());

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit") {
            break;
        } else if (command == "wait-connected") {
            std::string direction;
            int port = 0;
            int ms = 10000;
            in >> direction >> port >> ms;
            say(client.waitConnected(direction == "out", port - 1, ms) ? "connected" : "timeout");
        } else if (command == "sysex") {
            int port = 0;
            int length = 0;
            in >> port >> length;
            std::vector<uint8_t> message;
            message.push_back(0xF0);
            message.push_back(0x7D);
            for (int i = 2; i < length - 1; ++i)
                message.push_back(uint8_t((i - 2) & 0x7F));
            message.push_back(0xF7);
            say(client.send(port - 1, message) ? "sent" : "error queue full");
        } else if (command == "burst") {
            int port = 0;
            int count = 0;
            in >> port >> count;
            bool ok = true;
            for (int i = 0; i < count && ok; ++i) {
                const uint8_t message[3] = {uint8_t(0xB0 | (i % 16)), uint8_t((i / 16) % 128), uint8_t(i % 128)};
                ok = client.send(port - 1, message, 3);
            }
            say(ok ? "sent" : "error queue full");
        } else if (command == "send") {
            int port = 0;
            in >> port;
            std::vector<uint8_t> message;
            std::string byte;
            while (in >> byte)
                message.push_back(uint8_t(std::strtoul(byte.c_str(), nullptr, 16)));
            say(client.send(port - 1, message) ? "sent" : "error queue full");
        } else if (command == "flush") {
            int ms = 10000;
            in >> ms;
            say(client.waitSent(ms) ? "flushed" : "timeout");
        } else if (!command.empty()) {
            say("error unknown command " + command);
        }
    }
    if (client.lostInput() > 0)
        say("lost " + std::to_string(client.lostInput()));
    client.close();
    return 0;
}
