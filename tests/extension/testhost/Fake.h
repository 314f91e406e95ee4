#pragma once

// Reference-counted fakes of host objects, and a ledger of all live fakes so
// that a test can check that the extension released everything it took.
//
// Every fake starts with count 1: the test host's own reference, which it
// keeps until its teardown. Containers of fakes hold plain pointers, so a fake
// whose count is not 1 while the test host still owns it holds references
// that the extension took and did not give back (or gave back too often).

#include "extension/interfaces/FUnknown.h"

#include <atomic>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace testhost {

using Brannik::FUnknown;
using Brannik::tresult;
using Brannik::TUID;
using Brannik::uint32;
using Brannik::uint8;

class FakeCounter {
public:
    explicit FakeCounter(std::string name);
    virtual ~FakeCounter();

    FakeCounter(const FakeCounter&) = delete;
    FakeCounter& operator=(const FakeCounter&) = delete;

    const std::string& fakeName() const { return m_name; }
    uint32 refCount() const { return m_count.load(); }

    // Releases the test host's own reference (deletes the fake at 0).
    void releaseHostReference() { countedRelease(); }

protected:
    uint32 countedAddRef();
    uint32 countedRelease();

private:
    std::string m_name;
    std::atomic<uint32> m_count {1};
};

// Fakes whose count is not 1, as "name (count n)"; empty when every
// reference the extension took was given back.
std::vector<std::string> unbalancedFakes();
// Number of fakes alive.
int liveFakes();

template <class I, class = void> struct HasIid : std::false_type {
};
template <class I> struct HasIid<I, std::void_t<decltype(I::iid)>> : std::true_type {
};

// A fake that implements the given interfaces with one reference count. It
// answers FUnknown (with the first interface) and the id of every interface
// that has one, each as long as `answers` agrees, and whatever
// `queryOther` adds.
template <class First, class... Rest> class Fake : public First, public Rest..., public FakeCounter {
public:
    explicit Fake(std::string name) : FakeCounter(std::move(name)) {}

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!obj)
            return Brannik::InvalidArgument;
        *obj = nullptr;
        if (Brannik::uidEquals(iid, FUnknown::iid) && answers(FUnknown::iid))
            *obj = static_cast<FUnknown*>(static_cast<First*>(this));
        else
            findView<First, Rest...>(iid, obj);
        if (*obj) {
            countedAddRef();
            return Brannik::ResultOk;
        }
        return queryOther(iid, obj);
    }
    uint32 addRef() override { return countedAddRef(); }
    uint32 release() override { return countedRelease(); }

    // Whether the fake answers an id of its own interfaces (all by default).
    virtual bool answers(const uint8*) const { return true; }

protected:
    // Answers further ids (another object's view); the answer adds its own
    // reference. The default answers nothing.
    virtual tresult queryOther(const TUID, void** obj)
    {
        *obj = nullptr;
        return Brannik::NoInterface;
    }

private:
    template <class I, class... More> void findView(const TUID iid, void** obj)
    {
        if constexpr (HasIid<I>::value) {
            if (Brannik::uidEquals(iid, I::iid) && answers(I::iid)) {
                *obj = static_cast<I*>(this);
                return;
            }
        }
        if constexpr (sizeof...(More) > 0)
            findView<More...>(iid, obj);
    }
};

// Holds one reference to an interface of the extension (or a fake) and
// releases it at destruction.
template <class I> class Ref {
public:
    Ref() = default;
    // Adopts a reference the caller owns.
    explicit Ref(I* pointer) : m_pointer(pointer) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_pointer = std::exchange(other.m_pointer, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    I* get() const { return m_pointer; }
    I* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    // Where a query or creation writes the adopted pointer.
    void** out()
    {
        reset();
        return reinterpret_cast<void**>(&m_pointer);
    }
    void reset()
    {
        if (m_pointer)
            std::exchange(m_pointer, nullptr)->release();
    }

private:
    I* m_pointer = nullptr;
};

// Queries an interface on an object; an empty Ref when refused.
template <class I> Ref<I> query(FUnknown* object)
{
    Ref<I> result;
    if (object)
        object->queryInterface(I::iid, result.out()); // a refusal writes null
    return result;
}

// The reference count of an extension object, read by one addRef and one
// release (the count before the pair).
uint32 referenceCount(FUnknown* object);

} // namespace testhost
