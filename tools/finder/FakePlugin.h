#pragma once

// Fake plug-in files: a plain-text descriptor that the stand-in finder
// program reads to learn what to report about the "plug-in".
//
// A descriptor starts with the line "#zpx-fake-plugin"; each further line is
// one directive (a keyword, a blank, the rest of the line as its argument):
//   instrument <name>      starts an instrument (the name may be empty)
//   param-count <text>     the parameter count line of the current instrument
//                          instead of the real count
//   param <id> <name>      adds a parameter; the id is written as it stands
//   group <name>           adds a group (outermost first) to the last parameter
//   count <text>           the instrument count line instead of the real count
//   line <text>            raw mode: the text output is exactly the "line" lines
//   raw-output             raw mode even without any "line" (an empty output)
//   no-text-output         writes no text output file
//   structure-begin        the lines up to "structure-end" are the structure
//   structure-end          output document, written as they stand
//   sleep <ms>             waits before writing anything
//   busy                   keeps running until it is killed
//   crash                  ends abnormally after writing the output
//   exit <code>            the exit code (default 0)
// Lines starting with "//" are comments. The text output has CR LF line ends.

#include <QByteArray>
#include <QList>
#include <QString>

namespace fakeplugin {

inline constexpr char Magic[] = "#zpx-fake-plugin";

// Exit codes of the stand-in for its own failures.
inline constexpr int ExitNotAPlugin = 3; // no descriptor: holds no instrument
inline constexpr int ExitCannotLoad = 4; // the plug-in file cannot be read
inline constexpr int ExitCannotWrite = 6; // an output file cannot be written
inline constexpr int ExitBadArguments = 7; // not three arguments

// When set, the stand-in appends each plug-in path it is started with, one
// per line, to the file this variable names.
inline constexpr char RunLogVariable[] = "CORVANE_FINDER_LOG";

struct Param {
    QByteArray id;
    QByteArray name;
    QList<QByteArray> groups;
};

struct Instrument {
    QByteArray name;
    QList<Param> params;
    QByteArray paramCountLine; // used instead of the count when not null
};

struct Descriptor {
    QList<Instrument> instruments;
    QByteArray countLine; // used instead of the instrument count when not null
    bool rawOutput = false;
    QList<QByteArray> rawLines;
    bool writeText = true;
    QByteArray structure; // no structure output when empty
    int sleepMs = 0;
    bool busy = false;
    bool crash = false;
    int exitCode = 0;
};

Param param(qint64 id, const QByteArray& name, const QList<QByteArray>& groups = {});
Instrument instrument(const QByteArray& name, const QList<Param>& params = {});

QByteArray encode(const Descriptor& descriptor);
// False when the bytes are not a descriptor.
bool decode(const QByteArray& bytes, Descriptor* descriptor);
// The text output the stand-in writes for the descriptor.
QByteArray textOutput(const Descriptor& descriptor);
// Writes a fake plug-in file (creating its folder); false on failure.
bool writePlugin(const QString& nativePath, const Descriptor& descriptor);

} // namespace fakeplugin
