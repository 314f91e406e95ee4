// Text and comparison helpers.

#include "extension/TextHelpers.h"

#include "tests/extension/testhost/HostFakes.h"

#include <gtest/gtest.h>

using namespace Quendor;
using testhost::FakeHostObject;
using testhost::FakeHostParameter;

// With the ignore-case flag set, A to Z and a to z count as equal and nothing else is folded. That
// keeps the result independent of the locale.
TEST(TextHelpers, ContainsFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(containsText("My Varelo TK37/TK52-2 Port", "varelo tk37/tk52-2", true));
    EXPECT_FALSE(containsText("My Varelo TK37/TK52-2 Port", "varelo tk37/tk52-2", false));
    // An empty search text counts as found, whereas a null on either side gives false.
    EXPECT_TRUE(containsText("abc", "", false));
    EXPECT_FALSE(containsText(nullptr, "a", true));
    EXPECT_FALSE(containsText("a", nullptr, true));
    EXPECT_TRUE(containsText16(u"Tessaro Studio 9", u"TESSARO", true));
    // U+00C4 and U+00E4 are the two cases of one letter, yet they stay different here because
    // neither is ASCII.
    EXPECT_FALSE(containsText16(u"\u00C4rger", u"\u00E4rger", true));
}

TEST(TextHelpers, EqualityComparesWholeTexts)
{
    EXPECT_FALSE(equalsText16(u"\u00C4B", u"\u00E4b", true));
    EXPECT_TRUE(equalsText16(u"AB", u"ab", true));
    EXPECT_FALSE(equalsText16(u"AB", u"ab", false));
    // A shared prefix is not enough: AB and ABC differ in length.
    EXPECT_FALSE(equalsText16(u"AB", u"ABC", true));
    EXPECT_FALSE(equalsText("a", nullptr, false));
    EXPECT_TRUE(equalsText("Synth", "Synth", false));
    const std::string upper = "MIXER";
    const std::string lower = "mixer";
    EXPECT_TRUE(equalsStdText(&upper, &lower, true));
    EXPECT_FALSE(equalsStdText(&upper, nullptr, true));
    const std::u16string wideUpper = u"MIXER";
    const std::u16string wideLower = u"mixer";
    EXPECT_TRUE(equalsStdText16(&wideUpper, &wideLower, true));
    EXPECT_FALSE(equalsStdText16(&wideUpper, &wideLower, false));
}

TEST(TextHelpers, TrimRemovesLeadingBlanksOrAllBlanks)
{
    // Each row runs through both the narrow and the wide overload. With leadingOnly false the
    // blanks inside the text go too, so " Grand  Piano 2" becomes "GrandPiano2"; with true the
    // double blank in the middle stays.
    struct Case {
        std::string text;
        bool leadingOnly;
        std::string expected;
    } cases[] = {
        {" Grand  Piano 2", false, "GrandPiano2"},
        {" Grand  Piano 2", true, "Grand  Piano 2"},
        {"   ", false, ""},
        {"   ", true, ""},
        {" a", false, "a"},
        {"a b", false, "ab"},
        {"a ", false, "a"},
        {"a ", true, "a "},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        trimText(&text, c.leadingOnly);
        EXPECT_EQ(text, c.expected) << "'" << c.text << "' " << c.leadingOnly;
        // Widening char by char is correct because the rows hold ASCII text only.
        std::u16string wide(c.text.begin(), c.text.end());
        trimText(&wide, c.leadingOnly);
        EXPECT_EQ(wide, std::u16string(c.expected.begin(), c.expected.end()));
    }
    // A null pointer must be accepted. The cast picks the overload, since a bare nullptr would fit
    // both string types.
    trimText(static_cast<std::string*>(nullptr), false);
}

TEST(TextHelpers, ReplaceChangesOnlyTheFirstOccurrence)
{
    // The text holds three X. Only the one in ZPX may change, which shows that the search stops
    // after the first hit.
    std::u16string text = u"ZPX Mixer\\X\\X";
    EXPECT_TRUE(replaceText16(&text, u"X", u"Y"));
    EXPECT_EQ(text, u"ZPY Mixer\\X\\X");
    // Nothing to find, an empty search text, a null replacement, an empty text and a null text all
    // report false.
    EXPECT_FALSE(replaceText16(&text, u"Q", u"Y"));
    EXPECT_FALSE(replaceText16(&text, u"", u"Y"));
    EXPECT_FALSE(replaceText16(&text, u"X", nullptr));
    std::u16string empty;
    EXPECT_FALSE(replaceText16(&empty, u"X", u"Y"));
    EXPECT_FALSE(replaceText16(nullptr, u"X", u"Y"));
}

TEST(TextHelpers, ParseIntFollowsStrtol)
{
    // The flag selects base 16: 1 * 16 + 15 = 31.
    EXPECT_EQ(parseInt16(u"1F", true), 31);
    // Parsing stops at the first character that is no digit, and a text that starts with none
    // gives 0.
    EXPECT_EQ(parseInt16(u"12abc", false), 12);
    EXPECT_EQ(parseInt16(u"abc", false), 0);
    EXPECT_EQ(parseInt16(u"  -42", false), -42);
    EXPECT_EQ(parseInt16(nullptr, false), 0);
    // The value does not fit 32 bits and must stop at 2^31 - 1. Where long has 64 bits, strtol
    // alone would return it whole, and narrowing it would give some other number.
    EXPECT_EQ(parseInt16(u"99999999999", false), 2147483647);
}

TEST(TextHelpers, ConversionsUseTheAnsiCodePage)
{
    // The euro sign sits at 0x80 in Windows-1252 but is absent from Latin-1, so this text tells
    // the two apart.
    EXPECT_EQ(toStdString16(u"caf\u00E9 \u20AC"), "caf\xE9 \x80");
    // A character without a place in the code page turns into a question mark.
    EXPECT_EQ(toStdString16(u"\u4E00"), "?");
    EXPECT_EQ(toStdString16(nullptr), "");
    EXPECT_EQ(toStdWString("caf\xE9"), u"caf\u00E9");
    EXPECT_EQ(toStdWString(nullptr), u"");
    // 0xC9 is a capital letter in the code page, but lower-casing leaves it as it is, in line with
    // the ASCII-only folding of the comparisons.
    EXPECT_EQ(toLowerCopy("MiXeD \xC9"), "mixed \xC9");
    EXPECT_EQ(toLowerCopy(u"MiXeD \u00C9"), u"mixed \u00C9");
    // Empty text counts as ASCII while null does not. U+0080 is the first value past the ASCII
    // range.
    EXPECT_TRUE(isAsciiText16(u""));
    EXPECT_FALSE(isAsciiText16(u"\u0080"));
    EXPECT_FALSE(isAsciiText16(nullptr));
}

TEST(TextHelpers, BytesEqualNeedsAPositiveCount)
{
    const char bytes[] = "abc";
    // A count of 0 gives false even for one and the same pointer.
    EXPECT_FALSE(bytesEqual(bytes, bytes, 0));
    // "abc" and "abd" part at the third byte, so 2 bytes match and 3 do not.
    EXPECT_TRUE(bytesEqual(bytes, "abd", 2));
    EXPECT_FALSE(bytesEqual(bytes, "abd", 3));
    EXPECT_FALSE(bytesEqual(nullptr, bytes, 1));
}

TEST(TextHelpers, ChannelKindsAreToldByExactClassName)
{
    FakeHostObject synth("Synth");
    FakeHostObject midi("MidiChannel");
    FakeHostObject lowerMidi("midichannel");
    FakeHostObject audio("AudioChannel");
    // This object has no class name at all, which must read as "not a synth".
    FakeHostObject nameless(std::nullopt);
    EXPECT_TRUE(isSynthChannel(&synth));
    EXPECT_TRUE(isMidiChannel(&midi));
    EXPECT_FALSE(isMidiChannel(&lowerMidi));
    EXPECT_TRUE(isAudioChannel(&audio));
    EXPECT_FALSE(isSynthChannel(&audio));
    EXPECT_FALSE(isSynthChannel(&nameless));
    EXPECT_FALSE(isSynthChannel(nullptr));
}

TEST(TextHelpers, ObjectTextIsReadThroughAFixedBuffer)
{
    FakeHostObject object("Parameter", u"", u"Cutoff");
    EXPECT_EQ(getObjectText(&object), u"Cutoff");
    // The buffer has 256 units including the terminator, so at most 255 characters of a longer
    // text come back, as the 400 character case shows.
    EXPECT_EQ(object.offeredTextSize, 256);
    FakeHostObject longText("Parameter", u"", std::u16string(400, u'x'));
    EXPECT_EQ(getObjectText(&longText), std::u16string(255, u'x'));
    EXPECT_EQ(getObjectText(static_cast<Brannik::IHostObject*>(nullptr)), u"");
}

TEST(TextHelpers, ParameterOwnerIsTheOwnersObjectView)
{
    FakeHostObject instrument("Synth", u"Piano");
    FakeHostParameter parameter(static_cast<Brannik::IHostObject*>(&instrument));
    // The returned pointer carries no reference of its own, as the counts below prove, so a caller
    // must not release it.
    EXPECT_EQ(parameterOwner(static_cast<Brannik::IHostParameter*>(&parameter)), &instrument);
    // Both queried references are given back.
    EXPECT_EQ(parameter.refCount(), 1u);
    EXPECT_EQ(instrument.refCount(), 1u);

    // An object that is no parameter, and a parameter without owner.
    EXPECT_EQ(parameterOwner(static_cast<Brannik::IHostObject*>(&instrument)), nullptr);
    FakeHostParameter orphan(nullptr);
    EXPECT_EQ(parameterOwner(static_cast<Brannik::IHostParameter*>(&orphan)), nullptr);
    EXPECT_EQ(parameterOwner(nullptr), nullptr);
}
