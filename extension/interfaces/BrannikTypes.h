#pragma once

// Basic types of the component contract between the host DAW and quendor:
// result codes and the 16-byte interface and class ids.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Brannik {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

// 16-bit host text. The host passes UTF-16 code units; wchar_t is 32 bits
// wide on Linux, so the host's text is char16_t throughout.
using char16 = char16_t;

// Result codes returned by most interface operations.
using tresult = int32;
constexpr tresult ResultOk = 0;
constexpr tresult ResultFalse = 1;
constexpr tresult NoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult InvalidArgument = static_cast<tresult>(0x80070057u);

// An id is 16 raw bytes in the byte order of the COM GUID layout: the first
// 32-bit group little-endian, the next two 16-bit groups little-endian and
// the last eight bytes as written. Ids are compared as 16 raw bytes.
using TUID = uint8[16];

inline bool uidEquals(const uint8* a, const uint8* b)
{
    return a != nullptr && b != nullptr && std::memcmp(a, b, 16) == 0;
}

} // namespace Brannik

// Writes the 16 bytes of the id {l1-s1-s2-b1b2-b3b4b5b6b7b8} in COM order, as
// an initializer list, e.g.
//   BRANNIK_UID(0x22888DDB, 0x156E, 0x45AE, 0x83, 0x58, 0xB3, 0x48, 0x08, 0x19, 0x06, 0x25)
#define BRANNIK_UID(l1, s1, s2, b1, b2, b3, b4, b5, b6, b7, b8)                                                        \
    {                                                                                                                  \
        static_cast<::Brannik::uint8>((l1)&0xFF), static_cast<::Brannik::uint8>(((l1) >> 8) & 0xFF),                   \
            static_cast<::Brannik::uint8>(((l1) >> 16) & 0xFF), static_cast<::Brannik::uint8>(((l1) >> 24) & 0xFF),    \
            static_cast<::Brannik::uint8>((s1)&0xFF), static_cast<::Brannik::uint8>(((s1) >> 8) & 0xFF),               \
            static_cast<::Brannik::uint8>((s2)&0xFF), static_cast<::Brannik::uint8>(((s2) >> 8) & 0xFF), (b1), (b2),   \
            (b3), (b4), (b5), (b6), (b7), (b8)                                                                         \
    }

// Declares the interface id of an interface class as a static member `iid`
// (static members do not change the layout of the interface).
#define BRANNIK_DECLARE_IID(l1, s1, s2, b1, b2, b3, b4, b5, b6, b7, b8)                                                \
    static constexpr ::Brannik::TUID iid = BRANNIK_UID(l1, s1, s2, b1, b2, b3, b4, b5, b6, b7, b8)

// A slot of a host interface that no code of quendor calls. It only keeps the
// slots after it in place; implementations (test fakes) fill it with
// BRANNIK_UNUSED_SLOT_IMPL.
#define BRANNIK_UNUSED_SLOT(n) virtual void unusedSlot##n() = 0
#define BRANNIK_UNUSED_SLOT_IMPL(n)                                                                                    \
    void unusedSlot##n() override {}
