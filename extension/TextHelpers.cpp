/*
 * Compares, searches, folds, trims, converts and replaces zero-terminated text, and tells host
 * objects apart by their class name. Templates over the character type hold the shared logic once,
 * and the public 8-bit and 16-bit functions pass straight to them, so a change in a template
 * affects both widths. Conversions between the widths go through String, and number parsing
 * narrows its input first.
 */
#include "TextHelpers.h"

#include "extension/base/ComponentModel.h"
#include "extension/base/Strings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Quendor {

using namespace Brannik;

namespace {

template <class Char> Char foldCase(Char c)
{
    // The arithmetic runs in int, hence the cast back: 'Q' (0x51) becomes 0x51 - 0x41 + 0x61 =
    // 0x71.
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char> std::basic_string<Char> lowerCopy(const Char* text)
{
    std::basic_string<Char> result;
    if (!text)
        return result;
    for (; *text; ++text)
        result.push_back(foldCase(*text));
    return result;
}

template <class Char> bool containsTextT(const Char* haystack, const Char* needle, bool ignoreCase)
{
    if (!haystack || !needle)
        return false;
    if (ignoreCase)
        return lowerCopy(haystack).find(lowerCopy(needle)) != std::basic_string<Char>::npos;
    return std::basic_string<Char>(haystack).find(needle) != std::basic_string<Char>::npos;
}

template <class Char> bool equalsTextT(const Char* a, const Char* b, bool ignoreCase)
{
    if (!a || !b)
        return false;
    // Lengths need no separate test: comparing "a" with "ab" stops at index 1, where 0 meets 'b',
    // so neither pointer runs past its terminator.
    for (;; ++a, ++b) {
        const Char x = ignoreCase ? foldCase(*a) : *a;
        const Char y = ignoreCase ? foldCase(*b) : *b;
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

template <class Char> void trimTextT(std::basic_string<Char>* text, bool leadingOnly)
{
    if (!text)
        return;
    const auto firstNonBlank = text->find_first_not_of(static_cast<Char>(' '));
    text->erase(0, firstNonBlank == std::basic_string<Char>::npos ? text->size() : firstNonBlank);
    // A single character left here cannot be a blank, so nothing remains to remove. In longer
    // text, "  a b " is "a b " at this point and ends as "ab".
    if (leadingOnly || text->size() <= 1)
        return;
    std::basic_string<Char> kept;
    for (Char c : *text) {
        if (c != ' ')
            kept.push_back(c);
    }
    text->swap(kept);
}

bool hasClassName(IHostObject* object, const char* className)
{
    return object && equalsText(object->getClassName(), className, false);
}

} // namespace

bool bytesEqual(const void* a, const void* b, int32 n)
{
    // The n <= 0 test must come before the cast: -1 would turn into the largest std::size_t and
    // memcmp would read far beyond both buffers.
    if (!a || !b || n <= 0)
        return false;
    return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
}

bool isAsciiText16(const char16* text)
{
    if (!text)
        return false;
    for (; *text; ++text) {
        if (*text >= 0x80)
            return false;
    }
    return true;
}

std::string toStdString16(const char16* text)
{
    if (!text)
        return {};
    String converted(text);
    return converted.text8();
}

std::u16string toStdWString(const char* text)
{
    if (!text)
        return {};
    String converted(text);
    return converted.text16();
}

int32 parseInt16(const char16* text, bool hex)
{
    if (!text)
        return 0;
    const std::string narrow = toStdString16(text);
    errno = 0;
    const long value = std::strtol(narrow.c_str(), nullptr, hex ? 16 : 10);
    // Large hex input does not wrap to a negative number: "FFFFFFFF" reads as 4294967295 and gives
    // 2147483647. Where long has only 32 bits, strtol itself already stops at that limit.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32>(value);
}

std::string toLowerCopy(const char* text)
{
    return lowerCopy(text);
}

std::u16string toLowerCopy(const char16* text)
{
    return lowerCopy(text);
}

void trimText(std::string* text, bool leadingOnly)
{
    trimTextT(text, leadingOnly);
}

void trimText(std::u16string* text, bool leadingOnly)
{
    trimTextT(text, leadingOnly);
}

bool containsText(const char* haystack, const char* needle, bool ignoreCase)
{
    return containsTextT(haystack, needle, ignoreCase);
}

bool containsText16(const char16* haystack, const char16* needle, bool ignoreCase)
{
    return containsTextT(haystack, needle, ignoreCase);
}

bool equalsText(const char* a, const char* b, bool ignoreCase)
{
    return equalsTextT(a, b, ignoreCase);
}

bool equalsText16(const char16* a, const char16* b, bool ignoreCase)
{
    return equalsTextT(a, b, ignoreCase);
}

bool equalsStdText(const std::string* a, const std::string* b, bool ignoreCase)
{
    // Comparing through c_str() ends at the first zero, so characters after an embedded zero do
    // not count.
    return a && b && equalsText(a->c_str(), b->c_str(), ignoreCase);
}

bool equalsStdText16(const std::u16string* a, const std::u16string* b, bool ignoreCase)
{
    return a && b && equalsText16(a->c_str(), b->c_str(), ignoreCase);
}

bool replaceText16(std::u16string* text, const char16* what, const char16* with)
{
    // An empty pattern would match at position 0 and put the replacement in front, so it is
    // refused; an empty replacement is allowed and deletes the match.
    if (!text || text->empty() || !what || !with || *what == 0)
        return false;
    const std::u16string pattern(what);
    const auto position = text->find(pattern);
    if (position == std::u16string::npos)
        return false;
    text->replace(position, pattern.size(), with);
    return true;
}

IHostObject* parameterOwner(FUnknown* object)
{
    TQueryPtr<IHostParameter> parameter(object);
    if (!parameter)
        return nullptr;
    TQueryPtr<IHostObject> owner(parameter->getOwner());
    // Both queried references are released on return, so the result stays valid only while
    // something else keeps the owner alive.
    return owner.get();
}

bool isSynthChannel(IHostObject* object)
{
    return hasClassName(object, "Synth");
}

bool isMidiChannel(IHostObject* object)
{
    return hasClassName(object, "MidiChannel");
}

bool isAudioChannel(IHostObject* object)
{
    return hasClassName(object, "AudioChannel");
}

} // namespace Quendor
