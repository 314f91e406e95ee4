// Two processes over a JACK server: the peer program stands in for a
// keyboard with five port pairs; this process lists the ports through the
// RtMidi backend, opens input 5 and output 5, receives a SysEx and a burst
// of short messages and sends a SysEx back.

#include "tests/support/device/DeviceTestSupport.h"

#include "device/ComuController.h"
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <memory>

using namespace devicetest;

namespace {

int portIdOf(const QStringList& entries, const QString& name)
{
    for (const QString& entry : entries)
        if (entry.section(';', 1) == name)
            return entry.section(';', 0, 0).toInt();
    return 0;
}

TEST(JackTwoProcesses, KeyboardPortFiveCarriesSysExAndShortMessagesBothWays)
{
#ifdef CORVANE_UNDER_TSAN
    // Under ThreadSanitizer the JACK clients' process threads (inside
    // libjack and RtMidi) stop finishing their cycles and the graph stalls;
    // the sanitizer build of the normal test run covers this case.
    GTEST_SKIP() << "JACK clients stall under ThreadSanitizer";
#endif
    testsupport::TempFolder settings;
    useTemporarySettings(settings.path());
    JackBackend jack;
    ASSERT_TRUE(jack.isJack());

    // The peer program stands in for the keyboard, driven by line commands.
    testsupport::ChildProcess peer;
    ASSERT_TRUE(peer.start(QStringLiteral(CORVANE_JACK_PEER), {"--name", "Varelo TK37/TK52", "--ports", "5"}));
    ASSERT_TRUE(peer.waitForLine("ready", 70000)) << peer.output();

    ComuController controller;
    const QStringList inputs = controller.getInputPortList();
    const QStringList outputs = controller.getOutputPortList();
    for (int n = 1; n <= 5; ++n) {
        const QString name = QString("Varelo TK37/TK52-%1").arg(n);
        EXPECT_NE(portIdOf(inputs, name), 0) << name.toStdString() << " in " << inputs.join(",").toStdString();
        EXPECT_NE(portIdOf(outputs, name), 0) << name.toStdString() << " in " << outputs.join(",").toStdString();
    }
    const int in5 = portIdOf(inputs, "Varelo TK37/TK52-5");
    const int out5 = portIdOf(outputs, "Varelo TK37/TK52-5");
    ASSERT_NE(in5, 0);
    ASSERT_NE(out5, 0);

    Collector collector(in5, 0);
    ASSERT_TRUE(controller.setMessageProcessorAndOpenPort(&collector));
    ASSERT_TRUE(controller.requestPort(1, quint32(out5), 0, nullptr));
    peer.send("wait-connected out 5 10000");
    ASSERT_TRUE(peer.waitForLine("connected", 15000)) << peer.output();
    peer.send("wait-connected in 5 10000");
    ASSERT_TRUE(peer.waitForLine("connected", 15000)) << peer.output();

    const int burst = 200;
    peer.send("sysex 5 400");
    peer.send(QString("burst 5 %1").arg(burst));
    peer.send("send 5 FE"); // Active Sensing, which the system layer must not filter
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(peer.waitForLine("sent", 5000));
    ASSERT_TRUE(collector.waitForCount(size_t(1 + burst + 1), 20000))
        << "received " << collector.count() << " (see the JACK log for xruns)";

    const auto received = collector.received();
    ASSERT_EQ(received[0].event.type, MPEVENT_SYSEX);
    std::vector<uint8_t> expected {0x7D};
    for (int i = 2; i < 399; ++i)
        expected.push_back(uint8_t((i - 2) & 0x7F));
    expected.push_back(0xF7);
    EXPECT_EQ(received[0].sysex, expected);
    for (int i = 0; i < burst; ++i) {
        const MPEVENT& event = received[size_t(i + 1)].event;
        ASSERT_EQ(event.type, MPEVENT_CONTROL_CHANGE) << i;
        ASSERT_EQ(event.channel, i % 16) << i;
        ASSERT_EQ(event.data1, (i / 16) % 128) << i;
        ASSERT_EQ(event.data2, i % 128) << i;
        ASSERT_EQ(event.portId, in5);
    }
    EXPECT_EQ(received[size_t(burst + 1)].text, "ActiveSensing FE");

    uint8_t answer[] = {0xF0, 0x7D, 0x60, 0x01, 0x02, 0x03, 0xF7};
    MPEVENT event;
    event.type = MPEVENT_SYSEX;
    event.portId = out5;
    event.sysexData = answer + 1;
    event.length = int(sizeof answer) - 1;
    EXPECT_EQ(controller.midiOutDispatch(event, MPASYNC_SEND_NOW), S_OK);
    EXPECT_TRUE(peer.waitForLine("recv 5 F0 7D 60 01 02 03 F7", 10000)) << peer.output();

    controller.CloseAllOpendPortAndDeleteAllTransporters();
    EXPECT_FALSE(controller.isPortActive(0, quint32(in5)));
}

TEST(JackTwoProcesses, PortsOfAPeerThatRestartedUnderTheSameNamesCountGone)
{
#ifdef CORVANE_UNDER_TSAN
    GTEST_SKIP() << "JACK clients stall under ThreadSanitizer";
#endif
    testsupport::TempFolder settings;
    useTemporarySettings(settings.path());
    JackBackend jack;
    ASSERT_TRUE(jack.isJack());
    const QStringList arguments {"--name", "Varelo TK37/TK52", "--ports", "5"};

    ComuController controller;
    std::unique_ptr<Collector> collector;
    auto openPorts = [&](int* in5, int* out5) {
        *in5 = portIdOf(controller.getInputPortList(), "Varelo TK37/TK52-5");
        *out5 = portIdOf(controller.getOutputPortList(), "Varelo TK37/TK52-5");
        collector = std::make_unique<Collector>(*in5, 0);
        return *in5 != 0 && *out5 != 0 && controller.setMessageProcessorAndOpenPort(collector.get())
            && controller.requestPort(1, quint32(*out5), 0, nullptr);
    };
    int in5 = 0;
    int out5 = 0;
    {
        testsupport::ChildProcess first;
        ASSERT_TRUE(first.start(QStringLiteral(CORVANE_JACK_PEER), arguments));
        ASSERT_TRUE(first.waitForLine("ready", 70000)) << first.output();
        ASSERT_TRUE(openPorts(&in5, &out5));
        first.send("wait-connected in 5 10000");
        ASSERT_TRUE(first.waitForLine("connected", 15000)) << first.output();
        EXPECT_FALSE(controller.isPortGone(0, quint32(in5)));
        EXPECT_FALSE(controller.isPortGone(1, quint32(out5)));

        // The peer is killed: its ports leave the server.
        first.signal(SIGKILL);
        ASSERT_TRUE(first.waitForExit(10000));
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller.isPortGone(0, quint32(in5)); }, 5000));
    EXPECT_TRUE(controller.isPortGone(1, quint32(out5)));

    // Started again: the same names are listed again, but the ports are new
    // and nobody connected them.
    testsupport::ChildProcess second;
    ASSERT_TRUE(second.start(QStringLiteral(CORVANE_JACK_PEER), arguments));
    ASSERT_TRUE(second.waitForLine("ready", 70000)) << second.output();
    ASSERT_NE(portIdOf(controller.getInputPortList(), "Varelo TK37/TK52-5"), 0);
    EXPECT_TRUE(controller.isPortGone(0, quint32(in5)));
    EXPECT_TRUE(controller.isPortGone(1, quint32(out5)));

    // Opened anew they reach the new peer.
    controller.CloseAllOpendPortAndDeleteAllTransporters();
    ASSERT_TRUE(openPorts(&in5, &out5));
    second.send("wait-connected in 5 10000");
    ASSERT_TRUE(second.waitForLine("connected", 15000)) << second.output();
    second.send("wait-connected out 5 10000");
    ASSERT_TRUE(second.waitForLine("connected", 15000)) << second.output();
    EXPECT_FALSE(controller.isPortGone(0, quint32(in5)));
    EXPECT_FALSE(controller.isPortGone(1, quint32(out5)));
    second.send("send 5 FE");
    ASSERT_TRUE(second.waitForLine("sent", 5000));
    EXPECT_TRUE(collector->waitForCount(1, 10000));
    controller.CloseAllOpendPortAndDeleteAllTransporters();
}

} // namespace
