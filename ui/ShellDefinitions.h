#pragma once

// Constants that belong to single parts of the shell rather than to the
// editor as a whole: the main window's backgrounds, port-list separators and
// keyboard port pattern, the per-user folder sub-paths and the factory bank
// name, and the plug-in scan overlay's title. The readers include this header
// from their own source files only.

#include <QRegExp>
#include <QString>

namespace MainWindowDefinitions {

// Backgrounds of the normal and the shrunk main window.
inline const QString NormalBackgroundImage = QStringLiteral(":/images/tk_bak_1.png");
inline const QString ShrunkBackgroundImage = QStringLiteral(":/images/tk_bak_s.png");

// First entry of the port list: no keyboard port.
inline const QString NotAssignedPortName = QStringLiteral("Not Assigned");

// Per-user data folder: <application data><UserDataSubpath>, or, when the
// system names no application data folder,
// <home><ApplicationDataSubfolder><UserDataSubpath>.
inline const QString ApplicationDataSubfolder = QStringLiteral("/Application Data");
inline const QString UserDataSubpath = QStringLiteral("/Varelo/TK37_TK52 Corvane 64bit");

// A port list entry is <device index><PortIndexSeparator><port name>; a port
// name ends in <PortNumberSeparator><port number>.
inline const QString PortIndexSeparator = QStringLiteral(";");
inline const QString PortNumberSeparator = QStringLiteral("-");

// A port belongs to the keyboard when this pattern is found anywhere in its
// name (case sensitive; the maker word's tail may be in any case).
inline const QRegExp KeyboardPortPattern(QStringLiteral(".*V[Aa][Rr][Ee][Ll][Oo] (TK37/TK52|TK Series).*"),
                                         Qt::CaseSensitive, QRegExp::RegExp);

// Base name of the factory bank file; "%1" takes the bank number (1) and
// AppDefinitions::BankFileSuffix follows.
inline const QString FactoryBankNamePattern = QStringLiteral("BankPreset%1");

} // namespace MainWindowDefinitions

namespace ScanOverlayDefinitions {

// What the plug-in scan overlay shows when it opens.
inline const QString ScanningTitle = QStringLiteral("Scanning ZPXi");

} // namespace ScanOverlayDefinitions
