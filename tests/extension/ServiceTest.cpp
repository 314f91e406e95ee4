// The extension service: first as the host sees it (the loaded library's
// "Service" through the test host), then with the extension's code linked
// directly where the test must see inside (received messages, the selected
// channel, the instrument).

#include "ServiceTestPeer.h"
#include "extension/ExtensionService.h"
#include "extension/HostApplication.h"
#include "extension/RemoteDevice.h"
#include "extension/interfaces/ClassIds.h"
#include "tests/extension/testhost/TestHost.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace testhost;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Service : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host.startService(), ResultOk); }

    Ref<IActionHandler> actions() { return query<IActionHandler>(host.service()); }
    // Runs the host's idle handlers (the service's) and the devices' idle.
    void idle(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            host.runIdle();
    }

    TestHost host;
};

} // namespace

TEST(ServiceHost, AnUnsupportedHostIsRefusedAndNothingIsRegistered)
{
    struct Case {
        const char* name;
        const char16_t* version;
    };
    const Case cases[] = {{"Tessaro Lite 9", u"9.0.1"},
                          {"Tessaro 5", u"5.5.3"},
                          {"Quilmar 5", u"5.4.9"},
                          {"Tessaro Studio 9", u"7.5"},
                          {"Other Host 9", u"9.0.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        const std::string name = c.name;
        host.hostInfo().set(std::u16string(name.begin(), name.end()), std::u16string(c.version), u"1");
        EXPECT_EQ(host.startService(), ResultFalse);
        EXPECT_THAT(host.projectRegistry().notifications, IsEmpty());
        EXPECT_THAT(host.idleRegistry().handlers(), IsEmpty());
        EXPECT_EQ(host.application().refCount(), 1u);
        // No host application for the devices either.
        EXPECT_FALSE(host.attachDevice().attached);
    }
}

TEST(ServiceHost, AContextWithoutTheHostApplicationIsRefused)
{
    TestHost host;
    host.application().setAnswersApplication(false);
    EXPECT_EQ(host.startService(), ResultFalse);
    EXPECT_THAT(host.idleRegistry().handlers(), IsEmpty());
    EXPECT_THAT(host.unreleased(), IsEmpty());
}

TEST_F(Service, InitialiseRegistersForProjectsAndIdleOnly)
{
    EXPECT_EQ(host.projectRegistry().notifications.size(), 1u);
    EXPECT_EQ(host.idleRegistry().handlers().size(), 1u);
    EXPECT_THAT(host.commandManager().calls, IsEmpty());
    EXPECT_EQ(host.application().refCount(), 2u); // the process-wide pointer
}

TEST_F(Service, WithoutADeviceIdleCallsDoNothing)
{
    idle(10);
    EXPECT_THAT(host.commandManager().calls, IsEmpty());
    EXPECT_EQ(host.stopService(), ResultOk);
    // terminate still unregisters the action.
    EXPECT_THAT(host.commandManager().calls, ElementsAre("removeAction TK37/TK52|Open Browser", "removeActionHandler"));
}

TEST_F(Service, AnAttachedDeviceLetsTheNextIdleRegisterTheAction)
{
    ASSERT_TRUE(host.attachDevice().attached);
    EXPECT_THAT(host.commandManager().calls, IsEmpty());
    idle();
    EXPECT_THAT(host.commandManager().calls, ElementsAre("addActionHandler", "addAction TK37/TK52|Open Browser"));
    ASSERT_EQ(host.commandManager().handlers.size(), 1u);
    idle(3);
    EXPECT_EQ(host.commandManager().calls.size(), 2u);
}

TEST_F(Service, TheBrowserActionAnswersOnlyItsOwnName)
{
    Ref<IActionHandler> handler = actions();
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->onAction("TK37/TK52", "Open Browser", true), ResultOk);
    EXPECT_THAT(host.commandManager().calls, IsEmpty());
    EXPECT_EQ(handler->onAction("tk37/tk52", "Open Browser", false), ResultFalse);
    EXPECT_EQ(handler->onAction("TK37/TK52", "open browser", false), ResultFalse);
    EXPECT_EQ(handler->onAction(nullptr, "Open Browser", false), ResultFalse);
    EXPECT_THAT(host.commandManager().calls, IsEmpty());
    // No instrument known: the track preset browser.
    EXPECT_EQ(handler->onAction("TK37/TK52", "Open Browser", false), ResultOk);
    EXPECT_THAT(host.commandManager().calls, ElementsAre("execute Project|Track Preset: Open Browser"));
    // Without a command manager the action is still answered.
    host.application().withdraw(ICommandManager::iid);
    EXPECT_EQ(handler->onAction("TK37/TK52", "Open Browser", false), ResultOk);
}

TEST_F(Service, TheMixerIsWatchedOnceAProjectIsActiveAndItExists)
{
    ASSERT_TRUE(host.attachDevice().attached);
    idle(); // registers
    FakeProject* project = host.addProject("song");
    host.projectRegistry().activate(project);
    idle(3); // no "Mixer" yet: tried again at every idle
    EXPECT_THAT(host.updateRegistry().calls, IsEmpty());
    host.mixer();
    idle();
    EXPECT_THAT(host.updateRegistry().calls, ElementsAre("add Mixer", "add selected"));
    idle(3);
    EXPECT_EQ(host.updateRegistry().calls.size(), 2u);

    // Another project closing changes nothing; the current one drops the
    // watches.
    FakeProject* other = host.addProject("other", false);
    host.projectRegistry().close(other);
    host.projectRegistry().deactivate(other);
    EXPECT_EQ(host.updateRegistry().calls.size(), 2u);
    host.projectRegistry().close(project);
    EXPECT_THAT(host.updateRegistry().calls,
                ElementsAre("add Mixer", "add selected", "remove selected", "remove Mixer"));
    EXPECT_THAT(host.updateRegistry().watches, IsEmpty());
    EXPECT_EQ(host.mixerSelected()->refCount(), 1u);

    // The next activation watches again.
    host.projectRegistry().activate(project);
    idle();
    EXPECT_EQ(host.updateRegistry().watches.size(), 2u);
    host.projectRegistry().deactivate(project);
    EXPECT_THAT(host.updateRegistry().watches, IsEmpty());
}

TEST_F(Service, TheGuardsRefusalKeepsTheServiceRunning)
{
    auto* guard = host.make<FakeTerminateGuard>();
    host.application().provide(ITerminateGuard::iid, static_cast<ITerminateGuard*>(guard));
    ASSERT_TRUE(host.attachDevice().attached);
    idle();
    guard->allow = false;
    EXPECT_EQ(host.service()->terminate(), ResultFalse);
    EXPECT_EQ(host.idleRegistry().handlers().size(), 1u);
    EXPECT_EQ(host.commandManager().handlers.size(), 1u);
    EXPECT_EQ(host.application().refCount(), 2u);

    // Still at work: a project's mixer is watched at the next idle.
    host.mixer();
    host.projectRegistry().activate(host.addProject("song"));
    idle();
    EXPECT_EQ(host.updateRegistry().watches.size(), 2u);

    guard->allow = true;
    EXPECT_EQ(host.service()->terminate(), ResultOk);
    EXPECT_THAT(host.updateRegistry().watches, IsEmpty());
}

TEST_F(Service, AnAcceptedTerminateGivesBackEveryReference)
{
    auto* guard = host.make<FakeTerminateGuard>();
    host.application().provide(ITerminateGuard::iid, static_cast<ITerminateGuard*>(guard));
    TestHost::AttachedDevice& device = host.attachDevice();
    ASSERT_TRUE(device.attached);
    host.addChannel("Synth");
    FakeProject* project = host.addProject("song");
    FakeTrackNode* track = host.addTrack(project->tracks, "lead");
    track->state = 1;
    host.projectRegistry().activate(project);
    idle(6);
    ASSERT_EQ(host.updateRegistry().watches.size(), 2u);
    // A knob turn on the way to the service.
    device.device->onControlValue(2, 4000);
    idle(2);

    EXPECT_EQ(host.stopService(), ResultOk);
    // Nothing the host holds leads back to the service.
    EXPECT_THAT(host.updateRegistry().watches, IsEmpty());
    EXPECT_THAT(host.commandManager().handlers, IsEmpty());
    EXPECT_THAT(host.projectRegistry().notifications, IsEmpty());
    EXPECT_THAT(host.idleRegistry().handlers(), IsEmpty());
    EXPECT_EQ(host.application().refCount(), 1u);
    EXPECT_THAT(host.unreleased(), IsEmpty());
    // The devices can no longer attach.
    EXPECT_FALSE(host.attachDevice().attached);
}

TEST_F(Service, WithoutASelectedTrackIdleCallsSearchTheTracksAtMostEvery100Milliseconds)
{
    ASSERT_TRUE(host.attachDevice().attached);
    host.addChannel("Synth");
    FakeProject* project = host.addProject("song");
    std::vector<FakeTrackNode*> tracks;
    for (int i = 0; i < 65; ++i)
        tracks.push_back(host.addTrack(project->tracks, "track " + std::to_string(i)));
    host.projectRegistry().activate(project);
    idle(6);
    ASSERT_TRUE(host.updateRegistry().isWatched(static_cast<IHostObject*>(host.mixer())));
    const int searches = tracks[0]->kindCalls;
    EXPECT_GE(searches, 1);
    idle(20);
    EXPECT_EQ(tracks[0]->kindCalls, searches);
    // The host's clock moves on: one search per 100 ms, however many idle
    // calls.
    for (int i = 0; i < 20; ++i) {
        host.idleRegistry().advance(10);
        idle();
    }
    EXPECT_EQ(tracks[0]->kindCalls, searches + 2);

    // The host reports a change of the mixer (its track list): one search
    // at once.
    host.updateRegistry().notify(static_cast<IHostObject*>(host.mixer()), IDependent::Changed);
    idle(5);
    EXPECT_EQ(tracks[0]->kindCalls, searches + 3);

    // A track is selected and the host reports the selection: it is found
    // once, and followed along its path from then on.
    tracks[40]->state = 1;
    host.updateRegistry().notify(static_cast<IHostValue*>(host.mixerSelected()), IDependent::Changed);
    const int walks = project->tracks->childListCalls;
    for (int i = 0; i < 20; ++i) {
        host.idleRegistry().advance(100);
        idle();
    }
    EXPECT_EQ(tracks[0]->kindCalls, searches + 4);
    EXPECT_GE(project->tracks->childListCalls, walks + 10);
}

// ---------------------------------------------------------------------------
// The service's code linked directly.

namespace {

using Quendor::TK_BRX;
using Bytes = std::vector<uint8>;

class ServiceUnderTest : public TK_BRX {
public:
    std::vector<Bytes> dispatched;
    // Called in every dispatch, as a host call the handler makes would be.
    std::function<void()> duringDispatch;

    void dispatchSysEx(uint8* buffer) override
    {
        dispatched.emplace_back(buffer, buffer + Quendor::sysExLength(buffer));
        if (duringDispatch)
            duringDispatch();
        TK_BRX::dispatchSysEx(buffer);
    }
    void setInstrument(IHostObject* instrument) { ServiceTestPeer(*this).setInstrument(instrument); }
    void setChannel(IHostObject* channel) { ServiceTestPeer(*this).setChannel(channel); }
};

class ServiceInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = new ServiceUnderTest;
        ASSERT_EQ(service->initialize(static_cast<IHostApplication*>(&host.application())), ResultOk);
        device = new Quendor::TK_HWRemote;
        deviceHost = host.make<FakeRemoteDeviceHost>();
        ASSERT_TRUE(device->attachHost(deviceHost));
    }
    void TearDown() override
    {
        EXPECT_EQ(service->terminate(), ResultOk);
        EXPECT_EQ(service->release(), 0u);
        device->detachHost();
        device->release();
    }
    void idle(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            host.idleRegistry().runIdle();
            device->onIdle();
        }
    }

    TestHost host;
    ServiceUnderTest* service = nullptr;
    Quendor::TK_HWRemote* device = nullptr;
    FakeRemoteDeviceHost* deviceHost = nullptr;
};

} // namespace

TEST_F(ServiceInProcess, KnobTurnsAndKeyboardMessagesAreDispatchedAtIdle)
{
    idle(); // starts receiving
    ASSERT_TRUE(service->isReceiving());
    device->onControlValue(2, 16368);
    device->onControlValue(3, 0);
    // The worker hands them over; the next idle dispatches them in order.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            idle();
            return service->dispatched.size() == 2;
        },
        10000));
    EXPECT_EQ(service->dispatched[0], (Bytes {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0x32, 'A', 0x7F, 0xF7}));
    EXPECT_EQ(service->dispatched[1], (Bytes {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0x33, 'A', 0x00, 0xF7}));
}

TEST_F(ServiceInProcess, TheBrowserActionFollowsTheChannelKind)
{
    struct Case {
        const char* channelClass; // null: no channel
        bool instrument;
        const char* command;
    };
    const Case cases[] = {
        {"Synth", true, "execute Preset|Open Browser"},
        {"MidiChannel", true, "execute Preset|Open Browser"},
        {"AudioChannel", true, "execute Project|Track Preset: Open Browser"},
        {"synth", true, "execute Project|Track Preset: Open Browser"},
        {"Synth", false, "execute Project|Track Preset: Open Browser"},
        {nullptr, true, "execute Project|Track Preset: Open Browser"},
    };
    auto* instrument = host.make<FakeHostObject>(std::string("Instrument"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channelClass ? c.channelClass : "(none)") + (c.instrument ? " with" : " without"));
        service->setChannel(c.channelClass ? host.make<FakeHostObject>(std::string(c.channelClass)) : nullptr);
        service->setInstrument(c.instrument ? instrument : nullptr);
        host.commandManager().calls.clear();
        EXPECT_EQ(service->onAction("TK37/TK52", "Open Browser", false), ResultOk);
        EXPECT_THAT(host.commandManager().calls, ElementsAre(c.command));
    }
    service->setChannel(nullptr);
    service->setInstrument(nullptr);
}

TEST_F(ServiceInProcess, TheSelectionIsFollowedAgainAfterAProjectCloses)
{
    FakeHostObject* first = host.addChannel("Synth");
    FakeHostObject* second = host.addChannel("Synth");
    FakeProject* song = host.addProject("song");
    host.projectRegistry().activate(song);
    idle(4);
    EXPECT_EQ(service->channel(), static_cast<IHostObject*>(first));
    // The keyboard answers the track name it was sent, so that the next
    // selection is taken over.
    uint8* answer = Quendor::allocateSysExBuffer(21);
    const uint8 bytes[21] = {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'P', 0x00, 'O', 't', 'h',
                             'e',  'r',  ' ',  'T',  'r',  'a',  'c', 'k',  ' ', 0xF7};
    std::memcpy(answer, bytes, sizeof(bytes));
    service->receive(answer);
    idle();
    EXPECT_TRUE(service->isTrackNameAnswered());

    host.projectRegistry().close(song);
    EXPECT_EQ(service->channel(), nullptr);
    EXPECT_THAT(host.updateRegistry().watches, IsEmpty());

    // The next project: the tracker still has the host and finds its
    // selection.
    FakeProject* next = host.addProject("next");
    host.mixerSelected()->value = 1;
    host.projectRegistry().activate(next);
    idle(4);
    EXPECT_EQ(service->channel(), static_cast<IHostObject*>(second));
    // A change in the mixer reaches the service through its watch.
    host.mixerSelected()->value = 0;
    host.updateRegistry().notify(static_cast<IHostValue*>(host.mixerSelected()), 1);
    idle(2);
    EXPECT_EQ(service->channel(), static_cast<IHostObject*>(first));
}

// A host may run its idle handlers again from inside a call the service
// makes while it dispatches a message (a host that pumps its event loop
// there): every message is still dispatched once, and freed once.
TEST_F(ServiceInProcess, AnIdleCallInsideADispatchDispatchesEveryMessageOnce)
{
    idle(); // starts receiving
    std::vector<Bytes> sent;
    for (uint8 i = 0; i < 3; ++i) {
        sent.push_back({0xF0, 0x11, i, 0xF7});
        uint8* buffer = Quendor::allocateSysExBuffer(4);
        std::memcpy(buffer, sent.back().data(), 4);
        service->receive(buffer);
    }
    int nested = 0;
    service->duringDispatch = [&] {
        if (nested++ == 0)
            host.idleRegistry().runIdle();
    };
    host.idleRegistry().runIdle();
    service->duringDispatch = nullptr;
    EXPECT_EQ(service->dispatched, sent);
}

// Messages that arrived for a service the host has terminated are stale by
// the time it is initialised again: neither those it had received nor those
// that waited in the receiving queue are dispatched then; what arrives after
// the new initialisation is.
TEST_F(ServiceInProcess, WhatArrivedWhileTheServiceWasTerminatedIsNotDispatched)
{
    idle(); // starts receiving
    uint8* received = Quendor::allocateSysExBuffer(4);
    const uint8 bytes[4] = {0xF0, 0x11, 0x01, 0xF7};
    std::memcpy(received, bytes, sizeof(bytes));
    service->receive(received);
    ASSERT_EQ(service->terminate(), ResultOk);
    for (int32 i = 0; i < 20; ++i)
        device->onControlValue(i % 12, 16368);
    ASSERT_EQ(service->initialize(static_cast<IHostApplication*>(&host.application())), ResultOk);
    device->onControlValue(3, 0);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            idle();
            return !service->dispatched.empty();
        },
        10000));
    testsupport::spinFor(50);
    idle(3);
    EXPECT_EQ(service->dispatched,
              (std::vector<Bytes> {Bytes {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 0x33, 'A', 0x00, 0xF7}}));
}

TEST_F(ServiceInProcess, WhileMessagesKeepArrivingTheSelectionWaits)
{
    FakeHostObject* channel = host.addChannel("Synth");
    host.projectRegistry().activate(host.addProject("song"));
    idle(2); // receiving, then the mixer watch (the selection is now pending)
    for (int i = 0; i < 5; ++i) {
        // A message is waiting at every idle: the selection is not taken.
        uint8* buffer = Quendor::allocateSysExBuffer(10);
        const uint8 bytes[10] = {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'Q', 0x00, static_cast<uint8>(i), 0xF7};
        std::memcpy(buffer, bytes, sizeof(bytes));
        service->receive(buffer);
        host.idleRegistry().runIdle();
        EXPECT_EQ(service->dispatched.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(service->channel(), nullptr);
    }
    idle();
    EXPECT_EQ(service->channel(), static_cast<IHostObject*>(channel));
}

TEST_F(ServiceInProcess, AReceivingWorkerThatCouldNotStartIsStartedAtALaterIdle)
{
    Brannik::simulateThreadStartFailures(1);
    idle();
    EXPECT_FALSE(service->isReceiving());
    idle();
    EXPECT_TRUE(service->isReceiving());
    idle(3);
    // The action is registered once.
    EXPECT_THAT(host.commandManager().calls, ElementsAre("addActionHandler", "addAction TK37/TK52|Open Browser"));
    device->onControlValue(2, 16368);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            idle();
            return service->dispatched.size() == 1;
        },
        10000));
}

TEST(ServiceLifetime, AServiceReleasedWithoutTerminateStopsReceivingFirst)
{
    auto* service = new ServiceUnderTest;
    service->startReceiving();
    ASSERT_TRUE(service->isReceiving());
    for (uint8 i = 0; i < 20; ++i) {
        uint8* buffer = Quendor::allocateSysExBuffer(4);
        const uint8 bytes[4] = {0xF0, 0x11, i, 0xF7};
        std::memcpy(buffer, bytes, sizeof(bytes));
        Quendor::postToReceivingQueue(buffer);
    }
    EXPECT_EQ(service->release(), 0u);
    // Messages that come later wait in the queue: no worker hands them to
    // the freed service.
    for (uint8 i = 0; i < 5; ++i) {
        uint8* buffer = Quendor::allocateSysExBuffer(4);
        const uint8 bytes[4] = {0xF0, 0x12, i, 0xF7};
        std::memcpy(buffer, bytes, sizeof(bytes));
        Quendor::postToReceivingQueue(buffer);
    }
    testsupport::spinFor(50);
    Quendor::SysExQueue& queue = Quendor::receivingQueue();
    queue.lock();
    EXPECT_GE(queue.count(), 5);
    queue.unlock();
}
