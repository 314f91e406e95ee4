/*
 * Implements id copying, reference counting and interface lookup; a successful lookup adds a
 * reference through the view it hands out, which the receiver must release.
 */
#include "ComponentModel.h"

#include <cstring>

namespace Brannik {

FUID::FUID(const uint8* bytes)
{
    if (bytes)
        std::memcpy(m_bytes, bytes, sizeof(m_bytes));
    else
        std::memset(m_bytes, 0, sizeof(m_bytes));
}

uint32 atomicAdd(std::atomic<uint32>& counter, int32 delta)
{
    // fetch_add returns the old count, so delta is added again; -1 becomes 0xFFFFFFFF and wraps,
    // taking 1 to 0.
    return counter.fetch_add(static_cast<uint32>(delta), std::memory_order_acq_rel) + static_cast<uint32>(delta);
}

bool FRefCount::tryAddRef()
{
    uint32 current = m_count.load(std::memory_order_acquire);
    while (current != 0) {
        // A failed exchange reloads current, so a count that has meanwhile reached 0 ends the
        // loop.
        if (m_count.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

tresult queryInterfaceTable(const TUID iid, void** obj, const InterfaceEntry* entries, std::size_t count)
{
    if (!obj)
        return InvalidArgument;
    for (std::size_t i = 0; i < count; ++i) {
        if (uidEquals(iid, entries[i].iid)) {
            entries[i].view->addRef();
            *obj = entries[i].view;
            return ResultOk;
        }
    }
    *obj = nullptr;
    return NoInterface;
}

} // namespace Brannik
