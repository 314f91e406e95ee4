// The memory model's rules: ranged values refuse instead of clamping, texts
// over their limit are refused whole, remote ids are lower-cased, missing
// parameters read neutrally, copies and exchanges, the default template.
#include "memory/MemStore.h"
#include "tests/support/memory/MemoryTestSupport.h"

#include <functional>

namespace {

// The cases run on one record, so `after` is also the value the next case starts from.
struct RangedCase {
    const char* what;
    int value;
    bool changed;
    int after;
};

TEST(RangedValue, SetValueRefusesEqualAndOutOfRangeWithoutClamping)
{
    // init takes minimum, maximum and default and also sets the value to the default. The
    // constructor's order is different: value, maximum, minimum, default.
    RangedValue record;
    record.init(0, 127, 5);
    EXPECT_TRUE(sameRecord(record, RangedValue(5, 127, 0, 5)));

    const RangedCase cases[] = {
        {"equal value", 5, false, 5},
        {"new value", 64, true, 64},
        {"maximum", 127, true, 127},
        {"above maximum is not clamped", 128, false, 127},
        {"minimum", 0, true, 0},
        {"below minimum is not clamped", -1, false, 0},
        {"far out of range", 1 << 30, false, 0},
    };
    for (const RangedCase& c : cases) {
        // The result tells whether the value changed: 5 on a record holding 5 gives false, 64
        // gives true, and 128 gives false because it lies above the maximum of 127.
        EXPECT_EQ(record.setValue(c.value), c.changed) << c.what;
        EXPECT_EQ(record.value(), c.after) << c.what;
    }
}

TEST(RangedValue, NullRecordNeverChanges)
{
    // Minimum and maximum are both 0 in a record that was not initialised. Writing 0 is therefore
    // equal to the value, and 1 and -1 are out of range.
    RangedValue null;
    EXPECT_FALSE(null.setValue(0));
    EXPECT_FALSE(null.setValue(1));
    EXPECT_FALSE(null.setValue(-1));
    EXPECT_TRUE(sameRecord(null, RangedValue(0, 0, 0, 0)));
}

TEST(KnobRecord, DefaultsAndEquality)
{
    const KnobRecord knob;
    EXPECT_EQ(knob.displayName(), QString());
    EXPECT_EQ(knob.remoteNumber(), QStringLiteral("204143dff"));
    // A ccNumber spans 0 to 127 and a displayFormat 0 to 1; both start at 0.
    EXPECT_TRUE(sameRecord(knob.ccNumberRange(), RangedValue(0, 127, 0, 0)));
    EXPECT_TRUE(sameRecord(knob.displayFormatRange(), RangedValue(0, 1, 0, 0)));

    KnobRecord other;
    EXPECT_TRUE(knob == other);
    other.setCcNumber(1);
    EXPECT_FALSE(knob == other);
}

// One store, a script of writes and reads; each step sees the state the
// steps before it left.
struct Step {
    // Shown by SCOPED_TRACE with each failure of the step.
    const char* what;
    std::function<bool(MemStore&)> write; // null: a read-only step
    // The expected result of `write`; it is not looked at in a read-only step.
    bool changed;
    // Null when the result of the write says enough. These are std::function rather than plain
    // pointers because some of the lambdas capture the names used in the test.
    std::function<void(MemStore&)> check;
};

// The three address helpers check no ranges, so tests can also use them for parameters that do not
// exist, such as knob 12 or area 9.
MemAddress cc(int area, int templ, int knob)
{
    return MemAddress(area, templ, knob, MemAddress::CcNumber);
}
MemAddress display(int area, int templ, int knob)
{
    return MemAddress(area, templ, knob, MemAddress::DisplayName);
}
MemAddress remote(int area, int templ, int knob)
{
    return MemAddress(area, templ, knob, MemAddress::RemoteNumber);
}

void expectInt(MemStore& store, const MemAddress& address, int value)
{
    // A parameter that does not exist reads as 0 as well, so an expected 0 alone does not prove
    // that the address names something. The address is printed because this line is the same for
    // all callers.
    EXPECT_EQ(store.valueRange(address).value(), value) << ::testing::PrintToString(address);
}

void expectText(MemStore& store, const MemAddress& address, const QString& text)
{
    // In the same way, an empty text is also what a missing parameter or one that holds no text
    // gives.
    EXPECT_EQ(store.string(address), text) << ::testing::PrintToString(address);
}

TEST(MemStore, RulesOfWritesAndReads)
{
    MemStore store;
    // A new store has 6 areas. Filling it up to 9 makes area 8 the last one and area 9 the first
    // that names nothing.
    while (store.areaCount() < MemAddress::AreaCount)
        store.appendArea();
    // Exactly the limit of a display name; the next line adds the one character that is too many.
    const QString name15 = QStringLiteral("ABCDEFGHIJKLMNO");
    const QString name16 = name15 + QLatin1Char('P');
    // With 40 characters this is far over the display name's limit of 15, which shows that
    // template and instrument names are not held to it.
    const QString longName = QString(40, QLatin1Char('n'));

    // The order matters, as later steps rely on what earlier ones stored. The first step leaves 64
    // in knob 2 of template 3; the refused writes of 128 and -1 must not touch it, and the last
    // step reads it back with its bounds. The same goes for currentTemplateNumber 49 and isOnline
    // 1.
    const Step steps[] = {
        {"ccNumber takes a new value", [](MemStore& s) { return s.setInt(cc(0, 3, 2), 64); }, true,
         [](MemStore& s) { expectInt(s, cc(0, 3, 2), 64); }},
        {"ccNumber with its own value", [](MemStore& s) { return s.setInt(cc(0, 3, 2), 64); }, false, nullptr},
        {"ccNumber 128 is refused, not clamped", [](MemStore& s) { return s.setInt(cc(0, 3, 2), 128); }, false,
         [](MemStore& s) { expectInt(s, cc(0, 3, 2), 64); }},
        {"ccNumber -1 is refused", [](MemStore& s) { return s.setInt(cc(0, 3, 2), -1); }, false,
         [](MemStore& s) { expectInt(s, cc(0, 3, 2), 64); }},
        {"displayFormat 1", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::EditArea, 3, 2, 2), 1); }, true,
         nullptr},
        {"displayFormat 2 is refused",
         [](MemStore& s) { return s.setInt(MemAddress(MemAddress::EditArea, 3, 2, 2), 2); }, false,
         [](MemStore& s) { expectInt(s, MemAddress(MemAddress::EditArea, 3, 2, 2), 1); }},
        {"controlType 1", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::EditArea, 3, 14), 1); }, true,
         nullptr},
        {"controlType 2 is refused", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::EditArea, 3, 14), 2); },
         false, nullptr},
        {"bankAvailableFlag of area 0 to 0",
         [](MemStore& s) { return s.setInt(MemAddress(MemAddress::EditArea, 51), 0); }, true, nullptr},
        {"currentTemplateNumber 49", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::EditArea, 52), 49); },
         true, nullptr},
        {"currentTemplateNumber 50 is refused",
         [](MemStore& s) { return s.setInt(MemAddress(MemAddress::EditArea, 52), 50); }, false,
         [](MemStore& s) { expectInt(s, MemAddress(MemAddress::EditArea, 52), 49); }},
        {"knob 12 names nothing", [](MemStore& s) { return s.setInt(cc(0, 3, 12), 5); }, false, nullptr},
        {"template 50 names nothing", [](MemStore& s) { return s.setInt(cc(0, 50, 0), 5); }, false, nullptr},
        {"an area equal to the area count names nothing", [](MemStore& s) { return s.setInt(cc(9, 0, 0), 5); }, false,
         [](MemStore& s) { EXPECT_EQ(s.areaCount(), 9); }},
        {"area -1 names nothing", [](MemStore& s) { return s.setInt(MemAddress(-1), 1); }, false, nullptr},
        {"fileName is no int", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::FileName), 1); }, false,
         nullptr},
        {"area -7 names nothing", [](MemStore& s) { return s.setInt(MemAddress(-7), 1); }, false, nullptr},
        {"isOnline 1", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::OnlineFlag), 1); }, true,
         [](MemStore& s) { EXPECT_TRUE(s.isOnline()); }},
        {"fileEditFlag 1", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::FileEditFlag), 1); }, true,
         nullptr},
        {"fileEditFlag 2 is refused", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::FileEditFlag), 2); },
         false, nullptr},
        {"libraryEditFlag 1", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::LibraryEditFlag), 1); }, true,
         nullptr},
        {"bankEditFlag 1", [](MemStore& s) { return s.setInt(MemAddress(MemAddress::BankEditFlag), 1); }, true,
         nullptr},
        {"display name of 15 characters", [=](MemStore& s) { return s.setString(display(0, 3, 2), name15); }, true,
         nullptr},
        {"display name of 16 characters is refused whole",
         [=](MemStore& s) { return s.setString(display(0, 3, 2), name16); }, false,
         [=](MemStore& s) { expectText(s, display(0, 3, 2), name15); }},
        {"remote id in capitals is stored lower-case",
         [](MemStore& s) { return s.setString(remote(0, 3, 2), QStringLiteral("2A0B1C2D3")); }, true,
         [](MemStore& s) { expectText(s, remote(0, 3, 2), QStringLiteral("2a0b1c2d3")); }},
        {"the same id lower-case",
         [](MemStore& s) { return s.setString(remote(0, 3, 2), QStringLiteral("2a0b1c2d3")); }, false, nullptr},
        {"the same id in capitals",
         [](MemStore& s) { return s.setString(remote(0, 3, 2), QStringLiteral("2A0B1C2D3")); }, false, nullptr},
        {"a 10-character id is refused",
         [](MemStore& s) { return s.setString(remote(0, 3, 2), QStringLiteral("2a0b1c2d3e")); }, false,
         [](MemStore& s) { expectText(s, remote(0, 3, 2), QStringLiteral("2a0b1c2d3")); }},
        {"a short id is stored as it is",
         [](MemStore& s) { return s.setString(remote(0, 3, 2), QStringLiteral("ABC")); }, true,
         [](MemStore& s) { expectText(s, remote(0, 3, 2), QStringLiteral("abc")); }},
        {"a template name has no limit in the model",
         [=](MemStore& s) { return s.setString(MemAddress(MemAddress::EditArea, 3, 13), longName); }, true,
         [=](MemStore& s) { expectText(s, MemAddress(MemAddress::EditArea, 3, 13), longName); }},
        {"an instrument name has no limit in the model",
         [=](MemStore& s) { return s.setString(MemAddress(MemAddress::EditArea, 3, 15), longName); }, true, nullptr},
        {"fileName",
         [](MemStore& s) { return s.setString(MemAddress(MemAddress::FileName), QStringLiteral("/a.Q7M")); }, true,
         nullptr},
        {"fileName with the text it holds still counts",
         [](MemStore& s) { return s.setString(MemAddress(MemAddress::FileName), QStringLiteral("/a.Q7M")); }, true,
         [](MemStore& s) { expectText(s, MemAddress(MemAddress::FileName), QStringLiteral("/a.Q7M")); }},
        {"a text at a ccNumber address", [](MemStore& s) { return s.setString(cc(0, 3, 2), QStringLiteral("7")); },
         false, nullptr},
        {"an int at a displayName address", [](MemStore& s) { return s.setInt(display(0, 3, 2), 7); }, false, nullptr},
        {"a text in a missing area", [](MemStore& s) { return s.setString(display(9, 0, 0), QStringLiteral("x")); },
         false, nullptr},
        {"neutral reads of missing parameters", nullptr, false,
         [](MemStore& s) {
             // Reading a number where a text is stored gives the neutral record, just like an area
             // that does not exist.
             EXPECT_TRUE(sameRecord(s.valueRange(display(0, 3, 2)), RangedValue()));
             EXPECT_TRUE(sameRecord(s.valueRange(cc(9, 0, 0)), RangedValue()));
             EXPECT_TRUE(sameRecord(s.valueRange(MemAddress(MemAddress::FileName)), RangedValue()));
             // Item 16 comes after the instrument name at item 15 and names nothing.
             EXPECT_TRUE(sameRecord(s.valueRange(MemAddress(MemAddress::EditArea, 3, 16)), RangedValue()));
             // The other way round: the knob holds the number 64, but read as a text it is empty.
             EXPECT_EQ(s.string(cc(0, 3, 2)), QString());
             EXPECT_EQ(s.string(MemAddress(MemAddress::FileEditFlag)), QString());
             EXPECT_EQ(s.string(display(-1, 0, 0)), QString());
             // A template outside the store reads as a default one, whether the area is missing
             // (9) or the index is too high (50) or negative.
             EXPECT_TRUE(s.templateAt(9, 0) == TemplateRecord());
             EXPECT_TRUE(s.templateAt(0, 50) == TemplateRecord());
             EXPECT_TRUE(s.templateAt(0, -1) == TemplateRecord());
         }},
        {"records carry their bounds", nullptr, false,
         [](MemStore& s) {
             // The four numbers are value, maximum, minimum and default.
             EXPECT_TRUE(sameRecord(s.valueRange(cc(0, 3, 2)), RangedValue(64, 127, 0, 0)));
             // The maximum of 49 is why 50 was refused above.
             EXPECT_TRUE(sameRecord(s.valueRange(MemAddress(MemAddress::EditArea, 52)), RangedValue(49, 49, 0, 0)));
             // The value and the default differ here: area 1 starts at 0 although the record's
             // default is 1.
             EXPECT_TRUE(sameRecord(s.valueRange(MemAddress(MemAddress::StoredArea, 51)), RangedValue(0, 1, 0, 1)));
             EXPECT_TRUE(sameRecord(s.valueRange(MemAddress(MemAddress::OnlineFlag)), RangedValue(1, 1, 0, 0)));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A read-only step has an empty function, and calling that would throw
        // std::bad_function_call.
        if (step.write) {
            EXPECT_EQ(step.write(store), step.changed);
        }
        if (step.check)
            step.check(store);
    }
}

TEST(MemStore, ConstructionAndAppendedAreas)
{
    MemStore store;
    // The constructor makes areas 0 to 5, and only area 0 starts with its bank flag set.
    ASSERT_EQ(store.areaCount(), 6);
    EXPECT_EQ(store.valueRange(MemAddress(MemAddress::EditArea, 51)).value(), 1);
    for (int area = 1; area <= 5; ++area)
        EXPECT_EQ(store.valueRange(MemAddress(area, 51)).value(), 0) << area;
    // Returns the index of the new area, which was the count before the call. Unlike areas 1 to 5,
    // an appended area starts with its bank flag at 1.
    EXPECT_EQ(store.appendArea(), 6);
    EXPECT_EQ(store.valueRange(MemAddress(MemAddress::LoadTargetBackupArea, 51)).value(), 1);
    EXPECT_FALSE(store.isOnline());
    EXPECT_TRUE(store.isTransmitEnabled());
    // Both lookups must give the same object, not two equal ones.
    EXPECT_EQ(store.area(6), store.areaFor(MemAddress(MemAddress::LoadTargetBackupArea, 0)));
    // The valid indexes are now 0 to 6, and both sides of that range give null.
    EXPECT_EQ(store.area(7), nullptr);
    EXPECT_EQ(store.area(-1), nullptr);
}

TEST(TemplateRecord, KnobAccessOutsideTheTwelveKnobs)
{
    TemplateRecord record;
    // Reading outside 0 to 11 gives a default knob instead of failing, here recognised by its
    // default remote id.
    EXPECT_EQ(record.knob(12).remoteNumber(), QStringLiteral("204143dff"));
    EXPECT_EQ(record.knob(-1).remoteNumber(), QStringLiteral("204143dff"));
    KnobRecord knob;
    knob.setDisplayName(QStringLiteral("Cutoff"));
    // Writing is stricter than reading: index 12 is refused and 11 is the last one accepted.
    EXPECT_FALSE(record.setKnob(knob, 12));
    EXPECT_TRUE(record.setKnob(knob, 11));
    EXPECT_EQ(record.knob(11).displayName(), QStringLiteral("Cutoff"));
}

TEST(TemplateRecord, ControlTypeRecordIsReplacedWholeOnlyWhenTheValueDiffers)
{
    TemplateRecord record;
    // Only the values are compared. Both are 0, so the call is refused and the different maximum
    // of 5 and default of 3 are not taken over.
    EXPECT_FALSE(record.setControlTypeRecord(RangedValue(0, 5, 0, 3)));
    EXPECT_TRUE(sameRecord(record.controlTypeRange(), RangedValue(0, 1, 0, 0)));
    // The value 3 differs from 0, so the whole record is replaced. The maximum becomes 5,
    // otherwise 3 would lie outside the old range of 0 to 1.
    EXPECT_TRUE(record.setControlTypeRecord(RangedValue(3, 5, 0, 3)));
    EXPECT_TRUE(sameRecord(record.controlTypeRange(), RangedValue(3, 5, 0, 3)));
}

// Gives each test a full set of 9 areas in which template 4 of the stored area is the only one
// that is not a default template. Tests can thus use any other two templates as an equal pair.
class MemStoreCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        while (store.areaCount() < MemAddress::AreaCount)
            store.appendArea();
        store.setString(MemAddress(MemAddress::StoredArea, 4, 13), QStringLiteral("Stored Four"));
        store.setInt(cc(1, 4, 0), 10);
        // Item 52 belongs to the area and not to a template; it shows below that copying an area
        // takes such values along.
        store.setInt(MemAddress(MemAddress::StoredArea, 52), 4);
    }
    MemStore store;
};

TEST_F(MemStoreCopies, CopyAreaMakesTheTargetHoldABank)
{
    // The source's own flag is 0, so the 1 found in the target after the copy is set by copyArea
    // and not copied.
    ASSERT_EQ(store.valueRange(MemAddress(MemAddress::StoredArea, 51)).value(), 0);
    store.copyArea(1, 5);
    EXPECT_EQ(store.valueRange(MemAddress(MemAddress::LibraryArea, 51)).value(), 1);
    EXPECT_TRUE(store.templateAt(5, 4) == store.templateAt(1, 4));
    EXPECT_EQ(store.valueRange(MemAddress(MemAddress::LibraryArea, 52)).value(), 4);

    // A missing area on either side: nothing happens.
    store.copyArea(1, 9);
    // With no source area, area 5 must keep what the first copy gave it, as the name check below
    // confirms.
    store.copyArea(9, 5);
    EXPECT_EQ(store.areaCount(), 9);
    EXPECT_EQ(store.string(MemAddress(MemAddress::LibraryArea, 4, 13)), QStringLiteral("Stored Four"));
}

TEST_F(MemStoreCopies, CopyAndExchangeOfEqualTemplatesChangeNothing)
{
    // Both templates are still default ones, so nothing would change and the result is false.
    EXPECT_FALSE(store.copyTemplate(0, 1, 0, 2));
    EXPECT_FALSE(store.exchangeTemplates(0, 1, 2, 3));
    EXPECT_TRUE(store.copyTemplate(1, 4, 0, 7));
    EXPECT_EQ(store.string(MemAddress(MemAddress::EditArea, 7, 13)), QStringLiteral("Stored Four"));
    // The same copy as two lines up: the target is equal to the source by now, so it reports no
    // change.
    EXPECT_FALSE(store.copyTemplate(1, 4, 0, 7));
    EXPECT_FALSE(store.copyTemplate(1, 4, 0, 50));
    EXPECT_FALSE(store.copyTemplate(9, 4, 0, 1));

    // Template 7 of area 0 holds the copy and template 0 of area 2 is a default one. After the
    // exchange the name is found in area 2, and area 0 has the empty name.
    EXPECT_TRUE(store.exchangeTemplates(0, 7, 2, 0));
    EXPECT_EQ(store.string(MemAddress(MemAddress::ReceivedStoredArea, 0, 13)), QStringLiteral("Stored Four"));
    EXPECT_EQ(store.string(MemAddress(MemAddress::EditArea, 7, 13)), QString());
    EXPECT_FALSE(store.exchangeTemplates(0, 7, 2, -1));
}

TEST_F(MemStoreCopies, SwapKnobsAcrossTemplatesAndAreas)
{
    EXPECT_FALSE(store.swapKnobs(1, 4, 0, 1, 4, 0)) << "a knob with itself";
    EXPECT_FALSE(store.swapKnobs(0, 0, 0, 0, 0, 1)) << "two equal knobs";
    // Knob 12 and, in the next line, area 9 do not exist, so the source knob must keep its 10 for
    // the swap below.
    EXPECT_FALSE(store.swapKnobs(1, 4, 0, 0, 0, 12));
    EXPECT_FALSE(store.swapKnobs(1, 4, 0, 9, 0, 0));

    // The 10 goes from 1/4/0 to 3/20/11, and the default 0 of that knob comes back in its place.
    EXPECT_TRUE(store.swapKnobs(1, 4, 0, 3, 20, 11));
    EXPECT_EQ(store.valueRange(cc(3, 20, 11)).value(), 10);
    EXPECT_EQ(store.valueRange(cc(1, 4, 0)).value(), 0);
}

TEST_F(MemStoreCopies, InitializeTemplateTakesTheDefaultTemplate)
{
    // The result tells whether the template changed, and template 0 of area 0 was not written to
    // by SetUp.
    EXPECT_FALSE(store.initializeTemplate(0, 0)) << "already the default";
    // No refreshDefaultTemplate() has run in this test, so the default template is a plain
    // TemplateRecord.
    EXPECT_TRUE(store.initializeTemplate(1, 4));
    EXPECT_TRUE(store.templateAt(1, 4) == TemplateRecord());
    EXPECT_FALSE(store.initializeTemplate(1, 50));
    EXPECT_FALSE(store.initializeTemplate(9, 0));
}

TEST_F(MemStoreCopies, DefaultTemplateComesFromTemplate49OfTheFactoryBank)
{
    // Templates count from 0, so index 49 is the fiftieth and last one, hence the name given to it
    // below.
    const MemAddress factoryName(MemAddress::FactoryBankArea, 49, 13);
    store.setString(factoryName, QStringLiteral("Factory 50"));
    store.setString(MemAddress(MemAddress::FactoryBankArea, 49, 15), QStringLiteral("Vireo"));
    store.setInt(MemAddress(MemAddress::FactoryBankArea, 49, 14), 1);
    store.setString(display(8, 49, 3), QStringLiteral("Cutoff"));
    store.setInt(cc(8, 49, 3), 74);

    // Comes after the writes to the factory bank, so that it finds them. It takes over the knobs
    // but leaves both names empty and the control type at 0, although the factory template has
    // them set.
    store.refreshDefaultTemplate();
    const TemplateRecord& defaults = store.defaultTemplate();
    EXPECT_EQ(defaults.name(), QString());
    EXPECT_EQ(defaults.zpxiName(), QString());
    EXPECT_EQ(defaults.controlTypeRange().value(), 0);
    EXPECT_EQ(defaults.knob(3).displayName(), QStringLiteral("Cutoff"));
    EXPECT_EQ(defaults.knob(3).ccNumberRange().value(), 74);

    // True this time: the default template now has Cutoff and 74 at knob 3, which template 5 of
    // area 0 does not.
    EXPECT_TRUE(store.initializeTemplate(0, 5));
    EXPECT_EQ(store.string(display(0, 5, 3)), QStringLiteral("Cutoff"));
    // The factory template has control type 1; the 0 here shows that the template was filled from
    // the default and not from the factory bank directly.
    EXPECT_EQ(store.valueRange(MemAddress(MemAddress::EditArea, 5, 14)).value(), 0);
}

TEST(MemStoreDefaultTemplate, WithoutAFactoryBankItIsADefaultTemplate)
{
    // A new store ends at area 5, so the factory bank's area 8 does not exist. The name written to
    // area 0 must not be used in its place.
    MemStore store;
    store.setString(MemAddress(MemAddress::EditArea, 0, 13), QStringLiteral("x"));
    store.refreshDefaultTemplate();
    EXPECT_TRUE(store.defaultTemplate() == TemplateRecord());
}

} // namespace
