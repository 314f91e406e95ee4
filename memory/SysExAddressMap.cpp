/*
 * The constructor fills two hash tables from one list of fields, and the conversions only read
 * them. m_fields leads from a packed (item, sub-field) key to the byte entries of a field; m_bytes
 * leads from a packed (mid, low) pair back to that key and the position in the field.
 * insertField() writes both in the same loop, so the two directions agree. The parameters outside
 * the tables are matched against constants before a lookup is made.
 */
#include "memory/SysExAddressMap.h"

namespace {
constexpr quint8 CurrentTemplateMid = 0x20;
constexpr quint8 BankEditFlagMid = 0x23;
constexpr int Unset = 0xFF;

constexpr quint32 entryCharIndex(quint32 entry)
{
    return entry >> 24;
}
constexpr quint32 entryByteCount(quint32 entry)
{
    return (entry >> 16) & 0xFF;
}
constexpr quint32 entryMid(quint32 entry)
{
    return (entry >> 8) & 0xFF;
}
constexpr quint32 entryLow(quint32 entry)
{
    return entry & 0xFF;
}
} // namespace

SysExAddressMap::SysExAddressMap()
{
    insertField(MemAddress::TemplateName, -1, 0x00, 0x00, 13);
    insertField(MemAddress::ZpxiName, -1, 0x00, 0x0D, 12);
    insertField(MemAddress::ControlType, -1, 0x00, 0x19, 1);
    insertField(TemplateItem16, -1, 0x00, 0x1A, 1);
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
        // Knob 11 gets mid 1B, so the knob fields stay clear of 20 and 23, which the conversions
        // treat separately.
        const int mid = 0x10 + knob;
        insertField(knob, MemAddress::RemoteNumber, mid, 0x00, 9);
        insertField(knob, MemAddress::DisplayName, mid, 0x09, 15);
        insertField(knob, MemAddress::CcNumber, mid, 0x18, 1);
        insertField(knob, MemAddress::DisplayFormat, mid, 0x19, 1);
    }
}

bool SysExAddressMap::makeKey(int item, int subField, quint16* key)
{
    // Only 0..254 and unset fit a key byte; anything else names no field.
    auto keyByte = [](int component, int* out) {
        if (component == -1) {
            *out = Unset;
            return true;
        }
        // 255 is refused as well, since it would give the same key as an unset component.
        if (component < 0 || component >= Unset)
            return false;
        *out = component;
        return true;
    };
    int high = 0;
    int low = 0;
    if (!keyByte(item, &high) || !keyByte(subField, &low))
        return false;
    *key = quint16(high << 8 | low);
    return true;
}

void SysExAddressMap::insertField(int item, int subField, int mid, int firstLow, int byteCount)
{
    quint16 key = 0;
    if (!makeKey(item, subField, &key) || byteCount <= 0)
        return;
    for (int charIndex = byteCount - 1; charIndex >= 0; --charIndex) {
        const quint32 low = quint32(firstLow + charIndex) & 0xFF;
        // Character 3 of knob 2's display name (key 0200, mid 12, low 0C) gives the entry 030F120C
        // here and the value 0200030F under 120C in m_bytes.
        const quint32 entry
            = quint32(charIndex) << 24 | quint32(byteCount & 0xFF) << 16 | quint32(mid & 0xFF) << 8 | low;
        m_fields.insert(key, entry);
        // QHash keeps one value per key, so a field laid over another takes over the shared bytes
        // here, while m_fields keeps the entries of both.
        m_bytes.insert(quint16((mid & 0xFF) << 8 | low),
                       quint32(key) << 16 | quint32(charIndex) << 8 | quint32(byteCount & 0xFF));
    }
}

bool SysExAddressMap::toSysEx(const MemAddress& address, quint8* out) const
{
    if (!out)
        return false;
    if (address.isCurrentTemplateNumber() || address.isBankEditFlag()) {
        out[0] = address.isCurrentTemplateNumber() ? CurrentTemplateMid : BankEditFlagMid;
        out[1] = 0x00;
        out[2] = 0;
        out[3] = 1;
        return true;
    }
    quint16 key = 0;
    if (!makeKey(address.item(), address.subField(), &key))
        return false;
    for (auto it = m_fields.constFind(key); it != m_fields.constEnd() && it.key() == key; ++it) {
        const quint32 entry = it.value();
        // QMultiHash yields the newest entry of a key first, so character 0 is normally met at
        // once; the test keeps the result right in any other order.
        if (entryCharIndex(entry) != 0)
            continue;
        out[0] = quint8(entryMid(entry));
        out[1] = quint8(entryLow(entry));
        out[2] = 0;
        out[3] = quint8(entryByteCount(entry));
        return true;
    }
    return false;
}

void SysExAddressMap::charPosition(int mid, int low, quint8* out) const
{
    // Checked before packing: a mid of 0x100 would otherwise be cut to 16 bits and read as mid 00.
    if (!out || mid < 0 || mid > 0xFF || low < 0 || low > 0xFF)
        return;
    const auto it = m_bytes.constFind(quint16(mid << 8 | low));
    if (it == m_bytes.constEnd())
        return;
    out[0] = quint8((it.value() >> 8) & 0xFF);
    out[1] = quint8(it.value() & 0xFF);
}

MemAddress SysExAddressMap::toAddress(int mid, int low) const
{
    if (mid == CurrentTemplateMid && low == 0x00)
        return MemAddress(-1, MemAddress::CurrentTemplateNumber, -1, -1);
    if (mid < 0 || mid > 0xFF || low < 0 || low > 0xFF)
        return MemAddress();
    const auto it = m_bytes.constFind(quint16(mid << 8 | low));
    if (it == m_bytes.constEnd())
        return MemAddress();
    // The key sits in the upper half: 0200030F gives item 2 and sub-field 0, and FF in either byte
    // turns back into -1.
    const int item = int(it.value() >> 24);
    const int subField = int((it.value() >> 16) & 0xFF);
    return MemAddress(-1, -1, item == Unset ? -1 : item, subField == Unset ? -1 : subField);
}
