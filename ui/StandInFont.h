#pragma once

// The font the maker's pixel-font families are drawn with: a copy of an
// installed font under a family name of its own, in which one character
// draws the glyph of another. The maker's pixel fonts draw an ellipsis at
// U+FB02, the character that ends a shortened text; the installed fonts draw
// the "fl" ligature there. The texts keep their characters; only the glyph
// drawn for the one character changes, in every widget and in every
// measurement of the text alike.

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>

class QRawFont;

namespace standinfont {

// One table of a font by its four-letter tag ("cmap", "glyf", ...); empty
// when the font has no such table.
using TableSource = std::function<QByteArray(const QByteArray& tag)>;

// Character code to glyph index, for every character the font draws.
using GlyphMap = std::map<quint32, quint16>;

// The Unicode mapping of a character map table ("cmap"), taken from its
// best Unicode subtable (format 12 before format 4); characters mapped to
// glyph 0 are left out. Empty when the table holds no such subtable it can
// read within its bounds. The first record of each platform and encoding
// counts, and a subtable is read at most once, so the work grows with the
// table's size alone.
GlyphMap unicodeGlyphs(const QByteArray& cmap);

// A character map table holding the mapping as one Unicode subtable
// (format 12), for the full Unicode range and for the Windows platform.
QByteArray characterMapTable(const GlyphMap& glyphs);

// A font file made of the font's tables, its family named `family`, in
// which the character `from` draws the glyph of the character `to`. Empty
// when the font has no readable Unicode character map, no glyph for `to`,
// or lacks a table every font has (head, name, maxp).
QByteArray fontWithGlyphOf(const TableSource& tables, quint32 from, quint32 to, const QString& family);
// The same for a loaded font.
QByteArray fontWithGlyphOf(const QRawFont& font, quint32 from, quint32 to, const QString& family);

} // namespace standinfont
