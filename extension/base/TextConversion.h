#pragma once

// Conversion between 8-bit text in a code page and UTF-16, in place of the
// Windows code-page calls.
//
// Code pages:
// - 0, the system's ANSI code page: Windows-1252 here, on every system, so
//   that the extension behaves the same whatever the locale. Every byte maps
//   to one UTF-16 character: 0x00..0x7F and 0xA0..0xFF to the same value,
//   0x80..0x9F to the characters of Windows-1252 (the euro sign, typographic
//   quotes, ...), and the five bytes that Windows-1252 leaves undefined
//   (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the control characters of the same
//   value. Towards 8-bit text, every UTF-16 code unit without a Windows-1252
//   byte becomes '?', as the Windows conversion does without a default
//   character.
// - 1252: the same as 0.
// - 65001, UTF-8: strict in both directions. Overlong forms, encoded
//   surrogates, values above U+10FFFF, truncated sequences and stray
//   continuation bytes are refused, and so is UTF-16 with an unpaired
//   surrogate.
// Any other code page is refused.

#include "extension/interfaces/BrannikTypes.h"

#include <cstddef>
#include <string>

namespace Brannik {
namespace TextConversion {

constexpr uint32 AnsiCodePage = 0;
constexpr uint32 Windows1252 = 1252;
constexpr uint32 Utf8 = 65001;

// Converts length bytes of text. False, with out untouched, when the code page
// is unknown or the text is invalid in it.
bool toUtf16(uint32 codePage, const char* text, std::size_t length, std::u16string& out);

// Converts length UTF-16 code units. False, with out untouched, when the code
// page is unknown or (for UTF-8) the text holds an unpaired surrogate.
bool fromUtf16(uint32 codePage, const char16* text, std::size_t length, std::string& out);

} // namespace TextConversion
} // namespace Brannik
