/*
 * Counts the references of each fake and keeps one process-wide list of the fakes alive. A fake
 * enters the list when constructed and leaves it when destroyed, and the reports read the list
 * under the same mutex.
 */
#include "Fake.h"

#include <algorithm>
#include <mutex>

namespace testhost {

namespace {

struct Ledger {
    std::mutex mutex;
    std::vector<FakeCounter*> fakes;
};

Ledger& ledger()
{
    // Built on first use, so fakes created during static initialisation find it ready.
    static Ledger instance;
    return instance;
}

} // namespace

FakeCounter::FakeCounter(std::string name) : m_name(std::move(name))
{
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.mutex);
    l.fakes.push_back(this);
}

FakeCounter::~FakeCounter()
{
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.mutex);
    l.fakes.erase(std::remove(l.fakes.begin(), l.fakes.end(), this), l.fakes.end());
}

uint32 FakeCounter::countedAddRef()
{
    return ++m_count;
}

uint32 FakeCounter::countedRelease()
{
    // The result is kept in a local because m_count is gone once the object has deleted itself. A
    // fake on the stack must therefore not reach 0.
    const uint32 left = --m_count;
    if (left == 0)
        delete this;
    return left;
}

std::vector<std::string> unbalancedFakes()
{
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.mutex);
    std::vector<std::string> result;
    for (FakeCounter* fake : l.fakes) {
        if (fake->refCount() != 1)
            result.push_back(fake->fakeName() + " (count " + std::to_string(fake->refCount()) + ")");
    }
    return result;
}

int liveFakes()
{
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.mutex);
    return static_cast<int>(l.fakes.size());
}

uint32 referenceCount(FUnknown* object)
{
    if (!object)
        return 0;
    object->addRef();
    return object->release();
}

} // namespace testhost
