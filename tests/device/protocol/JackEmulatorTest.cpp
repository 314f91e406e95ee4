// Two processes over a JACK server: the keyboard emulator program plays the
// keyboard with a bank file of random templates, this process is the
// editor's memory on the system's (RtMidi, JACK) MIDI backend. A full
// request-all brings back exactly the bank; a full send-all leaves a keyboard
// that is deaf while it writes each template holding exactly what was sent.
//
// On a busy machine a JACK client that misses a cycle loses that cycle's
// MIDI, and a lost message stalls a transfer. The tests then do what the
// synchronisation and its user do, only sooner: the transfer is given up
// once it has made no progress for a while (the synchronisation's time-out)
// and started again (its Retry). What is checked at the end stays the same.

#include "tests/device/protocol/ProtocolTestSupport.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "tests/support/ChildProcess.h"
#include "tools/emulator/KeyboardBank.h"
#include "tools/emulator/KeyboardEmulator.h"

#include <QElapsedTimer>

#include <functional>
#include <iostream>

using namespace prototest;
using kbemu::Memory;

namespace {

// A transfer that has awaited the same answer this long is taken as stalled.
constexpr int StallMs = 8000;
constexpr int Attempts = 5;

// The synchronisation overlay's abort of a transfer.
void abortTransfer(RemoteMemAPI& api)
{
    api.clearTransferActive();
    api.resetExpectedBulks();
    api.resetPendingAcknowledges();
    api.clearSendQueue();
    api.setBulkReceiving(false);
    api.setBulkTransmitting(false);
}

// Runs `start` and waits for `completions` to grow; while the answer the
// send queue awaits stays the same for StallMs the transfer is aborted and
// started again, up to Attempts times. `retries` counts the restarts.
bool runRetrying(RemoteMemAPI& api, const std::function<bool()>& start, const std::atomic<int>& completions,
                 int* retries)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int before = completions.load();
        if (!start())
            return false;
        AwaitedAnswer awaited = api.awaitedAnswer();
        QElapsedTimer still;
        still.start();
        while (completions.load() == before && still.elapsed() < StallMs) {
            testsupport::spinFor(50);
            const AwaitedAnswer now = api.awaitedAnswer();
            if (now != awaited) {
                awaited = now;
                still.restart();
            }
        }
        if (completions.load() > before)
            return true;
        abortTransfer(api);
        ++*retries;
        testsupport::spinFor(500); // late answers of the attempt given up
    }
    return false;
}

QString randomBank(testsupport::TempFolder& folder, kbemu::KeyboardEmulator& bank, unsigned seed)
{
    std::mt19937 random(seed);
    for (Memory memory : {Memory::Stored, Memory::Edit})
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            bank.setTemplate(memory, t, randomTemplate(random));
    bank.setCurrentTemplate(21);
    const QString path = folder.filePath("keyboard.Q7M");
    QString error;
    EXPECT_TRUE(kbemu::saveBank(bank, path, &error)) << error.toStdString();
    return path;
}

class JackEmulator : public ::testing::Test {
protected:
    // Starts the program with the arguments and opens its ports through the
    // memory API.
    void startKeyboard(const QStringList& arguments)
    {
        ASSERT_TRUE(jack.isJack());
        ASSERT_TRUE(keyboard.start(QStringLiteral(CORVANE_KEYBOARD_EMULATOR), arguments));
        ASSERT_TRUE(keyboard.ask(QString(), "ready Varelo TK37/TK52", 70000)) << keyboard.output();
        installDeviceLink(api);
        memtest::setUpEditorAreas(api);
        ASSERT_TRUE(openKeyboardPorts(api)) << api.inputPortNames().join(",").toStdString();
        for (const char* port : {"in 5", "out 5", "out 1"})
            ASSERT_TRUE(keyboard.ask(QString("wait-connected %1 10000").arg(port), "connected", 15000))
                << port << "\n"
                << keyboard.output();
    }
    ~JackEmulator() override { api.closePorts(); }

    testsupport::TempFolder folder;
    devicetest::JackBackend jack;
    testsupport::ChildProcess keyboard;
    RemoteMemAPI api;
    SignalCounts completions {api};
    int retries = 0;
};

TEST_F(JackEmulator, ARequestAllOverJackBringsBackTheKeyboardsBank)
{
    kbemu::KeyboardEmulator bank; // what the keyboard will hold; never started
    const QString bankPath = randomBank(folder, bank, 37);
    startKeyboard({"--bank", bankPath});

    ASSERT_TRUE(runRetrying(
        api,
        [&] {
            api.setBulkReceiving(true);
            return api.requestAll(true);
        },
        completions.received, &retries))
        << "see the JACK log for xruns\n"
        << keyboard.output();

    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        EXPECT_TRUE(readTemplate(api, 2, t) == bank.templateAt(Memory::Stored, t))
            << t << "\n " << describe(readTemplate(api, 2, t)) << "\n " << describe(bank.templateAt(Memory::Stored, t));
        EXPECT_TRUE(readTemplate(api, 3, t) == bank.templateAt(Memory::Edit, t)) << t;
    }
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value(), 21);
    EXPECT_TRUE(keyboard.ask("errors", "errors 0", 10000)) << keyboard.output();
    EXPECT_TRUE(keyboard.ask("violations", "violations 0", 10000)) << keyboard.output();
    std::cout << "restarts after lost MIDI: " << retries << std::endl;
}

// The keyboard takes 20 ms to write each template and hears nothing
// meanwhile: every template, the store and the empty bulk behind them still
// arrive, since nothing goes out before the acknowledge it waits for.
TEST_F(JackEmulator, ASendOverJackLeavesAKeyboardDeafWhileItWritesHoldingTheBank)
{
    kbemu::KeyboardEmulator start;
    const QString bankPath = randomBank(folder, start, 38);
    const QString savedPath = folder.filePath("saved.Q7M");
    startKeyboard({"--bank", bankPath, "--write-ms", "20", "--save-to", savedPath});
    std::mt19937 random(39);
    fillEditAndStoredAreas(api, random);
    api.setStorePending(true);
    api.setEmptyBulkPending(true);

    ASSERT_TRUE(runRetrying(
        api,
        [&] {
            api.setBulkTransmitting(true);
            return api.sendAll(false);
        },
        completions.transmitted, &retries))
        << "see the JACK log for xruns\n"
        << keyboard.output();
    // The send is complete once the editor has sent the empty bulk; the
    // keyboard takes it a JACK cycle later.
    QString status;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return keyboard.ask("status", "status", 10000, &status) && status.contains(" empty-bulks=1 "); }, 20000))
        << status.toStdString();
    ASSERT_TRUE(keyboard.ask("save", "saved", 10000)) << keyboard.output();

    kbemu::KeyboardEmulator held;
    QString error;
    ASSERT_TRUE(kbemu::loadBank(held, savedPath, &error)) << error.toStdString();
    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        EXPECT_TRUE(held.templateAt(Memory::Edit, t) == readTemplate(api, 0, t)) << "edit " << t;
        EXPECT_TRUE(held.templateAt(Memory::Stored, t) == readTemplate(api, 0, t))
            << "stored " << t << "\n " << describe(held.templateAt(Memory::Stored, t)) << "\n "
            << describe(readTemplate(api, 0, t));
        EXPECT_TRUE(readTemplate(api, 1, t) == readTemplate(api, 0, t)) << "the editor stored too: " << t;
    }
    ASSERT_TRUE(keyboard.ask("status", "status", 10000, &status));
    EXPECT_TRUE(status.contains(" stores=1 ")) << status.toStdString();
    EXPECT_TRUE(status.contains(" empty-bulks=1 ")) << status.toStdString();
    if (retries == 0) {
        // Without lost MIDI the flow control is kept to the message.
        EXPECT_TRUE(status.contains(" bulks=100 ")) << status.toStdString();
        EXPECT_TRUE(status.contains(" violations=0 ")) << status.toStdString();
        EXPECT_TRUE(status.contains(" dropped-while-writing=0 ")) << status.toStdString();
    }
    std::cout << "restarts after lost MIDI: " << retries << std::endl;
}

} // namespace
