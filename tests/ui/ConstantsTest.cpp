/*
 * Pins the application's fixed texts, shortcuts, port name pattern and factory bank file name to
 * values written out by hand. Texts and shortcuts are tables of name, constant and expected value,
 * walked by a loop that prints the name when a row differs. The pattern is tested by behaviour
 * instead, with port names that must match and near misses that must not. The tests share no
 * changing state and can run in any order.
 */
#include "ui/AppDefinitions.h"
#include "ui/ShellDefinitions.h"

#include <QKeySequence>
#include <QRegExp>
#include <QString>

#include <gtest/gtest.h>

namespace {

// One row ties a constant to its expected text; the name only serves the failure message.
struct TextCase {
    const char* name;
    // A reference, because the table is itself built during static initialization, when constants
    // from another source file may not be constructed yet. Binding is harmless then, and the value
    // is read only once the test runs. A copy could catch an unfinished string.
    const QString& value;
    const char* expected;
};

// Every fixed text, exactly as it must appear (accelerators and "..."
// included). Written out here rather than derived, so a typo in the
// definitions shows up as a difference.
const TextCase textCases[] = {
    {"OtherDAWName", AppDefinitions::OtherDAWName, "Other"},
    {"ProductName", AppDefinitions::ProductName, "TK37/TK52 Corvane"},
    {"SettingsApplicationName", AppDefinitions::SettingsApplicationName, "TK37_TK52Corvane"},
    {"ManualFileName", AppDefinitions::ManualFileName, "TK37_TK52 Corvane.pdf"},
    {"BankFileSuffix", AppDefinitions::BankFileSuffix, ".Q7M"},
    {"BankSaveFilter", AppDefinitions::BankSaveFilter, "Q7M Files (*.Q7M)"},
    {"BankOpenFilter", AppDefinitions::BankOpenFilter, "Q7M Files (*.Q7M)"},
    {"TemplateDocTypeName", AppDefinitions::TemplateDocTypeName, "TK37_TK52_CorvaneTemplate"},
    {"KnobDocTypeName", AppDefinitions::KnobDocTypeName, "TK37_TK52_CorvaneKnob"},
    {"TemplateMimeType", AppDefinitions::TemplateMimeType, "application/x-varelo-tk-remote-template"},
    {"KnobMimeType", AppDefinitions::KnobMimeType, "application/x-varelo-tk-remote-knob"},
    {"FileMenuText", AppDefinitions::FileMenuText, "&File"},
    {"FileNewText", AppDefinitions::FileNewText, "&New"},
    {"FileOpenText", AppDefinitions::FileOpenText, "&Open..."},
    {"FileSaveBankText", AppDefinitions::FileSaveBankText, "&Save"},
    {"FileSaveBankAsText", AppDefinitions::FileSaveBankAsText, "Save &As..."},
    {"FileImportTemplateText", AppDefinitions::FileImportTemplateText, "&Import Template..."},
    {"FileSetupText", AppDefinitions::FileSetupText, "Set&up"},
    {"ZPXiDatabaseMenuText", AppDefinitions::ZPXiDatabaseMenuText, "&ZPXi Database"},
    {"FileZPXiDatabaseFullScanText", AppDefinitions::FileZPXiDatabaseFullScanText, "&Full Scan"},
    {"FileZPXiDatabaseUpdateText", AppDefinitions::FileZPXiDatabaseUpdateText, "&Update"},
    {"EditMenuText", AppDefinitions::EditMenuText, "&Edit"},
    {"EditCopyText", AppDefinitions::EditCopyText, "&Copy"},
    {"EditPasteText", AppDefinitions::EditPasteText, "&Paste"},
    {"EditInitializeText", AppDefinitions::EditInitializeText, "Initialize Template"},
    {"EditResetStoredText", AppDefinitions::EditResetStoredText, "Reset to Stored Data"},
    {"EditRestoreHWText", AppDefinitions::EditRestoreHWText, "Reset to Original Data at Startup"},
    {"EditResetFactoryText", AppDefinitions::EditResetFactoryText, "Reset to Factory Settings"},
    {"HelpMenuText", AppDefinitions::HelpMenuText, "&Help"},
    {"HelpManualText", AppDefinitions::HelpManualText, "&Manual"},
    {"HelpAboutText", AppDefinitions::HelpAboutText, "&About"},
    {"NormalBackgroundImage", MainWindowDefinitions::NormalBackgroundImage, ":/images/tk_bak_1.png"},
    {"ShrunkBackgroundImage", MainWindowDefinitions::ShrunkBackgroundImage, ":/images/tk_bak_s.png"},
    {"NotAssignedPortName", MainWindowDefinitions::NotAssignedPortName, "Not Assigned"},
    {"ApplicationDataSubfolder", MainWindowDefinitions::ApplicationDataSubfolder, "/Application Data"},
    {"UserDataSubpath", MainWindowDefinitions::UserDataSubpath, "/Varelo/TK37_TK52 Corvane 64bit"},
    {"PortIndexSeparator", MainWindowDefinitions::PortIndexSeparator, ";"},
    {"PortNumberSeparator", MainWindowDefinitions::PortNumberSeparator, "-"},
    {"FactoryBankNamePattern", MainWindowDefinitions::FactoryBankNamePattern, "BankPreset%1"},
    {"ScanningTitle", ScanOverlayDefinitions::ScanningTitle, "Scanning ZPXi"},
};

// The comparison is exact, so a lost "&", a missing "..." or a change of case fails. A new
// constant is covered only once it has a row in the table.
TEST(NamedConstants, TextsAreExact)
{
    // EXPECT_EQ lets the loop go on after a difference, so one run lists all wrong rows.
    for (const TextCase& c : textCases)
        EXPECT_EQ(c.value, QString::fromUtf8(c.expected)) << c.name;
}

struct ShortcutCase {
    const char* name;
    // Refers to the constant itself, while the expected sequence is built in the row and held by
    // value.
    const QKeySequence& value;
    QKeySequence expected;
};

// A default-built QKeySequence is empty and stands for no shortcut. Seven of the sixteen rows
// expect keys and nine expect none, so giving one of those nine commands a shortcut fails here
// until its row is changed.
TEST(NamedConstants, ShortcutsMeanTheirKeysAndTheRestHaveNone)
{
    // Local to the test, so the expected sequences are built when it runs and not at program
    // start.
    const ShortcutCase cases[] = {
        {"FileNewShortcut", AppDefinitions::FileNewShortcut, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"FileOpenShortcut", AppDefinitions::FileOpenShortcut, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"FileSaveBankShortcut", AppDefinitions::FileSaveBankShortcut, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"FileSaveBankAsShortcut", AppDefinitions::FileSaveBankAsShortcut, QKeySequence()},
        {"FileImportTemplateShortcut", AppDefinitions::FileImportTemplateShortcut, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"FileSetupShortcut", AppDefinitions::FileSetupShortcut, QKeySequence()},
        {"FileZPXiDatabaseFullScanShortcut", AppDefinitions::FileZPXiDatabaseFullScanShortcut, QKeySequence()},
        {"FileZPXiDatabaseUpdateShortcut", AppDefinitions::FileZPXiDatabaseUpdateShortcut, QKeySequence()},
        {"EditCopyShortcut", AppDefinitions::EditCopyShortcut, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"EditPasteShortcut", AppDefinitions::EditPasteShortcut, QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"EditInitializeShortcut", AppDefinitions::EditInitializeShortcut, QKeySequence()},
        {"EditResetStoredShortcut", AppDefinitions::EditResetStoredShortcut, QKeySequence()},
        {"EditRestoreHWShortcut", AppDefinitions::EditRestoreHWShortcut, QKeySequence()},
        {"EditResetFactoryShortcut", AppDefinitions::EditResetFactoryShortcut, QKeySequence()},
        {"HelpManualShortcut", AppDefinitions::HelpManualShortcut, QKeySequence(Qt::Key_F1)},
        {"HelpAboutShortcut", AppDefinitions::HelpAboutShortcut, QKeySequence()},
    };
    for (const ShortcutCase& c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.name;
        // Compared separately so that the output tells a shortcut that is missing or unexpected
        // from one with the wrong keys.
        EXPECT_EQ(c.value.isEmpty(), c.expected.isEmpty()) << c.name;
    }
    // The portable text reads back unchanged, on every platform.
    EXPECT_EQ(AppDefinitions::FileNewShortcut.toString(QKeySequence::PortableText), "Ctrl+N");
    // A key without a modifier is written as its bare name.
    EXPECT_EQ(AppDefinitions::HelpManualShortcut.toString(QKeySequence::PortableText), "F1");
}

// Pairs each accepted spelling with close variants that differ in one respect, such as case,
// spacing or word order. A loosened pattern therefore fails on the second group and a tightened
// one on the first.
TEST(NamedConstants, KeyboardPortPatternIsFoundInPortNames)
{
    // The accepted names show that text may stand before and after the match, and that the maker
    // word may mix case after its first letter. The two model words and the series word have no
    // such freedom.
    const struct {
        const char* portName;
        bool isKeyboard;
    } cases[] = {
        {"Varelo TK37/TK52", true},
        {"Varelo TK Series", true},
        {"VARELO TK37/TK52-5", true},
        {"VaReLo TK Series-1", true},
        {"12:0 Varelo TK37/TK52 MIDI 1-5", true},
        {"Port Varelo TK Series Extra", true},
        // The maker word's first letter must be a capital.
        {"varelo TK37/TK52", false},
        {"vARELO TK Series", false},
        // The model and series words in their exact case.
        {"Varelo tk37/tk52", false},
        {"Varelo TK series", false},
        {"Varelo Tk Series", false},
        // One blank, and the two model words joined by a slash.
        {"VareloTK37/TK52", false},
        {"Varelo  TK37/TK52", false},
        {"Varelo TK37 TK52", false},
        {"Varelo TK52/TK37", false},
        {"", false},
        {"Some Other Keyboard", false},
    };
    // Tests the shared object itself, so its case setting is checked along with its text.
    const QRegExp& pattern = MainWindowDefinitions::KeyboardPortPattern;
    // The pattern has to spell out the permitted case variants itself. Switched to
    // case-insensitive, it would also accept the names below that start with a small letter.
    EXPECT_EQ(pattern.caseSensitivity(), Qt::CaseSensitive);
    // indexIn searches the whole name and gives the position of the match, or -1 for none. In
    // "12:0 Varelo TK37/TK52 MIDI 1-5" the match starts at 5, so comparing with 0 would wrongly
    // reject it.
    for (const auto& c : cases)
        EXPECT_EQ(pattern.indexIn(QString::fromUtf8(c.portName)) != -1, c.isKeyboard) << c.portName;
}

// Checks that the name pattern and the suffix fit together, which their separate rows in the text
// table cannot show.
TEST(NamedConstants, FactoryBankFileName)
{
    // The number 1 replaces "%1", giving "BankPreset1". The suffix brings its own dot, so none is
    // added in between; a dot at the end of the pattern would appear twice.
    EXPECT_EQ(MainWindowDefinitions::FactoryBankNamePattern.arg(1) + AppDefinitions::BankFileSuffix, "BankPreset1.Q7M");
}

} // namespace
