// Binding controllers and observers: registration order, exact matching,
// moving a controller's address, single registration, unbinding and
// destruction, and notifications that come from another thread.
#include "memory/MemController.h"
#include "memory/RemoteMemAPI.h"
#include "tests/support/TestSupport.h"
#include "tests/support/memory/MemoryTestSupport.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using memtest::AddressObserver;
using memtest::ProbeObserver;

namespace {

// Builds the address of a knob's ccNumber; the area, template and knob are passed on unchecked.
MemAddress cc(int area, int templ, int knob)
{
    return MemAddress(area, templ, knob, MemAddress::CcNumber);
}

class BindingTest : public ::testing::Test {
protected:
    // The factory is built with a pointer to api, so api must be declared first: members are built
    // in order and destroyed in reverse, which lets api outlive the factory.
    RemoteMemAPI api;
    MemControllerFactory factory {&api};
};

TEST_F(BindingTest, ObserversAreToldInRegistrationOrderForExactlyTheirAddress)
{
    QStringList order;
    ProbeObserver a("a", &order);
    ProbeObserver b("b", &order);
    // Differs from the watched address in the template alone (8, not 7), so it must stay silent.
    ProbeObserver sameKnobOtherTemplate("other template", &order);
    ProbeObserver noSubField("no sub-field", &order);
    ProbeObserver c("c", &order);
    a.bind(factory, cc(0, 7, 3));
    b.bind(factory, cc(0, 7, 3));
    sameKnobOtherTemplate.bind(factory, cc(0, 8, 3));
    // Same area, template and knob as the write below, but with the sub-field unset. An unset
    // component is compared as it stands and does not match ccNumber.
    noSubField.bind(factory, MemAddress(MemAddress::EditArea, 7, 3));
    c.bind(factory, cc(0, 7, 3));

    EXPECT_TRUE(api.setInt(cc(0, 7, 3), 11));
    EXPECT_EQ(order, QStringList({"a", "b", "c"}));

    // A write that changes nothing tells nobody.
    order.clear();
    EXPECT_FALSE(api.setInt(cc(0, 7, 3), 11));
    EXPECT_EQ(order, QStringList());
}

// One way of notifying and the names it must reach, in order. The lambdas capture nothing, so they
// convert to the plain function pointer.
struct NotifyCase {
    const char* what;
    void (*notify)(RemoteMemAPI&);
    QStringList reached;
};

TEST_F(BindingTest, AreaTemplateAndItemNotificationsMatchTheirComponentsExactly)
{
    QStringList log;
    // The order of these declarations is the order of registration, and so the order of the names
    // expected in each case.
    AddressObserver knob(api, cc(5, 2, 4), "knob", &log);
    AddressObserver name(api, MemAddress(MemAddress::LibraryArea, 2, 13), "name", &log);
    AddressObserver available(api, MemAddress(MemAddress::LibraryArea, 51), "available", &log);
    AddressObserver otherArea(api, cc(4, 2, 4), "other area", &log);
    AddressObserver unsetArea(api, MemAddress(-1, 2, 4, 1), "unset area", &log);
    AddressObserver flag(api, MemAddress(MemAddress::FileEditFlag), "flag", &log);

    // Each narrower call compares one component more. notifyArea(5) reaches three observers,
    // notifyTemplate(5, 2) loses "available", whose template is 51, and notifyItem(5, 2, 4) also
    // loses "name", whose item is 13. An unset area matches only a notification for area -1.
    const NotifyCase cases[] = {
        {"area", [](RemoteMemAPI& a) { a.notifyArea(5); }, {"knob", "name", "available"}},
        {"template", [](RemoteMemAPI& a) { a.notifyTemplate(5, 2); }, {"knob", "name"}},
        {"item", [](RemoteMemAPI& a) { a.notifyItem(5, 2, 4); }, {"knob"}},
        {"address", [](RemoteMemAPI& a) { a.notifyAddress(cc(5, 2, 4)); }, {"knob"}},
        {"no wildcards", [](RemoteMemAPI& a) { a.notifyAddress(MemAddress(MemAddress::LibraryArea, 2, 4)); }, {}},
        {"flag", [](RemoteMemAPI& a) { a.notifyAddress(MemAddress(MemAddress::FileEditFlag)); }, {"flag"}},
        {"area -1", [](RemoteMemAPI& a) { a.notifyArea(-1); }, {"unset area"}},
    };
    for (const NotifyCase& c : cases) {
        // The log is shared by the cases, so it must be empty before each one.
        log.clear();
        c.notify(api);
        EXPECT_EQ(log, c.reached) << c.what;
    }
}

TEST_F(BindingTest, MovingAControllersAddressMovesTheWatchAndReNotifies)
{
    ProbeObserver moved;
    ProbeObserver watcherOfNewAddress;
    moved.bind(factory, cc(0, 3, 0));
    watcherOfNewAddress.bind(factory, cc(0, 7, 0));

    // Moves 0/3/0 to 0/7/0 while registered. The new address is then notified although no value
    // was written, so both observers count one.
    moved.setTemplateIndex(7);
    EXPECT_EQ(*moved.controllerAddress(), cc(0, 7, 0));
    EXPECT_EQ(moved.count(), 1) << "the move itself notifies the new address";
    EXPECT_EQ(watcherOfNewAddress.count(), 1);

    // Drops the notification caused by the move, so the counts below come from the writes alone.
    moved.resetCount();
    api.setInt(cc(0, 3, 0), 5);
    EXPECT_EQ(moved.count(), 0) << "the old address no longer reaches it";
    api.setInt(cc(0, 7, 0), 5);
    EXPECT_EQ(moved.count(), 1);

    // The other index setters move one component each.
    moved.setAreaIndex(4);
    moved.setItemIndex(9);
    EXPECT_EQ(*moved.controllerAddress(), cc(4, 7, 9));
    // A component of -1 is left as it is: from 4/7/9 only the area becomes 1 and the sub-field 2.
    moved.setAddress(1, -1, -1, 2);
    EXPECT_EQ(*moved.controllerAddress(), MemAddress(MemAddress::StoredArea, 7, 9, 2));
}

TEST_F(BindingTest, NamesAreResolvedWithTheFactorysTable)
{
    ProbeObserver byPath;
    factory.createController(&byPath);
    // memoryApi() answers null until a controller exists, so createController has to come before
    // this line.
    byPath.setRegistry(byPath.memoryApi());
    // The path supplies the item and the sub-field: knobA1 is item 0 and ccNumber sub-field 1,
    // which gives 0/5/0/1.
    byPath.setAddressByPath(0, 5, "knobA1/ccNumber");
    byPath.attachObserver();
    EXPECT_EQ(*byPath.controllerAddress(), cc(0, 5, 0));
    // The tables are compared as pointers: the controller's address uses the factory's own table
    // and not the one of the API.
    EXPECT_EQ(byPath.controllerAddress()->table(), factory.table());
    EXPECT_NE(factory.table(), api.addressTable());

    // Only the item moves, from 0 to 4; reads and writes through the helper follow the new address
    // from here on.
    byPath.setItemIndex(4);
    api.setInt(cc(0, 5, 4), 99);
    EXPECT_EQ(byPath.intValue(), 99);
    EXPECT_EQ(byPath.maximum(), 127);
    EXPECT_EQ(byPath.minimum(), 0);
    EXPECT_TRUE(byPath.setInt(100));
    EXPECT_EQ(api.valueRange(cc(0, 5, 4)).value(), 100);

    ProbeObserver byName;
    factory.createController(&byName);
    // The name decides the item: templateName becomes item 13 without a sub-field, whatever the 0
    // passed as item.
    byName.setAddressByName(0, 5, 0, "templateName");
    EXPECT_TRUE(byName.setString(QStringLiteral("Piano")));
    EXPECT_EQ(byName.string(), QStringLiteral("Piano"));
    EXPECT_EQ(*byName.controllerAddress(), MemAddress(MemAddress::EditArea, 5, 13));
}

TEST_F(BindingTest, AnUnregisteredControllerNotifiesNobodyWhenMoved)
{
    ProbeObserver registered;
    registered.bind(factory, cc(0, 3, 0));
    ProbeObserver unregistered;
    factory.createController(&unregistered);
    // This is the very address the other observer watches. The move would notify it if this
    // controller were registered, but attachObserver was not called.
    unregistered.setAddress(0, 3, 0, 1);
    EXPECT_EQ(registered.count(), 0);
    EXPECT_FALSE(unregistered.controller()->isRegistered());
}

TEST_F(BindingTest, RegisteringTwiceKeepsOneRegistration)
{
    ProbeObserver probe;
    probe.bind(factory, cc(0, 3, 0));
    // The two -1 keep area 0 and template 3, while the path gives item 1 and sub-field 2, the
    // address written below.
    probe.controller()->setAddressByPath(-1, -1, "knobB1/displayFormat");
    probe.attachObserver();
    probe.attachObserver();
    // Moving a registered controller can notify by itself, so the count restarts before the write.
    probe.resetCount();
    api.setInt(MemAddress(MemAddress::EditArea, 3, 1, 2), 1);
    // An observer is told once per matching registration, so a second registration would show up
    // as a count of 2.
    EXPECT_EQ(probe.count(), 1);
}

TEST_F(BindingTest, CreatingAControllerForAnOwnerThatHasOneStartsAtItsAddress)
{
    ProbeObserver probe;
    factory.createController(&probe);
    probe.setAddress(2, 9, 4, 3);
    MemController* first = probe.controller();
    MemController* second = factory.createController(&probe);
    // The first controller is gone by now, so its pointer is only compared and must not be
    // followed.
    EXPECT_NE(first, second);
    EXPECT_EQ(probe.controller(), second);
    EXPECT_EQ(*probe.controllerAddress(), MemAddress(MemAddress::ReceivedStoredArea, 9, 4, 3));
    EXPECT_EQ(probe.controllerAddress()->table(), factory.table());
    // The first controller was deleted once (a second delete or a leak would
    // be reported by the sanitizers).
}

TEST_F(BindingTest, HelperWithoutAControllerAnswersDefaultsAndIgnoresAddressEdits)
{
    ProbeObserver probe;
    // With no controller there is nowhere to keep an address, so both edits are dropped and
    // controllerAddress() stays null.
    probe.setAddress(0, 1, 2, 3);
    probe.setTemplateIndex(4);
    EXPECT_EQ(probe.controllerAddress(), nullptr);
    EXPECT_EQ(probe.memoryApi(), nullptr);
    EXPECT_FALSE(probe.setInt(1));
    EXPECT_EQ(probe.intValue(), 0);
    EXPECT_EQ(probe.string(), QString());
    probe.setController(nullptr);
    EXPECT_EQ(probe.controller(), nullptr);
}

TEST_F(BindingTest, UnbindingThenRebindingAndDestroying)
{
    auto probe = std::make_unique<ProbeObserver>();
    probe->bind(factory, cc(0, 3, 0));
    probe->unbind(factory);
    EXPECT_EQ(probe->controller(), nullptr);
    // The values 1, 2 and 3 in this test all differ from the one before. An equal value would
    // notify nobody and the checks would prove nothing.
    api.setInt(cc(0, 3, 0), 1);
    EXPECT_EQ(probe->count(), 0) << "unbound: the old address does not reach it";

    probe->bind(factory, cc(0, 3, 0));
    api.setInt(cc(0, 3, 0), 2);
    EXPECT_EQ(probe->count(), 1);

    // Destroyed while still bound: the write below would call into the freed observer if its
    // registration were left behind.
    probe.reset();
    EXPECT_TRUE(api.setInt(cc(0, 3, 0), 3)) << "no registration outlives its observer";
}

TEST_F(BindingTest, DestroyingAnObserverRemovesAllItsRegistrations)
{
    // Registrations are made with pointers to these addresses, so both are declared before the
    // observer and outlive it.
    MemAddress first = cc(0, 1, 0);
    MemAddress second = MemAddress(MemAddress::EditArea, 1, 13);
    auto observer = std::make_unique<AddressObserver>(api, cc(0, 1, 0));
    api.addObserver(&first, observer.get());
    api.addObserver(&second, observer.get());
    api.setInt(cc(0, 1, 0), 1);
    // The constructor's own registration and the one for `first` both match 0/1/0; the one for
    // `second` does not.
    EXPECT_EQ(observer->count(), 2) << "once per matching registration";
    observer.reset();
    // Writes to both watched addresses, so that a leftover of any of the three registrations would
    // be called.
    api.setInt(cc(0, 1, 0), 2);
    api.setString(MemAddress(MemAddress::EditArea, 1, 13), QStringLiteral("x"));

    ProbeObserver neverRegistered; // its destruction calls nothing
    EXPECT_EQ(neverRegistered.registry(), nullptr);
}

TEST_F(BindingTest, PairSeesTheWatchedAddressChangeInPlace)
{
    MemAddress watched = cc(0, 1, 0);
    AddressObserver observer(api, MemAddress(MemAddress::OnlineFlag));
    // The pair refers to `watched` itself. After set() changes the template alone, from 1 to 5,
    // the pair answers 0/5/0 without being built again.
    const PairAdrObs pair(&watched, &observer);
    watched.set(-1, 5, -1, -1);
    EXPECT_EQ(pair.address(), cc(0, 5, 0));
    EXPECT_EQ(pair.observer(), &observer);
}

// Writes `count` changing values to knob A1's ccNumber of template 3.
void writeValues(RemoteMemAPI& api, int count)
{
    // Starts at 1 because a new knob holds 0. The remainder keeps values within 0 to 127, as 128
    // would be refused; value 128 writes 0 after 127, which is still a change.
    for (int value = 1; value <= count; ++value)
        api.setInt(cc(0, 3, 0), value % 128);
}

TEST_F(BindingTest, NotificationsFromAnotherThreadArriveOnThatThread)
{
    ProbeObserver probe;
    probe.bind(factory, cc(0, 3, 0));
    // std::thread copies its arguments, so std::ref is needed to hand over the fixture's own API.
    std::thread writer(writeValues, std::ref(api), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return probe.count() == 1; }, 10000));
    writer.join();
    EXPECT_NE(probe.lastThread(), nullptr);
    EXPECT_NE(probe.lastThread(), QThread::currentThread()) << "told on the writing thread";
    EXPECT_EQ(probe.intValue(), 1);
}

TEST_F(BindingTest, BindingAndUnbindingWhileAnotherThreadWrites)
{
    ProbeObserver steady;
    steady.bind(factory, cc(0, 3, 0));
    std::atomic<bool> done {false};
    std::thread writer([&] {
        writeValues(api, 20000);
        done = true;
    });
    int rounds = 0;
    // Runs until the writer is done, and for at least 50 rounds even if it finishes early.
    while (!done || rounds < 50) {
        ProbeObserver transient;
        transient.bind(factory, cc(0, 3, 0));
        // Moves the registered controller off the address being written, to template 5 in even
        // rounds and 4 in odd ones, so the move also overlaps with the writer's notifications.
        transient.setTemplateIndex(rounds % 2 ? 4 : 5);
        transient.unbind(factory);
        ++rounds;
    }
    // The count is final only after the writer has ended.
    writer.join();
    // Consecutive values always differ, so every write notified once.
    EXPECT_EQ(steady.count(), 20000);
}

} // namespace

namespace {

// A registered owner gets a new controller: the old one's registration goes
// with it, so a later write reads no freed address (AddressSanitizer would
// stop here) and reaches the owner only once it attached to the new one.
TEST_F(BindingTest, ReplacingARegisteredControllerRemovesItsRegistrationFirst)
{
    ProbeObserver owner;
    owner.bind(factory, cc(0, 7, 3));
    ASSERT_TRUE(api.setInt(cc(0, 7, 3), 1));
    ASSERT_EQ(owner.count(), 1);

    // Registration is not carried over to the new controller, only the address is.
    MemController* replaced = factory.createController(&owner);
    ASSERT_EQ(owner.controller(), replaced);
    EXPECT_EQ(*replaced->address(), cc(0, 7, 3)) << "the new controller starts at the old address";
    EXPECT_TRUE(api.setInt(cc(0, 7, 3), 2));
    EXPECT_EQ(owner.count(), 1) << "no registration of the freed controller is left";

    owner.attachObserver();
    EXPECT_TRUE(api.setInt(cc(0, 7, 3), 3));
    EXPECT_EQ(owner.count(), 2);

    // Destroying a registered controller while its observer lives is safe too.
    owner.dropController(factory);
    // The value 4 is new, so the write returns true, yet the count stays at 2 because the dropped
    // controller took its registration along.
    EXPECT_TRUE(api.setInt(cc(0, 7, 3), 4));
    EXPECT_EQ(owner.count(), 2);
}

} // namespace
