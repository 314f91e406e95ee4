#pragma once

// Files named from outside (by the user, a second start, a plug-in folder)
// are read only when they are regular files. Opening a named pipe for
// reading waits until some writer comes, and a device or a folder is no
// document either, so the type is checked before anything is opened, and
// again on what was opened, in case the name was replaced in between.

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// True when the native path names a regular file (or a link to one) that
// this process may open for reading. Never waits.
bool isReadableRegularFile(const QString& nativePath);

// The whole content of a regular file of at most maxBytes bytes. Nothing for
// a path that is missing or names no regular file, for a file this process
// may not read, and for a larger file, which is refused from its size alone,
// without being opened (one that grows past the bound while being read
// counts as larger).
std::optional<QByteArray> readRegularFile(const QString& nativePath, qint64 maxBytes);

} // namespace platform
