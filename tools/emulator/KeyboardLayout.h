#pragma once
// The keyboard's side of its SysEx protocol, written from the keyboard's
// point of view: the byte layout of one template in its memory, the fields
// and their parameter addresses, the bulk checksum, and the messages the
// keyboard sends (bulk dumps, parameter changes, the acknowledge).
//
// Message buffers here always hold the whole SysEx, F0 through F7. Byte
// positions in comments count from the maker byte (F0 is not counted), as
// the protocol's own descriptions do.

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TemplateRecord;

namespace kbemu {

using Bytes = std::vector<uint8_t>;

constexpr int TemplateCount = 50;
constexpr int KnobCount = 12;
constexpr int PortCount = 5;
// Active Sensing goes out on port 1, the editor's SysEx traffic uses port 5.
constexpr int SensingPort = 1;
constexpr int SysExPort = 5;

constexpr uint8_t Maker = 0x7D;
// Model bytes of messages to the keyboard and from it.
constexpr uint8_t ModelToKeyboard[2] = {0x7F, 0x17};
constexpr uint8_t ModelFromKeyboard[2] = {0x7F, 0x19};

// The two template memories of the keyboard and their memory codes.
enum class Memory { Stored, Edit };
constexpr uint8_t StoredCode = 0x60;
constexpr uint8_t EditCode = 0x6F;
uint8_t memoryCode(Memory memory);
// False for a code that names no memory.
bool memoryFromCode(uint8_t code, Memory* memory);

// One template in the keyboard's memory: the common block (27 bytes,
// addresses 01 00 00..1A) followed by the twelve knob blocks (26 bytes each,
// addresses 01 1k 00..19), in knob order A1, B1, C1, D1, A2, .. D3.
constexpr int CommonBlockBytes = 27;
constexpr int KnobBlockBytes = 26;
constexpr int TemplateByteCount = CommonBlockBytes + KnobCount * KnobBlockBytes;
constexpr int BlockCount = 1 + KnobCount;
using TemplateBytes = std::array<uint8_t, TemplateByteCount>;

// The fields of a template. The first four lie in the common block, the
// others in every knob block.
enum class Field {
    TemplateName, // 13 characters at 01 00 00
    InstrumentName, // 12 characters at 01 00 0D
    ControlType, // 0..1 at 01 00 19
    Item16, // an unnamed byte at 01 00 1A
    RemoteId, // 9 characters at 01 1k 00
    DisplayName, // 15 characters at 01 1k 09
    CcNumber, // 0..127 at 01 1k 18
    DisplayFormat, // 0..1 at 01 1k 19
};

struct FieldInfo {
    Field field;
    bool knobField; // lies in a knob block
    uint8_t low; // first address byte within its block
    int width; // bytes
    bool text;
    int maximum; // largest value of a number field (0 for text)
    const char* name;
};

const FieldInfo& fieldInfo(Field field);

// The field at block mid/low (mid 00 common block, 10..1B knob blocks); false
// for an address that holds no field. `knob` gets the knob index (or -1).
bool fieldAt(uint8_t mid, uint8_t low, FieldInfo* info, int* knob);
// The offset of an address within TemplateBytes; -1 for none.
int templateOffset(uint8_t mid, uint8_t low);
// The offset of a field's first byte; -1 for a knob field with a bad knob.
int fieldOffset(Field field, int knob);
// Block mid byte of block 0..12 (0 the common block, n knob n-1).
uint8_t blockMid(int block);
int blockBytes(int block);

// A fresh keyboard template: blank names, everything 0, the No Assign
// remote id on every knob.
TemplateBytes defaultTemplateBytes();

// The keyboard holds one byte per character. Characters outside 7-bit
// ASCII have no place in a SysEx data byte and become '?' (one '?' also for
// a character outside the 16-bit range, a surrogate pair); the text is cut
// to the field's width and padded with spaces.
Bytes textBytes(const QString& text, int width);
// Bytes back to text with trailing spaces removed.
QString bytesText(const uint8_t* bytes, int width);

// Conversions between the keyboard's bytes and the editor's record (which
// has no place for item 16: it is written as 0 and not read back).
TemplateBytes toTemplateBytes(const TemplateRecord& record);
TemplateRecord toTemplateRecord(const TemplateBytes& bytes);

// Bulk checksum over message bytes 4 .. last data byte (`bytes` holds F0 at
// index 0, so this is bytes[5] .. bytes[end-1]): the two's complement of the
// 7-bit sum, masked to 7 bits.
uint8_t checksum(const uint8_t* first, const uint8_t* last);
// A received bulk message (F0 .. F7, at least 12 bytes) sums to 0 over
// bytes 4 .. checksum.
bool checksumValid(const Bytes& message);

// Messages the keyboard sends.
Bytes bulkFrame(uint8_t command, Memory memory, int templ); // command 0E header, 0F end
Bytes dataBlock(int block, const TemplateBytes& bytes);
// The bulk dump of one template: header, 13 data blocks, end.
std::vector<Bytes> bulkDump(Memory memory, int templ, const TemplateBytes& bytes);
Bytes parameterChange(uint8_t mid, uint8_t low, const Bytes& data);
Bytes acknowledge();

// "7D 10 7F 17 ..." (uppercase hex, one space between bytes).
std::string hex(const uint8_t* bytes, size_t count);
inline std::string hex(const Bytes& bytes)
{
    return hex(bytes.data(), bytes.size());
}

} // namespace kbemu
