// A font's character map table ("cmap"), as the editor reads it from the
// installed font that its pixel fonts are drawn with, and the copy of the
// font made with it. The input is the table.
//
// Checked: every character read lies within Unicode and maps to a glyph;
// the map written back reads as it was read; a copy of a font is made
// exactly when the map has a glyph for the ellipsis that the font holds
// (glyph numbers run below the font's glyph count, which is at most 0xFFFF,
// so glyph 0xFFFF is in no font).
#include "fuzz/support/FuzzSupport.h"

#include "ui/StandInFont.h"

#include <cstdint>

using namespace standinfont;

namespace {

// The other tables a copy needs: a font header and a glyph count that
// takes every glyph number.
QByteArray table(const QByteArray& tag, const QByteArray& cmap)
{
    if (tag == "cmap")
        return cmap;
    if (tag == "head")
        return QByteArray(54, '\0');
    if (tag == "maxp")
        return QByteArray::fromHex("00005000ffff");
    return QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray cmap = fuzz::bytesOf(data, size);
    const GlyphMap glyphs = unicodeGlyphs(cmap);
    for (const auto& [character, glyph] : glyphs) {
        fuzz::check(character <= 0x10FFFF, "a character beyond Unicode", QString::number(character, 16));
        fuzz::check(glyph != 0, "a character mapped to no glyph", QString::number(character, 16));
    }
    fuzz::check(unicodeGlyphs(characterMapTable(glyphs)) == glyphs, "the written map reads differently");

    const QByteArray copy
        = fontWithGlyphOf([&cmap](const QByteArray& tag) { return table(tag, cmap); }, 0xFB02, 0x2026, "Fuzz");
    const auto ellipsis = glyphs.find(0x2026);
    const bool fontHasIt = ellipsis != glyphs.end() && ellipsis->second < 0xFFFF;
    fuzz::check(copy.isEmpty() == !fontHasIt, "a copy made without the glyph, or not with it");
    return 0;
}
