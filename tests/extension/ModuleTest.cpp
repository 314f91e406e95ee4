// The library's outer face, seen through the test host: exports, the factory
// and its class records, instance creation and the components'
// queryInterface.

#include "tests/extension/testhost/Slots.h"
#include "tests/extension/testhost/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

using namespace testhost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Bytes = std::array<uint8, 16>;

// The class ids as the host stores them.
constexpr Bytes ServiceId
    = {0x8D, 0xEE, 0xE9, 0x8F, 0xBE, 0xE7, 0xD3, 0x4E, 0xA4, 0xE6, 0xC8, 0xBE, 0x5F, 0x30, 0x23, 0xCB};
// The array is in memory order, so its data() can go straight to createInstance and the same bytes
// are expected at offset 0 of the class record. Bytes 0 to 15 all count: one test flips a single
// bit of the last one and expects a refusal.
constexpr Bytes RemoteDevicesId
    = {0xC3, 0x80, 0x5B, 0x49, 0x02, 0xFC, 0xF2, 0x49, 0x8A, 0x57, 0x28, 0x52, 0xCB, 0x2C, 0x2B, 0xC1};
constexpr Bytes DetectionId
    = {0xD9, 0x19, 0xE8, 0xA7, 0x82, 0x09, 0xEF, 0x47, 0x82, 0x9E, 0x01, 0x52, 0x79, 0x10, 0x5A, 0xBF};

// A record image built by hand: zeros, with the given bytes and texts at
// their offsets.
class RecordImage {
public:
    // The size is part of the expectation: vectors of different length never compare equal, so a
    // record that grows or shrinks fails even when its fields are right. Bytes that no setter
    // touches stay zero and must be zero in the real record too.
    explicit RecordImage(std::size_t size) : m_bytes(size, 0) {}
    RecordImage& id(std::size_t offset, const Bytes& bytes)
    {
        // Nothing here checks the range; the caller must leave 16 bytes after the offset within
        // the image. The same holds for the other setters with their own lengths.
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return *this;
    }
    RecordImage& int32At(std::size_t offset, uint32 value)
    {
        // Writes the lowest byte first, whatever the machine: 0x7FFFFFFF becomes FF FF FF 7F. The
        // record's own bytes are read as they lie in memory, so the two agree on a little-endian
        // machine.
        for (int i = 0; i < 4; ++i)
            m_bytes[offset + static_cast<std::size_t>(i)] = static_cast<uint8>(value >> (8 * i));
        return *this;
    }
    RecordImage& text8(std::size_t offset, const char* text)
    {
        // The terminating zero is not copied; the image is zeroed already, so the text ends there
        // and the rest of its field is expected to be zero as well.
        for (std::size_t i = 0; text[i]; ++i)
            m_bytes[offset + i] = static_cast<uint8>(text[i]);
        return *this;
    }
    RecordImage& text16(std::size_t offset, const char* text)
    {
        // Each character takes two bytes, and only the low one is written, which is enough for
        // ASCII. "1.0.4" at offset 440 fills bytes 440, 442, 444, 446 and 448, with zeros between
        // them.
        for (std::size_t i = 0; text[i]; ++i)
            m_bytes[offset + 2 * i] = static_cast<uint8>(text[i]);
        return *this;
    }
    // Refers into the image. A chain that starts from a temporary image must have its result
    // copied or compared within the same statement, as the tests do; a reference kept longer would
    // dangle.
    const std::vector<uint8>& bytes() const { return m_bytes; }

private:
    std::vector<uint8> m_bytes;
};

// Copies the record as it lies in memory, any padding included, so a comparison also covers bytes
// that no field names. Meant for plain records without pointers to other data, since only the
// object's own bytes are seen.
template <class Record> std::vector<uint8> bytesOf(const Record& record)
{
    const auto* begin = reinterpret_cast<const uint8*>(&record);
    return std::vector<uint8>(begin, begin + sizeof(Record));
}

} // namespace

// Any additional export fails this test as surely as a missing one, so a new entry point has to be
// added to the list here.
TEST(ModuleEntry, ExportsExactlyTheThreeEntryPoints)
{
    // Takes the library's path, not a loaded module, so the list can be checked before anything of
    // the library is loaded.
    std::vector<std::string> exported = QuendorModule::exportedSymbols(QuendorModule::libraryPath());
    // ElementsAre compares position by position; sorting makes the check independent of the order
    // of the symbol table.
    std::sort(exported.begin(), exported.end());
    EXPECT_THAT(exported, ElementsAre("ExitDll", "GetPluginFactory", "InitDll"));

    QuendorModule module;
    ASSERT_TRUE(module.loaded()) << module.error();
    EXPECT_NE(module.initDll(), nullptr);
    EXPECT_NE(module.exitDll(), nullptr);
    // The loader finds nothing of the library's inner classes.
    EXPECT_EQ(module.symbol("atomicAdd"), nullptr);
    // The plain name above would match only a function with C linkage. This is the mangled C++
    // spelling of the same name, the form under which a C++ function would appear if its symbol
    // were visible.
    EXPECT_EQ(module.symbol("_ZN7Brannik9atomicAddERSt6atomicIjEi"), nullptr);
}

// The pairs run on one loaded module, so the second and third round show that an exit leaves the
// library in a state from which it can be initialised again.
TEST(ModuleEntry, InitAndExitReturnTrueEveryTime)
{
    QuendorModule module;
    ASSERT_TRUE(module.loaded()) << module.error();
    for (int i = 0; i < 3; ++i) {
        // The first pair of parentheses fetches the function pointer, the second calls the
        // library's function.
        EXPECT_TRUE(module.initDll()());
        EXPECT_TRUE(module.exitDll()());
    }
}

// Follows one factory through its whole life: made on the first call, shared while someone holds
// it, gone with the last reference and made anew on the next call.
TEST(ModuleEntry, FactoryIsSharedWhileReferencedAndRebuiltAfterwards)
{
    QuendorModule module;
    ASSERT_TRUE(module.loaded()) << module.error();

    IPluginFactory* first = module.getPluginFactory()();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(referenceCount(first), 1u);
    EXPECT_EQ(first->countClasses(), 3);

    // The call hands out a reference of its own even when it returns the existing object, so the
    // count goes from 1 to 2 and each caller has to release once.
    IPluginFactory* second = module.getPluginFactory()();
    EXPECT_EQ(second, first);
    EXPECT_EQ(referenceCount(first), 2u);

    // Both names mean the same object, so the two releases count it down from 2 to 1 and then to
    // 0. After the second one neither pointer may be used.
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u);

    // The new factory is not compared with the old pointer, because the allocator may hand out the
    // same address again. What counts is a fresh reference count and a full set of classes.
    IPluginFactory* rebuilt = module.getPluginFactory()();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(referenceCount(rebuilt), 1u);
    EXPECT_EQ(rebuilt->countClasses(), 3);
    ClassInfo info;
    // Reads the last of the three records: the count alone would not show that the rebuilt factory
    // has its records filled in.
    ASSERT_EQ(rebuilt->getClassInfo(2, &info), ResultOk);
    EXPECT_STREQ(info.category, "Device Detection");
    EXPECT_EQ(rebuilt->release(), 0u);
}

// Plays the race for the first call: without ordering inside the library, two threads could both
// find no factory and each make one, or a reference could be lost.
TEST(ModuleEntry, ConcurrentFirstCallsShareOneFactory)
{
    QuendorModule module;
    ASSERT_TRUE(module.loaded()) << module.error();
    constexpr int Threads = 8;
    // The two flags form a starting gate. Each thread reports itself ready and then spins until go
    // is set, so that the calls fall as close together as possible and not one after another as
    // the threads start.
    std::atomic<int> ready {0};
    std::atomic<bool> go {false};
    std::vector<IPluginFactory*> factories(Threads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            // Each thread writes only its own element, and the vector has its full size from the
            // start, so the writes need no lock. The joins below make them visible to the main
            // thread.
            factories[static_cast<std::size_t>(i)] = module.getPluginFactory()();
        });
    }
    while (ready.load() < Threads)
        std::this_thread::yield();
    go = true;
    for (std::thread& thread : threads)
        thread.join();

    // Has to come first: eight null pointers would pass the comparison below, and reading the
    // reference count needs an object.
    ASSERT_NE(factories[0], nullptr);
    for (IPluginFactory* factory : factories)
        EXPECT_EQ(factory, factories[0]);
    // One reference for each call, so 8 in all. A smaller number would mean a lost increment, even
    // though every thread got the same pointer.
    EXPECT_EQ(referenceCount(factories[0]), static_cast<uint32>(Threads));
    EXPECT_EQ(factories[0]->countClasses(), 3);
    for (IPluginFactory* factory : factories)
        factory->release();
}

// The host reads these records by offset, so whole images are compared rather than fields: a moved
// field, a changed size or leftover bytes behind a text all show up.
TEST(ModuleEntry, ClassRecordsReadBackByteExact)
{
    TestHost host;
    Ref<IPluginFactory3> factory = query<IPluginFactory3>(host.factory());
    ASSERT_TRUE(factory);

    FactoryInfo factoryInfo;
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), ResultOk);
    // The number at offset 448 is the last field: 448 plus its 4 bytes gives the record's 452.
    EXPECT_EQ(bytesOf(factoryInfo), RecordImage(452).text8(0, "Varelo").int32At(448, 0x10).bytes());

    ASSERT_EQ(factory->countClasses(), 3);

    // Layout of the 440-byte record as far as it is used here: the id in bytes 0 to 15, a number
    // at 16, the category at 20, the name at 52 and the version at 312.
    const std::vector<uint8> service2 = RecordImage(440)
                                            .id(0, ServiceId)
                                            .int32At(16, 1)
                                            .text8(20, "Service")
                                            .text8(52, "Varelo TK37/TK52 Extension")
                                            .text8(312, "1.0.4")
                                            .bytes();
    // No version is set in this image, so the record is expected to have zeros there; the same
    // goes for the detection class, which has no name either.
    const std::vector<uint8> devices2 = RecordImage(440)
                                            .id(0, RemoteDevicesId)
                                            .int32At(16, 0x7FFFFFFF)
                                            .text8(20, "Remote Devices")
                                            .text8(52, "Varelo TK37/TK52")
                                            .bytes();
    const std::vector<uint8> detection2
        = RecordImage(440).id(0, DetectionId).int32At(16, 1).text8(20, "Device Detection").bytes();
    const std::vector<uint8> expected2[3] = {service2, devices2, detection2};

    for (int32 index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        ClassInfo info;
        ASSERT_EQ(factory->getClassInfo(index, &info), ResultOk);
        const std::vector<uint8>& whole = expected2[index];
        // The short record is the first 116 bytes of the long one: the fields up to offset 52 and
        // 64 bytes for the name. One expected image therefore serves both getters, and a
        // difference between them fails here.
        EXPECT_EQ(bytesOf(info), std::vector<uint8>(whole.begin(), whole.begin() + 116));
        ClassInfo2 info2;
        ASSERT_EQ(factory->getClassInfo2(index, &info2), ResultOk);
        EXPECT_EQ(bytesOf(info2), whole);
    }

    ClassInfoW serviceW;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &serviceW), ResultOk);
    // The id, the number and the category keep the places and the 8-bit text of the narrow record.
    // The name and the version are 16-bit, which moves the version from 312 to 440 and makes the
    // record 696 bytes long.
    EXPECT_EQ(bytesOf(serviceW),
              RecordImage(696)
                  .id(0, ServiceId)
                  .int32At(16, 1)
                  .text8(20, "Service")
                  .text16(52, "Varelo TK37/TK52 Extension")
                  .text16(440, "1.0.4")
                  .bytes());
    ClassInfoW devicesW;
    ASSERT_EQ(factory->getClassInfoUnicode(1, &devicesW), ResultOk);
    EXPECT_EQ(bytesOf(devicesW),
              RecordImage(696)
                  .id(0, RemoteDevicesId)
                  .int32At(16, 0x7FFFFFFF)
                  .text8(20, "Remote Devices")
                  .text16(52, "Varelo TK37/TK52")
                  .bytes());
}

TEST(ModuleEntry, RecordGettersRefuseBadIndexesAndNullOutput)
{
    TestHost host;
    Ref<IPluginFactory3> factory = query<IPluginFactory3>(host.factory());
    ASSERT_TRUE(factory);

    // The factory's own record differs from the class records: a null output is accepted with
    // ResultOk, while the class getters below answer InvalidArgument.
    EXPECT_EQ(factory->getFactoryInfo(nullptr), ResultOk);
    // One below the range, the first index past the three classes, and one far outside. A check
    // written as "greater than the count" would let 3 through.
    for (int32 index : {-1, 3, 1000}) {
        SCOPED_TRACE(index);
        ClassInfo info;
        // Fills the record with a pattern, since a zeroed one could not show whether a refused
        // call had cleared it. The image taken next must still match after the call.
        std::memset(static_cast<void*>(&info), 0xAB, sizeof(info));
        const std::vector<uint8> untouched = bytesOf(info);
        EXPECT_EQ(factory->getClassInfo(index, &info), InvalidArgument);
        EXPECT_EQ(bytesOf(info), untouched);
        ClassInfo2 info2;
        EXPECT_EQ(factory->getClassInfo2(index, &info2), InvalidArgument);
        ClassInfoW infoW;
        EXPECT_EQ(factory->getClassInfoUnicode(index, &infoW), InvalidArgument);
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), InvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(0, nullptr), InvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), InvalidArgument);
    EXPECT_EQ(factory->setHostContext(static_cast<IHostApplication*>(&host.application())), ResultOk);
}

TEST(ModuleEntry, CreateInstanceRefusesUnknownClassesAndInterfaces)
{
    TestHost host;
    IPluginFactory* factory = host.factory();
    ASSERT_NE(factory, nullptr);

    // A copy with the lowest bit of its last byte flipped, 0xC1 to 0xC0. A comparison that stopped
    // before byte 15 would take it for the device's id.
    Bytes nearlyDevices = RemoteDevicesId;
    nearlyDevices[15] ^= 0x01;
    // The first case fails on the class id. The others name an existing class and fail on the
    // interface, so they go through the path on which an object has been made and must be given up
    // again.
    struct Case {
        const char* what;
        const uint8* classId;
        const uint8* interfaceId;
    } cases[] = {
        {"unknown class", nearlyDevices.data(), IHWRemote2::iid},
        {"device without detector interface", RemoteDevicesId.data(), IDetector::iid},
        {"detector without remote interface", DetectionId.data(), IHWRemote::iid},
        {"service without factory interface", ServiceId.data(), IPluginFactory::iid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value that is not null, so that the check below proves the factory clears the output
        // itself when it refuses.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(factory->createInstance(c.classId, c.interfaceId, &out), NoInterface);
        EXPECT_EQ(out, nullptr);
    }
    // An object made and refused is destroyed again: the leak check of the
    // sanitizer build fails the test otherwise.
}

TEST(ModuleEntry, CreatedInstancesStartWithOneReference)
{
    TestHost host;
    Ref<IHWRemote2> device = host.create<IHWRemote2>(RemoteDevicesId.data());
    ASSERT_TRUE(device);
    // Creation passes exactly one reference to the caller. A count of 2 would mean that the
    // reference from construction was kept beside the one from the interface query, and the object
    // would never be freed.
    EXPECT_EQ(referenceCount(device.get()), 1u);
    EXPECT_EQ(device->addRef(), 2u);
    EXPECT_EQ(device->release(), 1u);

    Ref<IDetector> detector = host.create<IDetector>(DetectionId.data());
    ASSERT_TRUE(detector);
    EXPECT_EQ(referenceCount(detector.get()), 1u);
    // The detector's IDetector view is not its first view.
    Ref<FUnknown> identity = query<FUnknown>(detector.get());
    // The casts to void* compare plain addresses. The detector has more than one interface base,
    // so the pointer a caller holds depends on the interface asked for, and identity can be judged
    // only through FUnknown.
    EXPECT_NE(static_cast<void*>(identity.get()), static_cast<void*>(detector.get()));

    Ref<IPluginBase> service = host.create<IPluginBase>(ServiceId.data());
    ASSERT_TRUE(service);
    EXPECT_EQ(referenceCount(service.get()), 1u);
    IPluginBase* raw = service.get();
    // Keeps the object alive past the Ref: the count goes to 2, reset brings it back to 1, and the
    // last release must report 0. After that raw is no longer valid.
    raw->addRef();
    service.reset();
    EXPECT_EQ(raw->release(), 0u);
}

namespace {

// What a query should return. None is a refusal. Self and Base are checked alike, against the
// component's FUnknown pointer; Base is used in the detector's rows, where Detector stands for the
// second view at another address.
enum class View { None, Self, Base, Detector };

// The component is a key into the test's map. The interface id is only pointed to, so an id built
// by hand must outlive the table.
struct QueryCase {
    const char* component;
    const uint8* interfaceId;
    View expected;
};

} // namespace

TEST(ModuleEntry, QueryInterfaceAnswersExactlyTheComponentsIds)
{
    TestHost host;
    Ref<FUnknown> factory = query<FUnknown>(host.factory());
    Ref<FUnknown> service = host.create<FUnknown>(ServiceId.data());
    Ref<FUnknown> device = host.create<FUnknown>(RemoteDevicesId.data());
    Ref<FUnknown> detector = host.create<FUnknown>(DetectionId.data());
    ASSERT_TRUE(factory && service && device && detector);
    // Held to the end of the test for its address. It also keeps an extra reference on the
    // detector, which is why the loop compares counts with the value before the query and not with
    // fixed numbers.
    Ref<IDetector> detectorView = query<IDetector>(detector.get());
    ASSERT_TRUE(detectorView);

    // The map holds plain pointers and no references; the Ref objects above keep the components
    // alive while it is used.
    const std::map<std::string, FUnknown*> components = {
        {"factory", factory.get()}, {"service", service.get()}, {"device", device.get()}, {"detector", detector.get()}};
    Bytes nearlyUnknown {};
    std::memcpy(nearlyUnknown.data(), FUnknown::iid, 16);
    // Changes a bit in the second half of the id, so a comparison of just the first 8 bytes would
    // wrongly accept it.
    nearlyUnknown[8] ^= 0x80;

    const QueryCase cases[] = {
        {"factory", FUnknown::iid, View::Self},        {"factory", IPluginFactory::iid, View::Self},
        {"factory", IPluginFactory2::iid, View::Self}, {"factory", IPluginFactory3::iid, View::Self},
        {"factory", IPluginBase::iid, View::None},     {"service", FUnknown::iid, View::Self},
        {"service", IPluginBase::iid, View::Self},     {"service", IDetector::iid, View::None},
        {"service", IHWRemote::iid, View::None},       {"device", FUnknown::iid, View::Self},
        {"device", IPluginBase::iid, View::Self},      {"device", IHWRemote::iid, View::Self},
        {"device", IHWRemote2::iid, View::Self},       {"device", IDetector::iid, View::None},
        {"device", IPluginFactory::iid, View::None},   {"detector", FUnknown::iid, View::Base},
        {"detector", IPluginBase::iid, View::Base},    {"detector", IDetector::iid, View::Detector},
        {"detector", IHWRemote2::iid, View::None},     {"detector", nearlyUnknown.data(), View::None},
        {"device", nearlyUnknown.data(), View::None},
    };
    for (const QueryCase& c : cases) {
        // The loop variable is a reference into the array, so the pointer difference is the row's
        // index. It tells apart rows that name the same component.
        SCOPED_TRACE(std::string(c.component) + " " + std::to_string(&c - cases));
        FUnknown* component = components.at(c.component);
        const uint32 before = referenceCount(component);
        void* out = reinterpret_cast<void*>(0x1);
        const tresult result = component->queryInterface(c.interfaceId, &out);
        if (c.expected == View::None) {
            EXPECT_EQ(result, NoInterface);
            EXPECT_EQ(out, nullptr);
            // A refused query must not touch the count: a reference added here would have no
            // pointer through which the caller could give it back.
            EXPECT_EQ(referenceCount(component), before);
            continue;
        }
        ASSERT_EQ(result, ResultOk);
        // A successful query adds exactly one reference, which the release below returns, so each
        // row leaves the component as it found it.
        EXPECT_EQ(referenceCount(component), before + 1);
        void* expectedView = component;
        if (c.expected == View::Detector)
            expectedView = detectorView.get();
        EXPECT_EQ(out, expectedView);
        // Released through the very pointer the query returned. This works for the detector's
        // second view too, because every interface starts with the slots of FUnknown.
        static_cast<FUnknown*>(out)->release();
        EXPECT_EQ(referenceCount(component), before);
    }
}

// Calls by position in the method table, as a host built separately does, and checks the effect.
// The slot table in the next test covers the declarations; this one shows that the objects
// themselves answer at those places.
TEST(ModuleEntry, HostCallsReachTheRightSlots)
{
    TestHost host;
    IPluginFactory* factory = host.factory();
    ASSERT_NE(factory, nullptr);
    // Slot 4 of the factory counts the classes; slot 5 reads a record.
    EXPECT_EQ((callSlot<int32>(factory, 4)), 3);
    ClassInfo info;
    // The additional parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas between the template arguments.
    EXPECT_EQ((callSlot<tresult, int32, ClassInfo*>(factory, 5, 1, &info)), ResultOk);
    EXPECT_STREQ(info.category, "Remote Devices");

    // Slot 4 of the detector's IDetector view fills the detector record.
    Ref<IDetector> detector = host.create<IDetector>(DetectionId.data());
    ASSERT_TRUE(detector);
    DetectorInfo record {nullptr, nullptr, nullptr};
    EXPECT_EQ((callSlot<tresult, DetectorInfo*>(detector.get(), 4, &record)), ResultOk);
    EXPECT_STREQ(record.category, "Remote Devices");

    // Slots 5, 7 and 10 of a remote device: attach (which needs the
    // service's host), activate, control value (Stop, which the host gets).
    ASSERT_EQ(host.startService(), ResultOk);
    Ref<IHWRemote2> device = host.create<IHWRemote2>(RemoteDevicesId.data());
    ASSERT_TRUE(device);
    auto* deviceHost = host.make<FakeRemoteDeviceHost>();
    EXPECT_TRUE((callSlot<bool, IRemoteDeviceHost*>(device.get(), 5, deviceHost)));
    // Forgets what the attach logged, so that the exact list checked below holds only the calls
    // that follow.
    deviceHost->calls.clear();
    EXPECT_TRUE((callSlot<bool>(device.get(), 7)));
    EXPECT_TRUE((callSlot<bool, int32, int32>(device.get(), 10, 13, 64)));
    // Slot 18 is the one operation IHWRemote2 adds. It answers false, and the list below shows
    // that it passes nothing on to the device host.
    EXPECT_FALSE((callSlot<bool, int32, int32>(device.get(), 18, 1, 2)));
    EXPECT_THAT(deviceHost->calls, ElementsAre("activate", "onControlValue 13 64"));
    EXPECT_TRUE((callSlot<bool>(device.get(), 6)));
}

// Guards the binary contract with the host. Slots count from 0 and FUnknown takes 0 to 2, so an
// interface directly on top of it starts at 3. Adding, removing or moving a virtual method shifts
// every later one, derived interfaces included: one more method in IHWRemote would push
// remote2Operation from 18 to 19.
TEST(ModuleEntry, InterfaceDeclarationsKeepTheHostsSlotNumbers)
{
    struct SlotCase {
        const char* operation;
        std::ptrdiff_t actual;
        std::ptrdiff_t expected;
    } cases[] = {
        {"FUnknown::release", slotOf(&FUnknown::release), 2},
        {"IPluginBase::terminate", slotOf(&IPluginBase::terminate), 4},
        {"IDetector::getDetectorInfo", slotOf(&IDetector::getDetectorInfo), 4},
        {"IPluginFactory::createInstance", slotOf(&IPluginFactory::createInstance), 6},
        {"IPluginFactory2::getClassInfo2", slotOf(&IPluginFactory2::getClassInfo2), 7},
        {"IPluginFactory3::setHostContext", slotOf(&IPluginFactory3::setHostContext), 9},
        {"IHWRemote::attachHost", slotOf(&IHWRemote::attachHost), 5},
        {"IHWRemote::onIdle", slotOf(&IHWRemote::onIdle), 17},
        {"IHWRemote2::remote2Operation", slotOf(&IHWRemote2::remote2Operation), 18},
        {"IDependent::update", slotOf(&IDependent::update), 3},
        {"IProjectNotification 7", slotOf(&IProjectNotification::onProjectNotification7), 7},
        {"IActionHandler::onAction", slotOf(&IActionHandler::onAction), 3},
        {"IHostApplication::lookup", slotOf(&IHostApplication::lookup), 3},
        {"IHostInfo::getBuild", slotOf(&IHostInfo::getBuild), 5},
        {"IMidiPortList::getPort", slotOf(&IMidiPortList::getPort), 4},
        {"IMidiPort::hasAttribute", slotOf(&IMidiPort::hasAttribute), 5},
        {"IMidiPort::getName", slotOf(&IMidiPort::getName), 7},
        {"IRemoteDeviceManager::findDevice", slotOf(&IRemoteDeviceManager::findDevice), 6},
        {"IRemoteDeviceManager::createDevice", slotOf(&IRemoteDeviceManager::createDevice), 7},
        {"IPortAssignment::isConnectedTo", slotOf(&IPortAssignment::isConnectedTo), 4},
        {"IRemoteDeviceHost::activate", slotOf(&IRemoteDeviceHost::activate), 6},
        {"IRemoteDeviceHost::getMidiBytes", slotOf(&IRemoteDeviceHost::getMidiBytes), 13},
        {"IRemoteDeviceHost::sendMidi", slotOf(&IRemoteDeviceHost::sendMidi), 18},
        {"IRemoteDeviceHost::addControl", slotOf(&IRemoteDeviceHost::addControl), 22},
        {"IRemoteDeviceHost::hostOperation34", slotOf(&IRemoteDeviceHost::hostOperation34), 34},
        {"IRemoteDeviceHostExtension::extensionCall", slotOf(&IRemoteDeviceHostExtension::extensionCall), 35},
        {"IRemoteMapping::createFunctionGroup", slotOf(&IRemoteMapping::createFunctionGroup), 8},
        {"IRemoteFunctionGroup::setText", slotOf(&IRemoteFunctionGroup::setText), 7},
        {"ICommandManager::execute", slotOf(&ICommandManager::execute), 7},
        {"IIdleRegistry::addIdleHandler", slotOf(&IIdleRegistry::addIdleHandler), 4},
        {"IIdleRegistry::getTime", slotOf(&IIdleRegistry::getTime), 14},
        {"IProjectRegistry::removeNotification", slotOf(&IProjectRegistry::removeNotification), 7},
        {"IHostProject::isSearchBlocked", slotOf(&IHostProject::isSearchBlocked), 18},
        {"IUpdateRegistry::removeDependent", slotOf(&IUpdateRegistry::removeDependent), 4},
        {"IObjectTreeRoot::getObject", slotOf(&IObjectTreeRoot::getObject), 4},
        {"IObjectTreeRoot::findChild", slotOf(&IObjectTreeRoot::findChild), 6},
        {"IHostObject::getParameter", slotOf(&IHostObject::getParameter), 9},
        {"IHostObject::getChild", slotOf(&IHostObject::getChild), 11},
        {"IHostObject::getText", slotOf(&IHostObject::getText), 17},
        {"IHostValue::getInteger", slotOf(&IHostValue::getInteger), 5},
        {"IHostValue::getText", slotOf(&IHostValue::getText), 17},
        {"IHostParameter::setEditing", slotOf(&IHostParameter::setEditing), 15},
        {"IHostParameter::getValue", slotOf(&IHostParameter::getValue), 22},
        {"IHostParameter::getOwner", slotOf(&IHostParameter::getOwner), 30},
        {"IHostParameter::getReferenceValue", slotOf(&IHostParameter::getReferenceValue), 33},
        {"ILocalizer::translate", slotOf(&ILocalizer::translate), 7},
        {"ITerminateGuard::canTerminate", slotOf(&ITerminateGuard::canTerminate), 15},
        {"IPositionSource::getPosition", slotOf(&IPositionSource::getPosition), 10},
        {"ITrackNode::getState", slotOf(&ITrackNode::getState), 12},
        {"ITrackNode::getChildren", slotOf(&ITrackNode::getChildren), 28},
        {"IObjectList::at", slotOf(&IObjectList::at), 8},
        {"ITrack::getChannel", slotOf(&ITrack::getChannel), 7},
        {"ISelectionSet::getMode", slotOf(&ISelectionSet::getMode), 10},
        {"ISelectionMember::isPrimary", slotOf(&ISelectionMember::isPrimary), 4},
    };
    // Uses EXPECT, so one run lists all shifted operations by name; the first one listed for an
    // interface is the closest to where its declaration changed.
    for (const SlotCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.operation;
}
