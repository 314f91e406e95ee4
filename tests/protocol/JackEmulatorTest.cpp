// Two processes over a JACK server: the keyboard emulator program plays the
// keyboard with a bank file of random templates, this process is the
// editor's memory on the system's (RtMidi, JACK) MIDI backend. A full
// request-all completes and brings back exactly the bank.

#include "tests/protocol/ProtocolTestSupport.h"
#include "tests/protocol/TemplateHelpers.h"

#include "tools/emulator/KeyboardBank.h"
#include "tools/emulator/KeyboardEmulator.h"
#include "tests/support/ChildProcess.h"

using namespace prototest;
using kbemu::Memory;

namespace {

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
    ASSERT_TRUE(kbemu::saveBank(bank, bankPath, &error)) << error.toStdString();

    devicetest::JackBackend jack;
    ASSERT_TRUE(jack.isJack());

    testsupport::ChildProcess keyboard;
    ASSERT_TRUE(keyboard.start(QStringLiteral(CORVANE_KEYBOARD_EMULATOR), {"--bank", bankPath}));
    ASSERT_TRUE(keyboard.ask(QString(), "ready Varelo TK37/TK52", 70000)) << keyboard.output();

    RemoteMemAPI api;
    installDeviceLink(api);
    memtest::setUpEditorAreas(api);
    SignalCounts completions(api);
    ASSERT_TRUE(openKeyboardPorts(api)) << api.inputPortNames().join(",").toStdString();
    for (const char* port : {"in 5", "out 5", "out 1"})
        ASSERT_TRUE(keyboard.ask(QString("wait-connected %1 10000").arg(port), "connected", 15000))
            << port << "\n" << keyboard.output();

    api.setBulkReceiving(true);
    ASSERT_TRUE(api.requestAll(true));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.received.load() == 1; }, 60000))
        << "see the JACK log for xruns\n" << keyboard.output();

    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        EXPECT_TRUE(readTemplate(api, 2, t) == bank.templateAt(Memory::Stored, t))
            << t << "\n " << describe(readTemplate(api, 2, t)) << "\n " << describe(bank.templateAt(Memory::Stored, t));
        EXPECT_TRUE(readTemplate(api, 3, t) == bank.templateAt(Memory::Edit, t)) << t;
    }
    EXPECT_EQ(api.valueRange(MemAddress(0, MemAddress::CurrentTemplateNumber)).value(), 21);
    EXPECT_TRUE(keyboard.ask("errors", "errors 0", 10000)) << keyboard.output();
    EXPECT_TRUE(keyboard.ask("violations", "violations 0", 10000)) << keyboard.output();
    api.closePorts();
}

} // namespace
