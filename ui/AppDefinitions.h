#pragma once

// The editor's fixed texts, named once and read by name everywhere: product
// and file names, the bank file suffix and file-dialog filters, the clipboard
// document names and MIME types, the menu texts and their shortcuts. Shared
// by the shell and the editor pages.

#include <QKeySequence>
#include <QString>

namespace AppDefinitions {

// The host DAW choice that stands for no supported host DAW.
inline const QString OtherDAWName = QStringLiteral("Other");
// Title of the editor's critical and warning message boxes.
inline const QString ProductName = QStringLiteral("TK37/TK52 Corvane");
// Application name of the user settings (organisation "Varelo").
inline const QString SettingsApplicationName = QStringLiteral("TK37_TK52Corvane");
// The manual, in the program folder.
inline const QString ManualFileName = QStringLiteral("TK37_TK52 Corvane.pdf");

// Bank files.
inline const QString BankFileSuffix = QStringLiteral(".Q7M");
inline const QString BankSaveFilter = QStringLiteral("Q7M Files (*.Q7M)");
inline const QString BankOpenFilter = QStringLiteral("Q7M Files (*.Q7M)");

// Clipboard and drag data.
inline const QString TemplateDocTypeName = QStringLiteral("TK37_TK52_CorvaneTemplate");
inline const QString KnobDocTypeName = QStringLiteral("TK37_TK52_CorvaneKnob");
inline const QString TemplateMimeType = QStringLiteral("application/x-varelo-tk-remote-template");
inline const QString KnobMimeType = QStringLiteral("application/x-varelo-tk-remote-knob");

// Menu texts ("&" marks the accelerator).
inline const QString FileMenuText = QStringLiteral("&File");
inline const QString FileNewText = QStringLiteral("&New");
inline const QString FileOpenText = QStringLiteral("&Open...");
inline const QString FileSaveBankText = QStringLiteral("&Save");
inline const QString FileSaveBankAsText = QStringLiteral("Save &As...");
inline const QString FileImportTemplateText = QStringLiteral("&Import Template...");
inline const QString FileSetupText = QStringLiteral("Set&up");
inline const QString ZPXiDatabaseMenuText = QStringLiteral("&ZPXi Database");
inline const QString FileZPXiDatabaseFullScanText = QStringLiteral("&Full Scan");
inline const QString FileZPXiDatabaseUpdateText = QStringLiteral("&Update");
inline const QString EditMenuText = QStringLiteral("&Edit");
inline const QString EditCopyText = QStringLiteral("&Copy");
inline const QString EditPasteText = QStringLiteral("&Paste");
inline const QString EditInitializeText = QStringLiteral("Initialize Template");
inline const QString EditResetStoredText = QStringLiteral("Reset to Stored Data");
inline const QString EditRestoreHWText = QStringLiteral("Reset to Original Data at Startup");
inline const QString EditResetFactoryText = QStringLiteral("Reset to Factory Settings");
inline const QString HelpMenuText = QStringLiteral("&Help");
inline const QString HelpManualText = QStringLiteral("&Manual");
inline const QString HelpAboutText = QStringLiteral("&About");

// Shortcuts, one per menu entry of the same stem. They are parsed from the
// portable text, so they mean the same keys on every platform; an empty text
// gives an empty sequence: no shortcut.
inline const QKeySequence FileNewShortcut {QStringLiteral("Ctrl+N"), QKeySequence::PortableText};
inline const QKeySequence FileOpenShortcut {QStringLiteral("Ctrl+O"), QKeySequence::PortableText};
inline const QKeySequence FileSaveBankShortcut {QStringLiteral("Ctrl+S"), QKeySequence::PortableText};
inline const QKeySequence FileSaveBankAsShortcut {QString(), QKeySequence::PortableText};
inline const QKeySequence FileImportTemplateShortcut {QStringLiteral("Ctrl+I"), QKeySequence::PortableText};
inline const QKeySequence FileSetupShortcut;
inline const QKeySequence FileZPXiDatabaseFullScanShortcut;
inline const QKeySequence FileZPXiDatabaseUpdateShortcut;
inline const QKeySequence EditCopyShortcut {QStringLiteral("Ctrl+C"), QKeySequence::PortableText};
inline const QKeySequence EditPasteShortcut {QStringLiteral("Ctrl+V"), QKeySequence::PortableText};
inline const QKeySequence EditInitializeShortcut;
inline const QKeySequence EditResetStoredShortcut;
inline const QKeySequence EditRestoreHWShortcut;
inline const QKeySequence EditResetFactoryShortcut;
inline const QKeySequence HelpManualShortcut {QStringLiteral("F1"), QKeySequence::PortableText};
inline const QKeySequence HelpAboutShortcut;

} // namespace AppDefinitions
