// The copy of an installed font that draws one character with the glyph of
// another: its character map, read and written, and the font made of it.
#include "ui/StandInFont.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QRawFont>
#include <QVector>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include <time.h>

namespace {

using standinfont::GlyphMap;

const quint32 Mark = 0xFB02;
const quint32 Ellipsis = 0x2026;

// The two fonts the pixel fonts are drawn with: Tahoma has a format 4
// character map only, DejaVu Sans Condensed a format 12 one beside it.
const char* const TahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
const char* const DejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";

QRawFont loadFont(const char* file)
{
    return QRawFont(QString::fromLatin1(file), 10);
}

// Those of the two that are installed, by file, loaded.
std::vector<std::pair<const char*, QRawFont>> installedFonts()
{
    std::vector<std::pair<const char*, QRawFont>> fonts;
    for (const char* file : {TahomaFile, DejaVuFile}) {
        if (QFileInfo::exists(QString::fromLatin1(file)))
            fonts.emplace_back(file, loadFont(file));
    }
    EXPECT_FALSE(fonts.empty()) << "the editor's set-up installs both";
    return fonts;
}

void put16(QByteArray& out, int value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// A character map with one format 4 subtable for the Windows platform:
// "A" to "C" by delta (glyphs 10 to 12), "a" and "b" through the glyph
// array (glyphs 20 and 0, which maps nothing), U+2026 by delta (glyph 30),
// and the closing segment at U+FFFF.
QByteArray format4Map()
{
    QByteArray subtable;
    const int segments = 4;
    put16(subtable, 4);
    put16(subtable, 0); // length, below
    put16(subtable, 0);
    put16(subtable, 2 * segments);
    put16(subtable, 4);
    put16(subtable, 1);
    put16(subtable, 2 * segments - 4);
    for (int end : {0x43, 0x62, 0x2026, 0xFFFF})
        put16(subtable, end);
    put16(subtable, 0);
    for (int start : {0x41, 0x61, 0x2026, 0xFFFF})
        put16(subtable, start);
    for (int delta : {10 - 0x41, 0, 30 - 0x2026, 1})
        put16(subtable, delta & 0xFFFF);
    // The second segment's offset leads from its own entry to the glyph
    // array behind the four offsets: three entries further on.
    for (int offset : {0, 2 * 3, 0, 0})
        put16(subtable, offset);
    put16(subtable, 20);
    put16(subtable, 0);
    subtable[2] = char((subtable.size() >> 8) & 0xFF);
    subtable[3] = char(subtable.size() & 0xFF);

    QByteArray table;
    put16(table, 0);
    put16(table, 1);
    put16(table, 3);
    put16(table, 1);
    put16(table, 0);
    put16(table, 12);
    return table + subtable;
}

TEST(StandInFont, AFormat4MapIsReadByDeltaAndThroughItsGlyphArray)
{
    const GlyphMap expected {{0x41, 10}, {0x42, 11}, {0x43, 12}, {0x61, 20}, {0x2026, 30}};
    EXPECT_EQ(standinfont::unicodeGlyphs(format4Map()), expected);
}

TEST(StandInFont, ADamagedMapReadsNothingBeyondItsBounds)
{
    // Every cut of the table, and tables whose counts and offsets point
    // past the end: each is read within its bounds, as far as it goes.
    const QByteArray whole = format4Map();
    const GlyphMap all = standinfont::unicodeGlyphs(whole);
    for (int size = 0; size < whole.size(); ++size) {
        for (const auto& [character, glyph] : standinfont::unicodeGlyphs(whole.left(size))) {
            ASSERT_EQ(all.count(character), 1u) << size;
            EXPECT_EQ(all.at(character), glyph) << size;
        }
    }
    QByteArray manyRecords = whole;
    manyRecords[3] = char(0xFF); // 255 encoding records in a table with one
    EXPECT_EQ(standinfont::unicodeGlyphs(manyRecords).size(), 5u);
    QByteArray farOffset = whole;
    farOffset[8] = char(0x7F); // the subtable far behind the table's end
    EXPECT_TRUE(standinfont::unicodeGlyphs(farOffset).empty());
    QByteArray manySegments = whole;
    manySegments[12 + 6] = char(0x7F); // segment count far beyond the table
    EXPECT_TRUE(standinfont::unicodeGlyphs(manySegments).empty());
    EXPECT_TRUE(standinfont::unicodeGlyphs(QByteArray(64, '\xFF')).empty());
}

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, int(value >> 16));
    put16(out, int(value & 0xFFFF));
}

struct Record {
    int platform;
    int encoding;
    quint32 offset; // from the start of the table
};

// A character map table of the records and, behind them, the subtables'
// bytes; an offset of a record counts from the start of those bytes.
QByteArray characterMap(const QVector<Record>& records, const QByteArray& subtables)
{
    QByteArray table;
    put16(table, 0);
    put16(table, records.size());
    const quint32 start = 4 + 8 * quint32(records.size());
    for (const Record& record : records) {
        put16(table, record.platform);
        put16(table, record.encoding);
        put32(table, start + record.offset);
    }
    return table + subtables;
}

// A format 12 subtable of `groups` groups that all run backwards (the first
// character after the last): it maps nothing.
QByteArray backwardsFormat12(int groups)
{
    QByteArray subtable;
    put16(subtable, 12);
    put16(subtable, 0);
    put32(subtable, quint32(16 + 12 * groups));
    put32(subtable, 0);
    put32(subtable, quint32(groups));
    for (int g = 0; g < groups; ++g) {
        put32(subtable, quint32(0x1000 + g + 1));
        put32(subtable, quint32(0x1000 + g));
        put32(subtable, 1);
    }
    return subtable;
}

// A format 4 subtable of one segment over every 16-bit character whose
// glyphs lie behind the end of the table: 65,535 characters looked at, none
// mapped.
QByteArray emptyFormat4()
{
    QByteArray subtable;
    for (int value : {4, 0xFFFF, 0, 2, 2, 0, 0, 0xFFFE, 0, 0, 0, 0xFFFF})
        put16(subtable, value);
    return subtable;
}

// The format 4 subtable of format4Map(), and what it maps.
QByteArray goodFormat4()
{
    return format4Map().mid(12);
}
const GlyphMap GoodFormat4Glyphs {{0x41, 10}, {0x42, 11}, {0x43, 12}, {0x61, 20}, {0x2026, 30}};

// The character map of an installed font reaches the program as it lies in
// the file: records that all point at one subtable that maps nothing, or at
// as many subtables that each make the reader look at every 16-bit
// character, made the reader do records times that work (a 2.4 MB Tahoma
// in the user's fonts delayed the editor's start by 40 seconds). The first
// record of each platform and encoding counts, and a subtable is read once:
// the best subtable that maps something still gives the map.
TEST(StandInFont, ManyEncodingRecordsCostNoMoreThanTheSubtablesTheyPointAt)
{
    const int records = 65535;
    // All but the last record point at one subtable of 40,000 backwards
    // groups, preferred for its format; the last at a good format 4.
    QVector<Record> onOne(records - 1, Record {3, 10, 0});
    const QByteArray backwards = backwardsFormat12(40000);
    onOne.append(Record {3, 1, quint32(backwards.size())});
    const QByteArray oneSubtable = characterMap(onOne, backwards + goodFormat4());

    // All but the last record point at a subtable of their own, each of
    // which looks at every 16-bit character; the last is of another
    // encoding.
    QVector<Record> eachOwn;
    QByteArray empties;
    for (int i = 0; i < records - 1; ++i) {
        eachOwn.append(Record {3, 1, quint32(empties.size())});
        empties += emptyFormat4();
    }
    eachOwn.append(Record {0, 3, quint32(empties.size())});
    const QByteArray ownSubtables = characterMap(eachOwn, empties + goodFormat4());

    for (const auto& [what, cmap] : {std::pair<const char*, QByteArray> {"one subtable", oneSubtable},
                                     std::pair<const char*, QByteArray> {"a subtable each", ownSubtables}}) {
        SCOPED_TRACE(what);
        const double cpu = threadCpuMs();
        EXPECT_EQ(standinfont::unicodeGlyphs(cmap), GoodFormat4Glyphs);
        // A pass over the records and one over each subtable read; records
        // times subtables took seconds.
        EXPECT_LT(threadCpuMs() - cpu, 250.0);
    }

    // Of records repeating a platform and encoding only the first counts;
    // a good subtable under another encoding is still found.
    const QByteArray good = goodFormat4();
    const quint32 behind = quint32(good.size());
    const QByteArray both = good + emptyFormat4();
    EXPECT_EQ(standinfont::unicodeGlyphs(characterMap({{3, 1, 0}, {3, 1, behind}}, both)), GoodFormat4Glyphs);
    EXPECT_TRUE(standinfont::unicodeGlyphs(characterMap({{3, 1, behind}, {3, 1, 0}}, both)).empty());
    EXPECT_EQ(standinfont::unicodeGlyphs(characterMap({{3, 1, behind}, {0, 3, 0}}, both)), GoodFormat4Glyphs);
}

TEST(StandInFont, WrittenMapsReadBackAsTheyWereMade)
{
    const GlyphMap samples[] = {
        {{0x41, 10}},
        {{0x41, 10}, {0x42, 11}, {0x44, 12}, {0x45, 40}, {0xFB02, 30}, {0x1F600, 7}, {0x10FFFF, 65535}},
        standinfont::unicodeGlyphs(format4Map()),
    };
    for (const GlyphMap& glyphs : samples)
        EXPECT_EQ(standinfont::unicodeGlyphs(standinfont::characterMapTable(glyphs)), glyphs);
}

TEST(StandInFont, TheInstalledFontsMapsAreReadAsTheFontEngineReadsThem)
{
    for (const auto& [file, font] : installedFonts()) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(font.isValid());
        const GlyphMap glyphs = standinfont::unicodeGlyphs(font.fontTable("cmap"));
        ASSERT_GT(glyphs.size(), 500u);
        int differing = 0;
        for (const auto& [character, glyph] : glyphs) {
            // The engine draws nothing for a byte-order mark, whatever the font maps.
            if (character == 0xFEFF)
                continue;
            const uint code = character;
            const QVector<quint32> engine = font.glyphIndexesForString(QString::fromUcs4(&code, 1));
            if (engine.value(0) != glyph && ++differing <= 5)
                ADD_FAILURE() << "U+" << std::hex << character << ": glyph " << glyph << ", the engine's "
                              << engine.value(0);
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(standinfont::unicodeGlyphs(standinfont::characterMapTable(glyphs)), glyphs);
    }
}

// The copy of an installed font, registered, drawn with the engine.
class Copy : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int id : ids)
            QFontDatabase::removeApplicationFont(id);
    }

    QRawFont registered(const QByteArray& data, const QString& family, int pixels = 10)
    {
        const int id = QFontDatabase::addApplicationFontFromData(data);
        EXPECT_GE(id, 0);
        if (id < 0)
            return QRawFont();
        ids.push_back(id);
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList(family));
        QFont font(family);
        font.setPixelSize(pixels);
        return QRawFont::fromFont(font);
    }

    std::vector<int> ids;
};

TEST_F(Copy, DrawsTheMarkWithTheEllipsisAndEveryOtherCharacterAsBefore)
{
    for (const auto& [file, original] : installedFonts()) {
        SCOPED_TRACE(file);
        const QString family = QStringLiteral("Test Copy %1").arg(ids.size());
        const QByteArray data = standinfont::fontWithGlyphOf(original, Mark, Ellipsis, family);
        ASSERT_FALSE(data.isEmpty());
        const QRawFont copy = registered(data, family);
        ASSERT_TRUE(copy.isValid());
        EXPECT_EQ(copy.familyName(), family);

        const QString text = QStringLiteral("Strings Ünïcødé 0123 fine \u2026");
        EXPECT_EQ(copy.glyphIndexesForString(text), original.glyphIndexesForString(text));
        const QVector<quint32> ellipsis = original.glyphIndexesForString(QString(QChar(Ellipsis)));
        EXPECT_NE(original.glyphIndexesForString(QString(QChar(Mark))), ellipsis) << "the font draws a ligature there";
        EXPECT_EQ(copy.glyphIndexesForString(QString(QChar(Mark))), ellipsis);
        const QVector<quint32> glyphs = copy.glyphIndexesForString(text);
        EXPECT_EQ(copy.advancesForGlyphIndexes(glyphs), original.advancesForGlyphIndexes(glyphs));
        EXPECT_EQ(copy.fontTable("glyf"), original.fontTable("glyf"));
        EXPECT_EQ(copy.fontTable("hmtx"), original.fontTable("hmtx"));
    }
}

TEST_F(Copy, IsNotMadeWithoutAGlyphToDrawOrWithoutTheTablesEveryFontHas)
{
    if (!QFileInfo::exists(QString::fromLatin1(TahomaFile)))
        GTEST_SKIP() << TahomaFile << " is not installed";
    const QRawFont tahoma = loadFont(TahomaFile);
    const auto tables = [&tahoma](const QByteArray& tag) { return tahoma.fontTable(tag.constData()); };
    const QString family = QStringLiteral("Test Copy");
    // A character the font has no glyph for.
    EXPECT_TRUE(standinfont::fontWithGlyphOf(tables, Mark, 0x1F600, family).isEmpty());
    for (const char* missing : {"head", "maxp", "cmap"}) {
        const auto without = [&](const QByteArray& tag) { return tag == missing ? QByteArray() : tables(tag); };
        EXPECT_TRUE(standinfont::fontWithGlyphOf(without, Mark, Ellipsis, family).isEmpty()) << missing;
    }
    // A glyph number beyond the font's glyphs.
    const auto fewGlyphs = [&](const QByteArray& tag) {
        QByteArray table = tables(tag);
        if (tag == "maxp")
            table[4] = table[5] = 0;
        return table;
    };
    EXPECT_TRUE(standinfont::fontWithGlyphOf(fewGlyphs, Mark, Ellipsis, family).isEmpty());
    EXPECT_TRUE(standinfont::fontWithGlyphOf(QRawFont(), Mark, Ellipsis, family).isEmpty());
}

TEST_F(Copy, AnUnreadableNameTableStillGivesTheCopyItsFamily)
{
    if (!QFileInfo::exists(QString::fromLatin1(TahomaFile)))
        GTEST_SKIP() << TahomaFile << " is not installed";
    const QRawFont tahoma = loadFont(TahomaFile);
    for (const QByteArray& name : {QByteArray(), QByteArray(5, '\x01'), QByteArray(40, '\xFF')}) {
        const auto tables
            = [&](const QByteArray& tag) { return tag == "name" ? name : tahoma.fontTable(tag.constData()); };
        const QString family = QStringLiteral("Test Copy %1").arg(ids.size());
        const QByteArray data = standinfont::fontWithGlyphOf(tables, Mark, Ellipsis, family);
        ASSERT_FALSE(data.isEmpty());
        const QRawFont copy = registered(data, family);
        EXPECT_EQ(copy.familyName(), family);
        EXPECT_EQ(copy.glyphIndexesForString(QString(QChar(Mark))),
                  tahoma.glyphIndexesForString(QString(QChar(Ellipsis))));
    }
}

} // namespace
