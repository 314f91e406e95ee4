// The memory API: write rules with their notifications, edit flags and sends
// (observed through the recording link), the busy counter, copies and
// exchanges, the store, the sent current-template numbers, transfer state.
#include "memory/RemoteMemAPI.h"
#include "tests/support/memory/MemoryTestSupport.h"
#include "tests/support/memory/RecordingLink.h"

#include <QMetaMethod>

#include <atomic>
#include <functional>
#include <thread>

using memtest::AddressObserver;

namespace {

// These two addresses are built from a number alone, with no area, while CurrentTemplate is a
// value inside area 0. The recording link prints CurrentTemplate as "0 52 -1 -1", where -1 fills
// the knob and sub-field places that the address leaves out.
const MemAddress FileEdit(MemAddress::FileEditFlag);
const MemAddress LibraryEdit(MemAddress::LibraryEditFlag);
const MemAddress CurrentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);

// Short form for the controller-number sub-field of a knob. In the recorded sends it appears as
// the fourth number: cc(0, 7, 3) set to 64 is logged as "value 0 7 3 1 = 64".
MemAddress cc(int area, int templ, int knob)
{
    return MemAddress(area, templ, knob, MemAddress::CcNumber);
}

// Each test gets a new API object with a recording link and the editor areas set up, but offline
// and with no port open. Tests that expect sends must call goOnline() first.
class RemoteMemAPITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pointer refers to the link now installed in the API. A test that installs another
        // link must assign it again, because sent() reads through it.
        link = &memtest::installRecordingLink(api);
        memtest::setUpEditorAreas(api);
        // The edit flags start at 0, so a flag that reads 1 later was raised by the test's own
        // steps.
        setFlags(0, 0);
    }
    // Ports open and the keyboard online: edits of area 0 are sent.
    void goOnline()
    {
        // ASSERT_TRUE returns without a value when it fails, so this helper has to stay a void
        // function.
        ASSERT_TRUE(api.openPorts(1, 5, 5));
        api.setOnline(1);
        // Opening the ports is itself recorded by the link. Clearing the list here lets tests
        // compare it with exactly the sends they cause.
        link->calls().clear();
    }
    // The flags are written through the ordinary setInt, so a flag that really changes tells its
    // observers. Call this before an observer of that flag is created when its count matters.
    void setFlags(int fileEdit, int libraryEdit)
    {
        api.setInt(FileEdit, fileEdit);
        api.setInt(LibraryEdit, libraryEdit);
    }
    int flag(const MemAddress& address) { return api.valueRange(address).value(); }
    // Returns the live list of the current link, not a copy, so sent().clear() empties the record
    // itself.
    QStringList& sent() { return link->calls(); }

    RemoteMemAPI api;
    memtest::RecordingLink* link = nullptr;
};

TEST(RemoteMemAPIMeta, DeclaresItsFourSignalsInOrderAndNoSlots)
{
    const QMetaObject& meta = RemoteMemAPI::staticMetaObject;
    EXPECT_STREQ(meta.className(), "RemoteMemAPI");
    QStringList signalNames;
    // Starting at methodOffset() skips the methods inherited from QObject, so the list holds just
    // what the class declares itself.
    for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
        const QMetaMethod method = meta.method(index);
        EXPECT_NE(method.methodType(), QMetaMethod::Slot) << method.methodSignature().constData();
        if (method.methodType() == QMetaMethod::Signal)
            signalNames << QString::fromLatin1(method.methodSignature());
    }
    // Comparing whole lists checks names, number and order together. A signal that is added,
    // renamed or moved makes this fail.
    EXPECT_EQ(signalNames,
              QStringList({"completeBulkReceive()", "completeBulkTransmit()", "notifiedCurrentTemplateNumber()",
                           "portActivated()"}));
}

TEST_F(RemoteMemAPITest, StartState)
{
    // A separate object is used because the fixture's own has already had a link installed, areas
    // set up and flags written.
    RemoteMemAPI fresh;
    EXPECT_EQ(fresh.areaCount(), 6);
    EXPECT_FALSE(fresh.isOnline());
    EXPECT_TRUE(fresh.isTransmitEnabled());
    EXPECT_TRUE(fresh.isIdle());
    EXPECT_TRUE(fresh.activationWatch());
    EXPECT_FALSE(fresh.isAutoSyncActive());
    EXPECT_FALSE(fresh.isFileOpenPending());
    EXPECT_TRUE(fresh.isTransferActive());
    EXPECT_FALSE(fresh.isBulkTransmitting());
    EXPECT_FALSE(fresh.isBulkReceiving());
    // Number 51 is the bank-available flag of an area. It begins as 1 for the edit area and 0 for
    // the stored area.
    EXPECT_EQ(fresh.valueRange(MemAddress(MemAddress::EditArea, 51)).value(), 1);
    EXPECT_EQ(fresh.valueRange(MemAddress(MemAddress::StoredArea, 51)).value(), 0);
    EXPECT_EQ(fresh.addressTable()->names().size(), 28);
    // The six areas are numbered 0 to 5, so the appended one gets index 6, which is also the old
    // area count.
    EXPECT_EQ(fresh.appendArea(), 6);
}

TEST_F(RemoteMemAPITest, UnchangedWriteNotifiesNobodyAndSendsNothing)
{
    goOnline();
    AddressObserver observer(api, cc(0, 7, 3));
    AddressObserver fileEditObserver(api, FileEdit);
    // Four ways for a write to have no effect: the value is already 0, 128 is refused, knob 12
    // names no parameter, and an empty address names nothing. Each returns false before any
    // observer, flag or send is reached.
    EXPECT_FALSE(api.setInt(cc(0, 7, 3), 0));
    EXPECT_FALSE(api.setInt(cc(0, 7, 3), 128));
    EXPECT_FALSE(api.setInt(cc(0, 7, 12), 5));
    EXPECT_FALSE(api.setInt(MemAddress(), 1));
    EXPECT_EQ(observer.count(), 0);
    EXPECT_EQ(fileEditObserver.count(), 0);
    EXPECT_EQ(flag(FileEdit), 0);
    EXPECT_EQ(sent(), QStringList());
}

TEST_F(RemoteMemAPITest, EditOfTheEditBufferWhileOnlineNotifiesFlagsAndSendsOnce)
{
    goOnline();
    // The observers append their names to one shared list, which makes the order of calls across
    // different addresses visible.
    QStringList order;
    AddressObserver first(api, cc(0, 7, 3), "first", &order);
    AddressObserver otherKnob(api, cc(0, 7, 4), "other knob", &order);
    // This address is the same knob without a sub-field. It must stay silent when the controller
    // number changes, so observers are matched by exact address here and not by the enclosing
    // knob.
    AddressObserver wholeKnob(api, MemAddress(MemAddress::EditArea, 7, 3), "knob without sub-field", &order);
    AddressObserver second(api, cc(0, 7, 3), "second", &order);
    AddressObserver fileEditObserver(api, FileEdit, "fileEditFlag", &order);

    EXPECT_TRUE(api.setInt(cc(0, 7, 3), 64));
    // Observers of the written address come first, in the order they were registered, and the file
    // edit flag's observer comes after them.
    EXPECT_EQ(order, QStringList({"first", "second", "fileEditFlag"}));
    EXPECT_EQ(flag(FileEdit), 1);
    // One write gives one send, although it also raised the file edit flag: that second change
    // stays inside the editor.
    EXPECT_EQ(sent(), QStringList({"value 0 7 3 1 = 64"}));

    // Already edited: the flag's observers are not told again.
    order.clear();
    EXPECT_TRUE(api.setInt(cc(0, 7, 3), 65));
    EXPECT_EQ(order, QStringList({"first", "second"}));
}

TEST_F(RemoteMemAPITest, WhileBusyEditsAreSentButDoNotMarkTheFile)
{
    goOnline();
    // A count above 0 makes the API busy. The edit then still reaches memory and the link, but the
    // step that raises the file edit flag is left out.
    api.beginBusy();
    EXPECT_FALSE(api.isIdle());
    EXPECT_TRUE(api.setInt(cc(0, 7, 3), 64));
    EXPECT_EQ(flag(FileEdit), 0);
    EXPECT_EQ(sent(), QStringList({"value 0 7 3 1 = 64"}));
    api.endBusy();
    EXPECT_TRUE(api.isIdle());
    // This call has no matching beginBusy(). If it took the counter to -1, the next beginBusy()
    // would bring it to 0 and isIdle() would wrongly be true.
    api.endBusy();
    api.beginBusy();
    EXPECT_FALSE(api.isIdle()) << "the counter never goes below 0";
    api.endBusy();
}

// One write with its expected effects. The value must differ from what the address holds at that
// moment, or the write counts as unchanged and the row tests nothing.
struct WriteCase {
    const char* what;
    MemAddress address;
    int value;
    int fileEditAfter;
    // The complete list of expected link calls; an empty list means that nothing may be sent.
    QStringList sends;
};

TEST_F(RemoteMemAPITest, WhichWritesMarkTheFileAndWhichAreSent)
{
    // The rows share one API object and their values stay in memory, so each row uses an address
    // of its own. The bank-available row writes 0 because that flag starts at 1 in area 0; writing
    // 1 would not be a change.
    const WriteCase cases[] = {
        {"area 0 knob", cc(0, 2, 0), 9, 1, {"value 0 2 0 1 = 9"}},
        {"area 1 knob: file edited, not sent", cc(1, 2, 0), 9, 1, {}},
        {"area 5 knob: neither", cc(5, 2, 0), 9, 0, {}},
        {"fileEditFlag itself", FileEdit, 1, 1, {}},
        {"bankAvailableFlag of area 0", MemAddress(MemAddress::EditArea, 51), 0, 0, {}},
        {"area 0 controlType", MemAddress(MemAddress::EditArea, 2, 14), 1, 1, {"value 0 2 14 -1 = 1"}},
        {"bankEditFlag is never sent", MemAddress(MemAddress::BankEditFlag), 1, 0, {}},
        {"current template of area 0", CurrentTemplate, 3, 1, {"value 0 52 -1 -1 = 3"}},
    };
    goOnline();
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are reset before the call list is cleared and the observer is made, so the
        // reset cannot show up in what this row measures.
        setFlags(0, 0);
        sent().clear();
        AddressObserver observer(api, c.address);
        EXPECT_TRUE(api.setInt(c.address, c.value));
        EXPECT_EQ(observer.count(), 1);
        EXPECT_EQ(flag(FileEdit), c.fileEditAfter);
        // Holds for the area 5 row too: a plain setInt into the library area does not raise the
        // library edit flag. The copy tests below show operations that do.
        EXPECT_EQ(flag(LibraryEdit), 0);
        EXPECT_EQ(sent(), c.sends);
    }
}

TEST_F(RemoteMemAPITest, NothingIsSentOfflineWithTransmissionOffOrWithoutPorts)
{
    // Online flag set but no port open: no encoder, nothing sent.
    api.setOnline(1);
    // The write itself succeeds in each of these cases. Sending is a separate step, so its absence
    // does not turn the result into false.
    EXPECT_TRUE(api.setInt(cc(0, 1, 1), 5));
    EXPECT_EQ(sent(), QStringList());

    goOnline();
    api.setTransmitEnabled(false);
    EXPECT_TRUE(api.setInt(cc(0, 1, 1), 6));
    EXPECT_TRUE(api.setString(MemAddress(MemAddress::EditArea, 1, 13), QStringLiteral("Piano")));
    // Transmission is switched on again before going offline, so the last write is held back by
    // the online flag alone.
    api.setTransmitEnabled(true);
    api.setOnline(0);
    EXPECT_TRUE(api.setInt(cc(0, 1, 1), 7));
    EXPECT_EQ(sent(), QStringList());
}

TEST_F(RemoteMemAPITest, TextWritesFollowTheSameRules)
{
    goOnline();
    AddressObserver observer(api, MemAddress(MemAddress::EditArea, 4, 2, 0));
    EXPECT_TRUE(api.setString(MemAddress(MemAddress::EditArea, 4, 2, 0), QStringLiteral("Cutoff")));
    EXPECT_EQ(observer.count(), 1);
    EXPECT_EQ(flag(FileEdit), 1);
    // The 16-letter text is refused. The next line then writes "Cutoff" again and gets false for
    // being unchanged, which proves that the refused text left the old one in place.
    EXPECT_FALSE(api.setString(MemAddress(MemAddress::EditArea, 4, 2, 0), QStringLiteral("ABCDEFGHIJKLMNOP")));
    EXPECT_FALSE(api.setString(MemAddress(MemAddress::EditArea, 4, 2, 0), QStringLiteral("Cutoff")));
    EXPECT_EQ(observer.count(), 1);
    EXPECT_EQ(sent(), QStringList({"text 0 4 2 0 = Cutoff"}));

    // The file name always counts as changed, notifies, and is never sent.
    setFlags(0, 0);
    sent().clear();
    AddressObserver fileNameObserver(api, MemAddress(MemAddress::FileName));
    EXPECT_TRUE(api.setString(MemAddress(MemAddress::FileName), QStringLiteral("/tmp/a.Q7M")));
    EXPECT_TRUE(api.setString(MemAddress(MemAddress::FileName), QStringLiteral("/tmp/a.Q7M")));
    // Both calls pass the same path, yet each one notifies. Observers of the file name must
    // therefore cope with being told about an equal name.
    EXPECT_EQ(fileNameObserver.count(), 2);
    EXPECT_EQ(flag(FileEdit), 0);
    EXPECT_EQ(sent(), QStringList());
}

TEST_F(RemoteMemAPITest, SetOnlineNotifiesOnlyItsOwnObserversOnAChange)
{
    AddressObserver online(api, MemAddress(MemAddress::OnlineFlag));
    AddressObserver fileEdit(api, FileEdit);
    EXPECT_TRUE(api.setOnline(1));
    // A repeated 1 is no change, and 2 is refused. Neither notifies, and the flag keeps its
    // earlier value, so isOnline() still holds.
    EXPECT_FALSE(api.setOnline(1));
    EXPECT_FALSE(api.setOnline(2));
    EXPECT_TRUE(api.isOnline());
    EXPECT_EQ(online.count(), 1);
    EXPECT_EQ(fileEdit.count(), 0);
}

TEST_F(RemoteMemAPITest, BankAvailableFlagBypassesObservers)
{
    AddressObserver observer(api, MemAddress(MemAddress::ReceivedEditArea, 51));
    // The call returns a reference to the live record. Writing through it changes the value in
    // memory but bypasses the notifications that setInt would give.
    RangedValue& record = api.bankAvailableRange(3);
    EXPECT_EQ(record.value(), 0);
    EXPECT_TRUE(record.setValue(1));
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::ReceivedEditArea, 51)).value(), 1);
    // The value comes first and the area second: this writes 0 into area 3.
    api.setBankAvailable(0, 3);
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::ReceivedEditArea, 51)).value(), 0);
    EXPECT_EQ(observer.count(), 0);

    // An area that does not exist yields a record equal to a default one, which refuses to be set.
    // Callers get a usable reference without a null check, and the write has no effect.
    RangedValue& missing = api.bankAvailableRange(42);
    EXPECT_TRUE(sameRecord(missing, RangedValue()));
    EXPECT_FALSE(missing.setValue(1));
    api.setBankAvailable(1, 42);
    // Area 42 was not created by either call; the count is still the one from the set-up.
    EXPECT_EQ(api.areaCount(), 9);
}

TEST_F(RemoteMemAPITest, ForcedWriteNotifiesAndSendsAnUnchangedCurrentTemplate)
{
    goOnline();
    AddressObserver observer(api, CurrentTemplate);
    // The current template is already 0, so setInt would return false and stop. The forced form
    // goes on to notify and send even so.
    EXPECT_TRUE(api.setIntForced(CurrentTemplate, 0));
    EXPECT_EQ(observer.count(), 1);
    EXPECT_EQ(sent(), QStringList({"value 0 52 -1 -1 = 0"}));
    // Sending a current-template number also records it. An echo from the keyboard can then be
    // matched against the record and recognised as our own.
    EXPECT_TRUE(api.consumeSentTemplateNumber(0));
    EXPECT_FALSE(api.consumeSentTemplateNumber(0)) << "the list is empty again";
}

TEST_F(RemoteMemAPITest, ForcedWriteRefusesValuesOutsideTheRangeBeforeAnyStep)
{
    goOnline();
    AddressObserver observer(api, CurrentTemplate);
    AddressObserver fileEditObserver(api, FileEdit);
    // Templates run from 0 to 49, so 50 and -1 lie just outside on either side. Forcing skips the
    // test for a change, not the test of the range.
    EXPECT_FALSE(api.setIntForced(CurrentTemplate, 50));
    EXPECT_FALSE(api.setIntForced(CurrentTemplate, -1));
    EXPECT_FALSE(api.setIntForced(cc(0, 0, 12), 0)) << "an address that names no parameter";
    EXPECT_FALSE(api.setIntForced(MemAddress(MemAddress::EditArea, 0, 13), 0)) << "a text parameter";
    EXPECT_EQ(observer.count(), 0);
    EXPECT_EQ(fileEditObserver.count(), 0);
    EXPECT_EQ(flag(FileEdit), 0);
    EXPECT_EQ(sent(), QStringList());
    // The refused number must not be recorded as sent either, or a later report of 50 would be
    // taken for an echo.
    EXPECT_FALSE(api.consumeSentTemplateNumber(50));
    EXPECT_EQ(api.valueRange(CurrentTemplate).value(), 0);
}

TEST_F(RemoteMemAPITest, SentTemplateNumbersAreConsumedOldestFirst)
{
    EXPECT_FALSE(api.consumeSentTemplateNumber(3)) << "empty list";
    goOnline();
    api.setInt(CurrentTemplate, 3);
    api.setInt(CurrentTemplate, 4);
    // The list holds 3 then 4. Asking for 4 fails and removes nothing, which is why 3 and then 4
    // can still be consumed below.
    EXPECT_FALSE(api.consumeSentTemplateNumber(4)) << "not the oldest";
    EXPECT_TRUE(api.consumeSentTemplateNumber(3));
    EXPECT_TRUE(api.consumeSentTemplateNumber(4));
    EXPECT_FALSE(api.consumeSentTemplateNumber(4));
}

TEST_F(RemoteMemAPITest, OpeningOrClosingThePortsForgetsTheSentTemplateNumbers)
{
    goOnline();
    api.setInt(CurrentTemplate, 3);
    api.closePorts();
    EXPECT_FALSE(api.consumeSentTemplateNumber(3)) << "no echo can come after closing";

    goOnline();
    api.setInt(CurrentTemplate, 4);
    // Ports are already open here, so openPorts() closes them before opening the new pair, and the
    // recorded 4 goes with them.
    ASSERT_TRUE(api.openPorts(2, 6, 6));
    EXPECT_FALSE(api.consumeSentTemplateNumber(4)) << "no echo can come over other ports";

    api.setInt(CurrentTemplate, 5);
    link->setOpenSucceeds(false);
    // The failed attempt has closed the old ports all the same, so the recorded 5 is dropped as
    // well.
    EXPECT_FALSE(api.openPorts(2, 6, 6));
    EXPECT_FALSE(api.consumeSentTemplateNumber(5));
}

// --- Copies and exchanges ---------------------------------------------------

struct CopyCase {
    const char* what;
    // The rows run one after another on the same memory, so an operation may rely on what earlier
    // rows left behind.
    std::function<void(RemoteMemAPI&)> operation;
    // Chosen where the operation notifies the destination. For exchanges this can be either of the
    // two positions, since both are written.
    MemAddress watched; // an observer inside the destination
    int notifications;
    int fileEditAfter;
    int libraryEditAfter;
    QStringList sends;
};

TEST_F(RemoteMemAPITest, CopiesAndExchangesNotifyFlagAndSendAsStated)
{
    // Templates 0 and 1 of each area differ, so that the store steps change
    // something; template 2 stays default everywhere.
    for (int area : {0, 1, 4, 5}) {
        // The area number is part of the text, so the same template differs from area to area and
        // a copy between areas is a real change.
        api.setString(MemAddress(area, 0, 13), QStringLiteral("zero %1").arg(area));
        api.setString(MemAddress(area, 1, 13), QStringLiteral("one %1").arg(area));
        api.setInt(cc(area, 0, 5), 20 + area);
    }
    // Order matters. Area 5 becomes a copy of area 1, so knob 5 of its template 0 holds 21; the
    // exchange within area 5 then puts template 1 there, whose knob 5 is 0. Only therefore does
    // "exchangeKnobs 1 and 5" find 21 against 0. A repeated copy or an exchange of equal templates
    // notifies nobody but still sets its flag, while initializeTemplate notifies even if nothing
    // differs.
    const CopyCase cases[] = {
        {"copyArea to 0",
         [](RemoteMemAPI& a) { a.copyArea(4, 0); },
         MemAddress(MemAddress::EditArea, 9, 3, 1),
         1,
         1,
         0,
         {}},
        {"copyArea to 5",
         [](RemoteMemAPI& a) { a.copyArea(1, 5); },
         MemAddress(MemAddress::LibraryArea, 51),
         1,
         0,
         1,
         {}},
        {"copyArea to 4",
         [](RemoteMemAPI& a) { a.copyArea(1, 4); },
         MemAddress(MemAddress::ImportArea, 52),
         1,
         0,
         0,
         {}},
        {"copyTemplate to 1",
         [](RemoteMemAPI& a) { a.copyTemplate(4, 0, 1, 2); },
         MemAddress(MemAddress::StoredArea, 2, 13),
         1,
         1,
         0,
         {}},
        {"copyTemplate of equal templates",
         [](RemoteMemAPI& a) { a.copyTemplate(4, 0, 1, 2); },
         MemAddress(MemAddress::StoredArea, 2, 13),
         0,
         1,
         0,
         {}},
        {"copyTemplate to 5",
         [](RemoteMemAPI& a) { a.copyTemplate(4, 0, 5, 2); },
         MemAddress(MemAddress::LibraryArea, 2, 0, 0),
         1,
         0,
         1,
         {}},
        {"exchangeTemplates in area 0",
         [](RemoteMemAPI& a) { a.exchangeTemplates(0, 0, 0, 1); },
         MemAddress(MemAddress::EditArea, 1, 13),
         1,
         1,
         0,
         {"template 0 1", "template 0 0"}},
        {"exchangeTemplates of equal templates",
         [](RemoteMemAPI& a) { a.exchangeTemplates(0, 2, 0, 3); },
         MemAddress(MemAddress::EditArea, 2, 13),
         0,
         1,
         0,
         {"template 0 3", "template 0 2"}},
        {"exchangeTemplates 0 and 4",
         [](RemoteMemAPI& a) { a.exchangeTemplates(4, 0, 0, 0); },
         MemAddress(MemAddress::ImportArea, 0, 13),
         1,
         0,
         0,
         {"template 0 0"}},
        {"exchangeTemplates within 5",
         [](RemoteMemAPI& a) { a.exchangeTemplates(5, 0, 5, 1); },
         MemAddress(MemAddress::LibraryArea, 0, 13),
         1,
         0,
         1,
         {}},
        {"exchangeKnobs in area 0",
         [](RemoteMemAPI& a) { a.exchangeKnobs(0, 0, 5, 0, 7, 2); },
         MemAddress(MemAddress::EditArea, 7, 2, 1),
         1,
         1,
         0,
         {"knob 0 0 5", "knob 0 7 2"}},
        {"exchangeKnobs 1 and 5",
         [](RemoteMemAPI& a) { a.exchangeKnobs(1, 0, 5, 5, 0, 5); },
         MemAddress(MemAddress::LibraryArea, 0, 5, 1),
         1,
         0,
         0,
         {}},
        {"initializeTemplate",
         [](RemoteMemAPI& a) { a.initializeTemplate(1, 0); },
         MemAddress(MemAddress::StoredArea, 0, 13),
         1,
         0,
         0,
         {}},
        {"initializeTemplate of a default template",
         [](RemoteMemAPI& a) { a.initializeTemplate(1, 0); },
         MemAddress(MemAddress::StoredArea, 0, 13),
         1,
         0,
         0,
         {}},
        {"copyEditToLibrary",
         [](RemoteMemAPI& a) { a.copyEditToLibrary(); },
         MemAddress(MemAddress::LibraryArea, 52),
         1,
         0,
         0,
         {}},
        {"restoreEditFromLibrary",
         [](RemoteMemAPI& a) { a.restoreEditFromLibrary(); },
         MemAddress(MemAddress::EditArea, 52),
         1,
         0,
         0,
         {}},
    };
    // Going online comes after the preparing writes, so those are never sent. The link then
    // records the exchanges that touch area 0; the row that copies a whole area to 0 expects no
    // send.
    goOnline();
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        setFlags(0, 0);
        sent().clear();
        // Created inside the loop, so the observer is removed before the next row runs and counts
        // this row's notifications alone.
        AddressObserver observer(api, c.watched);
        c.operation(api);
        EXPECT_EQ(observer.count(), c.notifications);
        EXPECT_EQ(flag(FileEdit), c.fileEditAfter);
        EXPECT_EQ(flag(LibraryEdit), c.libraryEditAfter);
        EXPECT_EQ(sent(), c.sends);
    }
}

TEST_F(RemoteMemAPITest, ExchangesNotifyTheSecondPositionFirst)
{
    api.setString(MemAddress(MemAddress::EditArea, 7, 3, 0), QStringLiteral("A"));
    api.setString(MemAddress(MemAddress::EditArea, 7, 9, 0), QStringLiteral("B"));
    QStringList order;
    AddressObserver first(api, MemAddress(MemAddress::EditArea, 7, 3, 0), "knob 3", &order);
    AddressObserver second(api, MemAddress(MemAddress::EditArea, 7, 9, 0), "knob 9", &order);
    EXPECT_TRUE(api.exchangeKnobs(0, 7, 3, 0, 7, 9));
    // The position given last is reported first. Code that reacts to both must not assume the
    // order of the arguments.
    EXPECT_EQ(order, QStringList({"knob 9", "knob 3"}));
    EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 7, 3, 0)), QStringLiteral("B"));

    // The two knob observers stay registered, so they appear again in the template exchange below.
    order.clear();
    AddressObserver templateA(api, MemAddress(MemAddress::EditArea, 7, 13), "template 7", &order);
    AddressObserver templateB(api, MemAddress(MemAddress::EditArea, 8, 13), "template 8", &order);
    EXPECT_TRUE(api.exchangeTemplates(0, 7, 0, 8));
    // Template 7's knob observers lie inside template 7 too.
    EXPECT_EQ(order, QStringList({"template 8", "knob 3", "knob 9", "template 7"}));
}

TEST_F(RemoteMemAPITest, CopyToTheLibraryMarksItEvenWhileBusy)
{
    AddressObserver observer(api, MemAddress(MemAddress::LibraryArea, 0, 13));
    // Unlike the file edit flag after a setInt, the library edit flag is raised by a copy into
    // area 5 whatever the busy counter says.
    api.beginBusy();
    api.copyArea(1, 5);
    api.endBusy();
    EXPECT_EQ(observer.count(), 1);
    EXPECT_EQ(flag(LibraryEdit), 1);
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::LibraryArea, 51)).value(), 1);
}

TEST_F(RemoteMemAPITest, BackupAndRestoreAroundALoad)
{
    api.setString(MemAddress(MemAddress::StoredArea, 3, 13), QStringLiteral("stored"));
    api.setString(MemAddress(MemAddress::EditArea, 3, 13), QStringLiteral("edited"));
    api.setInt(CurrentTemplate, 3);
    // The three preparing writes raised the file edit flag. It is reset before the busy section so
    // that the final check covers the load alone.
    setFlags(0, 0);
    // Busy for the whole load and its undoing: the writes below would otherwise mark the file as
    // edited.
    api.beginBusy();
    // With argument 1 the backup covers the stored area, the edit area and the current template
    // number. Restoring must be given the same argument, and it follows the backup and the
    // overwriting writes.
    api.backupForLoad(1);
    api.setString(MemAddress(MemAddress::StoredArea, 3, 13), QStringLiteral("loaded"));
    api.setString(MemAddress(MemAddress::EditArea, 3, 13), QStringLiteral("loaded"));
    api.setInt(CurrentTemplate, 9);
    api.restoreAfterFailedLoad(1);
    api.endBusy();
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 3, 13)), QStringLiteral("stored"));
    EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 3, 13)), QStringLiteral("edited"));
    EXPECT_EQ(api.valueRange(CurrentTemplate).value(), 3);
    EXPECT_EQ(flag(FileEdit), 0);
}

// --- Store ------------------------------------------------------------------

TEST_F(RemoteMemAPITest, StoreWithoutSendOfADefaultEditBuffer)
{
    goOnline();
    api.setString(MemAddress(MemAddress::StoredArea, 0, 13), QStringLiteral("old stored"));
    // The write to the stored area has marked the file, so the flag is cleared to show what
    // store() does by itself.
    setFlags(0, 0);
    AddressObserver observer(api, MemAddress(MemAddress::StoredArea, 0, 13));
    sent().clear();
    // The edit buffer is copied over the stored area, which replaces "old stored". With false no
    // command goes out, even though the API is online.
    EXPECT_TRUE(api.store(false));
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 0, 13)), QString());
    EXPECT_EQ(observer.count(), 1);
    // The flag stays 0 because no edit template differs from the default; the next test shows the
    // opposite case.
    EXPECT_EQ(flag(FileEdit), 0);
    EXPECT_EQ(sent(), QStringList());
}

TEST_F(RemoteMemAPITest, StoreWithSendAfterATemplateWasRenamed)
{
    goOnline();
    // Renaming while busy leaves the flag at 0. The 1 found after the store therefore comes from
    // store() itself, which found a template that differs from the default.
    api.beginBusy();
    api.setString(MemAddress(MemAddress::EditArea, 30, 13), QStringLiteral("Renamed"));
    api.endBusy();
    sent().clear();
    ASSERT_EQ(flag(FileEdit), 0);
    EXPECT_TRUE(api.store(true));
    EXPECT_EQ(flag(FileEdit), 1);
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 30, 13)), QStringLiteral("Renamed"));
    // The link gets the store command and no template data with it.
    EXPECT_EQ(sent(), QStringList({"store"}));
}

TEST_F(RemoteMemAPITest, TheKeyboardsStoreIsFollowedOnlyWhereTheEditBufferIsTheKeyboards)
{
    // Each row sets the three states that decide how a store reported by the keyboard is handled.
    // It is either carried out in area 1 as well, or kept aside for the receive.
    struct Case {
        const char* what;
        bool online;
        bool transmitting;
        bool receiving;
        bool areaOneFollows;
        QStringList calls;
        bool keptForTheReceive;
    };
    // Offline with no send, the edit buffer may hold something other than the keyboard's, so
    // copying it to area 1 would store the wrong bank. During a send the keyboard is being given
    // our data, so area 1 may follow and the command is sent on.
    const Case cases[] = {
        {"online, no transfer", true, false, false, true, {}, false},
        // The store command follows the rest of the send.
        {"during a send", false, true, false, true, {"store"}, false},
        {"during a receive", false, false, true, false, {}, true},
        {"offline, another bank held", false, false, false, false, {}, true},
    };
    goOnline();
    const MemAddress editName(MemAddress::EditArea, 30, MemAddress::TemplateName);
    const MemAddress storedName(MemAddress::StoredArea, 30, MemAddress::TemplateName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both names are written again for each row, since a row that follows the store leaves
        // "Edited" in the stored area.
        api.setString(storedName, QStringLiteral("Kept"));
        api.setString(editName, QStringLiteral("Edited"));
        api.setOnline(c.online ? 1 : 0);
        api.setBulkTransmitting(c.transmitting);
        api.setBulkReceiving(c.receiving);
        // A new request drops a store report left from an earlier row, so each row starts with
        // none. It is recorded by the link, hence the clear on the next line.
        ASSERT_TRUE(api.requestAll(true));
        sent().clear();
        api.storeReported();
        EXPECT_EQ(api.string(storedName), c.areaOneFollows ? QStringLiteral("Edited") : QStringLiteral("Kept"));
        EXPECT_EQ(sent(), c.calls);
        EXPECT_EQ(api.takeStoreReportedDuringReceive(), c.keptForTheReceive);
        // Reading the report also resets it, so a second caller cannot act on the same store.
        EXPECT_FALSE(api.takeStoreReportedDuringReceive()) << "taken once";
        // In the sending row the command went straight to the link, so nothing is left waiting for
        // a later send.
        EXPECT_FALSE(api.isStorePending());
    }
    // A send cut after the store command was queued carries it out on Retry.
    api.setBulkTransmitting(true);
    api.storeReported();
    api.clearSendQueue();
    EXPECT_TRUE(api.isStorePending());
    // A new receive forgets a store reported before it.
    api.setBulkTransmitting(false);
    api.setOnline(0);
    api.storeReported();
    ASSERT_TRUE(api.requestAll(false));
    // The request was made after the report, and what it brings in replaces the state the report
    // was about.
    EXPECT_FALSE(api.takeStoreReportedDuringReceive());
}

TEST_F(RemoteMemAPITest, AChangeTheKeyboardReportsMarksTheBankAlsoWhileBusy)
{
    goOnline();
    api.beginBusy(); // a synchronisation runs
    // The second argument tells whether the memory changed. It decides the flag only; the resend
    // is asked for in both calls, as the two entries at the end show.
    api.editReported(7, false);
    EXPECT_EQ(flag(FileEdit), 0) << "the memory did not change";
    api.editReported(7, true);
    // A plain setInt would leave the flag at 0 while busy. A reported change is an edit made on
    // the keyboard, so the busy counter does not hide it.
    EXPECT_EQ(flag(FileEdit), 1);
    api.endBusy();
    EXPECT_EQ(sent(), QStringList({"resend 0 7", "resend 0 7"}));
}

TEST_F(RemoteMemAPITest, TheKeyboardsCurrentTemplateIsForgottenWithItsPorts)
{
    goOnline();
    // -1 stands for not known. It cannot be confused with a template, since these start at 0.
    EXPECT_EQ(api.keyboardTemplate(), -1);
    api.noteKeyboardTemplate(5);
    EXPECT_EQ(api.keyboardTemplate(), 5);
    // Unknown: the editor's current template goes first; known: nothing.
    api.setInt(CurrentTemplate, 9);
    sent().clear();
    // The result is true with nothing sent, because 5 is known. It does not matter that the
    // editor's own number is 9: known is enough, equal is not required.
    EXPECT_TRUE(api.sendCurrentTemplateIfUnknown());
    EXPECT_EQ(sent(), QStringList());
    api.closePorts();
    EXPECT_EQ(api.keyboardTemplate(), -1);
    EXPECT_FALSE(api.sendCurrentTemplateIfUnknown()) << "no output";
    ASSERT_TRUE(api.openPorts(1, 5, 5));
    sent().clear();
    EXPECT_TRUE(api.sendCurrentTemplateIfUnknown());
    EXPECT_EQ(sent(), QStringList({"value 0 52 -1 -1 = 9"}));
    api.noteKeyboardTemplate(9);
    // Opening the same ports again also forgets the number, as another device may answer there.
    ASSERT_TRUE(api.openPorts(1, 5, 5));
    EXPECT_EQ(api.keyboardTemplate(), -1);
}

TEST_F(RemoteMemAPITest, StoreComparesWithTheFactoryDefaultTemplate)
{
    // The comparison uses template 49 of the factory bank area as the default. Changing it there
    // changes what store() takes for an unedited template.
    api.setString(MemAddress(MemAddress::FactoryBankArea, 49, 2, 0), QStringLiteral("Factory knob"));
    // All 50 edit templates must match, because one that differs is enough to raise the flag, as
    // the renamed template 30 did in the test above.
    for (int templ = 0; templ < 50; ++templ)
        api.setString(MemAddress(MemAddress::EditArea, templ, 2, 0), QStringLiteral("Factory knob"));
    setFlags(0, 0);
    EXPECT_TRUE(api.store(false));
    EXPECT_EQ(flag(FileEdit), 0) << "every edit template is the factory default";
    EXPECT_FALSE(api.store(true)) << "no port open: the store command cannot be sent";
}

// --- Transfer state ---------------------------------------------------------

TEST_F(RemoteMemAPITest, FlushAndCounterForwardsNeedTheLink)
{
    bool wasEmpty = false;
    // No port is open yet, so the flush is refused. The four counter calls return nothing and are
    // dropped without reaching the link.
    EXPECT_FALSE(api.flushSendQueue(&wasEmpty));
    api.notePendingAcknowledge();
    api.noteExpectedBulk();
    api.resetPendingAcknowledges();
    api.resetExpectedBulks();
    EXPECT_EQ(sent(), QStringList());

    goOnline();
    EXPECT_TRUE(api.flushSendQueue(&wasEmpty));
    EXPECT_TRUE(wasEmpty);
    api.notePendingAcknowledge();
    api.noteExpectedBulk();
    api.resetPendingAcknowledges();
    api.resetExpectedBulks();
    // Each call is handed to the link once, in the order made; the API adds no call of its own.
    EXPECT_EQ(sent(),
              QStringList({"flush", "pending acknowledge", "expected bulk", "reset pending acknowledges",
                           "reset expected bulks"}));
}

TEST_F(RemoteMemAPITest, TransferFlagsAndPlainState)
{
    EXPECT_TRUE(api.isTransferActive());
    api.clearTransferActive();
    EXPECT_FALSE(api.isTransferActive());
    // Sending and receiving are two independent flags: setting one does not clear the other.
    api.setBulkTransmitting(true);
    api.setBulkReceiving(true);
    EXPECT_TRUE(api.isBulkTransmitting());
    EXPECT_TRUE(api.isBulkReceiving());
    api.setActivationWatch(false);
    api.setAutoSyncActive(true);
    api.setFileOpenPending(true);
    EXPECT_FALSE(api.activationWatch());
    EXPECT_TRUE(api.isAutoSyncActive());
    EXPECT_TRUE(api.isFileOpenPending());
}

} // namespace

// --- Device link --------------------------------------------------------------

TEST(RemoteMemAPINullLink, WithoutAnInstalledLinkNothingOpensAndEveryTransferIsRefused)
{
    // Built without the fixture, so no recording link replaces the one the API starts with. Calls
    // to the device need no null check and simply report failure.
    RemoteMemAPI api;
    memtest::setUpEditorAreas(api);
    EXPECT_FALSE(api.openPorts(1, 5, 5));
    EXPECT_TRUE(api.inputPortNames().isEmpty());
    EXPECT_TRUE(api.outputPortNames().isEmpty());
    // A pending store does not change the outcome: without an output the send itself already
    // fails.
    api.setStorePending(true);
    EXPECT_FALSE(api.sendAll(false));
    EXPECT_FALSE(api.requestAll(true));
    EXPECT_FALSE(api.sendEmptyBulk());
    EXPECT_FALSE(api.sendTemplateItems(0, 0));
    EXPECT_FALSE(api.flushSendQueue());
    EXPECT_FALSE(api.store(true));
    api.clearSendQueue();
    api.setOnline(1);
    EXPECT_TRUE(api.setInt(cc(0, 0, 0), 9)) << "the edit is kept in memory";
}

// One send with its starting state. The two pending fields are inputs, and the two ending in After
// say what must still be waiting.
struct TransferCase {
    const char* what;
    bool storePending;
    bool emptyBulkPending;
    bool sendsSucceed;
    QStringList calls;
    bool result;
    bool storePendingAfter;
    bool emptyBulkPendingAfter;
};

TEST_F(RemoteMemAPITest, SendAllRunsThePendingStoreAndEmptyBulkAfterTheTemplates)
{
    // Follow-up work runs after a successful send, the store before the empty bulk. In the last
    // row the send fails, so "send all 1" stands alone and the second send then does all three
    // steps.
    const TransferCase cases[] = {
        {"nothing pending", false, false, true, {"send all 1"}, true, false, false},
        {"store pending", true, false, true, {"send all 1", "store"}, true, false, false},
        {"both pending", true, true, true, {"send all 1", "store", "empty bulk"}, true, false, false},
        {"empty bulk pending", false, true, true, {"send all 1", "empty bulk"}, true, false, false},
        {"send fails: both stay pending", true, true, false, {"send all 1"}, false, true, true},
    };
    goOnline();
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.what);
        link->setSendsSucceed(c.sendsSucceed);
        api.setStorePending(c.storePending);
        api.setEmptyBulkPending(c.emptyBulkPending);
        sent().clear();
        EXPECT_EQ(api.sendAll(true), c.result);
        EXPECT_EQ(sent(), c.calls);
        // A second send-all shows what stayed pending.
        link->setSendsSucceed(true);
        sent().clear();
        // Running the send again checks more than the flags would: pending work is really carried
        // out, and finished work is not repeated.
        api.sendAll(true);
        QStringList again {"send all 1"};
        if (c.storePendingAfter)
            again << "store";
        if (c.emptyBulkPendingAfter)
            again << "empty bulk";
        EXPECT_EQ(sent(), again);
    }
}

TEST_F(RemoteMemAPITest, TransfersAreRefusedWithoutAnOutputAndLeaveTheFlags)
{
    // The flag starts as true, so it is cleared first; otherwise a refused request that wrongly
    // set it would go unnoticed.
    api.clearTransferActive();
    EXPECT_FALSE(api.requestAll(true));
    EXPECT_FALSE(api.isTransferActive()) << "a refused request leaves the flag";
    EXPECT_EQ(sent(), QStringList());

    goOnline();
    // An accepted request sets the transfer flag again, and callers need not do it themselves.
    EXPECT_TRUE(api.requestAll(true));
    EXPECT_TRUE(api.isTransferActive());
    EXPECT_TRUE(api.sendTemplateItems(0, 4));
    EXPECT_TRUE(api.sendEmptyBulk());
    EXPECT_EQ(sent(), QStringList({"request all 1", "template items 0 4", "empty bulk"}));
}

TEST_F(RemoteMemAPITest, OpenPortsClosesFirstAndStopsAtAFailedInput)
{
    ASSERT_TRUE(api.openPorts(1, 5, 5));
    ASSERT_TRUE(api.openPorts(2, 6, 7));
    // The numbers are the arguments: openPorts(2, 6, 7) passes 2 and 6 to the inputs and 7 to the
    // output. The single "close" belongs to the second call, since the first found nothing open.
    EXPECT_EQ(sent(), QStringList({"open inputs 1 5", "open output 5", "close", "open inputs 2 6", "open output 7"}));
    // Opening a part alone does not close first, unlike openPorts(). An open part has to be closed
    // before it can be opened again.
    EXPECT_FALSE(api.openInputPorts(1, 5)) << "the inputs are open";
    EXPECT_FALSE(api.openOutputPort(5)) << "the output is open";

    sent().clear();
    link->setOpenSucceeds(false);
    EXPECT_FALSE(api.openPorts(1, 5, 5));
    EXPECT_EQ(sent(), QStringList({"close", "open inputs 1 5"})) << "no output is tried after failed inputs";
    // The failed call had already closed everything, so the record still holds just its two
    // entries.
    api.closePorts();
    EXPECT_EQ(sent().size(), 2) << "closing with nothing open does nothing";
}

TEST_F(RemoteMemAPITest, InstallingALinkClosesThePortsOfTheOldOne)
{
    goOnline();
    // Leaves a recorded template number behind, so the test can show that changing the link drops
    // it.
    api.setInt(CurrentTemplate, 3);
    memtest::RecordingLink* old = link;
    QStringList oldCalls;
    old->calls().clear();
    // The member must be assigned here, because sent() would otherwise go on reading the replaced
    // link.
    link = &memtest::installRecordingLink(api);
    EXPECT_FALSE(api.consumeSentTemplateNumber(3));
    EXPECT_TRUE(sent().isEmpty());
    // Open ports belong to a link and are not carried over. After a change of link the ports have
    // to be opened again.
    EXPECT_FALSE(api.requestAll(false)) << "the new link has no open port";
    api.setDeviceLink(nullptr);
    EXPECT_FALSE(api.openPorts(1, 5, 5)) << "a null pointer installs the null link";
}

// The keyboard's Store report comes on the input thread while the GUI
// thread marks, drops and runs the work that follows a send (ThreadSanitizer
// sees any of these flags touched by both without a common lock).
TEST_F(RemoteMemAPITest, PendingSendWorkIsSafeBetweenTheInputAndTheGuiThread)
{
    goOnline();
    // Atomic because one thread sets it while the other polls it; a plain bool would itself be a
    // data race.
    std::atomic<bool> stop {false};
    std::thread input([&] {
        for (int i = 0; i < 300; ++i) {
            // A report during a receive, then during a send.
            api.setBulkReceiving(true);
            // While receiving, the report is kept for the receive; the second one below, while
            // sending, queues the store command instead. One round thus passes through both paths.
            api.storeReported();
            api.setBulkReceiving(false);
            api.setBulkTransmitting(true);
            api.storeReported();
            api.setBulkTransmitting(false);
        }
        stop = true;
    });
    int rounds = 0;
    // Runs until the input thread is done and at least 300 rounds have passed, so the two overlap
    // even if one of them is much faster.
    while (!stop || rounds < 300) {
        api.setStorePending(true);
        api.setEmptyBulkPending(rounds % 2 == 0);
        // Clearing the queue can turn a store command queued by the other thread into a pending
        // store, so it touches the same state as storeReported().
        api.clearSendQueue();
        (void)api.isStorePending();
        api.dropPendingSendWork();
        ++rounds;
    }
    // Joined before the final checks, so no report can arrive between the last drop and the reads.
    input.join();
    // The other thread may have reported a store after the loop's last drop. With it finished, one
    // more drop has to leave both flags clear, however the rounds were mixed.
    api.dropPendingSendWork();
    EXPECT_FALSE(api.isStorePending());
    EXPECT_FALSE(api.isEmptyBulkPending());
}
