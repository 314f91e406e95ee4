// The channel parameter resolver: instrument parameters by id, the channel's
// volume, pan and quick controls by channel id, host objects by class-name
// paths, and localised names and value texts turned back into English.

#include "extension/ParameterResolver.h"
#include "tests/extension/testhost/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testhost;
using namespace Quendor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fixture that builds a small tree of fake host objects and calls the resolver functions on it
// directly. Whatever the helpers hand out comes from host.make, so a test releases only the
// references the resolver gave it. A reference count of 1 is the resting state that the counts
// below start from.
class Resolver : public ::testing::Test {
protected:
    // Children are appended, so the order of the calls is the order in which the resolver meets
    // them. The "first child" and depth-first tests depend on that order.
    FakeHostObject* object(const std::string& className, IHostObject* parent = nullptr)
    {
        auto* made = host.make<FakeHostObject>(className);
        // The cast is unchecked: a parent given here has to be a FakeHostObject.
        if (parent)
            static_cast<FakeHostObject*>(parent)->children.push_back(made);
        return made;
    }
    // The name only labels the fake. The resolver finds a parameter by its key in an object's
    // parameters map or by its listed id, and takes the title from the owner, so a parameter made
    // without an owner resolves untitled.
    FakeParameter* parameter(const std::string& name, int32 id = 0, FUnknown* owner = nullptr)
    {
        auto* made = host.make<FakeParameter>(name, &host.updateRegistry(), owner);
        made->id = id;
        return made;
    }
    // Lists a parameter by id on an object, with a title.
    FakeParameter* listed(FakeHostObject* owner, int32 id, const std::u16string& title)
    {
        FakeParameter* made = parameter("id " + std::to_string(id), id, static_cast<IHostObject*>(owner));
        // The id goes into both tables: idParameters leads to the parameter, titles to the name
        // reported with it. The parameter itself carries the same id.
        owner->idParameters.push_back({id, made});
        owner->titles[id] = title;
        return made;
    }
    // A "Quick Controls" object with QuickControl1..8 and QDestination1..8.
    FakeHostObject* quickControls(FakeHostObject* channel)
    {
        FakeHostObject* quick = object("Quick Controls", channel);
        for (int q = 1; q <= 8; ++q) {
            const std::string control = "QuickControl" + std::to_string(q);
            const std::string destination = "QDestination" + std::to_string(q);
            // Copying the characters one by one into a UTF-16 string is right only for ASCII,
            // which these keys are.
            quick->parameters[std::u16string(control.begin(), control.end())] = parameter(control);
            quick->parameters[std::u16string(destination.begin(), destination.end())] = parameter(destination);
        }
        return quick;
    }
    // Registers the fake as the application's ILocalizer. The pointer is returned so that a test
    // can change words or language later and have the application see it at once.
    FakeLocalizer* localizer(const std::string& language)
    {
        auto* made = host.make<FakeLocalizer>(language);
        host.application().provide(ILocalizer::iid, static_cast<ILocalizer*>(made));
        return made;
    }

    TestHost host;
};

// Cuts each UTF-16 unit down to one char, so text outside ASCII gets garbled. That is good enough
// for the trace labels it is used for, but not for comparisons.
std::string narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

TEST_F(Resolver, QuickControlsResolveByChannelId)
{
    FakeHostObject* channel = object("Synth");
    // A child of another class comes first, so the quick controls have to be found by class name
    // and not by position.
    object("Inserts", channel);
    FakeHostObject* quick = quickControls(channel);
    for (int32 q = 1; q <= 8; ++q) {
        SCOPED_TRACE(q);
        // Ids 4 to 11 mean QuickControl1 to 8, and ids 12 to 19 mean QDestination1 to 8. For q = 3
        // the pair is 6 and 14, which the next test uses.
        const int32 ids[] = {q + 3, q + 11};
        // The list lives for one round only, so its bindings are destroyed before the check for
        // unreleased references after the loop.
        ParameterBindingList list;
        makeBindings(2, ids, &list);
        ASSERT_EQ(list.size(), 2u);
        // makeBindings sets only the ids; the objects stay null until a resolve fills them.
        EXPECT_EQ(list[0].object, nullptr);
        ASSERT_TRUE(resolveChannelParameters(channel, &list));
        // Adding q to the digit zero works for one digit only, which is enough for 1 to 8.
        const std::u16string control = u"QuickControl" + std::u16string(1, char16_t(u'0' + q));
        const std::u16string destination = u"QDestination" + std::u16string(1, char16_t(u'0' + q));
        EXPECT_EQ(list[0].object, quick->parameters[control]);
        EXPECT_EQ(list[1].object, quick->parameters[destination]);
        EXPECT_EQ(list[0].name, control);
        EXPECT_EQ(list[1].name, destination);
    }
    // Dropped bindings gave their references back.
    EXPECT_THAT(host.unreleased(), IsEmpty());
}

// The result tells whether there was a channel and a list to work on, not whether anything was
// found: an unresolved binding shows only in its null object and empty name.
TEST_F(Resolver, QuickControlsNeedExactlyOneQuickControlsObject)
{
    const int32 ids[] = {6, 14};
    ParameterBindingList list;
    FakeHostObject* bare = object("Synth");
    makeBindings(2, ids, &list);
    EXPECT_TRUE(resolveChannelParameters(bare, &list));
    EXPECT_EQ(list[0].object, nullptr);
    EXPECT_EQ(list[1].object, nullptr);
    EXPECT_TRUE(list[0].name.empty());

    // With two matching children the choice would be ambiguous, so neither is used, although both
    // hold a full set of controls.
    FakeHostObject* twice = object("Synth");
    quickControls(twice);
    quickControls(twice);
    makeBindings(2, ids, &list);
    EXPECT_TRUE(resolveChannelParameters(twice, &list));
    EXPECT_EQ(list[0].object, nullptr);
    EXPECT_EQ(list[1].object, nullptr);

    EXPECT_FALSE(resolveChannelParameters(nullptr, &list));
    EXPECT_FALSE(resolveChannelParameters(bare, nullptr));
}

// Channel ids are 0 for volume and 1 for pan. They are separate from the parameters' own ids (7,
// 8, 30), which serve to look up the title on the parameter's owner.
TEST_F(Resolver, VolumeAndPanOnMidiAndAudioChannels)
{
    // A MIDI channel pans with its own "pan"; other channels with the
    // "panX" of their first child that has one.
    FakeHostObject* midi = object("MidiChannel");
    FakeParameter* midiVolume = parameter("volume", 7, static_cast<IHostObject*>(midi));
    FakeParameter* midiPan = parameter("pan", 8, static_cast<IHostObject*>(midi));
    midi->parameters[u"volume"] = midiVolume;
    midi->parameters[u"pan"] = midiPan;
    midi->titles[7] = u"Volume";
    midi->titles[8] = u"Pan";

    FakeHostObject* audio = object("AudioChannel");
    FakeHostObject* first = object("Inserts", audio);
    FakeHostObject* second = object("Panner", audio);
    FakeHostObject* third = object("Panner", audio);
    // A decoy: the first child has a "pan" but no "panX", so the search has to go on to the second
    // child.
    first->parameters[u"pan"] = parameter("pan of inserts", 1, static_cast<IHostObject*>(first));
    FakeParameter* audioPan = parameter("panX", 30, static_cast<IHostObject*>(second));
    second->parameters[u"panX"] = audioPan;
    // The title sits on the panner, not on the channel, because the panner owns the parameter.
    // Channel id 1 leads to panX, whose own id 30 then gives "Left-Right".
    second->titles[30] = u"Left-Right";
    // A later sibling with a panX as well, to show that the search stops at the first one.
    third->parameters[u"panX"] = parameter("later panX", 31, static_cast<IHostObject*>(third));
    audio->parameters[u"pan"] = parameter("channel pan", 2); // not for an audio channel

    struct Case {
        const char* name;
        FakeHostObject* channel;
        int32 id;
        FakeParameter* expected;
        std::u16string title;
    };
    const Case cases[] = {
        {"MIDI volume", midi, 0, midiVolume, u"Volume"},  {"MIDI pan", midi, 1, midiPan, u"Pan"},
        {"audio pan", audio, 1, audioPan, u"Left-Right"}, {"audio volume (none)", audio, 0, nullptr, u""},
        {"second pan (reserved)", midi, 2, nullptr, u""}, {"unknown id", midi, 99, nullptr, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting with a stale name shows that the resolver clears it even when it finds nothing.
        std::u16string name = u"stale";
        IHostValue* found = resolveChannelParameter(c.channel, c.id, &name);
        EXPECT_EQ(found, c.expected ? static_cast<IHostValue*>(c.expected) : nullptr);
        EXPECT_EQ(name, c.title);
        if (found) {
            // One reference is the host's own, the other the caller's. Without the release below,
            // the parameter would stay at 2.
            EXPECT_EQ(c.expected->refCount(), 2u); // handed to the caller
            found->release();
        }
    }
    // A pan without an owner resolves, without a title.
    FakeHostObject* orphan = object("MidiChannel");
    orphan->parameters[u"pan"] = parameter("orphan pan", 3);
    std::u16string name = u"stale";
    IHostValue* pan = resolveChannelParameter(orphan, 1, &name);
    // An assertion that ends the test, since the pointer is used right after it.
    ASSERT_NE(pan, nullptr);
    EXPECT_TRUE(name.empty());
    pan->release();
}

TEST_F(Resolver, InstrumentParametersByIdDepthFirst)
{
    // Depth-first order here is instrument, Section, Nested, Later. Id 20 is listed on both Nested
    // and Later, so the deeper object wins over the one closer to the root.
    FakeHostObject* instrument = object("");
    FakeHostObject* section = object("Section", instrument);
    FakeHostObject* nested = object("Nested", section);
    FakeHostObject* later = object("Later", instrument);
    FakeParameter* own = listed(instrument, 10, u"Cutoff");
    listed(nested, 20, u"Deep Resonance");
    FakeParameter* deep = static_cast<FakeParameter*>(nested->idParameters.back().second);
    listed(later, 20, u"Later Resonance");
    listed(section, 30, u"Section Drive");

    std::u16string name;
    IHostValue* found = resolveParameterById(instrument, 10, &name);
    EXPECT_EQ(found, static_cast<IHostValue*>(own));
    EXPECT_EQ(name, u"Cutoff");
    found->release();
    // The first object in depth-first order that lists the id wins.
    found = resolveParameterById(instrument, 20, &name);
    EXPECT_EQ(found, static_cast<IHostValue*>(deep));
    EXPECT_EQ(name, u"Deep Resonance");
    found->release();
    name = u"stale";
    // A failed lookup returns null and empties the name, so a caller can't go on showing the
    // previous title.
    EXPECT_EQ(resolveParameterById(instrument, 40, &name), nullptr);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(resolveParameterById(nullptr, 10, &name), nullptr);

    // Two bindings of one id are both filled from the same object.
    const int32 ids[] = {20, 10, 20};
    ParameterBindingList list;
    makeBindings(3, ids, &list);
    EXPECT_TRUE(collectParameters(instrument, &list));
    EXPECT_EQ(list[0].object, static_cast<IHostValue*>(deep));
    EXPECT_EQ(list[2].object, static_cast<IHostValue*>(deep));
    EXPECT_EQ(list[1].object, static_cast<IHostValue*>(own));
    // The resting count of 1 plus one reference for each of the two bindings with id 20. The
    // reference from the single lookup above was already released, or this would be 4.
    EXPECT_EQ(deep->refCount(), 3u);
    list.clear();
    EXPECT_EQ(deep->refCount(), 1u);
    EXPECT_FALSE(collectParameters(nullptr, &list));
    EXPECT_FALSE(collectParameters(instrument, nullptr));
}

// A path is a list of class names separated by backslashes, matched level by level against the
// children. %BLANK% stands for an empty class name. All matches are collected across the branches,
// so "Slot\%BLANK%" finds the nameless child of both slots.
TEST_F(Resolver, ObjectPathsOfClassNames)
{
    FakeHostObject* channel = object("Synth");
    FakeHostObject* slot = object("Slot", channel);
    FakeHostObject* instrument = object("", slot);
    FakeHostObject* quick = object("Quick Controls", channel);
    object("slot", channel); // class names are compared exactly
    FakeHostObject* secondSlot = object("Slot", channel);
    FakeHostObject* secondInstrument = object("", secondSlot);

    struct Case {
        const char* path;
        std::vector<IHostObject*> expected;
    };
    const Case cases[] = {
        {"Slot\\%BLANK%", {instrument, secondInstrument}},
        {"Slot", {slot, secondSlot}},
        {"Quick Controls", {quick}},
        {"\\Quick Controls", {quick}},
        {"\\\\", {}},
        {"\\", {}},
        {"", {}},
        {"Slot\\\\%BLANK%", {instrument, secondInstrument}}, // each level drops one leading backslash
        {"%BLANK%", {}},
        {"Missing\\%BLANK%", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<IHostObject*> found;
        findObjectsByPath(nullptr, channel, c.path, &found);
        EXPECT_EQ(found, c.expected);
        // The single-object form answers only when the match is unique: "Slot" matches two objects
        // and so gives null.
        EXPECT_EQ(findObjectByPath(nullptr, channel, c.path), c.expected.size() == 1 ? c.expected.front() : nullptr);
    }
    std::vector<IHostObject*> found;
    // With neither a parent nor an application there is nowhere to start; a null path or a null
    // result list is ignored as well.
    findObjectsByPath(nullptr, nullptr, "Slot", &found);
    findObjectsByPath(nullptr, channel, nullptr, &found);
    findObjectsByPath(nullptr, channel, "Slot", nullptr);
    EXPECT_THAT(found, IsEmpty());

    // Without a parent, the path starts at the object tree's top level.
    FakeHostObject* mixer = object("ZPX Mixer");
    FakeHostObject* racks = object("ZPX Instruments", mixer);
    host.objectTree().add(u"ZPX Mixer", mixer);
    EXPECT_EQ(findObjectByPath(&host.application(), nullptr, "ZPX Mixer\\ZPX Instruments"), racks);
    // The racks hang below the mixer, so their class name alone isn't found at the top level.
    EXPECT_EQ(findObjectByPath(&host.application(), nullptr, "ZPX Instruments"), nullptr);
}

// Each call drops one leading backslash, cuts off the text up to the next one and leaves the rest
// in path. %BLANK% comes out as an empty head, so the end of a path must be told by the false
// result and not by an empty head.
TEST_F(Resolver, PathHeadsAreSplitOneAtATime)
{
    std::string path = "\\Slot\\%BLANK%";
    std::string head;
    ASSERT_TRUE(splitPathHead(&path, &head));
    EXPECT_EQ(head, "Slot");
    EXPECT_EQ(path, "%BLANK%");
    ASSERT_TRUE(splitPathHead(&path, &head));
    EXPECT_EQ(head, "");
    EXPECT_EQ(path, "");
    EXPECT_FALSE(splitPathHead(&path, &head));
}

// Only the exact two-letter code "us" counts, in either case; "en" and "usa" do not.
TEST_F(Resolver, EnglishHostsAreToldByTheirLanguageCode)
{
    struct Case {
        const char* language;
        bool english;
    };
    const Case cases[]
        = {{"us", true}, {"US", true}, {"uS", true}, {"de", false}, {"usa", false}, {"", false}, {"en", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        FakeLocalizer localizer(c.language);
        EXPECT_EQ(isEnglishHost(&localizer), c.english);
    }
    EXPECT_FALSE(isEnglishHost(nullptr));
}

// The word table maps English keys to local words, and the function under test goes the other way,
// replacing local words inside a longer name. "Quality" is special: it becomes "Q", and only in
// names that contain "EQ".
TEST_F(Resolver, LocalisedNamesAreTranslatedBack)
{
    FakeLocalizer* words = localizer("de");
    words->words = {
        {u"Volume", u"Lautst\u00e4rke"},
        {u"Pan", u"Panorama"},
        {u"Left-Right", u"Links-Rechts"},
        {u"EQ 1 Gain", u"EQ 1 Verst."},
        {u"EQ", u"EQ"},
        {u"Quality", u"G\u00fcte"},
        {u"On", u"Ein"},
        {u"Off", u"Aus"},
    };
    struct Case {
        std::u16string name;
        std::u16string english;
    };
    const Case cases[] = {
        {u"Lautst\u00e4rke", u"Volume"},
        {u"Panorama Links-Rechts", u"Pan Left-Right"},
        {u"EQ 1 Verst.", u"EQ 1 Gain"},
        {u"EQ 2 G\u00fcte", u"EQ 2 Q"},
        {u"Filter G\u00fcte", u"Filter G\u00fcte"}, // no "EQ" in it
        {u"EQ - EQ1 Verst.", u"EQ - EQ 1 Verst."}, // keys are translated before the bands are spaced
        {u"EQ - EQ1 Gain", u"EQ - EQ 1 Gain"},
        {u"EQ - EQ4 EQ2 EQ5", u"EQ - EQ 4 EQ 2 EQ5"},
        {u"EQ - EQ5 Gain", u"EQ - EQ5 Gain"},
        {u"Filter EQ1", u"Filter EQ1"},
        {u"Cutoff", u"Cutoff"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.english));
        std::u16string name = c.name;
        englishParameterName(&host.application(), &name);
        EXPECT_EQ(name, c.english);
    }

    // An English host keeps the names but still spaces the EQ bands.
    words->language = "US";
    std::u16string name = u"Lautst\u00e4rke";
    englishParameterName(&host.application(), &name);
    EXPECT_EQ(name, u"Lautst\u00e4rke");
    name = u"EQ - EQ2 Gain";
    englishParameterName(&host.application(), &name);
    EXPECT_EQ(name, u"EQ - EQ 2 Gain");

    // Without a localizer only the spacing applies.
    host.application().withdraw(ILocalizer::iid);
    name = u"EQ - EQ3 G\u00fcte";
    englishParameterName(&host.application(), &name);
    EXPECT_EQ(name, u"EQ - EQ 3 G\u00fcte");
}

// A text is replaced only when it matches as a whole: other case, a trailing space or a unit such
// as " dB" leaves it alone.
TEST_F(Resolver, ValueTextsOnOffAndInfinity)
{
    FakeLocalizer* words = localizer("de");
    words->words = {{u"On", u"Ein"}, {u"Off", u"Aus"}};
    struct Case {
        std::u16string text;
        std::u16string english;
    };
    const Case cases[] = {
        {u"Ein", u"On"},          {u"Aus", u"Off"},     {u"ein", u"ein"},   {u"Ein ", u"Ein "},
        {u"-\u221e", u"-oo"},     {u"+\u221e", u"+oo"}, {u"\u221e", u"oo"}, {u"-\u221e dB", u"-\u221e dB"},
        {u"-6.0 dB", u"-6.0 dB"}, {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.english));
        std::u16string text = c.text;
        englishOnOff(&host.application(), &text);
        EXPECT_EQ(text, c.english);
    }
    words->language = "us";
    std::u16string text = u"Ein";
    englishOnOff(&host.application(), &text);
    EXPECT_EQ(text, u"Ein");
    text = u"-\u221e";
    // The infinity sign is handled even without an application, since it needs no localizer.
    englishOnOff(nullptr, &text);
    EXPECT_EQ(text, u"-oo");
    std::u16string empty;
    EXPECT_FALSE(normalizeInfinity(&empty));
    EXPECT_FALSE(normalizeInfinity(nullptr));
}
