// OK, Cancel, the keys and the three resets: offline the working copy goes
// straight into the edit buffer; online the editor goes offline and the
// whole bank is sent as one bulk transfer, here to the in-process keyboard
// emulator.
#include "tests/support/editor/LibraryTestSupport.h"

#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/support/memory/MemoryTestSupport.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "memory/MemAddress.h"
#include "memory/MemController.h"
#include "tools/emulator/VirtualKeyboard.h"
#include "widgets/CSimpleNotifier.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using librarytest::areaText;
using librarytest::LibraryOnWindowTest;
using librarytest::templateText;

namespace {

// Drives the library page through its buttons, keys and reset calls and then reads the memory
// areas, the current template number and the edit flags to see what the decision did. The tests
// edit area 5, the working copy, and look for the result in area 0, the edit buffer. The reset
// tests run once per source area, offline and again with an emulated keyboard attached. The online
// tests must open the ports before deciding, and run the bulk send themselves before comparing the
// keyboard's memory with the editor's.
class DecideTest : public LibraryOnWindowTest {
protected:
    // Counts notifications of area 0's current template number.
    std::unique_ptr<CSimpleNotifier> watchCurrentTemplate(int* count)
    {
        auto notifier = std::make_unique<CSimpleNotifier>(QStringLiteral("currentTemplateNumber"), nullptr);
        notifier->setAddressIndex(0, 0);
        notifier->setMemControllerFactory(window->memControllerFactory());
        notifier->bindController();
        // The lambda holds the raw pointer, so the caller's counter must outlive the returned
        // notifier. Zeroing the counter last drops whatever was counted while the notifier was
        // being set up.
        QObject::connect(notifier.get(), &CSimpleNotifier::update, [count] { ++*count; });
        *count = 0;
        return notifier;
    }
};

TEST_F(DecideTest, CancelAfterChangesLeavesTheEditBufferAndClearsTheFlag)
{
    openLibrary(5);
    const QStringList edit = memtest::memoryLines(api(), {0, 1});
    page->initializeTemplate();
    api().exchangeTemplates(5, 1, 5, 2);
    api().copyArea(8, 5);
    // Without this check the zero expected after Cancel would also pass if the edits had never
    // raised the flag.
    ASSERT_EQ(libraryEditFlag(), 1);

    page->btnCancel->click();
    EXPECT_EQ(libraryEditFlag(), 0);
    EXPECT_EQ(memtest::firstDifference(edit, memtest::memoryLines(api(), {0, 1})), QString());
}

TEST_F(DecideTest, OkWithoutChangesOnlySelectsTheTemplate)
{
    openLibrary(5);
    const QStringList edit = areaText(api(), 0);
    page->listTemplate->setValue(33);
    page->btnOK->click();
    EXPECT_EQ(currentTemplate(), 33);
    EXPECT_EQ(areaText(api(), 0), edit);
    EXPECT_EQ(libraryEditFlag(), 0);
}

TEST_F(DecideTest, OkAfterChangesAppliesTheWorkingCopyOffline)
{
    openLibrary(5);
    api().exchangeTemplates(5, 1, 5, 2);
    // Declared before the notifier, so it is destroyed after it and the captured pointer stays
    // valid.
    int told = 0;
    auto notifier = watchCurrentTemplate(&told);
    page->listTemplate->setValue(6); // the current template already
    page->btnOK->click();

    EXPECT_EQ(areaText(api(), 0), areaText(api(), 5));
    EXPECT_EQ(currentTemplate(), 6);
    EXPECT_GE(told, 1) << "observers hear of the number even when it did not change";
    EXPECT_EQ(fileEditFlag(), 1);
    EXPECT_EQ(libraryEditFlag(), 0);
    EXPECT_FALSE(api().isOnline());
}

TEST_F(DecideTest, DoubleClickOnTheCurrentBankRowDecides)
{
    openLibrary(9);
    // The swap involves template 9 itself, so the row being double-clicked belongs to a changed
    // working copy, which then has to reach area 0.
    api().exchangeTemplates(5, 9, 5, 10);
    const QPoint at = rowCentre(page->listTemplate, 9);
    widgettest::doubleClick(page->listTemplate, at);
    EXPECT_EQ(currentTemplate(), 9);
    EXPECT_EQ(areaText(api(), 0), areaText(api(), 5));
    EXPECT_EQ(libraryEditFlag(), 0);
}

TEST_F(DecideTest, EscCancelsAndReturnOkays_UnlessTheKeysAreSwitchedOff)
{
    openLibrary(2);
    const QStringList edit = areaText(api(), 0);
    api().exchangeTemplates(5, 0, 5, 1);

    page->setShortcutsEnabled(false);
    QTest::keyClick(page->listTemplate, Qt::Key_Escape);
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
    // decision that arrives late the chance to clear the flag and fail the next line.
    testsupport::spinFor(250);
    EXPECT_EQ(libraryEditFlag(), 1);

    page->setShortcutsEnabled(true);
    QTest::keyClick(page->listTemplate, Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([&] { return libraryEditFlag() == 0; }, 2000));
    EXPECT_EQ(areaText(api(), 0), edit);

    // Cancel went back to the template page; the keys belong to the library.
    openLibrary(14);
    api().exchangeTemplates(5, 0, 5, 1);
    QTest::keyClick(page->listTemplate, Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return libraryEditFlag() == 0; }, 2000));
    EXPECT_EQ(currentTemplate(), 14);
    EXPECT_EQ(areaText(api(), 0), areaText(api(), 5));

    openLibrary(14);
    api().exchangeTemplates(5, 3, 5, 4);
    // Qt reports the keypad's Enter as Key_Enter and the main key as Key_Return, so each needs its
    // own pass with a freshly opened page and a new edit.
    QTest::keyClick(page->listTemplate, Qt::Key_Enter);
    ASSERT_TRUE(testsupport::waitUntil([&] { return libraryEditFlag() == 0; }, 2000));
    EXPECT_EQ(areaText(api(), 0), areaText(api(), 5));
}

// Each reset copies its source onto the working copy and applies it.
struct ResetCase {
    // Also serves as the test name suffix, so it must be unique among the cases and use only
    // characters GoogleTest accepts there.
    const char* name;
    int sourceArea; // 1 stored data, 3 start-up data, 8 factory settings
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ResetCase. Otherwise a failure would print the raw bytes of the struct.
void PrintTo(const ResetCase& reset, std::ostream* os)
{
    *os << reset.name;
}

// Any source area other than 1 and 3 ends in the factory reset, so a new case with another area
// needs its own branch here.
void runReset(EditorLibrary* page, const ResetCase& reset, int templ)
{
    if (reset.sourceArea == 1)
        page->resetStoredData(templ);
    else if (reset.sourceArea == 3)
        page->restoreHWBackup(templ);
    else
        page->resetFactorySet(templ);
}

class OfflineResetTest : public DecideTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(OfflineResetTest, AppliesItsSourceToTheEditBuffer)
{
    const ResetCase& reset = GetParam();
    openLibrary(11);
    // The expected texts are taken before the reset because it writes to several areas. For the
    // start-up case area 3 goes to 5 and 0, and area 2 goes to 1.
    const QStringList source = areaText(api(), reset.sourceArea);
    const QStringList receivedStored = areaText(api(), 2);
    const QStringList stored = areaText(api(), 1);
    // If the edit buffer already equalled the source, the comparison after the reset would prove
    // nothing.
    ASSERT_NE(areaText(api(), 0), source);

    runReset(page, reset, -1);
    EXPECT_EQ(areaText(api(), 0), source);
    EXPECT_EQ(areaText(api(), 5), source);
    EXPECT_EQ(currentTemplate(), 11) << "-1 stands for the bank list's current row";
    EXPECT_EQ(fileEditFlag(), 1);
    EXPECT_EQ(libraryEditFlag(), 0);
    if (reset.sourceArea == 3)
        EXPECT_EQ(areaText(api(), 1), receivedStored) << "the received stored templates become the stored ones";
    else
        EXPECT_EQ(areaText(api(), 1), stored);
}

TEST_P(OfflineResetTest, FromTheTemplatePageKeepsItsTemplateNumber)
{
    // No openLibrary here, so the template number is passed explicitly instead of -1.
    const ResetCase& reset = GetParam();
    // The template page calls the reset while the library is not shown.
    runReset(page, reset, 42);
    EXPECT_EQ(areaText(api(), 0), areaText(api(), reset.sourceArea));
    EXPECT_EQ(currentTemplate(), 42);
}

INSTANTIATE_TEST_SUITE_P(Library, OfflineResetTest,
                         ::testing::Values(ResetCase {"stored", 1}, ResetCase {"startup", 3}, ResetCase {"factory", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Online, against the keyboard emulator ----------------------------------

int portId(const QStringList& entries, const QString& name)
{
    // Entries have the form id;name. For "3;Keys-1" and the name "Keys-1" the result is 3. The
    // name is everything after the first semicolon, so it may contain further ones.
    for (const QString& entry : entries)
        if (entry.section(QLatin1Char(';'), 1) == name)
            return entry.section(QLatin1Char(';'), 0, 0).toInt();
    // Zero is returned when no entry matches, and toInt also gives zero for an id that is not a
    // number.
    return 0;
}

class OnlineTest : public DecideTest {
protected:
    // The keyboard goes before the memory API: its ports close first.
    ~OnlineTest() override { api().closePorts(); }

    void goOnline()
    {
        const QStringList inputs = api().inputPortNames();
        const QStringList outputs = api().outputPortNames();
        const QString name = QStringLiteral("Varelo TK37/TK52");
        // Two inputs, ending in -1 and -5, and one output, ending in -5. A failed ASSERT leaves
        // only this helper; the calling test goes on with the failure recorded.
        ASSERT_TRUE(
            api().openPorts(portId(inputs, name + "-1"), portId(inputs, name + "-5"), portId(outputs, name + "-5")));
        api().setOnline(1);
        ASSERT_TRUE(api().isOnline());
    }

    // The send of everything that the synchronisation overlay runs after
    // the page asked for it.
    bool sendAllAndWait(bool editOnly)
    {
        // The spy must exist before sendAll, or a completion signalled during that call would be
        // missed.
        QSignalSpy done(memory.get(), &RemoteMemAPI::completeBulkTransmit);
        api().beginBusy();
        api().setBulkTransmitting(true);
        // When sendAll refuses, the short circuit skips the 30 second wait, and endBusy still runs
        // to balance beginBusy.
        const bool sent = api().sendAll(editOnly) && testsupport::waitUntil([&] { return done.count() > 0; }, 30000);
        api().endBusy();
        return sent && keyboard->waitIdle();
    }

    ::testing::AssertionResult keyboardHolds(kbemu::Memory memory, int area)
    {
        // Stops at the first template that differs and reports both versions. The parameter named
        // memory hides the fixture's member of that name in here.
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            const TemplateRecord kept = keyboard->templateAt(memory, t);
            const TemplateRecord held = prototest::readTemplate(api(), area, t);
            if (kept != held)
                return ::testing::AssertionFailure() << "template " << t << "\n keyboard " << prototest::describe(kept)
                                                     << "\n editor   " << prototest::describe(held);
        }
        return ::testing::AssertionSuccess();
    }

    // Built after the base fixture, whose midi it uses, and destroyed before it, but only once the
    // destructor body has closed the ports.
    std::unique_ptr<kbemu::VirtualKeyboard> keyboard = std::make_unique<kbemu::VirtualKeyboard>(midi);
};

class OnlineResetTest : public OnlineTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(OnlineResetTest, GoesOfflineSendsNothingAloneAndLeavesTheBankToOneBulkSend)
{
    const ResetCase& reset = GetParam();
    // Banks the keyboard can hold (7-bit texts without trailing blanks).
    std::mt19937 random(7);
    // The fixed seed gives the same banks on every run, while the running generator fills each
    // area with different templates. This happens before goOnline, so the writes are made offline.
    for (int area : {0, 1, 2, 3, 8})
        for (int t = 0; t < MemAddress::TemplateCount; ++t)
            prototest::writeTemplate(api(), area, t, prototest::randomTemplate(random));
    openLibrary(11);
    goOnline();
    // Drops what going online produced, so the count of zero below concerns the reset alone.
    keyboard->clearLog();

    runReset(page, reset, -1);
    EXPECT_FALSE(api().isOnline()) << "the edits are not sent one by one";
    EXPECT_EQ(areaText(api(), 0), areaText(api(), reset.sourceArea));
    EXPECT_EQ(currentTemplate(), 11);
    testsupport::spinFor(200);
    EXPECT_EQ(keyboard->receivedCount(), size_t(0));

    // The synchronisation sends the edit buffer (and, after a reset to the
    // start-up data, the stored templates), then the work the page left.
    const bool restore = reset.sourceArea == 3;
    // The start-up case passes false and sends the stored templates too; the other two pass true
    // for the edit buffer only.
    ASSERT_TRUE(sendAllAndWait(!restore));
    EXPECT_TRUE(keyboardHolds(kbemu::Memory::Edit, 0));
    EXPECT_EQ(keyboard->currentTemplate(), 11);
    if (restore) {
        EXPECT_TRUE(keyboardHolds(kbemu::Memory::Stored, 1));
        EXPECT_EQ(keyboard->counters().emptyBulks, 1);
        EXPECT_EQ(keyboard->counters().stores, 0);
    } else {
        EXPECT_EQ(keyboard->counters().stores, 1) << "the reset bank is stored on the keyboard";
        EXPECT_EQ(keyboard->counters().emptyBulks, 0);
        // Compared with area 0, not area 1, because the keyboard stored the bank it had just
        // received as its edit buffer.
        EXPECT_TRUE(keyboardHolds(kbemu::Memory::Stored, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Library, OnlineResetTest,
                         ::testing::Values(ResetCase {"stored", 1}, ResetCase {"startup", 3}, ResetCase {"factory", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnlineTest, OkWithoutChangesSendsTheTemplateChoiceAtOnce)
{
    openLibrary(3);
    goOnline();
    page->listTemplate->setValue(21);
    page->btnOK->click();
    EXPECT_TRUE(api().isOnline());
    // The choice travels through the emulator, so the number is polled for up to five seconds,
    // with no bulk send started by the test.
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyboard->currentTemplate() == 21; }, 5000));
}

} // namespace
