#pragma once

// The root interface of every component. Interfaces are plain classes of pure
// virtual operations in the slot order the host relies on; they carry no data
// and have no virtual destructor (a virtual destructor would take two slots
// and shift every slot after it).

#include "BrannikTypes.h"

namespace Brannik {

class FUnknown {
public:
    // 0: compares iid with the ids the object answers; on a match adds one
    // reference, stores the matching interface view in obj and returns
    // ResultOk; else stores null and returns NoInterface.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    // 1: returns the new reference count.
    virtual uint32 addRef() = 0;
    // 2: returns the new reference count; at 0 the object destroys itself.
    virtual uint32 release() = 0;

    BRANNIK_DECLARE_IID(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
};

} // namespace Brannik
