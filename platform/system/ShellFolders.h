#pragma once

// Shell folders, the running program's file and system environment values.
//
// The application-data folder is the folder named by CORVANE_APPDATA_DIR, or,
// when that variable is not set, the user's generic data location
// (~/.local/share). The documents folder is CORVANE_DOCUMENTS_DIR or the
// user's documents location. A variable that is set but empty means the
// folder cannot be obtained. Nothing here creates a folder.

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

enum class ShellFolder { ApplicationData, Documents };

inline constexpr char AppDataVariable[] = "CORVANE_APPDATA_DIR";
inline constexpr char DocumentsVariable[] = "CORVANE_DOCUMENTS_DIR";

// The folder's native path, or an empty string when it cannot be obtained.
QString shellFolderPath(ShellFolder folder);

// The 8-bit value of an environment variable; no value when it is unset.
std::optional<QByteArray> environmentValue(const char* name);

// The absolute path of the running program's file, read in full from the
// kernel (no length limit); empty when it cannot be read.
QString programFilePath();

// The common program files folder ("COMMONPROGRAMFILES"), as the 8-bit text
// of the variable; no value when it is unset.
std::optional<QByteArray> commonProgramFiles();

} // namespace platform
