/*
 * Converts templates between editor records, a flat byte image and the SysEx messages that carry
 * it. The Fields table is the one source for where a field lies: fieldInfo and fieldAt read it,
 * fieldOffset turns its entries into positions in the image, and the record conversions go through
 * those positions. bulkDump cuts the image into blocks with the help of blockMid and blockBytes,
 * and finishBulk closes each bulk message with the checksum that checksumValid tests. The
 * functions share no mutable state, so they can be called in any order.
 */
#include "tools/emulator/KeyboardLayout.h"

#include "memory/KnobRecord.h"
#include "memory/MemAddress.h"
#include "memory/TemplateRecord.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kbemu {

namespace {

// Entries must stay in the order of the Field enum, because fieldInfo indexes the table with the
// enum value. Within a block the ranges join without gap or overlap: the common fields end at 0x1A
// + 1 = 27 bytes, the knob fields at 0x19 + 1 = 26.
const FieldInfo Fields[] = {
    {Field::TemplateName, false, 0x00, 13, true, 0, "template name"},
    {Field::InstrumentName, false, 0x0D, 12, true, 0, "instrument name"},
    {Field::ControlType, false, 0x19, 1, false, 1, "control type"},
    {Field::Item16, false, 0x1A, 1, false, 127, "item 16"},
    {Field::RemoteId, true, 0x00, 9, true, 0, "remote id"},
    {Field::DisplayName, true, 0x09, 15, true, 0, "display name"},
    {Field::CcNumber, true, 0x18, 1, false, 127, "cc number"},
    {Field::DisplayFormat, true, 0x19, 1, false, 1, "display format"},
};

constexpr uint8_t FirstKnobMid = 0x10;

} // namespace

uint8_t memoryCode(Memory memory)
{
    return memory == Memory::Stored ? StoredCode : EditCode;
}

// Leaves *memory untouched for an unknown code, so test the result before using it.
bool memoryFromCode(uint8_t code, Memory* memory)
{
    if (code != StoredCode && code != EditCode)
        return false;
    *memory = code == StoredCode ? Memory::Stored : Memory::Edit;
    return true;
}

const FieldInfo& fieldInfo(Field field)
{
    return Fields[int(field)];
}

// Accepts an address anywhere inside a field, not just its first byte: mid 0x12, low 0x0A falls
// into the display name (0x09..0x17) of knob 2. The outputs are written only on success.
bool fieldAt(uint8_t mid, uint8_t low, FieldInfo* info, int* knob)
{
    const bool knobBlock = mid >= FirstKnobMid && mid < FirstKnobMid + KnobCount;
    if (mid != 0x00 && !knobBlock)
        return false;
    for (const FieldInfo& candidate : Fields) {
        // Both kinds of block start at low 0x00; without this test a knob address would match the
        // template name first.
        if (candidate.knobField != knobBlock)
            continue;
        if (low >= candidate.low && low < candidate.low + candidate.width) {
            *info = candidate;
            *knob = knobBlock ? mid - FirstKnobMid : -1;
            return true;
        }
    }
    return false;
}

// Mid 0x11, low 0x09 gives 27 + 1 * 26 + 9 = 62. The check of low keeps an address past the end of
// one block from landing in the next.
int templateOffset(uint8_t mid, uint8_t low)
{
    if (mid == 0x00)
        return low < CommonBlockBytes ? low : -1;
    if (mid >= FirstKnobMid && mid < FirstKnobMid + KnobCount && low < KnobBlockBytes)
        return CommonBlockBytes + (mid - FirstKnobMid) * KnobBlockBytes + low;
    return -1;
}

// The knob is ignored for common fields, so callers pass -1 there. CcNumber of knob 11 lies at 27
// + 11 * 26 + 24 = 337, the last but one of the 339 bytes.
int fieldOffset(Field field, int knob)
{
    const FieldInfo& info = fieldInfo(field);
    if (!info.knobField)
        return info.low;
    if (knob < 0 || knob >= KnobCount)
        return -1;
    return CommonBlockBytes + knob * KnobBlockBytes + info.low;
}

uint8_t blockMid(int block)
{
    return block == 0 ? 0x00 : uint8_t(FirstKnobMid + block - 1);
}

int blockBytes(int block)
{
    return block == 0 ? CommonBlockBytes : KnobBlockBytes;
}

Bytes textBytes(const QString& text, int width)
{
    // Starting from spaces does the padding: AB at width 4 becomes A, B and two spaces, and an
    // empty text gives a blank field.
    Bytes bytes(size_t(width), uint8_t(' '));
    int position = 0;
    for (int i = 0; position < width && i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the 16-bit range is two code units and one
        // character: one '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        // For a surrogate pair c still holds the high half, which is above 0x7F and so becomes the
        // single '?'.
        const ushort code = c.unicode();
        bytes[size_t(position++)] = code < 0x80 ? uint8_t(code) : uint8_t('?');
    }
    return bytes;
}

// A field of nothing but spaces gives an empty text. Leading and inner spaces stay, and a zero
// byte ends the trimming like a letter does.
QString bytesText(const uint8_t* bytes, int width)
{
    int length = width;
    while (length > 0 && bytes[length - 1] == ' ')
        --length;
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), length);
}

namespace {

// textBytes returns exactly the field's width, so the copy stays within the field. A knob field
// needs a knob in 0..11, since the offset is used as it comes.
void putText(TemplateBytes& bytes, Field field, int knob, const QString& text)
{
    const Bytes encoded = textBytes(text, fieldInfo(field).width);
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + fieldOffset(field, knob));
}

QString getText(const TemplateBytes& bytes, Field field, int knob)
{
    return bytesText(bytes.data() + fieldOffset(field, knob), fieldInfo(field).width);
}

uint8_t& byteOf(TemplateBytes& bytes, Field field, int knob)
{
    return bytes[size_t(fieldOffset(field, knob))];
}

} // namespace

TemplateBytes toTemplateBytes(const TemplateRecord& record)
{
    TemplateBytes bytes {};
    putText(bytes, Field::TemplateName, -1, record.name());
    putText(bytes, Field::InstrumentName, -1, record.zpxiName());
    // The mask keeps bit 7 clear, as a SysEx data byte requires; 130 would be stored as 2.
    byteOf(bytes, Field::ControlType, -1) = uint8_t(record.controlTypeRange().value() & 0x7F);
    byteOf(bytes, Field::Item16, -1) = 0;
    for (int k = 0; k < KnobCount; ++k) {
        const KnobRecord knob = record.knob(k);
        putText(bytes, Field::RemoteId, k, knob.remoteNumber());
        putText(bytes, Field::DisplayName, k, knob.displayName());
        byteOf(bytes, Field::CcNumber, k) = uint8_t(knob.ccNumberRange().value() & 0x7F);
        byteOf(bytes, Field::DisplayFormat, k) = uint8_t(knob.displayFormatRange().value() & 0x7F);
    }
    return bytes;
}

// Reads from the same offsets that toTemplateBytes writes, so a new field has to be added to both.
TemplateRecord toTemplateRecord(const TemplateBytes& bytes)
{
    TemplateRecord record;
    record.setName(getText(bytes, Field::TemplateName, -1));
    record.setZpxiName(getText(bytes, Field::InstrumentName, -1));
    record.setInt(MemAddress(-1, -1, MemAddress::ControlType), bytes[size_t(fieldOffset(Field::ControlType, -1))]);
    for (int k = 0; k < KnobCount; ++k) {
        record.setString(MemAddress(-1, -1, k, MemAddress::RemoteNumber), getText(bytes, Field::RemoteId, k));
        record.setString(MemAddress(-1, -1, k, MemAddress::DisplayName), getText(bytes, Field::DisplayName, k));
        record.setInt(MemAddress(-1, -1, k, MemAddress::CcNumber), bytes[size_t(fieldOffset(Field::CcNumber, k))]);
        record.setInt(MemAddress(-1, -1, k, MemAddress::DisplayFormat),
                      bytes[size_t(fieldOffset(Field::DisplayFormat, k))]);
    }
    return record;
}

TemplateBytes defaultTemplateBytes()
{
    return toTemplateBytes(TemplateRecord());
}

uint8_t checksum(const uint8_t* first, const uint8_t* last)
{
    unsigned sum = 0;
    for (const uint8_t* byte = first; byte != last; ++byte)
        sum += *byte & 0x7F;
    // A sum of 0x85 leaves 5 and gives 0x80 - 5 = 0x7B. The outer mask matters when the 7-bit sum
    // is 0: 0x80 would not be a data byte and becomes 0.
    return uint8_t((0x80 - (sum & 0x7F)) & 0x7F);
}

bool checksumValid(const Bytes& message)
{
    // F0, maker, command, two model bytes, then the summed bytes; the
    // checksum is the byte before F7.
    if (message.size() < 12)
        return false;
    unsigned sum = 0;
    // Stops before F7 but includes the checksum, which brings a correct total to a multiple of
    // 128.
    for (size_t i = 5; i + 1 < message.size(); ++i)
        sum += message[i] & 0x7F;
    return (sum & 0x7F) == 0;
}

namespace {

Bytes bulkStart()
{
    return {0xF0, Maker, 0x00, ModelFromKeyboard[0], ModelFromKeyboard[1]};
}

// Call it last: the sum runs from index 5, behind the bytes of bulkStart, to the current end of
// the message.
void finishBulk(Bytes& message)
{
    message.push_back(checksum(message.data() + 5, message.data() + message.size()));
    message.push_back(0xF7);
}

} // namespace

Bytes bulkFrame(uint8_t command, Memory memory, int templ)
{
    Bytes message = bulkStart();
    // A frame carries no data, so its two count bytes are 0, and command, memory code and template
    // number stand where a data block has its address. Checksum and F7 bring it to 12 bytes, the
    // least checksumValid accepts.
    message.insert(message.end(), {0x00, 0x00, command, memoryCode(memory), uint8_t(templ & 0x7F)});
    finishBulk(message);
    return message;
}

Bytes dataBlock(int block, const TemplateBytes& bytes)
{
    const int count = blockBytes(block);
    // The common block is one byte longer than the others, hence the separate term: block 3 starts
    // at 27 + 2 * 26 = 79.
    const int offset = block == 0 ? 0 : CommonBlockBytes + (block - 1) * KnobBlockBytes;
    Bytes message = bulkStart();
    // The count is split into two 7-bit halves and covers the data without the three address
    // bytes: 00 1B for the common block, 00 1A for a knob block.
    message.insert(message.end(), {uint8_t((count >> 7) & 0x7F), uint8_t(count & 0x7F), 0x01, blockMid(block), 0x00});
    message.insert(message.end(), bytes.begin() + offset, bytes.begin() + offset + count);
    finishBulk(message);
    return message;
}

std::vector<Bytes> bulkDump(Memory memory, int templ, const TemplateBytes& bytes)
{
    std::vector<Bytes> messages;
    messages.push_back(bulkFrame(0x0E, memory, templ));
    for (int block = 0; block < BlockCount; ++block)
        messages.push_back(dataBlock(block, bytes));
    messages.push_back(bulkFrame(0x0F, memory, templ));
    return messages;
}

// Has no checksum, unlike the bulk messages. The data is copied unmasked, so the caller must pass
// 7-bit values.
Bytes parameterChange(uint8_t mid, uint8_t low, const Bytes& data)
{
    // Sized once and filled in place: growing a short vector by an insert
    // makes GCC's bounds analysis see a copy past its first block.
    const uint8_t header[] = {0xF0, Maker, 0x10, ModelFromKeyboard[0], ModelFromKeyboard[1], 0x01, mid, low};
    Bytes message(sizeof header + data.size() + 1);
    std::copy(std::begin(header), std::end(header), message.begin());
    std::copy(data.begin(), data.end(), message.begin() + std::ptrdiff_t(sizeof header));
    message.back() = 0xF7;
    return message;
}

Bytes acknowledge()
{
    return {0xF0, Maker, 0x6F, 0x02, 0xF7};
}

std::string hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

} // namespace kbemu
