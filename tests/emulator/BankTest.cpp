// The emulator's memory to and from the editor's bank files.

#include "tests/emulator/EmulatorTestSupport.h"

#include "tools/emulator/KeyboardBank.h"

#include "memory/BankFile.h"
#include "memory/RemoteMemAPI.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>

using namespace emutest;
using kbemu::Memory;

namespace {

// The two memories get different seeds, t for Stored and 100 + t for Edit, so template 3 is "Tmpl
// 3" in one and "Tmpl 103" in the other, and a load that mixed them up would show. Template 17
// differs from the 0 a new keyboard stands at, so a load that skipped the number would show as
// well.
void fill(kbemu::KeyboardEmulator& keyboard)
{
    for (int t = 0; t < 50; ++t) {
        keyboard.setTemplate(Memory::Stored, t, sampleTemplate(t));
        keyboard.setTemplate(Memory::Edit, t, sampleTemplate(100 + t));
    }
    keyboard.setCurrentTemplate(17);
}

TEST(KeyboardBank, WhatIsSavedLoadsBackIntoAnotherKeyboard)
{
    testsupport::TempFolder folder;
    const QString path = folder.filePath("keys.Q7M");
    kbemu::KeyboardEmulator source;
    fill(source);
    QString error;
    ASSERT_TRUE(kbemu::saveBank(source, path, &error)) << error.toStdString();

    kbemu::KeyboardEmulator target;
    // Set on the target alone, before the load. Finding 1 afterwards shows that loading a bank
    // does not reset this flag.
    target.setBankEditedFlag(1);
    ASSERT_TRUE(kbemu::loadBank(target, path, &error)) << error.toStdString();
    for (int t = 0; t < 50; ++t) {
        EXPECT_EQ(target.templateAt(Memory::Stored, t), sampleTemplate(t)) << t;
        EXPECT_EQ(target.templateAt(Memory::Edit, t), sampleTemplate(100 + t)) << t;
    }
    EXPECT_EQ(target.currentTemplate(), 17);
    EXPECT_EQ(target.bankEditedFlag(), 1);

    // The editor reads the same file as its own bank.
    RemoteMemAPI api;
    // An area index is valid only below the count, so the loop runs until areaCount() is above
    // EditBufferBackupArea.
    while (api.areaCount() <= MemAddress::EditBufferBackupArea)
        api.appendArea();
    QFile file(path);
    QString message;
    ASSERT_TRUE(BankFile::load(api, 1, &file, true, &message)) << message.toStdString();
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 3, MemAddress::TemplateName)), sampleTemplate(3).name());
    EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 3, MemAddress::TemplateName)), sampleTemplate(103).name());
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value(), 17);
}

TEST(KeyboardBank, AFileThatDoesNotLoadLeavesTheKeyboardAsItWas)
{
    testsupport::TempFolder folder;
    const QString garbage = folder.writeFile("garbage.Q7M", "<bank><template1>");
    const QString foreign = folder.writeFile("foreign.Q7M", "<?xml version=\"1.0\"?><other/>");
    kbemu::KeyboardEmulator keyboard;
    fill(keyboard);
    // Three ways to fail: no file at all, XML that breaks off with its tags open, and well-formed
    // XML with another root element. The keyboard is filled once, before the loop, so damage from
    // one failed load would also fail the checks of the later ones.
    for (const QString& path : {folder.filePath("missing.Q7M"), garbage, foreign}) {
        QString error;
        EXPECT_FALSE(kbemu::loadBank(keyboard, path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(keyboard.templateAt(Memory::Stored, 5), sampleTemplate(5));
        EXPECT_EQ(keyboard.templateAt(Memory::Edit, 5), sampleTemplate(105));
        EXPECT_EQ(keyboard.currentTemplate(), 17);
    }
    QString error;
    kbemu::loadBank(keyboard, folder.filePath("missing.Q7M"), &error);
    EXPECT_EQ(error, "File was not found.");
}

TEST(KeyboardBank, NamesLongerThanTheKeyboardsFieldsAreCut)
{
    testsupport::TempFolder folder;
    const QString path = folder.filePath("long.Q7M");
    {
        // The editor's own BankFile writes names of 14 and 13 characters, and the keyboard keeps
        // 13 and 12 of them, so "Fourteen chars" comes back as "Fourteen char". The end of this
        // block destroys the QFile, and so closes it, before loadBank opens the same path.
        RemoteMemAPI api;
        api.setString(MemAddress(MemAddress::StoredArea, 0, MemAddress::TemplateName), "Fourteen chars");
        api.setString(MemAddress(MemAddress::StoredArea, 0, MemAddress::ZpxiName), "Thirteen char");
        QFile file(path);
        QString message;
        ASSERT_TRUE(BankFile::save(api, 1, &file, &message)) << message.toStdString();
    }
    kbemu::KeyboardEmulator keyboard;
    QString error;
    ASSERT_TRUE(kbemu::loadBank(keyboard, path, &error)) << error.toStdString();
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 0).name(), "Fourteen char");
    EXPECT_EQ(keyboard.templateAt(Memory::Stored, 0).zpxiName(), "Thirteen cha");
}

TEST(KeyboardBank, SavingWhereNoFileCanBeWrittenFails)
{
    testsupport::TempFolder folder;
    kbemu::KeyboardEmulator keyboard;
    QString error;
    // The parent folders do not exist and saving does not create them. The failure shows both in
    // the return value and in the text.
    EXPECT_FALSE(kbemu::saveBank(keyboard, folder.filePath("no/such/folder/keys.Q7M"), &error));
    EXPECT_EQ(error, "Failed in the file writing.");
}

} // namespace

namespace {

// A test peer never touches the user's settings: loading and saving a bank
// lists no MIDI ports and so writes no port identities.
TEST(KeyboardBank, LoadAndSaveWriteNoSettings)
{
    testsupport::TempFolder settings;
    // setPath does not reach QSettings objects that already exist, so both formats are redirected
    // before the keyboard is built.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

    // The bank file needs a folder of its own: in the settings folder it would be listed below as
    // something written there.
    testsupport::TempFolder folder;
    const QString path = folder.filePath("keys.Q7M");
    kbemu::KeyboardEmulator keyboard;
    fill(keyboard);
    QString error;
    ASSERT_TRUE(kbemu::saveBank(keyboard, path, &error)) << error.toStdString();
    ASSERT_TRUE(kbemu::loadBank(keyboard, path, &error)) << error.toStdString();

    // Hidden is included so that a dot file or dot folder counts as written too.
    const QStringList written = QDir(settings.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();

    // The check sees settings when they are written: a port listing does.
    {
        ComuController ports;
        ports.getInputPortList();
    }
    EXPECT_FALSE(QDir(settings.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
