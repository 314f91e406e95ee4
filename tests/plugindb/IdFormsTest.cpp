/*
 * Pins down how an id converts between two text forms, each led by one kind character: eight hex
 * digits follow in one, ten decimal digits in the stored one. Tables and single cases check both
 * directions, along with the functions that read the value and the kind. Digits that can't be read
 * give zero instead of an error.
 */
#include "plugindb/PluginRecords.h"

#include <gtest/gtest.h>

TEST(IdForms, ConvertBothWays)
{
    struct Case {
        const char* id;
        const char* stored;
        quint32 value;
        int kind;
    } const cases[] = {
        {"100000401", "10000001025", 1025, 1},     {"100001069", "10000004201", 4201, 1},
        {"204143dff", "20068435455", 68435455, 2}, {"00098a6ea", "00010004202", 10004202, 0},
        {"100000001", "10000000001", 1, 1},        {"0ffffffff", "04294967295", 4294967295u, 0},
        {"f00000000", "f0000000000", 0, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idToStoredId(c.id), QString(c.stored)) << c.id;
        EXPECT_EQ(storedIdToId(c.stored), QString(c.id)) << c.stored;
        EXPECT_EQ(idValue(c.id), c.value) << c.id;
        EXPECT_EQ(idKind(c.id), c.kind) << c.id;
    }
}

TEST(IdForms, StoredFormIsPaddedAndReadsBadNumbersAsZero)
{
    // Short text is padded on the left, so a bare "1025" gets kind 0, and 1025 becomes hex 401.
    EXPECT_EQ(storedIdToId("1025"), "000000401");
    // Over 32 bits, or not a number: value 0, the kind character stays.
    EXPECT_EQ(storedIdToId("14294967296"), "100000000");
    EXPECT_EQ(storedIdToId("2abcdefghij"), "200000000");
    // A longer text is not cut: the kind is its first character.
    EXPECT_EQ(storedIdToId("3x0000001025"), "300000401");
    EXPECT_EQ(idToStoredId("2zz"), "20000000000");
    // The value takes the last eight characters, so in an eight-character id the "A" is both the
    // kind and the top digit: 0xABCDEF12 is 2882400018.
    EXPECT_EQ(idToStoredId("ABCDEF12"), "A2882400018");
    EXPECT_EQ(idValue("0ABCDEF12"), 0xabcdef12u);
    EXPECT_EQ(idKind("z00000001"), 0);
}

TEST(IdForms, EmptyIdIsKindZeroValueZero)
{
    EXPECT_EQ(idKind(""), 0);
    EXPECT_EQ(idValue(""), 0u);
    EXPECT_EQ(idToStoredId(""), "00000000000");
    EXPECT_EQ(idToStoredId(QString()), "00000000000");
    EXPECT_EQ(storedIdToId(""), "000000000");
}

TEST(IdForms, StoredIdsThatFit32BitsRoundTrip)
{
    for (const char* stored : {"00000000000", "10000000001", "20068435455", "94294967295", "a0000065536"})
        EXPECT_EQ(idToStoredId(storedIdToId(stored)), QString(stored)) << stored;
}
