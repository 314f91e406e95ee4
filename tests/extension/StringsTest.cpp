// Strings, text conversion and the wide literal cache.

#include "extension/base/Strings.h"
#include "extension/base/TextConversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Brannik;

namespace {

// Copies the raw buffer instead of calling text8(), so looking at the string cannot change its
// width and embedded zeros are kept. Call it only while the string is 8-bit: length() counts
// characters, so wide text would yield just half of its bytes.
std::string bytesOf(String& text)
{
    return std::string(static_cast<const char*>(text.ptr()), static_cast<std::size_t>(text.length()));
}

// The 16-bit counterpart of bytesOf. The string must be wide already, because an 8-bit buffer
// would be read at two bytes per character and overrun.
std::u16string unitsOf(String& text)
{
    return std::u16string(static_cast<const char16*>(text.ptr()), static_cast<std::size_t>(text.length()));
}

} // namespace

TEST(Strings, AnEightBitStringTurnsWideWhenAskedForWideText)
{
    String text("abc");
    EXPECT_EQ(text.length(), 3);
    EXPECT_FALSE(text.isWide());
    // Reading wide text converts the string in place, which is why isWide() differs before and
    // after this line. The length counts characters, so it stays 3 although each one now takes two
    // bytes.
    EXPECT_EQ(std::u16string(text.text()), u"abc");
    EXPECT_TRUE(text.isWide());
    EXPECT_EQ(text.length(), 3);
    EXPECT_EQ(unitsOf(text), u"abc");
    // And back again on the next 8-bit read.
    EXPECT_STREQ(text.text8(), "abc");
    EXPECT_FALSE(text.isWide());
}

TEST(Strings, NullTextGivesAnEmptyStringWithoutBuffer)
{
    String text(static_cast<const char*>(nullptr));
    EXPECT_EQ(text.length(), 0);
    EXPECT_EQ(text.ptr(), nullptr);
    // Both readers return an empty terminated text although ptr() is null, so their result can be
    // dereferenced without a check.
    EXPECT_STREQ(text.text8(), "");
    EXPECT_EQ(text.text16()[0], 0);
    EXPECT_TRUE(text.isAsciiString());
}

TEST(Strings, AssignTakesAtMostTheTextsLength)
{
    String text;
    // The count is an upper limit: 2 of the 4 characters are taken here, while the count of 10
    // below ends at the terminator after 4.
    text.assign("abcd", 2);
    EXPECT_EQ(bytesOf(text), "ab");
    text.assign("abcd", 10);
    EXPECT_EQ(bytesOf(text), "abcd");
    // With the last argument false the terminator no longer limits the count, so the embedded zero
    // is one of the 4 characters.
    text.assign("xy\0z", 4, false);
    EXPECT_EQ(text.length(), 4);
    // A negative count without the terminator check takes nothing; taking the text would have
    // given a length of 7.
    text.assign("ignored", -1, false);
    EXPECT_EQ(text.length(), 4);
    text.assign(u"wide", 3);
    EXPECT_TRUE(text.isWide());
    EXPECT_EQ(unitsOf(text), u"wid");
    // Assigning empty text drops the buffer, the same state that null text produces.
    text.assign("");
    EXPECT_EQ(text.ptr(), nullptr);
}

TEST(Strings, AssignFromItsOwnTextIsSafe)
{
    String text("abcdef");
    // The source is the string's own buffer, so an assign that freed or cleared it before copying
    // would lose the text.
    text.assign(static_cast<const char*>(text.ptr()));
    EXPECT_EQ(bytesOf(text), "abcdef");
    // A text inside the string's own buffer survives the buffer's resize.
    text.assign(static_cast<const char*>(text.ptr()) + 2);
    EXPECT_EQ(bytesOf(text), "cdef");
}

TEST(Strings, CharactersOfTheOtherWidthAreZeroInAView)
{
    ConstString view("abc");
    EXPECT_EQ(view.getChar8(1), 'b');
    EXPECT_EQ(view.getChar8(3), 0);
    EXPECT_EQ(view.getChar8(-1), 0);
    // A view does not convert the text it points to, so a read in the other width yields zero. The
    // owning String below converts itself instead and returns the character.
    EXPECT_EQ(view.getChar16(0), 0);
    EXPECT_EQ(view.text16()[0], 0);

    String owned("abc");
    EXPECT_EQ(owned.getChar8(3), 0);
    EXPECT_EQ(owned.getChar16(0), u'a');
    EXPECT_TRUE(owned.isWide());
}

TEST(Strings, AsciiTestCoversBothWidths)
{
    // 0x80 is the first value outside ASCII and 0x7F the last one inside, so this pair pins the
    // boundary.
    EXPECT_FALSE(ConstString(u"a\u0080").isAsciiString());
    EXPECT_TRUE(ConstString(u"a\u007F").isAsciiString());
    // Where char is signed this byte is negative, so a plain comparison with 127 would let it pass
    // as ASCII.
    EXPECT_FALSE(ConstString("\xE9").isAsciiString());
    EXPECT_TRUE(ConstString("").isAsciiString());
    EXPECT_EQ(strlen16(u"four"), 4);
    EXPECT_EQ(strlen16(nullptr), 0);
}

TEST(Strings, WideTextToUtf8)
{
    String text(u"caf\u00E9");
    ASSERT_TRUE(text.toMultiByte(TextConversion::Utf8));
    EXPECT_FALSE(text.isWide());
    // U+00E9 takes two bytes in UTF-8, so four wide characters become a length of 5.
    EXPECT_EQ(bytesOf(text), "caf\xC3\xA9");
    EXPECT_EQ(text.length(), 5);

    // A character above U+FFFF is held as two units, D83C DFB9. They must be joined into one
    // four-byte sequence, not encoded separately as three bytes each.
    String musical(u"\U0001F3B9");
    ASSERT_TRUE(musical.toMultiByte(TextConversion::Utf8));
    EXPECT_EQ(bytesOf(musical), "\xF0\x9F\x8E\xB9");
    ASSERT_TRUE(musical.toWideString(TextConversion::Utf8));
    EXPECT_EQ(unitsOf(musical), u"\U0001F3B9");
}

TEST(Strings, EightBitTextToUtf8GoesThroughTheAnsiCodePage)
{
    // The bytes are read as Windows-1252 first: E9 is U+00E9 and 80 is U+20AC, which take two and
    // three bytes in UTF-8.
    String text("\xE9\x80");
    ASSERT_TRUE(text.toMultiByte(TextConversion::Utf8));
    EXPECT_EQ(bytesOf(text), "\xC3\xA9\xE2\x82\xAC");
}

TEST(Strings, InvalidUtf8IsRefusedAndLeftUnchanged)
{
    // The truncated case begins with valid characters, so a conversion that kept its partial
    // result would be noticed.
    const char* cases[] = {
        "\xC0\xAF", // overlong slash
        "\xE0\x80\xAF", // overlong
        "\xED\xA0\x80", // encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "ok\xE2\x82", // truncated
        "\x80", // stray continuation byte
        "\xF5\x80\x80\x80", // no such lead byte
        "\xC3\x28", // lead byte without continuation
    };
    for (const char* bytes : cases) {
        SCOPED_TRACE(bytes);
        String text(bytes);
        EXPECT_FALSE(text.toWideString(TextConversion::Utf8));
        EXPECT_FALSE(text.isWide());
        EXPECT_EQ(bytesOf(text), bytes);
    }
}

TEST(Strings, UnpairedSurrogatesAreRefusedAndLeftUnchanged)
{
    // The three cases are a high surrogate at the end of the text, a low one with nothing before
    // it, and a high one followed by another high one.
    const std::u16string cases[] = {std::u16string(u"a") + char16(0xD800), std::u16string(1, char16(0xDC00)) + u"b",
                                    std::u16string(1, char16(0xD83C)) + char16(0xD83C)};
    for (const std::u16string& units : cases) {
        String text(units.c_str());
        EXPECT_FALSE(text.toMultiByte(TextConversion::Utf8));
        EXPECT_TRUE(text.isWide());
        EXPECT_EQ(unitsOf(text), units);
    }
}

TEST(Strings, CodePageZeroIsWindows1252)
{
    // 80 and 9F map to characters outside Latin-1, while A0 and FF keep their value. 81 has no
    // character in the code page and passes through as U+0081, so it survives the way back.
    String euro("\x80\x9F\xA0\xFF\x81");
    EXPECT_EQ(std::u16string(euro.text16()), u"\u20AC\u0178\u00A0\u00FF\u0081");
    EXPECT_STREQ(euro.text8(), "\x80\x9F\xA0\xFF\x81");

    // Characters without a byte in the code page become '?'.
    String chinese(u"a\u4E00b\U0001F3B9");
    // Replacement works per 16-bit unit: the last character is a surrogate pair and therefore
    // gives two question marks.
    EXPECT_STREQ(chinese.text8(), "a?b??");
}

TEST(Strings, UnknownCodePagesAreRefused)
{
    String eight("abc");
    EXPECT_FALSE(eight.toWideString(932));
    EXPECT_FALSE(eight.isWide());
    String wide(u"abc");
    EXPECT_FALSE(wide.toMultiByte(932));
    EXPECT_TRUE(wide.isWide());
    EXPECT_EQ(unitsOf(wide), u"abc");
}

TEST(Strings, WideLiteralsAreCachedByAddress)
{
    // The cache uses the address as its key, so only text that keeps its address and content
    // belongs in it. These arrays are static for that reason.
    static const char literal[] = "Quilmar";
    // A separate array has its own address, so equal text still gets a separate wide copy.
    static const char sameText[] = "Quilmar";
    static const char accented[] = "\xE9t\xE9";
    WideLiteralTable& table = WideLiteralTable::instance();
    const char16* first = table.getString(literal);
    EXPECT_EQ(std::u16string(first), u"Quilmar");
    EXPECT_EQ(table.getString(literal), first);
    EXPECT_NE(table.getString(sameText), first);
    const char16* widened = table.getString(accented);
    // Bytes are widened with their sign and not through a code page: E9 is -23 as a signed char
    // and becomes FFE9, not 00E9.
    EXPECT_EQ(widened[0], 0xFFE9);
    EXPECT_EQ(widened[1], u't');
}

TEST(Strings, WideLiteralCacheIsSafeFromSeveralThreads)
{
    static const char literals[16][8]
        = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"};
    constexpr int Threads = 8;
    std::vector<std::vector<const char16*>> seen(Threads, std::vector<const char16*>(16));
    // Holds the threads back until all are created, so that their first lookups, the ones that
    // insert, overlap.
    std::atomic<bool> go {false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < 50; ++round) {
                for (int k = 0; k < 16; ++k) {
                    // Each thread starts at another literal; thread 3 begins at index 3 and wraps
                    // to 0 at k = 13.
                    const int i = (k + t) % 16;
                    // Each thread writes only its own row, and the rows are sized beforehand, so
                    // no lock is needed. Later rounds overwrite the pointer, so the last one is
                    // compared.
                    seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)]
                        = WideLiteralTable::instance().getString(literals[i]);
                }
            }
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 16; ++i) {
        const char16* copy = seen[0][static_cast<std::size_t>(i)];
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::u16string(copy), std::u16string(literals[i], literals[i] + 2));
        // Two threads that both inserted the same literal would show up here as different
        // pointers.
        for (int t = 1; t < Threads; ++t)
            EXPECT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], copy);
    }
}

TEST(Strings, AShrunkBufferIsNeverReadPastItsEnd)
{
    // resize keeps the old length (callers set it afterwards), so every
    // reader stops at the block: the sanitizer build catches a read beyond.
    String text("abcdefghijklmnop");
    ASSERT_TRUE(text.resize(3, false));
    EXPECT_EQ(text.length(), 16); // the length is the caller's to set
    // The block holds three characters and a terminator, so index 4 is the first one beyond it,
    // though still below the stale length.
    for (int32 i = 4; i < 16; ++i)
        EXPECT_EQ(text.getChar8(i), 0) << i;
    EXPECT_TRUE(text.isAsciiString());
    EXPECT_EQ(text.getChar8(0), 'a');

    // Growing again to the stale length reallocates: the block really holds
    // what the size says, so a full assign fits.
    ASSERT_TRUE(text.resize(16, false));
    text.assign("ponmlkjihgfedcba");
    EXPECT_EQ(bytesOf(text), "ponmlkjihgfedcba");

    // The same for 16-bit text, and across a change of width.
    String wide(u"\u00e9bcdefgh");
    ASSERT_TRUE(wide.resize(2, true));
    // Index 7 lies within the stale length of 8 but beyond the two characters and terminator that
    // remain.
    EXPECT_EQ(wide.getChar16(7), 0);
    EXPECT_FALSE(wide.isAsciiString()); // the first character is still in the block
    // Now two bytes: E9 and the terminator; the stale length of 8 is not
    // followed past them.
    ASSERT_TRUE(wide.resize(1, false));
    EXPECT_FALSE(wide.isAsciiString());
    EXPECT_EQ(wide.getChar8(5), 0);
    // Counts again up to the terminator, which replaces the stale 8 with 1.
    wide.updateLength();
    EXPECT_EQ(wide.length(), 1);
}
