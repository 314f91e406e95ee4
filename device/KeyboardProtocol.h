#pragma once
// The keyboard's SysEx protocol as the editor speaks it: the bytes both the
// encoder and the decoder rely on, the bulk checksum and the text bytes.
// Message buffers hold the bytes from the maker byte through the final F7
// (the transport adds the leading F0).

#include <QString>
#include <QtGlobal>

#include <vector>

namespace keyboard {

inline constexpr quint8 MakerByte = 0x7D;
inline constexpr quint8 EndOfExclusive = 0xF7;
// Model bytes of messages to the keyboard and from it.
inline constexpr quint8 ModelBytesToKeyboard[2] = {0x7F, 0x17};
inline constexpr quint8 ModelBytesFromKeyboard[2] = {0x7F, 0x19};
// Memory codes of the stored templates and the edit buffer.
inline constexpr quint8 StoredMemoryCode = 0x60;
inline constexpr quint8 EditMemoryCode = 0x6F;
// Address high bytes of bulk messages.
inline constexpr quint8 BulkHeaderAddress = 0x0E;
inline constexpr quint8 BulkEndAddress = 0x0F;
inline constexpr quint8 BlockAddress = 0x01;
inline constexpr quint8 EmptyBulkAddress = 0x11;
// Address mid bytes of the parameters outside the templates.
inline constexpr quint8 CurrentTemplateMid = 0x20;
inline constexpr quint8 StoreCommandMid = 0x22;
inline constexpr quint8 BankEditFlagMid = 0x23;
// A remote parameter id travels as nine digits.
inline constexpr int RemoteNumberBytes = 9;
// The first byte of a bulk message the checksum covers.
inline constexpr int ChecksumStart = 4;

// The checksum of a bulk message built up to the byte before its checksum
// (`length` bytes): the 7-bit two's complement of the sum of the low 7 bits
// of every byte from byte 4 on.
inline quint8 bulkChecksum(const quint8* message, int length)
{
    unsigned sum = 0;
    for (int i = ChecksumStart; i < length; ++i)
        sum += message[i] & 0x7F;
    return quint8((0x80 - (sum & 0x7F)) & 0x7F);
}

// A received bulk message (`length` bytes through its final F7) whose
// checksum, the byte before F7, makes the covered sum 0 in 7 bits.
inline bool bulkChecksumOk(const quint8* message, int length)
{
    unsigned sum = 0;
    for (int i = ChecksumStart; i <= length - 2; ++i)
        sum += message[i] & 0x7F;
    return (sum & 0x7F) == 0;
}

// The byte sent for a character (a Unicode code point): its code when it is
// plain ASCII (below 0x80), '?' otherwise, since a byte of 0x80 or above
// would be a status byte inside the SysEx message.
inline quint8 textByte(uint codePoint)
{
    return codePoint < 0x80 ? quint8(codePoint) : quint8('?');
}

// The bytes of a text field `width` bytes wide: one byte per character,
// so that a character outside the 16-bit range (a surrogate pair in the
// QString) is one '?' and does not shift the rest of the field; cut at the
// width, padded with spaces.
inline std::vector<quint8> fieldBytes(const QString& text, int width)
{
    std::vector<quint8> bytes;
    bytes.reserve(size_t(width > 0 ? width : 0));
    for (int i = 0; i < text.size() && int(bytes.size()) < width; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        bytes.push_back(textByte(c.isSurrogate() ? 0xFFFD : c.unicode()));
    }
    while (int(bytes.size()) < width)
        bytes.push_back(quint8(' '));
    return bytes;
}

} // namespace keyboard
