// Port list and port selection of the main window, over the virtual MIDI
// system with in-process keyboard emulators and decoy devices.
#include "tests/support/TestSupport.h"
#include "tests/support/device/DeviceTestSupport.h"
#include "tests/support/editor/MainWindowTestPeer.h"
#include "tests/support/editor/WindowStartUp.h"
#include "tests/support/gui/WidgetTestSupport.h"

#include "device/KeyboardLink.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "shell/EditorMainWindow.h"
#include "tools/emulator/VirtualKeyboard.h"

#include <QAction>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The base name, without the port number: the emulator is given this name, and its single ports
// then appear as the name plus "-1" to "-5".
const QString Keyboard = QStringLiteral("Varelo TK37/TK52");
// Always entry 0 of the expected port lists. It is also the text stored in the settings when no
// keyboard is chosen.
const QString NotAssigned = QStringLiteral("Not Assigned");

// A test sets the remembered port and adds its devices first, then calls build(), because the
// window reads both while it starts up.
class PortSelectionTest : public devicetest::VirtualMidiTest {
protected:
    ~PortSelectionTest() override
    {
        // The window works on a plain pointer to the memory, so it goes first. Left to the
        // members' own order, the keyboards would be destroyed before the memory, which is
        // declared ahead of them.
        window.reset();
        memory.reset(); // closes the ports before the keyboards go
        keyboards.clear();
    }

    // ProcessIsolation points the user scope at a temporary folder, so the user's real settings
    // are not touched. QSettings cannot be copied; returning it by value works because the object
    // is built directly in the caller's variable.
    static QSettings userSettings()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varelo"),
                         QStringLiteral("TK37_TK52Corvane"));
    }
    static void rememberPort(const QVariant& name)
    {
        QSettings settings = userSettings();
        settings.setValue(QStringLiteral("PortName"), name);
        settings.sync();
    }
    static QVariant rememberedPort()
    {
        QSettings settings = userSettings();
        settings.sync();
        return settings.value(QStringLiteral("PortName"));
    }

    // The reference stays valid when more keyboards are added, since the vector holds pointers.
    // Positions in keyboards follow the order of adding and may differ from those in the window's
    // list.
    kbemu::VirtualKeyboard& addKeyboard(const QString& name, int activeSensingMs = 300)
    {
        kbemu::Options options;
        options.portName = name.toStdString();
        options.activeSensingMs = activeSensingMs;
        keyboards.push_back(std::make_unique<kbemu::VirtualKeyboard>(midi, options));
        return *keyboards.back();
    }
    // A device with ports named <name>-first .. <name>-last in one or both directions.
    void addDevice(const std::string& name, int first, int last, bool inputs = true, bool outputs = true)
    {
        // Both bounds are included: "Decoy A", 1, 2 gives "Decoy A-1" and "Decoy A-2". Inputs and
        // outputs are numbered separately by the system, so a device with one direction shifts the
        // ids of that direction only.
        for (int n = first; n <= last; ++n) {
            if (inputs)
                decoyIns.push_back(midi->addInput(name + "-" + std::to_string(n)));
            if (outputs)
                decoyOuts.push_back(midi->addOutput(name + "-" + std::to_string(n)));
        }
    }

    // Returns only after start-up has completed, so the caller may check the list, the choice and
    // the ports straight away.
    void build()
    {
        window = std::make_unique<EditorMainWindow>(memory.get(), false);
        // The port list and the start-up choice follow the first paint.
        EXPECT_TRUE(editortest::startUpCompleted(*window));
    }

    // The port id the memory API lists for a port name.
    int inputId(const QString& name) const { return idIn(memory->inputPortNames(), name); }
    int outputId(const QString& name) const { return idIn(memory->outputPortNames(), name); }
    // A record reads "id;name": "3;Varelo TK37/TK52-1" gives 3 for that port name. The name is
    // everything after the first semicolon. 0 means not found, as real ids start at 1.
    static int idIn(const QStringList& records, const QString& name)
    {
        for (const QString& record : records)
            if (record.section(QLatin1Char(';'), 1) == name)
                return record.section(QLatin1Char(';'), 0, 0).toInt();
        return 0;
    }

    // Asks the link itself, independently of what the window believes. One missing direction is
    // enough to make it false.
    bool portsOpenInApi() const { return memory->deviceLink().hasInputs() && memory->deviceLink().hasOutput(); }
    // The position counts "Not Assigned" as 0, as selectPort and portChoice do; -1 means not
    // listed.
    int indexOf(const QString& name) const { return window->portNameList().indexOf(name); }

    // Runs while the fixture is constructed, so the link is in place before a test attaches a spy
    // or builds the window.
    std::unique_ptr<RemoteMemAPI> memory = [] {
        auto api = std::make_unique<RemoteMemAPI>();
        installDeviceLink(*api);
        return api;
    }();
    std::vector<std::unique_ptr<kbemu::VirtualKeyboard>> keyboards;
    std::vector<std::shared_ptr<pmidi::VirtualInputPort>> decoyIns;
    std::vector<std::shared_ptr<pmidi::VirtualOutputPort>> decoyOuts;
    std::unique_ptr<EditorMainWindow> window;
};

TEST_F(PortSelectionTest, OneEntryPerKeyboardWithPorts1To5BothWays)
{
    // Keeps start-up from opening a keyboard, so that this test is about the list alone.
    rememberPort(NotAssigned);
    addKeyboard(Keyboard);
    addDevice("Varelo TK Series", 1, 4); // a four-port twin
    addDevice("Varelo TK37/TK52 Six", 1, 6); // one port too many
    addDevice("varelo TK37/TK52 Low", 1, 5); // small first letter
    addDevice("Varelo tk37/tk52", 1, 5); // model in small letters
    addDevice("Other Synth", 1, 5); // not the maker's
    addDevice("Varelo TK Series In", 1, 5, true, false); // inputs only
    addDevice("Varelo TK Series Gap", 1, 4);
    addDevice("Varelo TK Series Gap", 6, 6); // five ports, but not 1..5
    addDevice("VARELO TK Series", 1, 5); // the maker's word in capitals
    addDevice("2-Varelo TK37/TK52", 1, 5); // a second one, numbered by the system
    build();

    // The expected order is that of the names, not of adding: the digit comes before "V", and the
    // keyboard added first is last.
    EXPECT_EQ(window->portNameList(),
              (QStringList {NotAssigned, QStringLiteral("2-Varelo TK37/TK52"), QStringLiteral("VARELO TK Series"),
                            Keyboard}));
    const QList<PortEntry> entries = MainWindowTestPeer(*window).portEntryList();
    // One fewer than the names above, because "Not Assigned" has no ports and so no entry.
    ASSERT_EQ(entries.size(), 3);
    for (const PortEntry& entry : entries) {
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_EQ(entry.inputPort1, inputId(entry.name + "-1"));
        EXPECT_EQ(entry.inputPort5, inputId(entry.name + "-5"));
        EXPECT_EQ(entry.outputPort5, outputId(entry.name + "-5"));
        // Needed beside the comparisons: if a name were missing, idIn would give 0, and an entry
        // holding 0 would still compare equal.
        EXPECT_GT(entry.inputPort1, 0);
    }
}

TEST_F(PortSelectionTest, DeviceIndexesComeFromTheRecords)
{
    // Inputs 3..7 and outputs 4..8 are the keyboard's ports 1..5.
    rememberPort(NotAssigned);
    // Two extra inputs but three extra outputs, so the two directions get different ids. Inputs 1
    // and 2 are the decoy's and port 5 becomes 3 + 4 = 7; outputs 1 to 3 are the decoy's and port
    // 5 becomes 4 + 4 = 8.
    addDevice("Decoy A", 1, 2, true, false);
    addDevice("Decoy B", 1, 3, false, true);
    addKeyboard(Keyboard);
    build();
    ASSERT_EQ(MainWindowTestPeer(*window).portEntryList().size(), 1);
    const PortEntry entry = MainWindowTestPeer(*window).portEntryList().first();
    EXPECT_EQ(entry.name, Keyboard);
    EXPECT_EQ(entry.inputPort1, 3);
    EXPECT_EQ(entry.inputPort5, 7);
    EXPECT_EQ(entry.outputPort5, 8);
}

TEST_F(PortSelectionTest, TheRememberedKeyboardOpensAtStartUpAndItsActiveSensingIsHeard)
{
    addKeyboard(QStringLiteral("VARELO TK Series")); // listed first
    addKeyboard(Keyboard);
    rememberPort(Keyboard);
    // Attached before build(), as the signal may already come while the window starts up.
    QSignalSpy activated(memory.get(), &RemoteMemAPI::portActivated);
    build();

    EXPECT_EQ(window->portChoice(), indexOf(Keyboard));
    EXPECT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_TRUE(portsOpenInApi());
    // Opening the ports does not by itself put the memory online; the test does that below before
    // it sends.
    EXPECT_FALSE(memory->isOnline());
    // The keyboard's Active Sensing on its port 1 reaches the watcher.
    EXPECT_TRUE(activated.count() > 0 || activated.wait(3000));
    // Only the remembered keyboard's port 5 gets the editor's messages.
    memory->setOnline(1);
    memory->setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 9);
    EXPECT_TRUE(testsupport::waitUntil([&] { return keyboards[1]->currentTemplate() == 9; }, 3000));
    // Checked after the wait above, when the message has already arrived at the other keyboard.
    EXPECT_EQ(keyboards[0]->receivedCount(), size_t(0));
    // The start-up choice is not written back.
    EXPECT_EQ(rememberedPort().toString(), Keyboard);
}

TEST_F(PortSelectionTest, AMissingRememberedKeyboardGivesWayToTheFirstFound)
{
    addKeyboard(Keyboard);
    rememberPort(QStringLiteral("Varelo TK37/TK52 (unplugged)"));
    build();
    // The remembered name is not in the list, so the choice falls on entry 1, the first after "Not
    // Assigned".
    EXPECT_EQ(window->portChoice(), 1);
    EXPECT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
}

TEST_F(PortSelectionTest, NoKeyboardAtAllOpensNothing)
{
    addDevice("Other Synth", 1, 5);
    build();
    EXPECT_EQ(window->portNameList(), QStringList {NotAssigned});
    EXPECT_EQ(window->portChoice(), 0);
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_FALSE(portsOpenInApi());
}

TEST_F(PortSelectionTest, NotAssignedRememberedOpensNothing)
{
    addKeyboard(Keyboard);
    rememberPort(NotAssigned);
    build();
    EXPECT_EQ(window->portChoice(), 0);
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_FALSE(portsOpenInApi());
}

TEST_F(PortSelectionTest, ARefusedOpenAtStartUpIsReportedAndKeepsTheChoice)
{
    kbemu::VirtualKeyboard& keyboard = addKeyboard(Keyboard);
    // One refused port out of the set is enough for the window to count the whole keyboard as not
    // open.
    keyboard.toEditor(5)->setRefuseOpen(true);
    rememberPort(Keyboard);
    build();
    // The choice still points at the keyboard although nothing is open, so portChoice alone does
    // not tell whether the ports are open.
    EXPECT_EQ(window->portChoice(), 1);
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_FALSE(portsOpenInApi());
    EXPECT_EQ(MainWindowTestPeer(*window).failedPortNameText(), Keyboard);
}

TEST_F(PortSelectionTest, AfterARefusedOpenTheSameKeyboardCanBeTriedAgain)
{
    kbemu::VirtualKeyboard& keyboard = addKeyboard(Keyboard);
    keyboard.toEditor(1)->setRefuseOpen(true);
    rememberPort(Keyboard);
    build();
    ASSERT_FALSE(MainWindowTestPeer(*window).arePortsOpen());

    // The user plugs it in properly and chooses it again.
    keyboard.toEditor(1)->setRefuseOpen(false);
    window->buildPortList();
    // Entry 1 is already the current choice. Selecting it must still try to open, because only a
    // keyboard that is really open may be left as it is.
    window->selectPort(1);
    EXPECT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_TRUE(portsOpenInApi());
    EXPECT_EQ(rememberedPort().toString(), Keyboard);
}

TEST_F(PortSelectionTest, ARefusedSelectionIsReportedAndStored)
{
    addKeyboard(Keyboard);
    kbemu::VirtualKeyboard& other = addKeyboard(QStringLiteral("VARELO TK Series"));
    // This refusal is in the direction from the editor, while the start-up tests refuse ports
    // towards it.
    other.fromEditor(5)->setRefuseOpen(true);
    rememberPort(Keyboard);
    build();
    ASSERT_TRUE(MainWindowTestPeer(*window).arePortsOpen());

    window->selectPort(indexOf(QStringLiteral("VARELO TK Series")));
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_FALSE(portsOpenInApi()) << "the old keyboard's ports were closed before the try";
    EXPECT_EQ(MainWindowTestPeer(*window).failedPortNameText(), QStringLiteral("VARELO TK Series"));
    // The name is stored even though the open failed, so the next start would try this keyboard.
    EXPECT_EQ(rememberedPort().toString(), QStringLiteral("VARELO TK Series"));
    EXPECT_TRUE(memory->activationWatch());
}

TEST_F(PortSelectionTest, NotAssignedClosesThePorts)
{
    addKeyboard(Keyboard);
    rememberPort(Keyboard);
    build();
    ASSERT_TRUE(portsOpenInApi());
    // Online and with the watch off is the opposite of what is expected after the selection, so
    // the checks below show that selectPort changed both.
    memory->setOnline(1);
    memory->setActivationWatch(false);

    window->selectPort(0);
    EXPECT_EQ(window->portChoice(), 0);
    EXPECT_FALSE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_FALSE(portsOpenInApi());
    EXPECT_FALSE(memory->isOnline());
    EXPECT_TRUE(memory->activationWatch());
    EXPECT_EQ(rememberedPort().toString(), NotAssigned);

    // And choosing the keyboard again opens it.
    window->selectPort(1);
    EXPECT_TRUE(portsOpenInApi());
    EXPECT_EQ(rememberedPort().toString(), Keyboard);
}

TEST_F(PortSelectionTest, ChoosingTheOpenKeyboardAgainChangesNothingButTheSetting)
{
    addKeyboard(Keyboard);
    rememberPort(Keyboard);
    build();
    ASSERT_TRUE(portsOpenInApi());
    memory->setOnline(1);
    // Overwrites the stored name, so that finding it again below proves selectPort wrote it.
    rememberPort(QVariant());

    window->selectPort(1);
    EXPECT_TRUE(memory->isOnline()) << "the same keyboard stays open and online";
    EXPECT_TRUE(portsOpenInApi());
    EXPECT_EQ(rememberedPort().toString(), Keyboard);
}

TEST_F(PortSelectionTest, AnotherKeyboardReplacesTheOpenOne)
{
    addKeyboard(Keyboard);
    addKeyboard(QStringLiteral("VARELO TK Series"));
    rememberPort(Keyboard);
    build();
    memory->setOnline(1);

    window->selectPort(indexOf(QStringLiteral("VARELO TK Series")));
    EXPECT_TRUE(MainWindowTestPeer(*window).arePortsOpen());
    EXPECT_FALSE(memory->isOnline());
    EXPECT_TRUE(memory->activationWatch());
    // Changing the keyboard took the memory offline, so it must go online again before the value
    // can be sent.
    memory->setOnline(1);
    memory->setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 4);
    EXPECT_TRUE(testsupport::waitUntil([&] { return keyboards[1]->currentTemplate() == 4; }, 3000));
    EXPECT_NE(keyboards[0]->currentTemplate(), 4);
}

TEST_F(PortSelectionTest, WhatWasReceivedBelongsToTheKeyboardItCameFrom)
{
    // The marks of a receive (areas 2 and 3 hold the keyboard's memory) stay
    // with the keyboard that stays open and go with every other choice, so
    // that the next synchronisation receives before it sends.
    addKeyboard(Keyboard);
    addKeyboard(QStringLiteral("VARELO TK Series"));
    rememberPort(Keyboard);
    build();
    // Sets both marks by hand, as if a receive had filled the areas, then refreshes the menu so
    // that the restore action follows them.
    auto markReceived = [&] {
        memory->bankAvailableRange(2).setValue(1);
        memory->bankAvailableRange(3).setValue(1);
        window->updatesMenuEnabled();
    };
    auto marks = [&] { return memory->bankAvailableRange(2).value() + memory->bankAvailableRange(3).value(); };
    struct Case {
        const char* label;
        QString choice;
        int marksAfter;
    };
    // The order matters, as each case starts from the choice the one before it left. Keyboard is
    // open at first, so choosing it keeps 1 + 1 = 2 marks; in the third row it replaces the other
    // keyboard, and the same choice leaves 0.
    const Case cases[] = {
        {"the open keyboard again", Keyboard, 2},
        {"another keyboard", QStringLiteral("VARELO TK Series"), 0},
        {"back to the first", Keyboard, 0},
        {"not assigned", NotAssigned, 0},
    };
    for (const Case& c : cases) {
        markReceived();
        // Proves the action was enabled before the choice, so a disabled action afterwards is the
        // work of selectPort.
        ASSERT_TRUE(MainWindowTestPeer(*window).actionRestoreHW()->isEnabled()) << c.label;
        window->selectPort(indexOf(c.choice));
        EXPECT_EQ(marks(), c.marksAfter) << c.label;
        EXPECT_EQ(MainWindowTestPeer(*window).actionRestoreHW()->isEnabled(), c.marksAfter != 0) << c.label;
    }
}

TEST_F(PortSelectionTest, AnIndexOutsideTheListChoosesNothing)
{
    addKeyboard(Keyboard);
    rememberPort(Keyboard);
    build();
    // The list has two entries, 0 and 1, so 7 is past its end; the choice and the open ports must
    // stay as they were.
    window->selectPort(7);
    EXPECT_EQ(window->portChoice(), 1);
    EXPECT_TRUE(portsOpenInApi());
}

} // namespace
