#pragma once

// Text and comparison helpers for the three kinds of text the extension
// meets: the host's 16-bit text, the host's 8-bit command and object names,
// and the extension's own literals. Owned results are std::string for 8-bit
// text and std::u16string for 16-bit text.
//
// Case folding, where offered, maps only the letters A to Z to a to z, per
// code unit; every other character compares unchanged. A null text never
// counts as equal to or contained in anything.

#include "extension/interfaces/HostInterfaces.h"

#include <string>

namespace Quendor {

using Brannik::char16;
using Brannik::int32;

// False when a or b is null or n <= 0; else whether the n bytes are equal.
bool bytesEqual(const void* a, const void* b, int32 n);
// False for null; else whether every code unit is below 0x80.
bool isAsciiText16(const char16* text);
// 16-bit text to 8-bit text in code page 0 (null: empty).
std::string toStdString16(const char16* text);
// 8-bit text in code page 0 to 16-bit text (null: empty).
std::u16string toStdWString(const char* text);
// The text read as a number in base 16 or 10 after the C strtol rules
// (leading blanks and a sign allowed, stops at the first non-digit); 0 for
// null. Values beyond the 32-bit range give the nearest 32-bit limit.
int32 parseInt16(const char16* text, bool hex);
std::string toLowerCopy(const char* text);
std::u16string toLowerCopy(const char16* text);
// Removes the leading blanks (U+0020); without leadingOnly, a text longer
// than one character then loses every remaining blank as well.
void trimText(std::string* text, bool leadingOnly);
void trimText(std::u16string* text, bool leadingOnly);
// Whether needle occurs in haystack; an empty needle is always contained.
bool containsText(const char* haystack, const char* needle, bool ignoreCase);
bool containsText16(const char16* haystack, const char16* needle, bool ignoreCase);
bool equalsText(const char* a, const char* b, bool ignoreCase);
bool equalsText16(const char16* a, const char16* b, bool ignoreCase);
bool equalsStdText(const std::string* a, const std::string* b, bool ignoreCase);
bool equalsStdText16(const std::u16string* a, const std::u16string* b, bool ignoreCase);
// Replaces the first occurrence of what (exact) by with. False when text is
// null or empty, what or with is null, what is empty, or what does not occur.
bool replaceText16(std::u16string* text, const char16* what, const char16* with);

// The text value of a host object (anything with the text slot 17): the host
// writes at most 256 characters, terminator included, into a zeroed buffer.
template <class HostObject> std::u16string getObjectText(HostObject* object)
{
    if (!object)
        return {};
    char16 buffer[256] = {};
    int32 size = 256;
    object->getText(buffer, &size);
    std::u16string text;
    for (int32 i = 0; i < 256 && buffer[i] != 0; ++i)
        text.push_back(buffer[i]);
    return text;
}

// The object-tree view of the object that owns a host parameter, or null when
// the object is no host parameter or its owner has no such view. The caller
// owns no reference to the result.
Brannik::IHostObject* parameterOwner(Brannik::FUnknown* object);

// Whether the object's class name is exactly "Synth", "MidiChannel" or
// "AudioChannel" (case counts); false for null.
bool isSynthChannel(Brannik::IHostObject* object);
bool isMidiChannel(Brannik::IHostObject* object);
bool isAudioChannel(Brannik::IHostObject* object);

} // namespace Quendor
