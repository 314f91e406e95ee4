#pragma once

// The editor's per-user settings. Qt keeps them in the user's configuration
// folder: <config>/Varelo/<application>.conf, with <config> the folder of
// XDG_CONFIG_HOME (~/.config when unset). Values come back as text from
// there, so integers are read through settingsInt.

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

inline constexpr char SettingsOrganisation[] = "Varelo";

// The settings of the application (user scope, native format, organisation
// SettingsOrganisation). After keepToolkitSettingsIn, the same file, opened
// by its name.
std::unique_ptr<QSettings> openUserSettings(const QString& application);

// Qt's own widgets keep settings of their own in the user settings of the
// native format (the file dialog: organisation "QtProject", beside every
// other program's settings). From this call on, the native format's user
// settings lie in `folder`; openUserSettings still opens the files where
// they were. Call it before any QSettings is used.
void keepToolkitSettingsIn(const QString& folder);

// The integer a settings value holds, whether it was stored in this run (a
// number) or read back from the file (a text of decimal digits, optionally
// signed). No value for anything else: a missing key, a fraction, a word,
// a number out of the int range.
std::optional<int> settingsInt(const QVariant& value);

} // namespace platform
