#pragma once

#include "memory/MemAddress.h"

#include <QHash>
#include <QMultiHash>
#include <QtGlobal>

// Translates between a parameter (item, sub-field) and the keyboard's
// two-byte SysEx parameter address (mid, low), in both directions. It holds
// one entry for every byte of every field that the keyboard keeps per
// template:
//
//   key   = item << 8 | sub-field   (an unset component written as 0xFF)
//   entry = charIndex << 24 | byteCount << 16 | mid << 8 | low
//
//   field            item  sub  mid      low        bytes
//   templateName      13   -    00       00..0C     13
//   zpxiName          15   -    00       0D..18     12
//   controlType       14   -    00       19          1
//   template item 16  16   -    00       1A          1
//   remoteNumber k    k    3    10 + k   00..08      9
//   displayName k     k    0    10 + k   09..17     15
//   ccNumber k        k    1    10 + k   18          1
//   displayFormat k   k    2    10 + k   19          1
//
// Two one-byte parameters lie outside the map and are handled by the
// conversions themselves: the current template number at 20 00 and the
// bank-edited flag at 23 00.
class SysExAddressMap {
public:
    // The item number of the unnamed one-byte template field at 00 1A.
    static constexpr int TemplateItem16 = 16;

    // Builds the whole map.
    SysExAddressMap();

    // Inserts one field: byteCount consecutive bytes at (mid, firstLow ...),
    // last byte first, so that a lookup by key meets character 0 first.
    void insertField(int item, int subField, int mid, int firstLow, int byteCount);

    // The first byte of the address's field as four bytes: mid, low,
    // charIndex (0), byteCount. Template 52 gives 20 00 0 1 whatever the rest;
    // otherwise area -6 gives 23 00 0 1; otherwise the field of (item,
    // sub-field); area and template play no part. False, with the output
    // untouched, when there is no such field or no output.
    bool toSysEx(const MemAddress& address, quint8* out) const;

    // charIndex and byteCount of the byte at (mid, low) into out[0] and
    // out[1]; the output stays untouched when the map has no such byte.
    void charPosition(int mid, int low, quint8* out) const;

    // The parameter at (mid, low) without a table: 20 00 gives
    // (-1, 52, -1, -1); a byte of a mapped field gives (-1, -1, item,
    // sub-field); anything else (23 00 included) gives all -1. The caller
    // supplies area and template.
    MemAddress toAddress(int mid, int low) const;

private:
    static bool makeKey(int item, int subField, quint16* key);

    QMultiHash<quint16, quint32> m_fields;
    // (mid << 8 | low) -> (key << 16 | charIndex << 8 | byteCount)
    QHash<quint16, quint32> m_bytes;
};
