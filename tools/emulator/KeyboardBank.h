#pragma once
// The emulator's memory to and from the editor's bank files: the stored
// templates are the file's templates, the edit buffer its edit-buffer
// templates, the current template number its template number. The keyboard's
// bank-edited flag has no place in the file and is left as it is.

#include <QString>

namespace kbemu {

class KeyboardEmulator;

// On failure the emulator is unchanged and `error` says why.
bool loadBank(KeyboardEmulator& keyboard, const QString& path, QString* error);
// Writes the file whole or not at all.
bool saveBank(const KeyboardEmulator& keyboard, const QString& path, QString* error);

} // namespace kbemu
