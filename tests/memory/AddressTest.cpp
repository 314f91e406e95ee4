// Parameter names and addresses: the name table, resolution by name and by
// path, the component tests, and the (item, sub-field) <-> SysEx address map.
#include "memory/AddressTransTable.h"
#include "memory/MemAddress.h"
#include "memory/SysExAddressMap.h"
#include "tests/support/memory/MemoryTestSupport.h"

#include <QSet>

#include <iterator>

namespace {

// The numbers are positions within one address component and are not unique: displayName and
// knobA1 are both 0, and the place where a name is used decides which is meant. Knobs count across
// the letters first, four to a row, so knobC3 is 2 * 4 + 2 = 10.
TEST(AddressTransTable, HoldsExactlyTheTwentyEightNames)
{
    const QHash<QString, int> expected = {
        {"bankName", 50},
        {"knobA1", 0},
        {"knobB1", 1},
        {"knobC1", 2},
        {"knobD1", 3},
        {"knobA2", 4},
        {"knobB2", 5},
        {"knobC2", 6},
        {"knobD2", 7},
        {"knobA3", 8},
        {"knobB3", 9},
        {"knobC3", 10},
        {"knobD3", 11},
        {"templateName", 13},
        {"controlType", 14},
        {"displayName", 0},
        {"ccNumber", 1},
        {"displayFormat", 2},
        {"remoteNumber", 3},
        {"zpxiName", 15},
        {"none", -1},
        {"isOnline", -2},
        {"fileName", -4},
        {"bankEditFlag", -6},
        {"fileEditFlag", -3},
        {"libraryEditFlag", -5},
        {"bankAvailableFlag", 51},
        {"currentTemplateNumber", 52},
    };
    const AddressTransTable table;
    EXPECT_EQ(table.names().size(), 28);
    EXPECT_EQ(table.names(), expected);
}

// One setByName() call: -1 for area, templ or item keeps that component of start, and a null name
// leaves the lookup out.
struct ByNameCase {
    MemAddress start;
    int area, templ, item;
    const char* name;
    MemAddress expected;
};

// Area numbers travel in clipboard documents between editors ("banknumber")
// and decide where bank files and bulk dumps land: the names keep them.
TEST(MemAddress, AreaNamesKeepTheirNumbers)
{
    const int named[] = {
        MemAddress::EditArea,
        MemAddress::StoredArea,
        MemAddress::ReceivedStoredArea,
        MemAddress::ReceivedEditArea,
        MemAddress::ImportArea,
        MemAddress::LibraryArea,
        MemAddress::LoadTargetBackupArea,
        MemAddress::EditBufferBackupArea,
        MemAddress::FactoryBankArea,
    };
    // Has to stop the test on a mismatch, because the loop below reads named[] up to AreaCount.
    ASSERT_EQ(int(std::size(named)), MemAddress::AreaCount);
    for (int number = 0; number < MemAddress::AreaCount; ++number)
        EXPECT_EQ(named[number], number);
}

TEST(MemAddress, SetByNameResolvesEachKindOfName)
{
    const AddressTransTable table;
    // Where a number lands depends on the name. fileName and the edit and online flags replace the
    // area and clear the rest, so fileEditFlag discards template 7 and item 2.
    // currentTemplateNumber and bankAvailableFlag go into the template, and templateName,
    // controlType and zpxiName into the item, each clearing what follows. The other names tried
    // here go into the sub-field, which is why knobA1 gives 0 there and bankName 50. The wrongly
    // cased ccnumber looks up as -1 and wipes the old sub-field 2.
    const ByNameCase cases[] = {
        {MemAddress(), -1, -1, -1, "currentTemplateNumber", MemAddress(-1, 52, -1, -1)},
        {MemAddress(), 0, 7, -1, "templateName", MemAddress(MemAddress::EditArea, 7, 13, -1)},
        {MemAddress(), 4, 7, 2, "fileEditFlag", MemAddress(MemAddress::FileEditFlag, -1, -1, -1)},
        {MemAddress(), 0, 1, 2, "isOnline", MemAddress(MemAddress::OnlineFlag, -1, -1, -1)},
        {MemAddress(), 0, 1, 2, "fileName", MemAddress(MemAddress::FileName, -1, -1, -1)},
        {MemAddress(), 0, 1, 2, "bankEditFlag", MemAddress(MemAddress::BankEditFlag, -1, -1, -1)},
        {MemAddress(), 0, 1, 2, "libraryEditFlag", MemAddress(MemAddress::LibraryEditFlag, -1, -1, -1)},
        {MemAddress(MemAddress::EditArea, 3, 2, 1), -1, -1, -1, "controlType",
         MemAddress(MemAddress::EditArea, 3, 14, -1)},
        {MemAddress(MemAddress::EditArea, 3, 2, 1), -1, -1, -1, "zpxiName",
         MemAddress(MemAddress::EditArea, 3, 15, -1)},
        {MemAddress(MemAddress::EditArea, 3, 2, 1), 5, -1, -1, "bankAvailableFlag",
         MemAddress(MemAddress::LibraryArea, 51, -1, -1)},
        {MemAddress(), 0, 5, 4, "ccNumber", MemAddress(MemAddress::EditArea, 5, 4, 1)},
        {MemAddress(), 0, 5, 4, "displayName", MemAddress(MemAddress::EditArea, 5, 4, 0)},
        {MemAddress(), 0, 5, 4, "knobA1", MemAddress(MemAddress::EditArea, 5, 4, 0)},
        {MemAddress(), 0, 5, 4, "bankName", MemAddress(MemAddress::EditArea, 5, 4, 50)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, -1, -1, "ccnumber", MemAddress(MemAddress::EditArea, 5, 4, -1)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, -1, -1, "unknown", MemAddress(MemAddress::EditArea, 5, 4, -1)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, -1, -1, "", MemAddress(MemAddress::EditArea, 5, 4, -1)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), 1, -1, 7, nullptr, MemAddress(MemAddress::StoredArea, 5, 7, 2)},
    };
    for (const ByNameCase& c : cases) {
        // setByName() changes the address in place and keeps what it is not given, so each
        // overload starts from its own copy.
        MemAddress address = c.start;
        address.setTable(&table);
        address.setByName(c.area, c.templ, c.item, c.name);
        EXPECT_EQ(address, c.expected) << (c.name ? c.name : "(no name)");

        MemAddress viaQString = c.start;
        viaQString.setTable(&table);
        viaQString.setByName(c.area, c.templ, c.item, c.name ? QString::fromLatin1(c.name) : QString());
        EXPECT_EQ(viaQString, c.expected) << (c.name ? c.name : "(no name)");
    }
}

TEST(MemAddress, NamesResolveToNothingWithoutATable)
{
    MemAddress address(MemAddress::EditArea, 1, 2, 3);
    address.setByName(-1, -1, -1, "ccNumber");
    // Without a table the lookup gives -1, and that is stored: sub-field 3 is lost rather than
    // kept.
    EXPECT_EQ(address, MemAddress(MemAddress::EditArea, 1, 2, -1));
    EXPECT_EQ(address.lookup("ccNumber"), -1);
    address.setByPath(-1, -1, "knobA1/ccNumber", -1);
    EXPECT_EQ(address, MemAddress(MemAddress::EditArea, 1, -1, -1));
}

// One setByPath() call. There is no item argument because the path supplies the item.
struct ByPathCase {
    MemAddress start;
    int area, templ;
    const char* path;
    int subField;
    MemAddress expected;
};

TEST(MemAddress, SetByPathResolvesItemAndSubField)
{
    const AddressTransTable table;
    // The first segment sets the item and the one after it the sub-field; extra slashes are
    // skipped. A lone segment serves as both, so knobB2 gives item 5 and sub-field 5. Each is
    // looked up by itself: knobX9 fails to -1 while the ccNumber after it still gives 1. A path
    // beats the subField argument, as knobC2/displayFormat with 0 ends in 2. A null path keeps
    // item 4 and takes the argument unless it is -1.
    const ByPathCase cases[] = {
        {MemAddress(), 0, 3, "knobA1/remoteNumber", -1, MemAddress(MemAddress::EditArea, 3, 0, 3)},
        {MemAddress(), 0, 3, "/knobA1/remoteNumber", -1, MemAddress(MemAddress::EditArea, 3, 0, 3)},
        {MemAddress(), 0, 3, "knobA1/remoteNumber/", -1, MemAddress(MemAddress::EditArea, 3, 0, 3)},
        {MemAddress(), 0, 3, "knobA1//remoteNumber", -1, MemAddress(MemAddress::EditArea, 3, 0, 3)},
        {MemAddress(), 0, 5, "knobD3/ccNumber", -1, MemAddress(MemAddress::EditArea, 5, 11, 1)},
        {MemAddress(), 4, 5, "knobB2", -1, MemAddress(MemAddress::ImportArea, 5, 5, 5)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, -1, "", -1, MemAddress(MemAddress::EditArea, 5, -1, -1)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, -1, "///", -1, MemAddress(MemAddress::EditArea, 5, -1, -1)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, -1, "knobX9/ccNumber", -1,
         MemAddress(MemAddress::EditArea, 5, -1, 1)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, -1, "KnobA1/CcNumber", -1,
         MemAddress(MemAddress::EditArea, 5, -1, -1)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), 6, -1, nullptr, -1,
         MemAddress(MemAddress::LoadTargetBackupArea, 5, 4, 2)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, 9, nullptr, 3, MemAddress(MemAddress::EditArea, 9, 4, 3)},
        {MemAddress(MemAddress::EditArea, 5, 4, 2), -1, -1, "knobC2/displayFormat", 0,
         MemAddress(MemAddress::EditArea, 5, 6, 2)},
    };
    for (const ByPathCase& c : cases) {
        MemAddress address = c.start;
        address.setTable(&table);
        address.setByPath(c.area, c.templ, c.path, c.subField);
        EXPECT_EQ(address, c.expected) << (c.path ? c.path : "(no path)");
    }
}

// The table pointer is a lookup aid, not part of the value. A component of -1 is compared like any
// other number and is no wildcard.
TEST(MemAddress, EqualityComparesTheFourComponentsOnly)
{
    const AddressTransTable first;
    const AddressTransTable second;
    MemAddress a(MemAddress::EditArea, 7, 3, 1);
    MemAddress b(MemAddress::EditArea, 7, 3, 1);
    a.setTable(&first);
    b.setTable(&second);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(MemAddress(MemAddress::EditArea, 7, 3, -1) == MemAddress(MemAddress::EditArea, 7, 3, 1));
    EXPECT_FALSE(MemAddress(-1, 7, 3, 1) == MemAddress(MemAddress::EditArea, 7, 3, 1));
}

TEST(MemAddress, SetKeepsComponentsGivenAsMinusOneAndComponentReadsByIndex)
{
    MemAddress address(MemAddress::EditArea, 7, 3, 1);
    // From 0, 7, 3, 1 only the template and the sub-field change, giving 0, 9, 3, 2.
    address.set(-1, 9, -1, 2);
    EXPECT_EQ(address, MemAddress(MemAddress::EditArea, 9, 3, 2));
    EXPECT_EQ(address.component(0), 0);
    EXPECT_EQ(address.component(1), 9);
    EXPECT_EQ(address.component(2), 3);
    EXPECT_EQ(address.component(3), 2);
    // An index outside 0 to 3 reads as -1, the same value an unset component has.
    EXPECT_EQ(address.component(4), -1);
    EXPECT_EQ(address.component(-1), -1);
}

TEST(MemAddress, ComponentTests)
{
    EXPECT_TRUE(MemAddress(MemAddress::StoredArea, 7, 3, 3).isEditOrStoredArea());
    EXPECT_FALSE(MemAddress(MemAddress::ReceivedStoredArea).isEditOrStoredArea());
    EXPECT_TRUE(MemAddress::isEditOrStoredArea(0));
    EXPECT_FALSE(MemAddress::isEditOrStoredArea(-3));

    // isTextParameter / isIntParameter / isLocalParameter for each kind.
    struct Kind {
        MemAddress address;
        bool text, integer, local;
    };
    // For a knob item the sub-field decides: 0 and 3 are text, 1 and 2 integers. Items 13, 14 and
    // 15 are decided without one. Local is a separate question: 51 and 52 in the template
    // component are both integers, but only 51 is local.
    const Kind kinds[] = {
        {MemAddress(MemAddress::EditArea, 1, 13), true, false, false},
        {MemAddress(MemAddress::EditArea, 1, 15), true, false, false},
        {MemAddress(MemAddress::EditArea, 1, 2, 0), true, false, false},
        {MemAddress(MemAddress::EditArea, 1, 2, 3), true, false, false},
        {MemAddress(MemAddress::EditArea, 1, 2, 1), false, true, false},
        {MemAddress(MemAddress::EditArea, 1, 2, 2), false, true, false},
        {MemAddress(MemAddress::EditArea, 1, 14), false, true, false},
        {MemAddress(MemAddress::EditArea, 51), false, true, true},
        {MemAddress(MemAddress::EditArea, 52), false, true, false},
        {MemAddress(MemAddress::OnlineFlag), false, true, true},
        {MemAddress(MemAddress::FileEditFlag), false, true, true},
        {MemAddress(MemAddress::FileName), false, false, true},
        {MemAddress(MemAddress::LibraryEditFlag), false, false, false},
        {MemAddress(MemAddress::BankEditFlag), false, true, true},
    };
    for (const Kind& kind : kinds) {
        const std::string where = ::testing::PrintToString(kind.address);
        EXPECT_EQ(kind.address.isTextParameter(), kind.text) << where;
        EXPECT_EQ(kind.address.isIntParameter(), kind.integer) << where;
        EXPECT_EQ(kind.address.isLocalParameter(), kind.local) << where;
    }
    // Each limit is tested from both sides: template indices end at 49, as 50 to 52 are named
    // entries in the same component, and knobs end at 11.
    EXPECT_TRUE(MemAddress(MemAddress::EditArea, 49).hasTemplateIndex());
    EXPECT_FALSE(MemAddress(MemAddress::EditArea, 50).hasTemplateIndex());
    EXPECT_TRUE(MemAddress(MemAddress::EditArea, 0, 11).hasKnobIndex());
    EXPECT_FALSE(MemAddress(MemAddress::EditArea, 0, 12).hasKnobIndex());
    // Sub-field tests do not look at the item.
    EXPECT_TRUE(MemAddress(MemAddress::EditArea, 0, 13, 1).isCcNumber());
}

// The keyboard's fields, as the SysEx messages carry them.
struct Field {
    const char* name;
    // mid and firstLow are the middle and low address bytes of the field's first byte, and bytes
    // is its length; a sub-field of -1 marks a field that is a whole item.
    int item, subField, mid, firstLow, bytes;
};

QList<Field> keyboardFields()
{
    // The fields of this block lie end to end: 0x00 + 13 = 0x0D, 0x0D + 12 = 0x19, then two single
    // bytes up to 0x1A, 27 in all.
    QList<Field> fields = {
        {"templateName", 13, -1, 0x00, 0x00, 13},
        {"zpxiName", 15, -1, 0x00, 0x0D, 12},
        {"controlType", 14, -1, 0x00, 0x19, 1},
        {"template item 16", 16, -1, 0x00, 0x1A, 1},
    };
    // Each knob has its own middle byte, 0x10 for knob 0 up to 0x1B for knob 11, with the same
    // layout below it: 9 + 15 + 1 + 1 = 26 bytes, 0x00 to 0x19.
    for (int knob = 0; knob < 12; ++knob) {
        fields.append({"remoteNumber", knob, 3, 0x10 + knob, 0x00, 9});
        fields.append({"displayName", knob, 0, 0x10 + knob, 0x09, 15});
        fields.append({"ccNumber", knob, 1, 0x10 + knob, 0x18, 1});
        fields.append({"displayFormat", knob, 2, 0x10 + knob, 0x19, 1});
    }
    return fields;
}

TEST(SysExAddressMap, EveryFieldMapsToItsFirstByteAndEveryByteMapsBack)
{
    const SysExAddressMap map;
    QSet<int> mappedBytes;
    for (const Field& field : keyboardFields()) {
        SCOPED_TRACE(std::string(field.name) + " of item " + std::to_string(field.item));
        // Filled with a value that no expected result uses, so a byte the call did not write shows
        // up.
        quint8 out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // Area and template play no part.
        ASSERT_TRUE(map.toSysEx(MemAddress(MemAddress::ReceivedEditArea, 17, field.item, field.subField), out));
        EXPECT_EQ(out[0], field.mid);
        EXPECT_EQ(out[1], field.firstLow);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(out[3], field.bytes);

        for (int index = 0; index < field.bytes; ++index) {
            const int low = field.firstLow + index;
            // Packs the pair into one key, so 0x15 and 0x09 become 0x1509. The set merges
            // duplicates, so overlapping fields would leave its final size short of 339.
            mappedBytes.insert(field.mid << 8 | low);
            quint8 position[2] = {0xEE, 0xEE};
            map.charPosition(field.mid, low, position);
            EXPECT_EQ(position[0], index);
            EXPECT_EQ(position[1], field.bytes);
            EXPECT_EQ(map.toAddress(field.mid, low), MemAddress(-1, -1, field.item, field.subField));
        }
    }
    // 27 bytes of the common block and 26 per knob block, nothing more.
    EXPECT_EQ(mappedBytes.size(), 27 + 12 * 26);
    for (int mid = 0; mid <= 0x7F; ++mid) {
        for (int low = 0; low <= 0x7F; ++low) {
            // Middle byte 0x20 with low byte 0 is the current template number, which
            // keyboardFields() does not list; ConversionEdgeCases covers it.
            if (mappedBytes.contains(mid << 8 | low) || (mid == 0x20 && low == 0))
                continue;
            ASSERT_EQ(map.toAddress(mid, low), MemAddress()) << mid << " " << low;
            quint8 position[2] = {0xEE, 0xEE};
            map.charPosition(mid, low, position);
            ASSERT_EQ(position[0], 0xEE);
            ASSERT_EQ(position[1], 0xEE);
        }
    }
}

struct ToSysExCase {
    MemAddress address;
    bool found;
    quint8 mid, low, charIndex, bytes;
};

TEST(SysExAddressMap, ToSysExEdgeCases)
{
    const SysExAddressMap map;
    // Knob 5 with sub-field 0 gives middle byte 0x10 + 5 = 0x15 and low byte 0x09. The same knob
    // without a sub-field names no single field and is refused, while item 13 needs none. Template
    // 52 wins over the item and sub-field that follow it. Items 12, 300 and -5 and sub-field 4 lie
    // outside the mapped ranges.
    const ToSysExCase cases[] = {
        {MemAddress(MemAddress::EditArea, 12, 5, 0), true, 0x15, 0x09, 0, 15},
        {MemAddress(MemAddress::ReceivedEditArea, 0, 13, -1), true, 0x00, 0x00, 0, 13},
        {MemAddress(MemAddress::EditArea, 0, 5, -1), false, 0, 0, 0, 0},
        {MemAddress(MemAddress::EditArea, 52, -1, -1), true, 0x20, 0x00, 0, 1},
        {MemAddress(MemAddress::EditArea, 52, 5, 1), true, 0x20, 0x00, 0, 1},
        {MemAddress(MemAddress::BankEditFlag, -1, -1, -1), true, 0x23, 0x00, 0, 1},
        {MemAddress(MemAddress::FileEditFlag, -1, -1, -1), false, 0, 0, 0, 0},
        {MemAddress(MemAddress::EditArea, 0, 12, 1), false, 0, 0, 0, 0},
        {MemAddress(MemAddress::EditArea, 0, 300, 1), false, 0, 0, 0, 0},
        {MemAddress(MemAddress::EditArea, 0, 0, 4), false, 0, 0, 0, 0},
        {MemAddress(MemAddress::EditArea, 0, -5, 1), false, 0, 0, 0, 0},
    };
    for (const ToSysExCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.address));
        quint8 out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(map.toSysEx(c.address, out), c.found);
        if (c.found) {
            EXPECT_EQ(out[0], c.mid);
            EXPECT_EQ(out[1], c.low);
            EXPECT_EQ(out[2], c.charIndex);
            EXPECT_EQ(out[3], c.bytes);
        } else {
            EXPECT_EQ(out[0], 0xEE) << "output untouched";
            EXPECT_EQ(out[3], 0xEE) << "output untouched";
        }
    }
    // Item 13 does have a SysEx address, so this false comes from the null output alone.
    EXPECT_FALSE(map.toSysEx(MemAddress(MemAddress::EditArea, 0, 13), nullptr));
}

TEST(SysExAddressMap, ConversionEdgeCases)
{
    const SysExAddressMap map;
    quint8 position[2] = {0xEE, 0xEE};
    // The display name starts at 0x09, so low byte 0x0C is character 0x0C - 0x09 = 3 of 15.
    map.charPosition(0x1B, 0x0C, position);
    EXPECT_EQ(position[0], 3);
    EXPECT_EQ(position[1], 15);

    quint8 untouched[2] = {0xEE, 0xEE};
    // 0x1B is the first low byte past the common block, which ends at 0x1A.
    map.charPosition(0x00, 0x1B, untouched);
    EXPECT_EQ(untouched[0], 0xEE);
    map.charPosition(-1, 0x300, untouched);
    EXPECT_EQ(untouched[1], 0xEE);

    // A low byte inside a field resolves to the whole field: 0x10 lies in 0x0D to 0x18, which is
    // item 15. Area and template stay -1, since the SysEx address carries neither.
    EXPECT_EQ(map.toAddress(0x00, 0x10), MemAddress(-1, -1, 15, -1));
    EXPECT_EQ(map.toAddress(0x20, 0x00), MemAddress(-1, 52, -1, -1));
    // Middle byte 0x23 works one way only: toSysEx() yields it for the bank edit flag, but it does
    // not resolve back.
    EXPECT_EQ(map.toAddress(0x23, 0x00), MemAddress());
    EXPECT_EQ(map.toAddress(0x1C, 0x00), MemAddress());
    EXPECT_EQ(map.toAddress(0x22, 0x00), MemAddress());
    EXPECT_EQ(map.toAddress(0x1B, 0x19), MemAddress(-1, -1, 11, 2));
    EXPECT_EQ(map.toAddress(0x00, 0x1A), MemAddress(-1, -1, 16, -1));
    // Must be refused, not cut to eight bits, which would turn 0x1000 into 0x00 and hit the
    // template name.
    EXPECT_EQ(map.toAddress(0x1000, 0), MemAddress());
}

} // namespace
