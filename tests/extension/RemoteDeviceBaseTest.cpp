// The remote-device base: a "Remote Devices" instance of the loaded library
// driven by a fake remote-device host (the device's own behaviour is tested in
// DeviceTest.cpp), and the base's host extension call.

#include "extension/base/HWRemoteBase.h"
#include "extension/interfaces/ClassIds.h"
#include "tests/extension/testhost/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testhost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fixture for the device as the library's factory creates it, with a fake host that records every
// call. The tests attach the two themselves, so each can also look at the state before attaching.
class RemoteDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A device attaches only while the service holds the host.
        ASSERT_EQ(host.startService(), ResultOk);
        device = host.create<IHWRemote2>(Quendor::RemoteDeviceClassId);
        ASSERT_TRUE(device);
        deviceHost = host.make<FakeRemoteDeviceHost>();
    }

    // Members are destroyed in reverse order, so the device reference goes before the host that
    // created the device. Keep the host first.
    TestHost host;
    Ref<IHWRemote2> device;
    FakeRemoteDeviceHost* deviceHost = nullptr;
};

} // namespace

// A query for a supported interface returns the same object with one more reference. A refused
// query must leave the count unchanged, which the second count of 1 checks.
TEST_F(RemoteDevice, AnswersItsOwnInterfacesWithItself)
{
    Ref<IHWRemote2> second = query<IHWRemote2>(device.get());
    EXPECT_EQ(second.get(), device.get());
    EXPECT_EQ(referenceCount(device.get()), 2u);
    second.reset();
    EXPECT_FALSE(query<IDetector>(device.get()));
    EXPECT_EQ(referenceCount(device.get()), 1u);
    EXPECT_EQ(device->initialize(nullptr), ResultOk);
    EXPECT_EQ(device->terminate(), ResultOk);
}

// The fake host exists but was never passed to attachHost, so an empty call list shows that the
// device acts on attachment alone. The null events must be tolerated as well.
TEST_F(RemoteDevice, CallsNothingBeforeItIsAttached)
{
    EXPECT_FALSE(device->activate());
    EXPECT_FALSE(device->deactivate());
    EXPECT_FALSE(device->onControlValue(13, 64));
    device->passThrough();
    device->onMidiInput(nullptr);
    device->writeControl(nullptr, 14, 127);
    EXPECT_THAT(deviceHost->calls, IsEmpty());
}

TEST_F(RemoteDevice, ForwardsTheHostsDefaultsWhileAttached)
{
    ASSERT_TRUE(device->attachHost(deviceHost));
    // Attaching may itself call the host, so the record is emptied to leave only the calls made
    // below.
    deviceHost->calls.clear();
    // The same call is made with both answers of the host, to show that the device returns the
    // host's result and not a fixed one.
    deviceHost->activateResult = false;
    EXPECT_FALSE(device->activate());
    deviceHost->activateResult = true;
    EXPECT_TRUE(device->activate());
    EXPECT_TRUE(device->onControlValue(13, 64));
    device->passThrough();
    MidiEventRecord event {0, {0x90, 60, 100, 0}};
    device->onMidiInput(&event);
    device->writeControl(&event, 14, 127);
    EXPECT_TRUE(device->deactivate());
    // An incoming event gives two entries: the device first asks the host for the event's bytes
    // and then forwards the event. The fake records the event by its address, written as a decimal
    // number.
    EXPECT_THAT(deviceHost->calls,
                ElementsAre("activate", "activate", "onControlValue 13 64", "passThrough", "getMidiBytes",
                            "onMidiInput " + std::to_string(reinterpret_cast<intptr_t>(&event)), "writeControl 14 127",
                            "deactivate"));
}

TEST_F(RemoteDevice, NotificationsAndFunctionsDoNothing)
{
    ASSERT_TRUE(device->attachHost(deviceHost));
    deviceHost->calls.clear();
    device->notify13(nullptr, 1, 2);
    device->notify14(nullptr);
    device->notify15(nullptr);
    device->onFunction("SF1");
    EXPECT_FALSE(device->remote2Operation(1, 2));
    EXPECT_THAT(deviceHost->calls, IsEmpty());
    // The first idle call only asks the host for the starting page (the
    // device is muted, so no hello goes out).
    device->onIdle();
    EXPECT_THAT(deviceHost->calls, ElementsAre("activateByName Cursor Knob Mode"));
}

TEST_F(RemoteDevice, ForwardsNothingOnceDetached)
{
    ASSERT_TRUE(device->attachHost(deviceHost));
    deviceHost->calls.clear();
    EXPECT_TRUE(device->detachHost());
    EXPECT_FALSE(device->activate());
    EXPECT_FALSE(device->onControlValue(13, 1));
    device->onIdle();
    EXPECT_THAT(deviceHost->calls, IsEmpty());
    // The host holds no reference taken by the device.
    EXPECT_EQ(deviceHost->refCount(), 1u);
}

// Uses the base class directly, without the library or a service. The extension interface is
// queried from the host on each call, so a host that stops answering it is noticed at once.
TEST(RemoteDeviceBase, HostExtensionCallNeedsTheExtensionInterface)
{
    auto* remote = new Brannik::HWRemoteBase;
    auto* deviceHost = new FakeRemoteDeviceHost;
    EXPECT_FALSE(remote->hostExtensionCall(7, 9)); // not attached

    remote->attachHost(deviceHost);
    deviceHost->extensionResult = true;
    EXPECT_TRUE(remote->hostExtensionCall(7, 9));
    deviceHost->extensionResult = false;
    EXPECT_FALSE(remote->hostExtensionCall(7, 9));
    // The result stays set to true here, so the false answer can only come from the refused query.
    // That is why two calls are recorded and not three.
    deviceHost->answersExtension = false;
    deviceHost->extensionResult = true;
    EXPECT_FALSE(remote->hostExtensionCall(7, 9));
    EXPECT_THAT(deviceHost->calls, ElementsAre("extensionCall 7 9", "extensionCall 7 9"));
    // The queried reference is given back each time.
    EXPECT_EQ(deviceHost->refCount(), 1u);

    // Detaching comes first, and the release has to be the last one (count 0) before the host is
    // given up, so the base never outlives a host it is attached to.
    remote->detachHost();
    EXPECT_EQ(remote->release(), 0u);
    deviceHost->releaseHostReference();
}

TEST(RemoteDeviceBase, ForwardersPassArgumentsAndResultsThrough)
{
    auto* remote = new Brannik::HWRemoteBase;
    auto* deviceHost = new FakeRemoteDeviceHost;
    remote->attachHost(deviceHost);
    EXPECT_EQ(remote->setProperty(0x6D696469, 1), ResultOk);
    EXPECT_EQ(remote->registerFunctions(nullptr, 6), ResultOk);
    EXPECT_EQ(remote->createMapping("Mixer"), nullptr);
    EXPECT_EQ(remote->activateByName("Jog Mode"), ResultOk);
    remote->hostOperation30(1, 2, 3, 4, 5);
    EXPECT_TRUE(remote->forwardControlValue(12, 65));
    // The fake prints the property id in decimal: 0x6D696469 is 1835623529. forwardControlValue
    // arrives at the host as onControlValue.
    EXPECT_THAT(deviceHost->calls,
                ElementsAre("setProperty 1835623529 1", "registerFunctions 6", "createMapping Mixer",
                            "activateByName Jog Mode", "op30 1 2 3 4 5", "onControlValue 12 65"));
    // No detach here: the base is released while the host is still alive, and the host's own
    // reference goes last.
    remote->release();
    deviceHost->releaseHostReference();
}

TEST(RemoteDeviceBase, ForwardersWithoutAHostCallNothing)
{
    auto* remote = new Brannik::HWRemoteBase;
    auto* deviceHost = new FakeRemoteDeviceHost;
    // Before attaching, and again after detaching: the host of a detached
    // device may be gone, so nothing reaches it.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(remote->setProperty(0x6D696469, 1), ResultFalse);
        EXPECT_EQ(remote->createMapping("Mixer"), nullptr);
        EXPECT_EQ(remote->getMidiBytes(nullptr), nullptr);
        EXPECT_EQ(remote->sendMidi(nullptr), ResultFalse);
        EXPECT_EQ(remote->activateByName("Jog Mode"), ResultFalse);
        EXPECT_FALSE(remote->forwardControlValue(12, 65));
        EXPECT_EQ(remote->hostOperation34(1, 2), ResultFalse);
        if (round == 0) {
            remote->attachHost(deviceHost);
            EXPECT_EQ(remote->activateByName("Jog Mode"), ResultOk);
            remote->detachHost();
        }
    }
    EXPECT_THAT(deviceHost->calls, ElementsAre("activateByName Jog Mode"));
    remote->release();
    deviceHost->releaseHostReference();
}
