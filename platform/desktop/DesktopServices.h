#pragma once

// Opening a document with the program the desktop associates with it (the
// manual with the PDF viewer).

#include <QString>

namespace platform {

// Opens the file at the native path with its associated program. False when
// the file does not exist or cannot be read, or when the desktop has no
// program for it; nothing is shown in either case.
bool openDocument(const QString& nativePath);

} // namespace platform
