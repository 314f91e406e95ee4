/*
 * Converts text between 8-bit code pages and UTF-16 through two public functions that share one
 * shape: check the pointer, choose a codec by code page, convert. The UTF-8 codecs are strict and
 * give up at the first malformed sequence, while the single-byte path maps unit by unit through a
 * 32-entry table and cannot fail on content. Results are built in a local string and swapped into
 * the caller's only on success. No state outlives a call.
 */
#include "TextConversion.h"

namespace Brannik {
namespace TextConversion {

namespace {

// Windows-1252 bytes 0x80..0x9F; the undefined bytes map to themselves.
constexpr char16 Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isAnsi(uint32 codePage)
{
    return codePage == AnsiCodePage || codePage == Windows1252;
}

char16 windows1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return Windows1252High[byte - 0x80];
    return byte;
}

// Inverse of windows1252ToUnicode, with a linear search for the 32 irregular characters. Units
// 0x80..0x9F are left out of the direct range because they are not the characters those bytes
// stand for: 0x0081 is found in the table and gives byte 0x81, but 0x0080 is not there and gives
// '?'.
char unicodeToWindows1252(char16 unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (int i = 0; i < 32; ++i) {
        if (Windows1252High[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

bool isContinuation(unsigned char byte)
{
    // Continuation bytes have the top bits 10, so the mask keeps just those two.
    return (byte & 0xC0) == 0x80;
}

bool decodeUtf8(const char* text, std::size_t length, std::u16string& out)
{
    std::u16string result;
    // An upper bound: one to three bytes yield one unit, and four bytes yield two.
    result.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        char32_t codePoint = 0;
        std::size_t extra = 0;
        // Smallest code point that needs this sequence length; a decoded value below it is an
        // overlong form.
        char32_t minimum = 0;
        if (lead < 0x80) {
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            codePoint = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            codePoint = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            codePoint = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            return false; // stray continuation byte, C0, C1 or F5..FF
        }
        // Since i < length, the subtraction cannot wrap, whereas the loop below would read past
        // the end without this test.
        if (extra > length - i - 1)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(next))
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800; F4 90
        // 80 80 gives 0x110000; ED A0 80 gives the surrogate 0xD800.
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
        // 0xD83D and lower ten bits 0x200 give 0xDE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            result.push_back(static_cast<char16>(0xD800 + (codePoint >> 10)));
            result.push_back(static_cast<char16>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            result.push_back(static_cast<char16>(codePoint));
        }
        i += extra + 1;
    }
    out.swap(result);
    return true;
}

bool encodeUtf8(const char16* text, std::size_t length, std::string& out)
{
    std::string result;
    // Only a lower bound, as one unit can take up to three bytes; the string grows when needed.
    result.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t codePoint = text[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // Joins the pair: 0xD83D, 0xDE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // increment skips the low surrogate, which would otherwise be refused as unpaired on
            // the next pass.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            return false;
        }
        if (codePoint < 0x80) {
            result.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            // For example 0x20AC becomes E2 82 AC.
            result.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            result.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            result.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }
    out.swap(result);
    return true;
}

} // namespace

bool toUtf16(uint32 codePage, const char* text, std::size_t length, std::u16string& out)
{
    // A null pointer is accepted only with length 0, where the loops never read it and the result
    // is an empty string.
    if (length > 0 && !text)
        return false;
    if (codePage == Utf8)
        return decodeUtf8(text, length, out);
    if (!isAnsi(codePage))
        return false;
    std::u16string result(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
        result[i] = windows1252ToUnicode(static_cast<unsigned char>(text[i]));
    out.swap(result);
    return true;
}

bool fromUtf16(uint32 codePage, const char16* text, std::size_t length, std::string& out)
{
    if (length > 0 && !text)
        return false;
    if (codePage == Utf8)
        return encodeUtf8(text, length, out);
    if (!isAnsi(codePage))
        return false;
    // One byte per code unit, so a surrogate pair turns into two '?' characters.
    std::string result(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        result[i] = unicodeToWindows1252(text[i]);
    out.swap(result);
    return true;
}

} // namespace TextConversion
} // namespace Brannik
