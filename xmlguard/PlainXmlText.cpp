#include "xmlguard/PlainXmlText.h"

#include <cstring>

namespace xmlguard {

namespace {

// `count` continuation bytes after the lead byte, the first of them within
// [low, high] (which rules out overlong forms, surrogates and code points
// beyond U+10FFFF), the others within [0x80, 0xBF].
int continuation(const uchar* at, const uchar* end, int count, uchar low = 0x80, uchar high = 0xBF)
{
    if (end - at < count + 1 || at[1] < low || at[1] > high)
        return 0;
    for (int i = 2; i <= count; ++i) {
        if (at[i] < 0x80 || at[i] > 0xBF)
            return 0;
    }
    return count + 1;
}

const PredefinedEntity PredefinedEntities[] = {
    {"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'}, {"apos;", 5, '\''},
};

} // namespace

int utf8CharacterLength(const uchar* at, const uchar* end)
{
    const uchar c = *at;
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(at, end, 1);
    if (c == 0xE0)
        return continuation(at, end, 2, 0xA0);
    if (c == 0xED)
        return continuation(at, end, 2, 0x80, 0x9F);
    if (c == 0xEF) {
        const int length = continuation(at, end, 2);
        return length && at[1] == 0xBF && at[2] >= 0xBE ? 0 : length;
    }
    if (c >= 0xE1 && c <= 0xEE)
        return continuation(at, end, 2);
    if (c == 0xF0)
        return continuation(at, end, 3, 0x90);
    if (c >= 0xF1 && c <= 0xF3)
        return continuation(at, end, 3);
    if (c == 0xF4)
        return continuation(at, end, 3, 0x80, 0x8F);
    return 0;
}

const PredefinedEntity* predefinedEntityAt(const uchar* at, const uchar* end)
{
    for (const PredefinedEntity& entity : PredefinedEntities) {
        if (end - at > entity.length && memcmp(at + 1, entity.reference, size_t(entity.length)) == 0)
            return &entity;
    }
    return nullptr;
}

} // namespace xmlguard
