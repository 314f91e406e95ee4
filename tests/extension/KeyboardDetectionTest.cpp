// Keyboard detection, through the test host: the detector of the loaded
// library scans the fake host's MIDI ports and asks the fake device manager
// to create remote devices, which it creates through the library's factory.

#include "extension/interfaces/ClassIds.h"
#include "tests/extension/testhost/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testhost;
using ::testing::ElementsAre;

namespace {

// "Remote Devices" as the host stores the class id.
const std::vector<uint8> RemoteDevicesBytes
    = {0xC3, 0x80, 0x5B, 0x49, 0x02, 0xFC, 0xF2, 0x49, 0x8A, 0x57, 0x28, 0x52, 0xCB, 0x2C, 0x2B, 0xC1};

// Holds the test host and one detector seen through two interfaces. A test adds its ports, starts
// the service, creates the detector and calls detect, then reads from the fake device manager what
// was asked for. The service is left to each test because some need it stopped.
class Detection : public ::testing::Test {
protected:
    // Stops at a library that did not load and prints the loader's message, instead of failing
    // later in each test.
    void SetUp() override { ASSERT_TRUE(host.module().loaded()) << host.module().error(); }

    // The detector, created as the host does: by class id, asking IDetector,
    // with its IPluginBase view beside it.
    void createDetector()
    {
        detector = host.create<IDetector>(Quendor::DetectorClassId);
        ASSERT_TRUE(detector);
        // A second reference to the same object: detect goes through one interface, initialize and
        // terminate through the other.
        detectorBase = query<IPluginBase>(detector.get());
        ASSERT_TRUE(detectorBase);
    }

    // Declared first and so destroyed last: both detector references are released while the host
    // and its loaded module still exist.
    TestHost host;
    Ref<IDetector> detector;
    Ref<IPluginBase> detectorBase;
};

} // namespace

TEST_F(Detection, APortPairCreatesOneDeviceWithBothPorts)
{
    FakeMidiPort* input = host.addPort(u"Varelo TK37/TK52-2", true);
    FakeMidiPort* output = host.addPort(u"Varelo TK37/TK52-2", false);
    ASSERT_EQ(host.startService(), ResultOk);
    createDetector();
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultOk);

    EXPECT_EQ(detector->detect(), ResultOk);

    const auto& calls = host.deviceManager().createCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The class id is compared in the byte order in which the host stores it.
    EXPECT_EQ(calls[0].classId, RemoteDevicesBytes);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_TRUE(calls[0].flag);
    ASSERT_EQ(host.deviceManager().devices().size(), 1u);
    FakeHostDevice* device = host.deviceManager().devices()[0];
    // The order matters: the input port is assigned first, then the output port.
    EXPECT_THAT(device->assignedPorts(), ElementsAre(input, output));
    // The device is a remote device of the library, which the host can
    // attach and drive.
    ASSERT_NE(device->device(), nullptr);
    // Goes on to use the created object, which shows that the factory returned a working remote
    // device and not just an object with the right class id.
    EXPECT_TRUE(device->attach());
    EXPECT_TRUE(device->device()->activate());
    ASSERT_FALSE(device->deviceHost()->calls.empty());
    EXPECT_EQ(device->deviceHost()->calls.back(), "activate");

    // One successful detection per process.
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultFalse);
    EXPECT_EQ(detectorBase->terminate(), ResultOk);
}

// Each case runs in its own test host. That is why two cases can both succeed, although one
// success makes the same detector refuse a later initialize.
TEST(DetectionRules, PortNamesMustMatchTheKeyboardsSecondPort)
{
    struct Case {
        const char* what;
        std::optional<std::u16string> inputName;
        std::optional<std::u16string> outputName;
        // Both "midi" and "system" must be present on either port; further attributes do no harm.
        std::set<std::string> inputAttributes;
        std::set<std::string> outputAttributes;
        tresult expected;
    } cases[] = {
        {"any case, surrounding text",
         u"varelo tk37/tk52-2 Port",
         u"varelo tk37/tk52-2 Port",
         {"midi", "system"},
         {"midi", "system"},
         ResultOk},
        {"series name",
         u"My Varelo TK Series-2",
         u"My Varelo TK Series-2",
         {"midi", "system"},
         {"midi", "system", "extra"},
         ResultOk},
        {"first port",
         u"Varelo TK37/TK52-1",
         u"Varelo TK37/TK52-1",
         {"midi", "system"},
         {"midi", "system"},
         ResultFalse},
        {"no hyphen",
         u"Varelo TK37/TK52 2",
         u"Varelo TK37/TK52 2",
         {"midi", "system"},
         {"midi", "system"},
         ResultFalse},
        {"names differ in case",
         u"Varelo TK Series-2",
         u"VARELO TK SERIES-2",
         {"midi", "system"},
         {"midi", "system"},
         ResultFalse},
        {"output not a system port",
         u"Varelo TK37/TK52-2",
         u"Varelo TK37/TK52-2",
         {"midi", "system"},
         {"midi"},
         ResultFalse},
        {"input not a MIDI port",
         u"Varelo TK37/TK52-2",
         u"Varelo TK37/TK52-2",
         {"system"},
         {"midi", "system"},
         ResultFalse},
        {"ports without names", std::nullopt, std::nullopt, {"midi", "system"}, {"midi", "system"}, ResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost caseHost;
        caseHost.addPort(c.inputName, true, c.inputAttributes);
        caseHost.addPort(c.outputName, false, c.outputAttributes);
        ASSERT_EQ(caseHost.startService(), ResultOk);
        Ref<IDetector> caseDetector = caseHost.create<IDetector>(Quendor::DetectorClassId);
        ASSERT_TRUE(caseDetector);
        // The detector was not initialised here, so detect does not depend on that call; the
        // started service is enough.
        const tresult result = caseDetector->detect();
        EXPECT_EQ(result, c.expected);
        // A rejected pair must not reach the device manager at all.
        EXPECT_EQ(caseHost.deviceManager().createCalls().size(), c.expected == ResultOk ? 1u : 0u);
        if (c.expected == ResultOk) {
            ASSERT_EQ(caseHost.deviceManager().devices().size(), 1u);
            EXPECT_EQ(caseHost.deviceManager().devices()[0]->assignedPorts().size(), 2u);
        }
    }
}

TEST_F(Detection, NothingFoundLeavesTheDetectorUsable)
{
    // The two names match each other and end in "-2", so the missing keyboard name alone rules
    // them out.
    host.addPort(u"Some Synth-2", true);
    host.addPort(u"Some Synth-2", false);
    ASSERT_EQ(host.startService(), ResultOk);
    createDetector();
    EXPECT_EQ(detector->detect(), ResultFalse);
    EXPECT_TRUE(host.deviceManager().createCalls().empty());
    // Contrast with a successful detection, after which initialize answers ResultFalse.
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultOk);
}

TEST_F(Detection, TwoPairsOfDifferentNamesGiveTwoDevices)
{
    // The two pairs are interleaved on purpose: pairing by neighbouring position would join a
    // series port with a model port.
    FakeMidiPort* seriesIn = host.addPort(u"Varelo TK Series-2", true);
    FakeMidiPort* modelOut = host.addPort(u"Varelo TK37/TK52-2", false);
    FakeMidiPort* modelIn = host.addPort(u"Varelo TK37/TK52-2", true);
    FakeMidiPort* seriesOut = host.addPort(u"Varelo TK Series-2", false);
    ASSERT_EQ(host.startService(), ResultOk);
    createDetector();

    EXPECT_EQ(detector->detect(), ResultOk);
    const auto& calls = host.deviceManager().createCalls();
    ASSERT_EQ(calls.size(), 2u);
    // The index counts the created devices from 0, in the order of their input ports.
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_EQ(calls[1].index, 1);
    const auto& devices = host.deviceManager().devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_THAT(devices[0]->assignedPorts(), ElementsAre(seriesIn, seriesOut));
    EXPECT_THAT(devices[1]->assignedPorts(), ElementsAre(modelIn, modelOut));
}

TEST_F(Detection, InputsOfOneNameShareTheOutput)
{
    FakeMidiPort* first = host.addPort(u"Varelo TK37/TK52-2", true);
    FakeMidiPort* output = host.addPort(u"Varelo TK37/TK52-2", false);
    FakeMidiPort* second = host.addPort(u"Varelo TK37/TK52-2", true);
    ASSERT_EQ(host.startService(), ResultOk);
    createDetector();
    // An output is not used up by the first match. Each of the two inputs becomes a device, and
    // both get the one output.
    EXPECT_EQ(detector->detect(), ResultOk);
    const auto& devices = host.deviceManager().devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_THAT(devices[0]->assignedPorts(), ElementsAre(first, output));
    EXPECT_THAT(devices[1]->assignedPorts(), ElementsAre(second, output));
}

TEST_F(Detection, AnExistingDeviceIsNotCreatedAgain)
{
    host.addPort(u"Varelo TK37/TK52-2", true);
    host.addPort(u"Varelo TK37/TK52-2", false);
    FakeHostObject* existing = host.make<FakeHostObject>("RemoteDevice");
    // The name is registered without the "-2" of the ports, which is the form the detector looks
    // up.
    host.deviceManager().registerDevice("Varelo TK37/TK52", static_cast<IHostObject*>(existing));
    ASSERT_EQ(host.startService(), ResultOk);
    createDetector();

    // A device that is already there counts as found: the result is ResultOk, and the refusal of
    // initialize at the end shows that it also counts as a successful detection.
    EXPECT_EQ(detector->detect(), ResultOk);
    EXPECT_THAT(host.deviceManager().findCalls(), ElementsAre("Varelo TK37/TK52"));
    EXPECT_TRUE(host.deviceManager().createCalls().empty());
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultFalse);
}

TEST_F(Detection, AnUninitialisedServiceLetsNothingBeCreated)
{
    host.addPort(u"Varelo TK37/TK52-2", true);
    host.addPort(u"Varelo TK37/TK52-2", false);
    createDetector();
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultFalse);
    EXPECT_EQ(detector->detect(), ResultFalse);
    EXPECT_TRUE(host.deviceManager().createCalls().empty());
    // The service is checked before the ports: the host is not even asked for its port list.
    EXPECT_EQ(host.application().lookups(IMidiPortList::iid), 0);

    // Initialised and terminated again: the same.
    ASSERT_EQ(host.startService(), ResultOk);
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultOk);
    ASSERT_EQ(host.stopService(), ResultOk);
    // The same detector accepted a moment ago while the service ran, so the state is asked anew on
    // each call and not remembered.
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultFalse);
    EXPECT_EQ(detector->detect(), ResultFalse);
    EXPECT_TRUE(host.deviceManager().createCalls().empty());
}

TEST_F(Detection, MissingHostServicesAreReported)
{
    host.addPort(u"Varelo TK37/TK52-2", true);
    host.addPort(u"Varelo TK37/TK52-2", false);
    ASSERT_EQ(host.startService(), ResultOk);
    createDetector();

    host.application().withdraw(IRemoteDeviceManager::iid);
    // A missing device manager has a result of its own, distinct from finding nothing.
    EXPECT_EQ(detector->detect(), NoInterface);
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultOk);

    host.application().withdraw(IMidiPortList::iid);
    // Both interfaces are gone now, and the result changes to ResultFalse, so the missing port
    // list decides before the device manager does.
    EXPECT_EQ(detector->detect(), ResultFalse);
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultOk);
}

TEST_F(Detection, CreatedObjectsWithoutPortLinkArePassedOver)
{
    host.addPort(u"Varelo TK37/TK52-2", true);
    host.addPort(u"Varelo TK37/TK52-2", false);
    ASSERT_EQ(host.startService(), ResultOk);
    createDetector();

    host.deviceManager().setCreateMode(FakeRemoteDeviceManager::CreateMode::NoPortLink);
    // The manager returns an object that offers no way to assign ports, so it does not count as a
    // detected device.
    EXPECT_EQ(detector->detect(), ResultFalse);
    host.deviceManager().setCreateMode(FakeRemoteDeviceManager::CreateMode::Null);
    EXPECT_EQ(detector->detect(), ResultFalse);
    // One attempt from each call: a failed creation does not keep the next detect from trying
    // again.
    EXPECT_EQ(host.deviceManager().createCalls().size(), 2u);
    EXPECT_EQ(detectorBase->initialize(nullptr), ResultOk);
}

TEST_F(Detection, DetectorInfoFillsTheFirstAndThirdField)
{
    // No service is started, since describing the detector does not need one.
    createDetector();
    int marker = 0;
    // The middle field holds the address of a local variable as a marker, so that any write to it
    // would show.
    DetectorInfo record {nullptr, &marker, nullptr};
    EXPECT_EQ(detector->getDetectorInfo(&record), ResultOk);
    EXPECT_STREQ(record.category, "Remote Devices");
    EXPECT_EQ(record.reserved, &marker);
    EXPECT_STREQ(record.kind, "Plug and Play");
    EXPECT_EQ(detector->getDetectorInfo(nullptr), InvalidArgument);
}
