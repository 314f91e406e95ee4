// The component model's own pieces: ids, the interlocked count, the
// table-driven queryInterface and the smart pointers.

#include "extension/base/ComponentModel.h"
#include "tests/extension/testhost/Fake.h"
#include "tests/extension/testhost/HostFakes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Brannik;
using testhost::Fake;

namespace {

// A host application whose lookup answers with a fixed result and pointer,
// to see what the smart pointers make of it.
class ScriptedApplication : public Fake<IHostApplication> {
public:
    // Both arguments are kept as given, and the pointer is stored without taking a reference, so
    // the object must outlive this fake.
    ScriptedApplication(tresult answer, FUnknown* written)
        : Fake("scripted application")
        , m_answer(answer)
        , m_written(written)
    {
    }
    // The requested id is ignored. The pointer is written for every answer, but a reference is
    // added only with ResultOk, so the caller owns one reference on success and none on a refusal.
    tresult lookup(const TUID, void** obj) override
    {
        ++lookups;
        *obj = m_written;
        if (m_answer == ResultOk && m_written)
            m_written->addRef();
        return m_answer;
    }
    int lookups = 0;

private:
    tresult m_answer;
    FUnknown* m_written;
};

// A counted object with no behaviour of its own. Its count starts at 1, the figure the tests below
// measure against.
class Counted : public Fake<IIdleHandler> {
public:
    Counted() : Fake("counted") {}
    void onIdle() override {}
};

} // namespace

TEST(ComponentModel, IdsAreStoredInComOrder)
{
    const uint8 expected[16]
        = {0xDB, 0x8D, 0x88, 0x22, 0x6E, 0x15, 0xAE, 0x45, 0x83, 0x58, 0xB3, 0x48, 0x08, 0x19, 0x06, 0x25};
    EXPECT_EQ(std::memcmp(IPluginBase::iid, expected, 16), 0);

    const FUID copied(expected);
    EXPECT_EQ(std::memcmp(copied.bytes(), expected, 16), 0);
    // A null source gives sixteen zero bytes.
    const FUID zero(nullptr);
    const uint8 zeros[16] = {};
    EXPECT_EQ(std::memcmp(zero.bytes(), zeros, 16), 0);
}

TEST(ComponentModel, AtomicAddLosesNoUpdateBetweenThreads)
{
    std::atomic<uint32> counter {1};
    // atomicAdd returns the value after the addition: 1 + 1 gives 2, then 2 - 1 gives 1.
    EXPECT_EQ(atomicAdd(counter, 1), 2u);
    EXPECT_EQ(atomicAdd(counter, -1), 1u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each pass adds a net 1 through three updates, so the threads also collide on decrements.
        // Four threads of 10000 passes add 40000 to the initial 1.
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i) {
                atomicAdd(counter, 1);
                atomicAdd(counter, -1);
                atomicAdd(counter, 1);
            }
        });
    }
    // The joins must come before the final load, and before the vector is destroyed, because
    // destroying a joinable thread ends the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter.load(), 40001u);
}

TEST(ComponentModel, TryAddRefRefusesAnObjectAtZero)
{
    // The count goes 1, 2, 1, 0. At 0 the attempt fails and leaves the count at 0 instead of
    // reviving the object.
    FRefCount count;
    EXPECT_TRUE(count.tryAddRef());
    EXPECT_EQ(count.count(), 2u);
    count.releaseRef();
    count.releaseRef();
    EXPECT_FALSE(count.tryAddRef());
    EXPECT_EQ(count.count(), 0u);
}

TEST(ComponentModel, QueryInterfaceTableAnswersInOrderWithTheEntrysView)
{
    Counted first;
    Counted second;
    // The two ids point at different objects, so the pointer and the counts show which entry
    // answered.
    const InterfaceEntry entries[] = {{FUnknown::iid, &first}, {IIdleHandler::iid, &second}};

    void* out = nullptr;
    EXPECT_EQ(queryInterfaceTable(IIdleHandler::iid, &out, entries), ResultOk);
    EXPECT_EQ(out, static_cast<FUnknown*>(&second));
    EXPECT_EQ(second.refCount(), 2u);
    EXPECT_EQ(first.refCount(), 1u);
    // Gives back the reference the successful query added; the last check of this test relies on
    // the count being 1 again.
    second.release();

    // Starting from a non-null value proves that the failed query itself clears the output.
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(queryInterfaceTable(IDependent::iid, &out, entries), NoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(queryInterfaceTable(IIdleHandler::iid, nullptr, entries), InvalidArgument);
    EXPECT_EQ(second.refCount(), 1u);
}

TEST(ComponentModel, InterfacePtrAdoptsOrAddsAReference)
{
    auto* object = new Counted;
    {
        TInterfacePtr<IIdleHandler> added(object, true);
        EXPECT_EQ(object->refCount(), 2u);
        TInterfacePtr<IIdleHandler> moved(std::move(added));
        // The moved-from pointer is read on purpose: the move hands over the reference, so the
        // count stays 2 and only one release follows at the end of the block.
        EXPECT_EQ(added.get(), nullptr);
        EXPECT_EQ(moved.get(), object);
        EXPECT_EQ(object->refCount(), 2u);
    }
    EXPECT_EQ(object->refCount(), 1u);
    {
        TInterfacePtr<IIdleHandler> adopted(object, false);
        // Supplies the reference that the adopting pointer releases at the end of the block (1, 2,
        // 1). Without it, that release would use up the test's own reference.
        object->addRef();
    }
    EXPECT_EQ(object->refCount(), 1u);
    TInterfacePtr<IIdleHandler> empty(nullptr, true); // destroys without calling anything
    object->release();
}

TEST(ComponentModel, QueryPtrHoldsTheQueriedReferenceOrNothing)
{
    Counted object;
    {
        TQueryPtr<IIdleHandler> answered(&object);
        EXPECT_EQ(answered.get(), &object);
        EXPECT_EQ(object.refCount(), 2u);
        // A refused query leaves the pointer empty and adds nothing, so only the first pointer has
        // a reference to release.
        TQueryPtr<IDependent> refused(&object);
        EXPECT_EQ(refused.get(), nullptr);
        EXPECT_EQ(object.refCount(), 2u);
        TQueryPtr<IIdleHandler> fromNull(nullptr);
        EXPECT_FALSE(fromNull);
    }
    EXPECT_EQ(object.refCount(), 1u);
}

TEST(ComponentModel, ServicePtrTakesOnlyAnOkAnswer)
{
    Counted service;
    {
        ScriptedApplication answering(ResultOk, &service);
        TServicePtr<IIdleHandler> found(&answering);
        EXPECT_EQ(found.get(), &service);
        EXPECT_EQ(service.refCount(), 2u);
    }
    EXPECT_EQ(service.refCount(), 1u);
    {
        // A refusal that still writes a pointer leaves the smart pointer
        // empty; nothing is released on its behalf.
        ScriptedApplication refusing(ResultFalse, &service);
        TServicePtr<IIdleHandler> refused(&refusing);
        EXPECT_EQ(refused.get(), nullptr);
        // Shows that the host really was asked, so the empty pointer is the result of its answer.
        EXPECT_EQ(refusing.lookups, 1);
    }
    EXPECT_EQ(service.refCount(), 1u);
    TServicePtr<IIdleHandler> noHost(nullptr);
    EXPECT_FALSE(noHost);
}

TEST(ComponentModel, LedgerNamesTheFakesThatAreStillHeld)
{
    Counted held;
    EXPECT_TRUE(testhost::unbalancedFakes().empty());
    held.addRef();
    // This must be an ASSERT, since the next line indexes the list. An object at its initial count
    // of 1 is not listed; the extra reference puts it there.
    ASSERT_EQ(testhost::unbalancedFakes().size(), 1u);
    EXPECT_EQ(testhost::unbalancedFakes()[0], "counted (count 2)");
    held.release();
    EXPECT_TRUE(testhost::unbalancedFakes().empty());
}
