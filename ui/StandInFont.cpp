#include "StandInFont.h"

#include <QRawFont>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <tuple>

namespace standinfont {

namespace {

// Big-endian reads that check their bounds: a font is read as it lies on
// the disk, whatever it holds.
class Reader {
public:
    explicit Reader(const QByteArray& data)
        : m_data(reinterpret_cast<const uchar*>(data.constData()))
        , m_size(data.size())
    {
    }
    int size() const { return m_size; }
    bool has(qint64 offset, qint64 bytes) const { return offset >= 0 && bytes >= 0 && offset + bytes <= m_size; }
    quint16 u16(qint64 offset) const { return quint16((m_data[offset] << 8) | m_data[offset + 1]); }
    quint32 u32(qint64 offset) const { return (quint32(u16(offset)) << 16) | u16(offset + 2); }

private:
    const uchar* m_data;
    int m_size;
};

void put16(QByteArray& out, quint32 value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

void set32(QByteArray& out, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

// Segments of 16-bit characters: end codes, a pad, start codes, deltas and
// range offsets, then the glyph array the range offsets point into.
bool readFormat4(const Reader& table, qint64 offset, GlyphMap* glyphs)
{
    if (!table.has(offset, 14))
        return false;
    // The stated length is trusted only as far as the table goes.
    const qint64 end = std::min<qint64>(offset + table.u16(offset + 2), table.size());
    const int segmentsX2 = table.u16(offset + 6);
    const int segments = segmentsX2 / 2;
    const qint64 ends = offset + 14;
    const qint64 starts = ends + segmentsX2 + 2;
    const qint64 deltas = starts + segmentsX2;
    const qint64 ranges = deltas + segmentsX2;
    if (segments == 0 || ranges + segmentsX2 > end)
        return false;
    qint64 previousEnd = -1;
    for (int s = 0; s < segments; ++s) {
        const quint32 last = table.u16(ends + 2 * s);
        const quint32 first = table.u16(starts + 2 * s);
        const quint16 delta = table.u16(deltas + 2 * s);
        const quint16 range = table.u16(ranges + 2 * s);
        // Segments come in rising order without overlap; any other keeps
        // the work bounded by skipping what goes back.
        if (first > last || qint64(first) <= previousEnd)
            continue;
        previousEnd = last;
        for (quint32 c = first; c <= last && c != 0xFFFF; ++c) {
            quint16 glyph = 0;
            if (range == 0) {
                glyph = quint16(c + delta);
            } else {
                const qint64 at = ranges + 2 * s + range + 2 * qint64(c - first);
                if (at + 2 > end)
                    continue;
                glyph = table.u16(at);
                if (glyph != 0)
                    glyph = quint16(glyph + delta);
            }
            if (glyph != 0)
                glyphs->emplace(c, glyph);
        }
    }
    return !glyphs->empty();
}

// Groups of consecutive characters drawn by consecutive glyphs.
bool readFormat12(const Reader& table, qint64 offset, GlyphMap* glyphs)
{
    if (!table.has(offset, 16))
        return false;
    const quint32 groups = table.u32(offset + 12);
    if (groups > quint32(table.size() - offset - 16) / 12)
        return false;
    qint64 previousEnd = -1;
    for (quint32 g = 0; g < groups; ++g) {
        const qint64 at = offset + 16 + 12 * qint64(g);
        const quint32 first = table.u32(at);
        const quint32 last = table.u32(at + 4);
        const quint32 glyph = table.u32(at + 8);
        if (first > last || last > 0x10FFFF || qint64(first) <= previousEnd)
            continue;
        previousEnd = last;
        for (quint32 c = first; c <= last; ++c) {
            const quint32 index = glyph + (c - first);
            if (index > 0xFFFF)
                break;
            if (index != 0)
                glyphs->emplace(c, quint16(index));
        }
    }
    return !glyphs->empty();
}

// Text for a name record of the Windows or Unicode platform (UTF-16, big
// endian) or of the Macintosh platform (one byte a character; the names
// written here are plain ASCII).
QByteArray encodedName(quint16 platform, const QString& text)
{
    QByteArray bytes;
    if (platform == 1)
        return text.toLatin1();
    for (QChar c : text)
        put16(bytes, c.unicode());
    return bytes;
}

struct NameRecord {
    quint16 platform;
    quint16 encoding;
    quint16 language;
    quint16 id;
    QByteArray text;
};

// The naming table with the family named anew. Every name that says which
// family the font is (family, unique, full and PostScript names, and the
// typographic and WWS families) is replaced or dropped, so that the font
// registers under the new family only and never beside the font it was
// made from. Other names are kept as far as they can be read.
QByteArray renamedNameTable(const QByteArray& name, const QString& family)
{
    static const quint16 FamilyNames[] = {1, 3, 4, 6, 16, 17, 21, 22};
    QVector<NameRecord> records;
    bool hasSubfamily = false;
    const Reader table(name);
    if (table.has(0, 6)) {
        const int count = table.u16(2);
        const qint64 strings = table.u16(4);
        for (int i = 0; i < count && table.has(6 + 12 * i, 12); ++i) {
            const qint64 at = 6 + 12 * i;
            NameRecord record {table.u16(at), table.u16(at + 2), table.u16(at + 4), table.u16(at + 6), {}};
            const quint16 length = table.u16(at + 8);
            const qint64 start = strings + table.u16(at + 10);
            // Language-tag records belong to the second format, which is
            // not written.
            if (record.language >= 0x8000 || !table.has(start, length)
                || std::find(std::begin(FamilyNames), std::end(FamilyNames), record.id) != std::end(FamilyNames))
                continue;
            record.text = name.mid(int(start), length);
            hasSubfamily = hasSubfamily || record.id == 2;
            records.append(record);
        }
    }
    QString postScript = family;
    postScript.remove(QLatin1Char(' '));
    const QString full = family;
    for (quint16 platform : {quint16(1), quint16(3)}) {
        const quint16 encoding = platform == 3 ? 1 : 0;
        const quint16 language = platform == 3 ? 0x409 : 0;
        records.append({platform, encoding, language, 1, encodedName(platform, family)});
        records.append({platform, encoding, language, 3, encodedName(platform, full)});
        records.append({platform, encoding, language, 4, encodedName(platform, full)});
        records.append({platform, encoding, language, 6, encodedName(platform, postScript)});
        if (!hasSubfamily)
            records.append({platform, encoding, language, 2, encodedName(platform, QStringLiteral("Regular"))});
    }
    std::stable_sort(records.begin(), records.end(), [](const NameRecord& a, const NameRecord& b) {
        return std::tie(a.platform, a.encoding, a.language, a.id) < std::tie(b.platform, b.encoding, b.language, b.id);
    });

    QByteArray out;
    QByteArray strings;
    put16(out, 0);
    put16(out, quint32(records.size()));
    put16(out, quint32(6 + 12 * records.size()));
    for (const NameRecord& record : records) {
        put16(out, record.platform);
        put16(out, record.encoding);
        put16(out, record.language);
        put16(out, record.id);
        put16(out, quint32(record.text.size()));
        put16(out, quint32(strings.size()));
        strings.append(record.text);
    }
    return out + strings;
}

quint32 checksum(const QByteArray& data)
{
    quint32 sum = 0;
    const Reader reader(data);
    for (int i = 0; i + 4 <= data.size(); i += 4)
        sum += reader.u32(i);
    return sum;
}

// Every table a TrueType or OpenType font may carry that a renderer reads.
// A digital signature ("DSIG") no longer matches the changed font and is
// left out, as are vendor tables of font editors.
const char* const KnownTables[]
    = {"BASE", "CBDT", "CBLC", "CFF ", "CFF2", "COLR", "CPAL", "EBDT", "EBLC", "EBSC", "GDEF", "GPOS", "GSUB",
       "HVAR", "JSTF", "LTSH", "MATH", "MERG", "MVAR", "OS/2", "PCLT", "STAT", "SVG ", "VDMX", "VORG", "VVAR",
       "avar", "cmap", "cvar", "cvt ", "fpgm", "fvar", "gasp", "glyf", "gvar", "hdmx", "head", "hhea", "hmtx",
       "kern", "loca", "maxp", "meta", "name", "post", "prep", "sbix", "vhea", "vmtx"};

} // namespace

GlyphMap unicodeGlyphs(const QByteArray& cmap)
{
    const Reader table(cmap);
    if (!table.has(0, 4))
        return {};
    struct Candidate {
        int rank;
        qint64 offset;
        quint16 format;
    };
    QVector<Candidate> candidates;
    // A font lists each platform and encoding once, and its records share
    // subtables: only the first record of a platform and encoding counts,
    // and a subtable is read once however many records point at it. So at
    // most eight subtables are read, each once, and no count of records
    // makes the reader go over the same bytes again and again.
    QSet<quint32> encodings;
    QSet<qint64> offsets;
    const int count = table.u16(2);
    for (int i = 0; i < count && table.has(4 + 8 * i, 8); ++i) {
        const qint64 at = 4 + 8 * i;
        const quint16 platform = table.u16(at);
        const quint16 encoding = table.u16(at + 2);
        const qint64 offset = table.u32(at + 4);
        const quint32 key = (quint32(platform) << 16) | encoding;
        if (encodings.contains(key))
            continue;
        encodings.insert(key);
        if (!table.has(offset, 2))
            continue;
        const quint16 format = table.u16(offset);
        int rank = 0;
        if (format == 12 && platform == 3 && encoding == 10)
            rank = 4;
        else if (format == 12 && platform == 0 && (encoding == 4 || encoding == 6))
            rank = 3;
        else if (format == 4 && platform == 3 && encoding == 1)
            rank = 2;
        else if (format == 4 && platform == 0 && encoding <= 3)
            rank = 1;
        if (rank > 0)
            candidates.append({rank, offset, format});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank > b.rank; });
    for (const Candidate& candidate : candidates) {
        if (offsets.contains(candidate.offset))
            continue;
        offsets.insert(candidate.offset);
        GlyphMap glyphs;
        const bool read = candidate.format == 12 ? readFormat12(table, candidate.offset, &glyphs)
                                                 : readFormat4(table, candidate.offset, &glyphs);
        if (read)
            return glyphs;
    }
    return {};
}

QByteArray characterMapTable(const GlyphMap& glyphs)
{
    struct Group {
        quint32 first;
        quint32 last;
        quint32 glyph;
    };
    QVector<Group> groups;
    for (const auto& [character, glyph] : glyphs) {
        if (!groups.isEmpty() && groups.last().last + 1 == character
            && groups.last().glyph + (character - groups.last().first) == glyph)
            groups.last().last = character;
        else
            groups.append({character, character, glyph});
    }
    QByteArray subtable;
    put16(subtable, 12);
    put16(subtable, 0);
    put32(subtable, quint32(16 + 12 * groups.size()));
    put32(subtable, 0);
    put32(subtable, quint32(groups.size()));
    for (const Group& group : groups) {
        put32(subtable, group.first);
        put32(subtable, group.last);
        put32(subtable, group.glyph);
    }
    // Two encoding records share the one subtable.
    QByteArray table;
    put16(table, 0);
    put16(table, 2);
    const quint32 offset = 4 + 2 * 8;
    for (quint16 platform : {quint16(0), quint16(3)}) {
        put16(table, platform);
        put16(table, platform == 0 ? 4 : 10);
        put32(table, offset);
    }
    return table + subtable;
}

QByteArray fontWithGlyphOf(const TableSource& tables, quint32 from, quint32 to, const QString& family)
{
    std::map<QByteArray, QByteArray> font;
    for (const char* tag : KnownTables) {
        const QByteArray data = tables(QByteArray(tag));
        if (!data.isEmpty())
            font.emplace(QByteArray(tag), data);
    }
    constexpr int HeadSize = 54;
    constexpr int ChecksumAdjustment = 8;
    if (font.count("head") == 0 || font.at("head").size() < HeadSize || font.count("maxp") == 0
        || font.at("maxp").size() < 6 || font.count("cmap") == 0)
        return {};

    GlyphMap glyphs = unicodeGlyphs(font.at("cmap"));
    const auto target = glyphs.find(to);
    const quint16 glyphCount = Reader(font.at("maxp")).u16(4);
    if (target == glyphs.end() || target->second >= glyphCount)
        return {};
    glyphs[from] = target->second;
    font["cmap"] = characterMapTable(glyphs);
    font["name"] = renamedNameTable(font.count("name") ? font.at("name") : QByteArray(), family);
    set32(font["head"], ChecksumAdjustment, 0);

    // The table directory, then each table on a four-byte boundary.
    const bool compact = font.count("CFF ") != 0 || font.count("CFF2") != 0;
    const quint32 tableCount = quint32(font.size());
    quint32 power = 1;
    quint32 log2 = 0;
    while (power * 2 <= tableCount) {
        power *= 2;
        ++log2;
    }
    QByteArray out;
    put32(out, compact ? 0x4F54544F : 0x00010000);
    put16(out, tableCount);
    put16(out, power * 16);
    put16(out, log2);
    put16(out, tableCount * 16 - power * 16);
    qint64 offset = 12 + 16 * qint64(tableCount);
    int headOffset = -1;
    QByteArray body;
    for (auto& [tag, data] : font) {
        QByteArray padded = data;
        padded.append(QByteArray((4 - padded.size() % 4) % 4, '\0'));
        if (tag == "head")
            headOffset = int(offset);
        out.append(tag);
        put32(out, checksum(padded));
        put32(out, quint32(offset));
        put32(out, quint32(data.size()));
        body.append(padded);
        offset += padded.size();
    }
    out.append(body);
    set32(out, headOffset + ChecksumAdjustment, 0xB1B0AFBA - checksum(out));
    return out;
}

QByteArray fontWithGlyphOf(const QRawFont& font, quint32 from, quint32 to, const QString& family)
{
    if (!font.isValid())
        return {};
    return fontWithGlyphOf([&font](const QByteArray& tag) { return font.fontTable(tag.constData()); }, from, to,
                           family);
}

} // namespace standinfont
