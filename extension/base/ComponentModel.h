#pragma once

// The extension's side of the component contract: the id object, the
// interlocked reference count, the table-driven queryInterface every
// component uses, and the smart pointers through which the extension holds,
// queries and looks up interfaces.

#include "extension/interfaces/FUnknown.h"
#include "extension/interfaces/HostInterfaces.h"

#include <atomic>
#include <cstddef>
#include <utility>

namespace Brannik {

// A 16-byte id. Construction from a pointer copies the 16 bytes; from null it
// gives 16 zero bytes. Ids have no text form and are compared as raw bytes.
class FUID {
public:
    explicit FUID(const uint8* bytes = nullptr);
    virtual ~FUID() = default;

    const uint8* bytes() const { return m_bytes; }

private:
    uint8 m_bytes[16];
};

// One locked add on the counter; returns the value after the add.
uint32 atomicAdd(std::atomic<uint32>& counter, int32 delta);

// The reference count of a component: starts at 1 (the creator's reference)
// and changes only through atomicAdd.
class FRefCount {
public:
    uint32 addRef() { return atomicAdd(m_count, 1); }
    // Returns the count after the decrement; the caller destroys the object at 0.
    uint32 releaseRef() { return atomicAdd(m_count, -1); }
    // Adds a reference unless the count already reached 0 (the object is
    // being destroyed). Used where a process-wide pointer may still point to
    // an object whose last reference is just going away.
    bool tryAddRef();
    uint32 count() const { return m_count.load(); }

private:
    std::atomic<uint32> m_count {1};
};

// addRef and release of a component whose reference count is the member
// `counter` (an FRefCount); release destroys the object at 0. The result of
// release is the count after its own decrement, never a second read: another
// thread may release the object in between.
#define BRANNIK_REFCOUNT_OPERATIONS(counter)                                                                           \
    ::Brannik::uint32 addRef() override                                                                                \
    {                                                                                                                  \
        return counter.addRef();                                                                                       \
    }                                                                                                                  \
    ::Brannik::uint32 release() override                                                                               \
    {                                                                                                                  \
        const ::Brannik::uint32 left = counter.releaseRef();                                                           \
        if (left == 0)                                                                                                 \
            delete this;                                                                                               \
        return left;                                                                                                   \
    }

// One id a component answers and the interface view it answers it with.
struct InterfaceEntry {
    const uint8* iid;
    FUnknown* view;
};

// queryInterface as every component implements it: compares iid with the
// entries' ids in their order as plain byte compares; on the first match adds
// one reference through the matching view, stores the view in obj and returns
// ResultOk; otherwise stores null and returns NoInterface. A null obj is
// refused with InvalidArgument.
tresult queryInterfaceTable(const TUID iid, void** obj, const InterfaceEntry* entries, std::size_t count);

template <std::size_t N> tresult queryInterfaceTable(const TUID iid, void** obj, const InterfaceEntry (&entries)[N])
{
    return queryInterfaceTable(iid, obj, entries, N);
}

// Holds one interface pointer (or null) and owns one reference to it.
template <class I> class TInterfacePtr {
public:
    TInterfacePtr() = default;
    // Stores the pointer; with addRef set (and a pointer) adds a reference,
    // else adopts the reference the caller already owns.
    TInterfacePtr(I* pointer, bool addRef) : m_pointer(pointer)
    {
        if (addRef && m_pointer)
            m_pointer->addRef();
    }
    ~TInterfacePtr() { reset(); }

    TInterfacePtr(const TInterfacePtr&) = delete;
    TInterfacePtr& operator=(const TInterfacePtr&) = delete;
    TInterfacePtr(TInterfacePtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    TInterfacePtr& operator=(TInterfacePtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_pointer = std::exchange(other.m_pointer, nullptr);
        }
        return *this;
    }

    I* get() const { return m_pointer; }
    I* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // Releases the held reference and holds null.
    void reset()
    {
        if (m_pointer)
            std::exchange(m_pointer, nullptr)->release();
    }
    // Gives up ownership without releasing: the caller now owns the reference.
    I* take() { return std::exchange(m_pointer, nullptr); }

protected:
    I* m_pointer = nullptr;
};

// Queries the interface I on an object; holds the reference the query added,
// or null when the object is null or refuses the id.
template <class I> class TQueryPtr : public TInterfacePtr<I> {
public:
    explicit TQueryPtr(FUnknown* object)
    {
        if (object && object->queryInterface(I::iid, reinterpret_cast<void**>(&this->m_pointer)) != ResultOk)
            this->m_pointer = nullptr;
    }
};

// Looks the service I up on the host application; holds the returned
// reference, or null when the host is null or answers anything but ResultOk
// (even when it wrote a pointer).
template <class I> class TServicePtr : public TInterfacePtr<I> {
public:
    explicit TServicePtr(IHostApplication* host)
    {
        if (!host)
            return;
        void* result = nullptr;
        if (host->lookup(I::iid, &result) == ResultOk)
            this->m_pointer = static_cast<I*>(result);
    }
};

} // namespace Brannik
