/*
 * Turns captions into pixels from two glyph tables written out below as rows of text. The rows are
 * parsed once into hash tables keyed by character, and both measuring and drawing look glyphs up
 * there. textWidth() and drawText() each work out the spacing between glyphs on their own, so the
 * two formulas have to change together or centred text drifts. Characters without a glyph are
 * gathered while drawing in one program-wide string, which missingGlyphs() hands out, so it has to
 * be asked after the drawing.
 */
#include "PixelFont.h"

#include <QHash>
#include <QImage>
#include <QStringList>

#include <algorithm>

namespace pixelfont {
namespace {

// One glyph: rows from the top of the capitals downwards, separated by '/';
// '#' is ink, '.' is paper. All rows of a glyph have the same width.
struct GlyphSource {
    char ch;
    const char* rows;
};

// Proportional face: capitals and ascenders 7 rows (0-6, baseline under row
// 6), x-height 5 (rows 2-6), descenders rows 7-8.
const GlyphSource Regular[] = {
    {' ', ".../.../.../.../.../.../..."},
    {'!', "#/#/#/#/#/./#"},
    {'"', "#.#/#.#/..."},
    {'#', ".#.#./.#.#./#####/.#.#./#####/.#.#./.#.#."},
    {'$', "..#../.####/#.#../.###./..#.#/####./..#.."},
    {'%', "##..#/##..#/...#./..#../.#.../#..##/#..##"},
    {'&', ".##../#..#./#.#../.#.../#.#.#/#..#./.##.#"},
    {'\'', "#/#/."},
    {'(', ".#/#./#./#./#./#./.#"},
    {')', "#./.#/.#/.#/.#/.#/#."},
    {'*', "...../..#../#.#.#/.###./#.#.#/..#../....."},
    {'+', "...../..#../..#../#####/..#../..#../....."},
    {',', "../../../../../.#/.#/#."},
    {'-', ".../.../.../###/.../.../..."},
    {'.', "./././././.#"},
    {'/', "....#/...#./...#./..#../.#.../.#.../#...."},
    {'0', ".###./#...#/#..##/#.#.#/##..#/#...#/.###."},
    {'1', ".#./##./.#./.#./.#./.#./###"},
    {'2', ".###./#...#/....#/...#./..#../.#.../#####"},
    {'3', ".###./#...#/....#/..##./....#/#...#/.###."},
    {'4', "...#./..##./.#.#./#..#./#####/...#./...#."},
    {'5', "#####/#..../####./....#/....#/#...#/.###."},
    {'6', "..##./.#.../#..../####./#...#/#...#/.###."},
    {'7', "#####/....#/...#./..#../.#.../.#.../.#..."},
    {'8', ".###./#...#/#...#/.###./#...#/#...#/.###."},
    {'9', ".###./#...#/#...#/.####/....#/...#./.##.."},
    {':', "./././#/./././#"},
    {';', "../../.#/../../.#/.#/#."},
    {'<', "...#/..#./.#../#.../.#../..#./...#"},
    {'=', "...../...../#####/...../#####/...../....."},
    {'>', "#.../.#../..#./...#/..#./.#../#..."},
    {'?', ".###./#...#/....#/...#./..#../...../..#.."},
    {'@', ".###./#...#/#.###/#.#.#/#.###/#..../.####"},
    {'A', ".###./#...#/#...#/#####/#...#/#...#/#...#"},
    {'B', "####./#...#/#...#/####./#...#/#...#/####."},
    {'C', ".###./#...#/#..../#..../#..../#...#/.###."},
    {'D', "####./#...#/#...#/#...#/#...#/#...#/####."},
    {'E', "#####/#..../#..../####./#..../#..../#####"},
    {'F', "#####/#..../#..../####./#..../#..../#...."},
    {'G', ".###./#...#/#..../#.###/#...#/#...#/.####"},
    {'H', "#...#/#...#/#...#/#####/#...#/#...#/#...#"},
    {'I', "###/.#./.#./.#./.#./.#./###"},
    {'J', "..###/...#./...#./...#./...#./#..#./.##.."},
    {'K', "#...#/#..#./#.#../##.../#.#../#..#./#...#"},
    {'L', "#.../#.../#.../#.../#.../#.../####"},
    {'M', "#...#/##.##/#.#.#/#.#.#/#...#/#...#/#...#"},
    {'N', "#...#/#...#/##..#/#.#.#/#..##/#...#/#...#"},
    {'O', ".###./#...#/#...#/#...#/#...#/#...#/.###."},
    {'P', "####./#...#/#...#/####./#..../#..../#...."},
    {'Q', ".###./#...#/#...#/#...#/#.#.#/#..#./.##.#"},
    {'R', "####./#...#/#...#/####./#.#../#..#./#...#"},
    {'S', ".###./#...#/#..../.###./....#/#...#/.###."},
    {'T', "#####/..#../..#../..#../..#../..#../..#.."},
    {'U', "#...#/#...#/#...#/#...#/#...#/#...#/.###."},
    {'V', "#...#/#...#/#...#/#...#/.#.#./.#.#./..#.."},
    {'W', "#...#/#...#/#...#/#.#.#/#.#.#/##.##/#...#"},
    {'X', "#...#/#...#/.#.#./..#../.#.#./#...#/#...#"},
    {'Y', "#...#/#...#/.#.#./..#../..#../..#../..#.."},
    {'Z', "#####/....#/...#./..#../.#.../#..../#####"},
    {'[', "##/#./#./#./#./#./##"},
    {'\\', "#..../.#.../.#.../..#../...#./...#./....#"},
    {']', "##/.#/.#/.#/.#/.#/##"},
    {'^', "..#../.#.#./#...#"},
    {'_', "...../...../...../...../...../...../...../#####"},
    {'`', "#./.#"},
    {'a', "...../...../.###./....#/.####/#...#/.####"},
    {'b', "#..../#..../####./#...#/#...#/#...#/####."},
    {'c', "..../..../.###/#.../#.../#.../.###"},
    {'d', "....#/....#/.####/#...#/#...#/#...#/.####"},
    {'e', "...../...../.###./#...#/#####/#..../.###."},
    {'f', ".##/#../###/#../#../#../#.."},
    {'g', "...../...../.####/#...#/#...#/#...#/.####/....#/.###."},
    {'h', "#..../#..../#.##./##..#/#...#/#...#/#...#"},
    {'i', "#/./#/#/#/#/#"},
    {'j', "..#/.../..#/..#/..#/..#/..#/..#/##."},
    {'k', "#.../#.../#..#/#.#./##../#.#./#..#"},
    {'l', "#./#./#./#./#./#./.#"},
    {'m', "...../...../##.#./#.#.#/#.#.#/#.#.#/#.#.#"},
    {'n', "...../...../#.##./##..#/#...#/#...#/#...#"},
    {'o', "...../...../.###./#...#/#...#/#...#/.###."},
    {'p', "...../...../####./#...#/#...#/#...#/####./#..../#...."},
    {'q', "...../...../.####/#...#/#...#/#...#/.####/....#/....#"},
    {'r', "..../..../#.##/##../#.../#.../#..."},
    {'s', "..../..../.###/#.../.##./...#/###."},
    {'t', ".#./.#./###/.#./.#./.#./..#"},
    {'u', "...../...../#...#/#...#/#...#/#..##/.##.#"},
    {'v', "...../...../#...#/#...#/.#.#./.#.#./..#.."},
    {'w', "...../...../#...#/#...#/#.#.#/#.#.#/.#.#."},
    {'x', "...../...../#...#/.#.#./..#../.#.#./#...#"},
    {'y', "...../...../#...#/#...#/#...#/#...#/.####/....#/.###."},
    {'z', "...../...../#####/...#./..#../.#.../#####"},
    {'{', "..#/.#./.#./#../.#./.#./..#"},
    {'|', "#/#/#/#/#/#/#/#/#"},
    {'}', "#../.#./.#./..#/.#./.#./#.."},
    {'~', "...../...../.#..#/#.##./....."},
};

// Small face for the lamp captions: capitals and digits, 5 rows.
const GlyphSource Tiny[] = {
    {' ', "../../../../.."},           {'0', "###/#.#/#.#/#.#/###"},
    {'1', ".#./##./.#./.#./###"},      {'2', "###/..#/###/#../###"},
    {'3', "###/..#/.##/..#/###"},      {'4', "#.#/#.#/###/..#/..#"},
    {'5', "###/#../###/..#/###"},      {'6', "###/#../###/#.#/###"},
    {'7', "###/..#/.#./.#./.#."},      {'8', "###/#.#/###/#.#/###"},
    {'9', "###/#.#/###/..#/###"},      {'A', ".#./#.#/###/#.#/#.#"},
    {'B', "##./#.#/##./#.#/##."},      {'C', ".##/#../#../#../.##"},
    {'D', "##./#.#/#.#/#.#/##."},      {'E', "###/#../##./#../###"},
    {'F', "###/#../##./#../#.."},      {'G', ".##/#../#.#/#.#/.##"},
    {'H', "#.#/#.#/###/#.#/#.#"},      {'I', "###/.#./.#./.#./###"},
    {'J', "..#/..#/..#/#.#/.#."},      {'K', "#.#/#.#/##./#.#/#.#"},
    {'L', "#../#../#../#../###"},      {'M', "#...#/##.##/#.#.#/#...#/#...#"},
    {'N', "#..#/##.#/#.##/#..#/#..#"}, {'O', ".#./#.#/#.#/#.#/.#."},
    {'P', "##./#.#/##./#../#.."},      {'Q', ".#./#.#/#.#/###/.##"},
    {'R', "##./#.#/##./#.#/#.#"},      {'S', ".##/#../.#./..#/##."},
    {'T', "###/.#./.#./.#./.#."},      {'U', "#.#/#.#/#.#/#.#/###"},
    {'V', "#.#/#.#/#.#/#.#/.#."},      {'W', "#...#/#...#/#.#.#/##.##/#...#"},
    {'X', "#.#/#.#/.#./#.#/#.#"},      {'Y', "#.#/#.#/.#./.#./.#."},
    {'Z', "###/..#/.#./#../###"},      {'/', "..#/..#/.#./#../#.."},
    {'-', ".../.../###/.../..."},
};

// A parsed glyph. Its rows start at the top of the capitals and vary in number: '^' has 3, 'A' 7
// and 'g' 9, so drawing runs over rows.size() and not over a fixed height.
struct Glyph {
    int width = 0;
    QVector<QString> rows;
};

using GlyphTable = QHash<QChar, Glyph>;

// Taking the array by reference lets N be deduced, so the loop covers the whole table and a new
// glyph needs no count to be updated. QHash::insert() replaces an existing key, so of two entries
// for one character the later wins.
template <std::size_t N> GlyphTable buildTable(const GlyphSource (&sources)[N])
{
    GlyphTable table;
    for (const GlyphSource& source : sources) {
        Glyph glyph;
        const QStringList rows = QString::fromLatin1(source.rows).split(QLatin1Char('/'));
        for (const QString& row : rows) {
            glyph.rows.append(row);
            glyph.width = std::max(glyph.width, int(row.size()));
        }
        table.insert(QLatin1Char(source.ch), glyph);
    }
    return table;
}

// Both tables are built on the first call, whichever face it asks for, and live until the program
// ends, so the returned reference stays valid. Lookups are exact: Tiny has no small letters and
// does not fall back to its capitals.
const GlyphTable& table(Face face)
{
    static const GlyphTable regular = buildTable(Regular);
    static const GlyphTable tiny = buildTable(Tiny);
    return face == Face::Tiny ? tiny : regular;
}

int baseCapHeight(Face face)
{
    return face == Face::Tiny ? 5 : 7;
}

int baseLineHeight(Face face)
{
    return face == Face::Tiny ? 5 : 9;
}

// Width of a glyph cell in font pixels before scaling, and the missing-glyph box.
int glyphWidth(const GlyphTable& glyphs, QChar ch)
{
    const auto it = glyphs.constFind(ch);
    // drawText() takes the width of its hollow box from here too, so measured and drawn widths
    // agree for unknown characters.
    return it == glyphs.constEnd() ? 4 : it->width;
}

// Returned by reference because drawText() appends to it. The string is shared by all images and
// faces and nothing clears it, so it grows over the whole run.
QString& missing()
{
    static QString characters;
    return characters;
}

// x and y are image pixels, already scaled; only the size of the block depends on scale. Pixels
// outside the image are skipped one by one, so a block across the edge is drawn in part and a
// caption may start at a negative position.
void plot(QImage& image, int x, int y, int scale, const QColor& colour)
{
    const QRgb rgb = colour.rgba();
    for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height())
                image.setPixel(px, py, rgb);
        }
    }
}

} // namespace

int capHeight(const Style& style)
{
    return baseCapHeight(style.face) * style.scale;
}

int lineHeight(const Style& style)
{
    return baseLineHeight(style.face) * style.scale;
}

// Adds up the cells and the gaps between them, then scales. "AB" in Regular is 5 + 1 + 5 = 11, or
// 22 at scale 2; in bold it is 5 + 2 + 5 + 1 = 13, or 26. Empty text gives 0.
int textWidth(const QString& text, const Style& style)
{
    const GlyphTable& glyphs = table(style.face);
    int width = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (i > 0)
            width += 1 + (style.bold ? 1 : 0);
        width += glyphWidth(glyphs, text.at(i));
    }
    // The doubled stroke of the last glyph sticks out by one column; for the glyphs before it the
    // wider gap has covered that.
    if (style.bold && !text.isEmpty())
        width += 1;
    return width * style.scale;
}

// Walks the text one QChar at a time, with x as the left edge of the current cell. A character
// beyond the 16-bit range is two QChars and so yields two boxes.
void drawText(QImage& image, int left, int top, const QString& text, const QColor& colour, const Style& style)
{
    const GlyphTable& glyphs = table(style.face);
    const int s = style.scale;
    int x = left;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const auto it = glyphs.constFind(ch);
        const int width = glyphWidth(glyphs, ch);
        if (it == glyphs.constEnd()) {
            if (!missing().contains(ch))
                missing().append(ch);
            // A hollow box marks a character the face lacks.
            for (int r = 1; r < baseCapHeight(style.face); ++r) {
                for (int c = 0; c < width; ++c) {
                    // With a width of 4 the box takes rows 1 to 6 in Regular and 1 to 4 in Tiny.
                    // Bold does not thicken it.
                    const bool edge = r == 1 || r == baseCapHeight(style.face) - 1 || c == 0 || c == width - 1;
                    if (edge)
                        plot(image, x + c * s, top + r * s, s, colour);
                }
            }
        } else {
            for (int r = 0; r < it->rows.size(); ++r) {
                const QString& row = it->rows.at(r);
                for (int c = 0; c < row.size(); ++c) {
                    if (row.at(c) != QLatin1Char('#'))
                        continue;
                    plot(image, x + c * s, top + r * s, s, colour);
                    // The copy one column to the right may land just past the cell when the ink is
                    // in the last column; the extra column of bold spacing keeps it off the next
                    // glyph.
                    if (style.bold)
                        plot(image, x + (c + 1) * s, top + r * s, s, colour);
                }
            }
        }
        // One font row stays free below the capitals: in Regular at scale 2 the line starts 16
        // pixels below top and is 2 thick. That is row 8, the last one of the line height; in Tiny
        // it is row 6, below the 5 rows that lineHeight() counts.
        if (i == 0 && style.underlineFirst) {
            const int underline = top + (baseCapHeight(style.face) + 1) * s;
            for (int c = 0; c < width + (style.bold ? 1 : 0); ++c)
                plot(image, x + c * s, underline, s, colour);
        }
        x += (width + 1 + (style.bold ? 1 : 0)) * s;
    }
}

// Descenders and the underline do not count for the vertical position, so captions of one style in
// equal boxes share a baseline. Text 11 wide in a box of 20 gets (20 - 11) / 2 = 4 pixels on the
// left and 5 on the right. Text wider than the box spills out of it, since only the image edges
// clip.
void drawCentred(QImage& image, int x, int y, int width, int height, const QString& text, const QColor& colour,
                 const Style& style)
{
    const int w = textWidth(text, style);
    const int h = capHeight(style);
    drawText(image, x + (width - w) / 2, y + (height - h) / 2, text, colour, style);
}

// Filled by drawText() alone: text that has only been measured leaves no trace here.
QString missingGlyphs()
{
    return missing();
}

} // namespace pixelfont
