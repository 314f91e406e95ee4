// Output dispatch, port requests and the per-port locks of ComuController
// over the virtual MIDI system.

#include "tests/support/device/DeviceTestSupport.h"

#include "device/ComuController.h"
#include "device/KeyboardLink.h"
#include "device/TWinMIDI.h"
#include "memory/RemoteMemAPI.h"

#include <QElapsedTimer>

#include <atomic>
#include <future>
#include <thread>

using namespace devicetest;

namespace {

// Runs the controller against a virtual MIDI system with two input and two output ports, so a test
// can look at both ends of a transfer. A test opens a port by its id, dispatches events or lets a
// virtual device send, and then checks the results, the bytes sent and the port and lock state.
// Received events come in on a push thread, so tests wait for them, and input ports must be closed
// before the collector they deliver to goes.
class ComuControllerTest : public VirtualMidiTest {
protected:
    ComuControllerTest()
    {
        // Ids count from 1 in the order of adding, separately for inputs and outputs. The tests
        // rely on that: in1 and out1 both have id 1, in2 and out2 id 2.
        in1 = midi->addInput("Keys-1");
        in2 = midi->addInput("Keys-2");
        out1 = midi->addOutput("Keys-1");
        out2 = midi->addOutput("Keys-2");
        controller = std::make_unique<ComuController>();
    }

    // The channel keeps the default of MPEVENT, which goes out as the first channel: 7 and 100
    // become B0 07 64.
    static MPEVENT controlChange(int portId, uint8_t controller, uint8_t value)
    {
        MPEVENT event;
        event.type = MPEVENT_CONTROL_CHANGE;
        event.portId = portId;
        event.data1 = controller;
        event.data2 = value;
        return event;
    }

    // The event points into the caller's vector and copies nothing, so the vector must stay alive
    // and unchanged until the dispatch has returned. The non-const reference keeps temporaries
    // out.
    static MPEVENT sysex(int portId, std::vector<uint8_t>& bytes)
    {
        MPEVENT event;
        event.type = MPEVENT_SYSEX;
        event.portId = portId;
        // An event carries a SysEx without its leading F0: F0 7D 01 F7 becomes 7D 01 F7 with
        // length 3. The vector must therefore hold at least the F0.
        event.sysexData = bytes.data() + 1;
        event.length = int(bytes.size()) - 1;
        return event;
    }

    // These shares keep the port objects usable after a test has removed them from the system.
    std::shared_ptr<pmidi::VirtualInputPort> in1, in2;
    std::shared_ptr<pmidi::VirtualOutputPort> out1, out2;
    // Declared after the ports, so it is destroyed before them. As a pointer it can also be reset
    // in the middle of a test to check what destruction closes.
    std::unique_ptr<ComuController> controller;
};

TEST_F(ComuControllerTest, ListsThePortsAsEntries)
{
    QStringList inputs = controller->getInputPortList();
    // Sorting keeps the comparison independent of the order in which ports are listed.
    inputs.sort();
    EXPECT_EQ(inputs, (QStringList {"1;Keys-1", "2;Keys-2"}));
    midi->addOutput("Late");
    QStringList outputs = controller->getOutputPortList();
    outputs.sort();
    EXPECT_EQ(outputs, (QStringList {"1;Keys-1", "2;Keys-2", "3;Late"})) << "each request refreshes";
}

TEST_F(ComuControllerTest, TheMemoryApiListsPortsThroughItsOwnDispatcher)
{
    RemoteMemAPI api;
    installDeviceLink(api);
    QStringList inputs = api.inputPortNames();
    inputs.sort();
    EXPECT_EQ(inputs, (QStringList {"1;Keys-1", "2;Keys-2"}));
    // An id is a place in the current list and not a fixed name: with out1 gone, Keys-2 moves from
    // 2 to 1.
    midi->removeOutput(out1);
    EXPECT_EQ(api.outputPortNames(), QStringList {"1;Keys-2"});
}

TEST_F(ComuControllerTest, DispatchSendsOnlyOnOpenPortsAndWithModeBitZero)
{
    EXPECT_EQ(controller->midiOutDispatch(controlChange(1, 7, 100), MPASYNC_SEND_NOW), E_FAIL) << "never opened";
    // The first argument is the direction, 0 for input and 1 for output. An output needs no
    // processor, hence the nullptr.
    ASSERT_TRUE(controller->requestPort(1, 1, 0, nullptr));
    EXPECT_TRUE(controller->isPortActive(1, 1));
    // Input 1 and output 1 share a number but are opened separately.
    EXPECT_FALSE(controller->isPortActive(0, 1));

    EXPECT_EQ(controller->midiOutDispatch(controlChange(1, 7, 100), 0), S_OK);
    EXPECT_EQ(out1->sentCount(), 0u) << "mode bit 0 clear sends nothing";
    EXPECT_EQ(controller->midiOutDispatch(controlChange(1, 7, 100), MPASYNC_SEND_NOW), S_OK);
    ASSERT_EQ(out1->sentCount(), 1u);
    EXPECT_EQ(hex(out1->sent()[0].bytes), "B0 07 64");
    EXPECT_EQ(controller->midiOutDispatch(controlChange(2, 7, 100), MPASYNC_SEND_NOW), E_FAIL);

    out1->setFailSends(true);
    EXPECT_EQ(controller->midiOutDispatch(controlChange(1, 7, 1), MPASYNC_SEND_NOW), E_FAIL);
}

TEST_F(ComuControllerTest, OutputRequestsReuseTheOpenPortAndTheLock)
{
    ASSERT_TRUE(controller->requestPort(1, 2, 0, nullptr));
    QRecursiveMutex* lock = controller->outputPortLock(2);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(controller->requestPort(1, 2, 0, nullptr)) << "already open";
    EXPECT_EQ(controller->outputPortLock(2), lock);

    // One release closes the port although it was requested twice: requests are not counted.
    controller->releasePort(1, 2);
    EXPECT_FALSE(controller->isPortActive(1, 2));
    EXPECT_FALSE(out2->isOpen());
    EXPECT_EQ(controller->outputPortLock(2), lock) << "the lock outlives the port";
    EXPECT_EQ(controller->midiOutDispatch(controlChange(2, 1, 1), MPASYNC_SEND_NOW), E_FAIL);

    ASSERT_TRUE(controller->requestPort(1, 2, 0, nullptr));
    EXPECT_EQ(controller->outputPortLock(2), lock);

    // Closing everything drops the locks too, unlike releasePort, so a pointer from outputPortLock
    // must not be kept across this call.
    controller->CloseAllOpendPortAndDeleteAllTransporters();
    EXPECT_EQ(controller->outputPortLock(2), nullptr);
    EXPECT_FALSE(out2->isOpen());
}

TEST_F(ComuControllerTest, FailedRequestsLeaveNothingBehind)
{
    Collector collector(1);
    // Three different reasons to fail: id 0 names no port, in either direction, and 9 lies past
    // the two inputs that exist.
    EXPECT_FALSE(controller->requestPort(0, 0, 0, &collector));
    EXPECT_FALSE(controller->requestPort(1, 0, 0, nullptr));
    EXPECT_FALSE(controller->requestPort(0, 9, 0, &collector));
    EXPECT_FALSE(controller->isPortActive(0, 9));

    // From here the ports exist but the device refuses to open, so the request fails later than
    // with a bad id.
    out1->setRefuseOpen(true);
    in1->setRefuseOpen(true);
    EXPECT_FALSE(controller->requestPort(1, 1, 0, nullptr));
    EXPECT_FALSE(controller->isPortActive(1, 1));
    EXPECT_EQ(controller->outputPortLock(1), nullptr) << "a lock made for the failed attempt is gone";
    EXPECT_FALSE(controller->setMessageProcessorAndOpenPort(&collector));
    EXPECT_FALSE(controller->isPortActive(0, 1));

    controller->releasePort(0, 5); // not open: nothing happens
    controller->releasePort(1, 5);
}

TEST_F(ComuControllerTest, APortWhoseDeviceWentAwayCountsGoneEvenWhenTheNameIsBack)
{
    Collector collector(2);
    ASSERT_TRUE(controller->setMessageProcessorAndOpenPort(&collector));
    ASSERT_TRUE(controller->requestPort(1, 2, 0, nullptr));
    EXPECT_FALSE(controller->isPortGone(0, 2));
    EXPECT_FALSE(controller->isPortGone(1, 2));
    // Ports that are not open are not gone.
    EXPECT_FALSE(controller->isPortGone(0, 1));
    EXPECT_FALSE(controller->isPortGone(1, 1));

    // The device leaves the system and a new one of the same name comes: the
    // open ports are still on the old one, which delivers nothing.
    midi->removeInput(in2);
    midi->removeOutput(out2);
    // in2 and out2 still refer to the removed devices, so the new ones need handles of their own.
    auto backIn = midi->addInput("Keys-2");
    auto backOut = midi->addOutput("Keys-2");
    EXPECT_TRUE(controller->isPortGone(0, 2));
    EXPECT_TRUE(controller->isPortGone(1, 2));
    EXPECT_FALSE(controller->isPortGone(0, 1));
    EXPECT_FALSE(backIn->sendShort(0x90, 60, 100)) << "nobody listens on the new device";
    std::vector<uint8_t> bytes {0xF0, 0x7D, 0x01, 0xF7};
    // The name is listed again, but the open output belongs to the removed device, so the send
    // must fail and not count as delivered.
    EXPECT_EQ(controller->midiOutDispatch(sysex(2, bytes), MPASYNC_SEND_NOW), E_FAIL);

    // Opened anew (the new devices stand at the same places now), they are
    // the new devices.
    controller->releasePort(0, 2);
    controller->releasePort(1, 2);
    ASSERT_TRUE(controller->setMessageProcessorAndOpenPort(&collector));
    ASSERT_TRUE(controller->requestPort(1, 2, 0, nullptr));
    EXPECT_FALSE(controller->isPortGone(0, 2));
    EXPECT_FALSE(controller->isPortGone(1, 2));
    EXPECT_TRUE(backIn->sendShort(0x90, 60, 100));
    EXPECT_TRUE(collector.waitForCount(1));
    EXPECT_EQ(controller->midiOutDispatch(sysex(2, bytes), MPASYNC_SEND_NOW), S_OK);
    EXPECT_EQ(backOut->sentCount(), 1u);
    // Closed before the collector goes: its push thread may still deliver.
    controller->releasePort(0, 2);
    controller->releasePort(1, 2);
}

TEST_F(ComuControllerTest, AnOpenInputKeepsItsFirstProcessor)
{
    // The filters tell the two apart: 6 holds back Active Sensing, 0 lets it through.
    Collector decoder(1, 6);
    Collector watcher(1, 0);
    ASSERT_TRUE(controller->setMessageProcessorAndOpenPort(&decoder));
    // The second request succeeds because the port is open, but it does not replace the processor.
    ASSERT_TRUE(controller->setMessageProcessorAndOpenPort(&watcher));
    EXPECT_TRUE(controller->isPortActive(0, 1));
    // Sent ahead of the SysEx, so if it passed the filter it would already stand first in the
    // decoder's list.
    in1->sendShort(0xFE);
    in1->sendSysEx({0xF0, 0x7D, 0xF7});
    ASSERT_TRUE(decoder.waitForCount(1));
    // Gives an event that went to the watcher by mistake time to show up before its absence is
    // checked.
    testsupport::spinFor(30);
    EXPECT_EQ(decoder.texts(), std::vector<std::string> {"SysEx 7D F7"}) << "filter 6 of the first request";
    EXPECT_EQ(watcher.count(), 0u);
    controller->releasePort(0, 1);
    EXPECT_FALSE(in1->isOpen());
}

TEST_F(ComuControllerTest, InputThreadAnswersThroughTheDispatcherUntilEverythingCloses)
{
    // As the decoder resumes the send queue: an answer per received SysEx,
    // sent from the push thread.
    Collector decoder(1, 6);
    // Written on the push thread and read by the test, hence atomic.
    std::atomic<int> answerFailures {0};
    decoder.setReaction([&](const MPEVENT& event) {
        // sysexData starts after F0, so index 0 is 7D and index 1 the running number, which the
        // answer carries on as its fourth byte.
        std::vector<uint8_t> answer {0xF0, 0x7D, 0x60, event.sysexData[1], 0xF7};
        if (controller->midiOutDispatch(sysex(1, answer), MPASYNC_SEND_NOW) != S_OK)
            ++answerFailures;
    });
    ASSERT_TRUE(controller->setMessageProcessorAndOpenPort(&decoder));
    ASSERT_TRUE(controller->requestPort(1, 1, 0, nullptr));
    for (uint8_t i = 0; i < 20; ++i)
        in1->sendSysEx({0xF0, 0x7D, i, 0xF7});
    ASSERT_TRUE(out1->waitForSent(20, 5000));
    EXPECT_EQ(answerFailures.load(), 0);
    const auto sent = out1->sent();
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].bytes[3], i);

    std::atomic<bool> stop {false};
    std::thread peer([&] {
        // The mask keeps the number a valid SysEx data byte: 127 is followed by 0, never by 0x80.
        for (uint8_t i = 0; !stop; i = uint8_t((i + 1) & 0x7F))
            in1->sendSysEx({0xF0, 0x7D, i, 0xF7});
    });
    // 20 answers are there from the first part, so 40 means the peer's traffic is flowing when the
    // close begins.
    ASSERT_TRUE(out1->waitForSent(40, 5000));
    // The close has to end the push thread while its reaction may be inside midiOutDispatch of the
    // same controller, without either waiting for the other for good.
    controller->CloseAllOpendPortAndDeleteAllTransporters();
    // Taken after the close has returned and while the peer still sends, so a late answer would
    // show as a higher count.
    const size_t afterClose = out1->sentCount();
    EXPECT_FALSE(controller->isPortActive(0, 1));
    EXPECT_FALSE(controller->isPortActive(1, 1));
    stop = true;
    peer.join();
    EXPECT_EQ(out1->sentCount(), afterClose);
    EXPECT_FALSE(in1->isOpen());
    EXPECT_FALSE(out1->isOpen());
}

TEST_F(ComuControllerTest, PortLocksSerialiseOnePortAndLeaveOthersFree)
{
    // Far longer than the stall below, so the first send waits and does not give up.
    TWinMIDI::setOutputWaitLimit(5000);
    ASSERT_TRUE(controller->requestPort(1, 1, 0, nullptr));
    ASSERT_TRUE(controller->requestPort(1, 2, 0, nullptr));
    out1->setStallLongMessages(true);

    // A two-chunk SysEx waits for its first chunk while holding port 1's lock.
    auto big = sysexMessage(5001);
    auto first
        = std::async(std::launch::async, [&] { return controller->midiOutDispatch(sysex(1, big), MPASYNC_SEND_NOW); });
    // The first chunk on the wire proves that the first send already holds the lock. Without this
    // wait the control change could get there first.
    ASSERT_TRUE(out1->waitForSent(1, 5000));

    auto second = std::async(std::launch::async,
                             [&] { return controller->midiOutDispatch(controlChange(1, 7, 1), MPASYNC_SEND_NOW); });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the second send on port 1 waits for the first";

    QElapsedTimer clock;
    clock.start();
    // Runs on the test's own thread while both sends on port 1 are still blocked.
    EXPECT_EQ(controller->midiOutDispatch(controlChange(2, 7, 2), MPASYNC_SEND_NOW), S_OK);
    EXPECT_LT(clock.elapsed(), 1000) << "port 2 has a lock of its own";

    // Stalling ends before the held chunk is released, otherwise the second chunk would be held as
    // well.
    out1->setStallLongMessages(false);
    out1->releaseStalled();
    EXPECT_EQ(first.get(), S_OK);
    EXPECT_EQ(second.get(), S_OK);
    const auto sent = out1->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0].isLong && sent[1].isLong);
    EXPECT_EQ(hex(sent[2].bytes), "B0 07 01") << "the control change came after both chunks";
}

TEST_F(ComuControllerTest, StalledOutputFailsInsteadOfFreezing)
{
    // The first chunk never comes back, so the send gives up after this limit. The check below
    // allows ten times as long for slow machines.
    TWinMIDI::setOutputWaitLimit(200);
    ASSERT_TRUE(controller->requestPort(1, 1, 0, nullptr));
    out1->setStallLongMessages(true);
    auto big = sysexMessage(5001);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(controller->midiOutDispatch(sysex(1, big), MPASYNC_SEND_NOW), E_FAIL);
    EXPECT_LT(clock.elapsed(), 2000);
    controller.reset(); // closes the port with a buffer still held by the device
    EXPECT_FALSE(out1->isOpen());
}

} // namespace
