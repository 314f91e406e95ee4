#pragma once

// A C stream file in Windows text mode, opened by a Windows-form 8-bit path.
//
// Writing turns every line feed into CR LF; reading turns CR LF back into a
// line feed (a CR not followed by LF stays), so a list file written here and
// read back, or written on Windows and read here, gives the same lines.
// Files holding bare LF line ends read the same way.

#include <QByteArray>

#include <cstdio>

namespace platform {

class TextFile {
public:
    enum class Mode { Read, Write, Append };

    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool open(const QByteArray& windowsPath, Mode mode);
    bool isOpen() const { return m_file != nullptr; }
    void close();

    // Like fgets with a buffer of bufferSize bytes: reads up to
    // bufferSize - 1 characters, stopping after a line feed, which is kept.
    // False at the end of the file when nothing was read, or on an error.
    bool readLine(QByteArray* line, int bufferSize);
    // Like fputs: writes the text with line feeds as CR LF.
    bool write(const QByteArray& text);

private:
    std::FILE* m_file = nullptr;
};

} // namespace platform
