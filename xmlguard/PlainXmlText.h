#pragma once

// The characters of plain XML as the two fast readers take them (the bank
// file's element tree and the plug-in database's pull reader): each reads
// a plain subset of XML quickly and leaves every other document to a
// general parser, and both draw the line with these same tests.

#include <QtGlobal>

namespace xmlguard {

// Names of ASCII letters, digits, '_', '.' and '-' (no prefix), starting
// with a letter or '_'.
inline bool isNameStart(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

inline bool isNameCharacter(uchar c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A code point that XML allows as a character.
inline bool isXmlCharacter(uint code)
{
    return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff)
        || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
}

// The length of the UTF-8 sequence of one XML character whose first byte
// (0x80 or above) is at `at`; 0 for a malformed or overlong sequence, a
// surrogate, a code point beyond U+10FFFF, U+FFFE or U+FFFF, and for a
// sequence the end cuts short.
int utf8CharacterLength(const uchar* at, const uchar* end);

// One of the five entities every XML document has.
struct PredefinedEntity {
    const char* reference; // the text after '&', ';' included
    int length;
    char character;
};

// The predefined entity whose reference follows the '&' at `at`, or null.
const PredefinedEntity* predefinedEntityAt(const uchar* at, const uchar* end);

} // namespace xmlguard
