// Host information: edition and version of the host, the supported-host rule
// and the newer-host rule; and the service's check of the host through the
// test host.

#include "extension/HostInfo.h"

#include "extension/interfaces/ClassIds.h"
#include "tests/extension/testhost/TestHost.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Quendor;
using testhost::FakeHostInfo;
using testhost::TestHost;

namespace {

using Text = std::optional<std::u16string>;

// One host as it describes itself, followed by what must be read from its three texts and what the
// rules must answer. An absent text stands for a host that gives none.
struct HostCase {
    Text name;
    Text version;
    Text build;
    int32 edition;
    // A part that cannot be read is -1. Major and minor count only with a dot after them: "7.5"
    // gives 7, -1, -1, and "8" gives no part at all.
    int32 major, minor, sub, buildNumber;
    // False as soon as the edition is 0 or one of the four numbers is -1.
    bool valid;
    bool supported;
    // Left empty for an invalid host and for edition 1, which is valid but not supported.
    std::optional<bool> newer; // nullopt: not decided
};

// Copies each UTF-16 unit into one char, which is enough for the plain ASCII names used here as
// trace labels.
std::string narrow(const Text& text)
{
    return text ? std::string(text->begin(), text->end()) : std::string("(null)");
}

// Neighbouring rows pin the limits. Edition 6 is supported from 5.5.0, with 5.4.9 just below, and
// newer from 6.5.0, with 6.4.99 just below; edition 5 becomes newer at 7.5.0. The lower-case and
// upper-case names show that case does not matter, and "Version 8.5.10 Build 3" that text around
// the numbers is skipped.
const HostCase HostCases[] = {
    {u"Quilmar 7", u"7.0.40", u"Build 212", 6, 7, 0, 40, 212, true, true, true},
    {u"tessaro 9", u"9.0.20", u"1", 5, 9, 0, 20, 1, true, true, true},
    {u"Tessaro 5", u"5.5.3", u"10", 5, 5, 5, 3, 10, true, false, false},
    {u"Quilmar", u"5.5.0", u"3", 6, 5, 5, 0, 3, true, true, false},
    {u"Quilmar", u"5.4.9", u"3", 6, 5, 4, 9, 3, true, false, false},
    {u"Quilmar", u"6.5.0", u"3", 6, 6, 5, 0, 3, true, true, true},
    {u"Quilmar", u"6.4.99", u"3", 6, 6, 4, 99, 3, true, true, false},
    {u"Tessaro", u"7.4.0", u"3", 5, 7, 4, 0, 3, true, true, false},
    {u"Tessaro", u"7.5.0", u"3", 5, 7, 5, 0, 3, true, true, true},
    {u"Tessaro", u"7.5", u"3", 5, 7, -1, -1, 3, false, false, std::nullopt},
    {u"Tessaro", u"Version 8.5.10 Build 3", u"3", 5, 8, 5, 10, 3, true, true, true},
    {u"Tessaro", u"8.5.10", u"Build", 5, 8, 5, 10, -1, false, false, std::nullopt},
    {u"Tessaro", u"8", u"3", 5, -1, -1, -1, 3, false, false, std::nullopt},
    {u"Tessaro Ultimate 8", u"8.0.0", u"1", 4, 8, 0, 0, 1, true, true, true},
    {u"TESSARO STUDIO 6", u"6.0.1", u"1", 4, 6, 0, 1, 1, true, true, false},
    {u"Tessaro Creator 7", u"7.5.0", u"1", 3, 7, 5, 0, 1, true, true, true},
    {u"Tessaro Home", u"9.0.0", u"1", 3, 9, 0, 0, 1, true, true, true},
    {u"Tessaro Essential", u"9.0.0", u"1", 2, 9, 0, 0, 1, true, true, true},
    {u"Tessaro Lite 10", u"10.0.0", u"1", 1, 10, 0, 0, 1, true, false, std::nullopt},
    {u"Other Studio 12", u"12.0.0", u"1", 0, 12, 0, 0, 1, false, false, std::nullopt},
    {std::nullopt, u"12.0.0", u"1", 0, 12, 0, 0, 1, false, false, std::nullopt},
};

} // namespace

TEST(HostInfo, EditionVersionAndRules)
{
    for (const HostCase& c : HostCases) {
        SCOPED_TRACE(narrow(c.name) + " " + narrow(c.version));
        // The test owns the reference that comes with the new object and gives it back at the end
        // of each pass.
        auto* info = new FakeHostInfo(c.name, c.version, c.build);
        DAWInfo daw(info);
        EXPECT_EQ(daw.edition(), c.edition);
        EXPECT_EQ(daw.majorVersion(), c.major);
        EXPECT_EQ(daw.minorVersion(), c.minor);
        EXPECT_EQ(daw.subVersion(), c.sub);
        EXPECT_EQ(daw.build(), c.buildNumber);
        EXPECT_EQ(daw.isValid(), c.valid);
        EXPECT_EQ(daw.isSupportedHost(), c.supported);
        bool newer = false;
        // The return value says whether there is an answer; the flag counts only when it is true.
        const bool decided = daw.decideNewerHost(newer);
        EXPECT_EQ(decided, c.newer.has_value());
        if (c.newer) {
            EXPECT_EQ(newer, *c.newer);
        }
        info->releaseHostReference();
    }
}

TEST(HostInfo, MissingTextsChangeNothing)
{
    auto* info = new FakeHostInfo(u"Quilmar 7", u"7.0.40", u"Build 212");
    DAWInfo daw(info);
    // With every text gone, identifying again still succeeds and keeps the values read before. A
    // null host information, in contrast, makes it fail.
    info->set(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(daw.identifyEdition(info));
    EXPECT_EQ(daw.edition(), 6);
    EXPECT_EQ(daw.majorVersion(), 7);
    EXPECT_EQ(daw.build(), 212);
    EXPECT_FALSE(daw.identifyEdition(nullptr));
    info->releaseHostReference();

    // Without host information the edition is 0 and the version parts are -1, the same marks an
    // unreadable text leaves.
    DAWInfo empty;
    EXPECT_EQ(empty.edition(), 0);
    EXPECT_EQ(empty.majorVersion(), -1);
    EXPECT_FALSE(empty.isValid());
}

TEST(HostInfo, CompareVersionSkipsNegativeParts)
{
    auto* info = new FakeHostInfo(u"Quilmar", u"6.2.1", u"1");
    DAWInfo daw(info);
    // The result is the sign of the host's version against the arguments, major first. A negative
    // argument leaves its part out.
    EXPECT_EQ(daw.compareVersion(6, -1, -1), 0);
    EXPECT_EQ(daw.compareVersion(6, 2, 1), 0);
    EXPECT_EQ(daw.compareVersion(6, 2, 0), 1);
    EXPECT_EQ(daw.compareVersion(6, 3, 0), -1);
    // The major part settles it, 6 against 5, so the larger 9 and 9 no longer matter.
    EXPECT_EQ(daw.compareVersion(5, 9, 9), 1);
    // Only the last part is compared: 1 is below 2, hence -1.
    EXPECT_EQ(daw.compareVersion(-1, -1, 2), -1);
    // The result is a position and not the digit: the first 2 in "Build 212" stands at index 6.
    // Without a digit, or without a text, it is -1.
    EXPECT_EQ(DAWInfo::firstDigit(u"Build 212"), 6);
    EXPECT_EQ(DAWInfo::firstDigit(u"none"), -1);
    EXPECT_EQ(DAWInfo::firstDigit(nullptr), -1);
    info->releaseHostReference();
}

TEST(HostInfo, ServiceAcceptsOnlySupportedHosts)
{
    struct Case {
        Text name, version, build;
        Brannik::tresult expected;
    } cases[] = {
        {u"Quilmar 7", u"7.0.40", u"Build 212", Brannik::ResultOk},
        {u"Tessaro Studio 9", u"9.0.20", u"1", Brannik::ResultOk},
        {u"Tessaro Lite 10", u"10.0.0", u"1", Brannik::ResultFalse},
        {u"Tessaro 5", u"5.5.3", u"10", Brannik::ResultFalse},
        {u"Quilmar", u"5.4.9", u"3", Brannik::ResultFalse},
        {u"Tessaro", u"7.5", u"3", Brannik::ResultFalse},
        {u"Other Studio 12", u"12.0.0", u"1", Brannik::ResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        TestHost host;
        // Has to come before startService, which judges the host while it initialises.
        host.hostInfo().set(c.name, c.version, c.build);
        EXPECT_EQ(host.startService(), c.expected);
        // The detector works only after an accepted initialisation.
        testhost::Ref<Brannik::IPluginBase> detector = host.create<Brannik::IPluginBase>(DetectorClassId);
        ASSERT_TRUE(detector);
        // No context is passed, so the detector's answer follows from how the service's own start
        // ended.
        EXPECT_EQ(detector->initialize(nullptr),
                  c.expected == Brannik::ResultOk ? Brannik::ResultOk : Brannik::ResultFalse);
    }
}

// Each block has its own test host, gone before the next is built, so no state carries over.
TEST(HostInfo, ServiceRefusesAContextWithoutHostInformationOrApplication)
{
    {
        TestHost host;
        host.application().setHostInfo(nullptr);
        EXPECT_EQ(host.startService(), Brannik::ResultFalse);
    }
    {
        TestHost host;
        host.application().setAnswersApplication(false);
        EXPECT_EQ(host.startService(), Brannik::ResultFalse);
    }
    {
        TestHost host;
        testhost::Ref<Brannik::IPluginBase> service = host.create<Brannik::IPluginBase>(ServiceClassId);
        ASSERT_TRUE(service);
        // Here the context itself is missing, which must give a plain refusal.
        EXPECT_EQ(service->initialize(nullptr), Brannik::ResultFalse);
    }
}

TEST(HostInfo, ServiceHoldsTheHostApplicationUntilItTerminates)
{
    TestHost host;
    ASSERT_EQ(host.startService(), Brannik::ResultOk);
    // One reference belongs to the test host and one to the service.
    EXPECT_EQ(host.application().refCount(), 2u);
    // The service has let go of the host information again by the time its start returns.
    EXPECT_EQ(host.hostInfo().refCount(), 1u);
    EXPECT_EQ(host.stopService(), Brannik::ResultOk);
    EXPECT_EQ(host.application().refCount(), 1u);
}
