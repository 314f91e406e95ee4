// The extension's text conversions between the host's 8-bit text (its ANSI
// code page, Windows-1252, UTF-8) and UTF-16. The input's first byte picks
// the direction and the code page; the rest is the text.
//
// Checked: Windows-1252 takes every byte, one character each, and converts
// back to the same bytes; UTF-8 is accepted exactly when it is valid (as an
// independent decoder here says), converts to the characters it encodes and
// back to the same bytes; UTF-16 converts to UTF-8 exactly when it has no
// unpaired surrogate, and back to the same code units; a refused conversion
// leaves the output untouched; an unknown code page is refused.
#include "extension/base/TextConversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Brannik;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "\n*** fuzz check failed: %s\n", what);
        std::abort();
    }
}

// A strict UTF-8 decoder of its own; false for any invalid form.
bool decodeUtf8(const std::string& text, std::vector<char32_t>* out)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra;
        char32_t value;
        char32_t minimum;
        if (c < 0x80) {
            out->push_back(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, value = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, value = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, value = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (i + size_t(extra) >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        out->push_back(value);
        i += size_t(extra) + 1;
    }
    return true;
}

std::u16string toUtf16Units(const std::vector<char32_t>& characters)
{
    std::u16string units;
    for (char32_t c : characters) {
        if (c < 0x10000) {
            units.push_back(char16_t(c));
        } else {
            c -= 0x10000;
            units.push_back(char16_t(0xD800 + (c >> 10)));
            units.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        }
    }
    return units;
}

bool hasUnpairedSurrogate(const std::u16string& units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        if (u >= 0xDC00 && u <= 0xDFFF)
            return true;
    }
    return false;
}

void eightBit(uint32 codePage, const std::string& text)
{
    std::u16string wide = u"untouched";
    const bool ok = TextConversion::toUtf16(codePage, text.data(), text.size(), wide);
    if (codePage == TextConversion::Utf8) {
        std::vector<char32_t> characters;
        const bool valid = decodeUtf8(text, &characters);
        check(ok == valid, ok ? "invalid UTF-8 accepted" : "valid UTF-8 refused");
        if (!ok) {
            check(wide == u"untouched", "a refused conversion changed its output");
            return;
        }
        check(wide == toUtf16Units(characters), "UTF-8 converts to other characters");
    } else {
        check(ok, "Windows-1252 refused a byte");
        check(wide.size() == text.size(), "Windows-1252 is not one character per byte");
    }
    std::string back = "untouched";
    check(TextConversion::fromUtf16(codePage, wide.data(), wide.size(), back), "converted text does not convert back");
    check(back == text, "text does not convert back to the same bytes");
}

void sixteenBit(uint32 codePage, const std::u16string& units)
{
    std::string narrow = "untouched";
    const bool ok = TextConversion::fromUtf16(codePage, units.data(), units.size(), narrow);
    if (codePage == TextConversion::Utf8) {
        check(ok == !hasUnpairedSurrogate(units), ok ? "an unpaired surrogate converted" : "valid UTF-16 refused");
        if (!ok) {
            check(narrow == "untouched", "a refused conversion changed its output");
            return;
        }
        std::u16string back = u"untouched";
        check(TextConversion::toUtf16(codePage, narrow.data(), narrow.size(), back), "UTF-8 made here is refused");
        check(back == units, "UTF-16 does not convert back to the same units");
        return;
    }
    check(ok, "Windows-1252 refused text");
    check(narrow.size() == units.size(), "Windows-1252 is not one byte per character");
    std::u16string back;
    check(TextConversion::toUtf16(codePage, narrow.data(), narrow.size(), back), "Windows-1252 refused its own bytes");
    for (size_t i = 0; i < units.size(); ++i)
        check(back[i] == units[i] || narrow[i] == '?', "a character with a Windows-1252 byte did not convert back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const uint32 pages[]
        = {TextConversion::AnsiCodePage, TextConversion::Windows1252, TextConversion::Utf8, TextConversion::Utf8};
    const uint32 codePage = pages[selector & 3];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((selector & 4) == 0) {
        eightBit(codePage, text);
    } else {
        std::u16string units;
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            units.push_back(char16_t(uint8_t(text[i]) | (uint8_t(text[i + 1]) << 8)));
        sixteenBit(codePage, units);
    }
    // Any other code page is refused, leaving the output alone.
    std::u16string wide = u"x";
    std::string narrow = "x";
    const uint32 other = 437u + selector;
    check(!TextConversion::toUtf16(other, text.data(), text.size(), wide) && wide == u"x",
          "an unknown code page converted");
    check(!TextConversion::fromUtf16(other, u"a", 1, narrow) && narrow == "x", "an unknown code page converted");
    return 0;
}
