// The remote device's SysEx traffic: what it posts to the receiving queue,
// what it takes from its sending queue and sends to the keyboard, and how its
// worker and queue live and end. These tests link the extension's code
// directly (the queues are not reachable from the host), with the test host's
// fakes as the host.

#include "extension/HostApplication.h"
#include "extension/RemoteDevice.h"
#include "extension/SysExQueues.h"
#include "tests/extension/testhost/TestHost.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

// AddressSanitizer and ThreadSanitizer both count the heap in use (their
// runtimes define this; GCC installs no header for it).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define CORVANE_ALLOCATOR_COUNTS 1
#else
#define CORVANE_ALLOCATOR_COUNTS 0
#endif

using namespace testhost;
using Quendor::TK_HWRemote;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Bytes = std::vector<uint8>;

// The messages waiting in the receiving queue, taken out of it.
std::vector<Bytes> takeReceived()
{
    std::vector<Bytes> messages;
    Quendor::SysExQueue& queue = Quendor::receivingQueue();
    queue.lock();
    while (queue.count() != 0) {
        uint8* buffer = queue.at(0);
        const int32 length = Quendor::sysExLength(buffer);
        messages.emplace_back(buffer, buffer + length);
        Quendor::freeSysExBuffer(buffer);
        queue.removeAt(0);
    }
    queue.unlock();
    return messages;
}

// The bytes the program holds on its heap, where the sanitizer counts them.
bool allocatedBytesAreKnown()
{
    return CORVANE_ALLOCATOR_COUNTS != 0;
}

std::size_t allocatedBytes()
{
#if CORVANE_ALLOCATOR_COUNTS
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

uint8* copyToBuffer(const Bytes& bytes)
{
    uint8* buffer = Quendor::allocateSysExBuffer(bytes.size());
    std::memcpy(buffer, bytes.data(), bytes.size());
    return buffer;
}

Bytes toKeyboard(uint8 address, uint8 low, std::initializer_list<uint8> data = {0x00})
{
    Bytes message {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01, address, low};
    message.insert(message.end(), data.begin(), data.end());
    message.push_back(0xF7);
    return message;
}

class DeviceQueues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device reads the service's host application.
        Quendor::exchangeHostApplication(&host.application());
        device = new TK_HWRemote;
        deviceHost = host.make<FakeRemoteDeviceHost>();
        deviceHost->mapping = host.make<FakeRemoteMapping>(host.pool());
        ASSERT_TRUE(device->attachHost(deviceHost));
        takeReceived();
    }
    void TearDown() override
    {
        if (device) {
            device->detachHost();
            device->release();
        }
        takeReceived();
        Quendor::exchangeHostApplication(nullptr);
    }

    // Hands messages to the device's sending queue and waits until its
    // worker delivered them all.
    void postToDevice(const std::vector<Bytes>& messages, int32 expectQueued)
    {
        for (const Bytes& message : messages)
            Quendor::postToSendingQueue(device->deviceNumber(), copyToBuffer(message));
        ASSERT_TRUE(testsupport::waitUntil([&] { return device->pendingOutgoing() == expectQueued; }, 10000));
    }

    // Hands a SysEx block of exactly these bytes to the device as a MIDI
    // event (the block is a heap copy of its own size, so a read past its
    // end is caught by the sanitizer).
    void receiveFromKeyboard(const Bytes& block, int32 byteCount)
    {
        auto copy = std::make_unique<uint8[]>(block.size());
        std::memcpy(copy.get(), block.data(), block.size());
        MidiEventRecord event {byteCount, {}};
        deviceHost->midiBytes[&event] = copy.get();
        device->onMidiInput(&event);
        deviceHost->midiBytes.erase(&event);
    }
    void receiveFromKeyboard(const Bytes& block) { receiveFromKeyboard(block, static_cast<int32>(block.size())); }

    TestHost host;
    TK_HWRemote* device = nullptr;
    FakeRemoteDeviceHost* deviceHost = nullptr;
};

} // namespace

TEST_F(DeviceQueues, AKnobValueBecomesTheInternalKnobMessage)
{
    struct Case {
        int32 knob;
        int32 value;
        uint8 address;
        uint8 data;
    };
    const Case cases[] = {{3, 16368, 0x33, 0x7F}, {3, 8192, 0x33, 0x40}, {11, 0, 0x3B, 0x00},
                          {0, 127, 0x30, 0x00},   {0, 128, 0x30, 0x01},  {5, 16367, 0x35, 0x7F}};
    for (const Case& c : cases) {
        deviceHost->calls.clear();
        EXPECT_TRUE(device->onControlValue(c.knob, c.value));
        EXPECT_THAT(takeReceived(),
                    ElementsAre(Bytes {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, c.address, 'A', c.data, 0xF7}))
            << c.knob << " " << c.value;
        EXPECT_THAT(deviceHost->calls, IsEmpty());
    }
    // Out of range or not a knob: nothing is queued.
    device->onControlValue(3, 16369);
    device->onControlValue(12, 1);
    device->onControlValue(-1, 5);
    EXPECT_THAT(takeReceived(), IsEmpty());
}

TEST_F(DeviceQueues, TheKeyboardsMessagesAreFilteredIntoTheReceivingQueue)
{
    struct Case {
        const char* what;
        Bytes block;
        bool queued;
    };
    const Case cases[] = {
        {"track name P 00", {0xF0, 0x7D, 0x30, 0x7F, 0x19, 0x01, 'P', 0x00, 'a', 'b', 0xF7}, true},
        {"Q 00", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'Q', 0x00, 0x01, 0xF7}, true},
        {"V 00", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'V', 0x00, 0x00, 0xF7}, true},
        {"d 00", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'd', 0x00, 0x00, 0xF7}, true},
        {"knob 0 with 00", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0x30, 0x00, 0x11, 0xF7}, true},
        {"knob < with 00", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0x3C, 0x00, 0x11, 0xF7}, true},
        {"knob with A", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0x33, 0x41, 0x05, 0xF7}, false},
        {"P 01", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'P', 0x01, 0x00, 0xF7}, false},
        {"R 00 (a sending address)", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'R', 0x00, 0x00, 0xF7}, false},
        {"header towards the keyboard", {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01, 'P', 0x00, 0x00, 0xF7}, false},
        {"other manufacturer", {0xF0, 0x7E, 0x10, 0x7F, 0x19, 0x01, 'P', 0x00, 0x00, 0xF7}, false},
        {"device byte 20", {0xF0, 0x7D, 0x20, 0x7F, 0x19, 0x01, 'P', 0x00, 0x00, 0xF7}, false},
    };
    for (const Case& c : cases) {
        receiveFromKeyboard(c.block);
        const std::vector<Bytes> received = takeReceived();
        if (c.queued)
            EXPECT_THAT(received, ElementsAre(c.block)) << c.what;
        else
            EXPECT_THAT(received, IsEmpty()) << c.what;
    }
    // Bytes before the F0 are skipped; the copy ends at the first F7.
    receiveFromKeyboard({0x00, 0x42, 0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'Q', 0x00, 0x07, 0xF7, 0x55, 0xF7});
    EXPECT_THAT(takeReceived(), ElementsAre(Bytes {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'Q', 0x00, 0x07, 0xF7}));
    // The keyboard's SysEx never reaches the host's default handling.
    for (const std::string& call : deviceHost->calls)
        EXPECT_EQ(call.rfind("onMidiInput", 0), std::string::npos) << call;
}

TEST_F(DeviceQueues, TheCopyReadsNoFurtherThanTheHostsBlockAndChecksEveryLength)
{
    const Bytes hello {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'V', 0x00, 0x01, 0xF7};
    struct Case {
        const char* what;
        Bytes block;
        int32 byteCount;
    };
    const Case dropped[] = {
        {"no F7 in the block", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'P', 0x00}, 8},
        {"F7 only beyond the stated count", hello, 9},
        {"count of 0", hello, 0},
        {"negative count", hello, -5},
        {"header and F7 only", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0xF7}, 7},
        {"one address byte", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'P', 0xF7}, 8},
        {"cut header", {0xF0, 0x7D, 0x10, 0xF7}, 4},
        {"only F7", {0xF7}, 1},
    };
    for (const Case& c : dropped) {
        deviceHost->calls.clear();
        receiveFromKeyboard(c.block, c.byteCount);
        EXPECT_THAT(takeReceived(), IsEmpty()) << c.what;
        EXPECT_THAT(deviceHost->calls, ElementsAre("getMidiBytes")) << c.what;
    }

    // An address without data is let through, but is no hello: the lamps
    // are not written (the hello's data byte would lie beyond the F7).
    deviceHost->calls.clear();
    const Bytes bare {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'V', 0x00, 0xF7};
    receiveFromKeyboard(bare);
    EXPECT_THAT(takeReceived(), ElementsAre(bare));
    EXPECT_THAT(deviceHost->calls, ElementsAre("getMidiBytes"));

    // A message whose F7 lies beyond 512 bytes is dropped; one that ends at
    // the 512th byte is taken whole.
    Bytes longest(512, 0x20);
    std::copy(hello.begin(), hello.begin() + 8, longest.begin());
    longest[0] = 0xF0;
    longest[6] = 'P';
    longest[511] = 0xF7;
    receiveFromKeyboard(longest);
    EXPECT_THAT(takeReceived(), ElementsAre(longest));
    Bytes tooLong = longest;
    tooLong[511] = 0x20;
    tooLong.push_back(0xF7);
    receiveFromKeyboard(tooLong);
    EXPECT_THAT(takeReceived(), IsEmpty());
}

TEST_F(DeviceQueues, SentMessagesReachTheKeyboardFourPerIdleCall)
{
    ASSERT_TRUE(device->activate());
    device->onIdle(); // the hello and the starting page
    takeReceived();
    deviceHost->sentMidi.clear();

    std::vector<Bytes> messages;
    for (uint8 i = 0; i < 10; ++i)
        messages.push_back(toKeyboard(0x30 + i, 0x09, {i}));
    postToDevice(messages, 10);
    const std::size_t perCall[] = {4, 8, 10};
    for (std::size_t expected : perCall) {
        device->onIdle();
        EXPECT_EQ(deviceHost->sentMidi.size(), expected);
    }
    EXPECT_EQ(deviceHost->sentMidi, messages);
    device->onIdle();
    EXPECT_EQ(deviceHost->sentMidi.size(), 10u);
}

TEST_F(DeviceQueues, TheSendFilterLetsOnlyTheKeyboardsAddressesThrough)
{
    ASSERT_TRUE(device->activate());
    struct Case {
        const char* what;
        Bytes message;
        bool sent;
    };
    const Case cases[] = {
        {"knob name", toKeyboard(0x30, 0x09), true},
        {"knob value", toKeyboard(0x3C, 0x21), true},
        {"knob with 00", toKeyboard(0x33, 0x00), false},
        {"P 00", toKeyboard('P', 0x00), true},
        {"R 00", toKeyboard('R', 0x00), true},
        {"S 00", toKeyboard('S', 0x00), true},
        {"V 01", toKeyboard('V', 0x01), true},
        {"c 00", toKeyboard('c', 0x00), true},
        {"V 00", toKeyboard('V', 0x00), false},
        {"Q 00", toKeyboard('Q', 0x00), false},
        {"from-keyboard header", {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'P', 0x00, 0x00, 0xF7}, false},
        {"header only", {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01, 0xF7}, false},
        {"no address low byte", {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01, 'P', 0xF7}, false},
        {"only F7", {0xF7}, false},
    };
    for (const Case& c : cases) {
        device->onIdle();
        deviceHost->sentMidi.clear();
        Quendor::postToSendingQueue(device->deviceNumber(), copyToBuffer(c.message));
        if (c.sent) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return device->pendingOutgoing() == 1; }, 10000)) << c.what;
            device->onIdle();
            EXPECT_THAT(deviceHost->sentMidi, ElementsAre(c.message)) << c.what;
        } else {
            // A refused buffer is freed at once; a marker sent after it
            // shows that the worker is past it.
            const Bytes marker = toKeyboard('c', 0x00, {0x7F});
            Quendor::postToSendingQueue(device->deviceNumber(), copyToBuffer(marker));
            ASSERT_TRUE(testsupport::waitUntil([&] { return device->pendingOutgoing() == 1; }, 10000)) << c.what;
            device->onIdle();
            EXPECT_THAT(deviceHost->sentMidi, ElementsAre(marker)) << c.what;
        }
    }
}

TEST_F(DeviceQueues, DeactivateFlushesEverythingAndMutes)
{
    ASSERT_TRUE(device->activate());
    device->onIdle();
    deviceHost->sentMidi.clear();
    postToDevice({toKeyboard('R', 0x00, {1}), toKeyboard('S', 0x00, {2}), toKeyboard('c', 0x00, {3})}, 3);
    deviceHost->calls.clear();
    EXPECT_TRUE(device->deactivate());
    EXPECT_THAT(deviceHost->calls, ElementsAre("sendMidi", "sendMidi", "sendMidi", "deactivate"));
    EXPECT_EQ(deviceHost->sentMidi.size(), 3u);
    EXPECT_TRUE(device->isMuted());

    // Muted: a later message is freed, and the idle sends nothing.
    Quendor::postToSendingQueue(device->deviceNumber(), copyToBuffer(toKeyboard('R', 0x00)));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            device->onIdle();
            return device->pendingOutgoing() == 0;
        },
        2000));
    EXPECT_EQ(deviceHost->sentMidi.size(), 3u);
}

TEST_F(DeviceQueues, SendingQueuesAreNumberedAcrossDetachedDevices)
{
    EXPECT_EQ(device->deviceNumber(), 0);
    EXPECT_EQ(Quendor::sendingQueueEventName(0), "SysExSending_TK_1-Flag");

    auto* second = new TK_HWRemote;
    ASSERT_TRUE(second->attachHost(deviceHost));
    EXPECT_EQ(Quendor::sendingQueueEventName(1), "SysExSending_TK_2-Flag");

    EXPECT_TRUE(device->detachHost());
    EXPECT_FALSE(Quendor::isSendingQueueAttached(0));
    EXPECT_EQ(Quendor::sendingQueueCount(), 2);

    auto* third = new TK_HWRemote;
    ASSERT_TRUE(third->attachHost(deviceHost));
    EXPECT_EQ(third->deviceNumber(), 2);
    EXPECT_EQ(Quendor::sendingQueueEventName(2), "SysExSending_TK_3-Flag");

    second->detachHost();
    third->detachHost();
    second->release();
    third->release();
}

TEST_F(DeviceQueues, ADeviceReleasedWithoutDetachStopsItsWorker)
{
    ASSERT_TRUE(device->activate());
    const int32 number = device->deviceNumber();
    ASSERT_TRUE(Quendor::isSendingQueueAttached(number));
    postToDevice({toKeyboard('R', 0x00)}, 1);

    EXPECT_EQ(device->release(), 0u); // no detach: the destructor stops the worker
    device = nullptr;
    EXPECT_FALSE(Quendor::isSendingQueueAttached(number));
    // The service's later sends to that number are freed, not delivered to
    // the freed device.
    EXPECT_FALSE(Quendor::postToSendingQueue(number, copyToBuffer(toKeyboard('R', 0x00))));
}

// While no service takes from the receiving queue (none initialised, or
// before its first idle call), knob turns and the keyboard's SysEx keep
// arriving from the host's MIDI thread: the queue keeps the newest ones, up
// to its bound, and the memory it holds stops growing.
TEST_F(DeviceQueues, WhatWaitsForNoServiceStaysBounded)
{
    const Bytes trackName {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'P', 0x00, 'a', 'b', 0xF7};
    const auto flood = [&](int turns) {
        for (int i = 0; i < turns; ++i) {
            device->onControlValue(i % 12, (i % 128) * 128);
            if (i % 10 == 0)
                receiveFromKeyboard(trackName);
            // The fake host's own record of the calls is not the queue's.
            deviceHost->calls.clear();
        }
    };
    flood(Quendor::MaxWaitingReceived);
    const std::size_t heldAtTheBound = allocatedBytes();
    flood(50000);
    const std::size_t heldAfterTheFlood = allocatedBytes();
    Quendor::SysExQueue& queue = Quendor::receivingQueue();
    queue.lock();
    const int32 waiting = queue.count();
    const Bytes newest(queue.at(waiting - 1), queue.at(waiting - 1) + Quendor::sysExLength(queue.at(waiting - 1)));
    queue.unlock();
    EXPECT_EQ(waiting, Quendor::MaxWaitingReceived);
    // The newest is the last turn: knob 49999 % 12 = 7 at position 49999 % 128.
    EXPECT_EQ(newest, (Bytes {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0x37, 'A', 49999 % 128, 0xF7}));
    if (allocatedBytesAreKnown()) {
        EXPECT_LE(heldAfterTheFlood, heldAtTheBound + 64 * 1024) << heldAtTheBound;
    }
}
