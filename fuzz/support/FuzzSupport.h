#pragma once

// Small helpers shared by the fuzz targets: a failed check stops the run
// with a readable reason (libFuzzer then saves the input), the Qt
// application object some classes need, and a scratch folder per process.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Prints what broke and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, const QString& detail = QString());

inline void check(bool condition, const char* what, const QString& detail = QString())
{
    if (!condition)
        fail(what, detail);
}

// Creates the QCoreApplication once (QProcess and the settings need one)
// and keeps the MIDI layer away from the system's MIDI.
void ensureApplication();

// A folder of this process below the system's temporary folder, created on
// first use and removed when the process exits normally.
QString scratchFolder();

// The fuzzer's input as bytes.
inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace fuzz
