/*
 * Reads and writes lines through a C stream, translating CR LF by hand on a file opened in binary
 * mode. A path is resolved through the drive map before opening, and reading or writing without an
 * open stream returns false. The object owns its stream and closes it on destruction.
 */
#include "TextFile.h"

#include "WindowsPaths.h"

#include <QFile>

namespace platform {

TextFile::~TextFile()
{
    close();
}

bool TextFile::open(const QByteArray& windowsPath, Mode mode)
{
    // The earlier stream is closed even when the new open then fails.
    close();
    const QString native = nativePath(windowsPath);
    if (native.isEmpty())
        return false;
    const char* how = mode == Mode::Read ? "rb" : mode == Mode::Write ? "wb" : "ab";
    m_file = std::fopen(QFile::encodeName(native).constData(), how);
    return m_file != nullptr;
}

void TextFile::close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool TextFile::readLine(QByteArray* line, int bufferSize)
{
    line->clear();
    if (!m_file || bufferSize < 2)
        return false;
    while (line->size() < bufferSize - 1) {
        int c = std::getc(m_file);
        if (c == EOF)
            break;
        if (c == '\r') {
            // One character of look-ahead is all that ungetc guarantees to take back; CR LF thus
            // counts once towards bufferSize.
            const int next = std::getc(m_file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, m_file);
        }
        line->append(char(c));
        if (c == '\n')
            break;
    }
    return !line->isEmpty();
}

bool TextFile::write(const QByteArray& text)
{
    if (!m_file)
        return false;
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    for (char c : text) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return std::fwrite(out.constData(), 1, size_t(out.size()), m_file) == size_t(out.size());
}

} // namespace platform
