#pragma once

// The host calls the extension (and the extension the host) by slot number in
// the table of virtual operations, not by name. These helpers check slot
// numbers the way the other side sees them (Itanium C++ ABI, as used by g++
// on Linux x86-64).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testhost {

// The slot number of a virtual operation, from its member pointer: a pointer
// to a virtual member holds 1 + the byte offset of its slot.
template <class C, class F> std::ptrdiff_t slotOf(F C::*member)
{
    struct Raw {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof(member) == sizeof(raw), "Itanium member pointer layout");
    std::memcpy(&raw, &member, sizeof(raw));
    if ((raw.pointer & 1) == 0)
        return -1; // not virtual
    return static_cast<std::ptrdiff_t>((raw.pointer - 1) / sizeof(void*));
}

// Calls the operation in slot `slot` of an interface view, as the host does.
template <class Result, class... Args> Result callSlot(void* view, int slot, Args... args)
{
    using Function = Result (*)(void*, Args...);
    Function* table = *static_cast<Function**>(view);
    return table[slot](view, args...);
}

} // namespace testhost
