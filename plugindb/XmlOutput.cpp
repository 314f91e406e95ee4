/*
 * Writes an indented XML document piece by piece into a byte buffer and passes it to the device in
 * large chunks. A start tag stays open after startElement() so that attributes can follow; the
 * next child, text, comment, instruction or end closes it. m_open holds the open elements,
 * supplies the names for their end tags and marks those that contain text, where no line breaks
 * may be added. Write errors are only remembered, so the caller learns of them from finish(),
 * which has to be the last call.
 */
#include "XmlOutput.h"

#include <QIODevice>

namespace {

constexpr int FlushSize = 1 << 16;

} // namespace

XmlOutput::XmlOutput(QIODevice* device) : m_device(device)
{
    // Twice the flush size leaves room for what is added between two checks of the size.
    m_buffer.reserve(FlushSize * 2);
}

void XmlOutput::writeDocType(const QString& name)
{
    appendAscii("<!DOCTYPE ");
    append(name, false);
    appendAscii(">");
    m_atStart = false;
}

void XmlOutput::closeStartTag()
{
    if (m_startTagOpen) {
        appendAscii(">");
        m_startTagOpen = false;
    }
}

void XmlOutput::newLine(int depth)
{
    // The first item gets no line break, so the output does not begin with an empty line.
    if (m_atStart) {
        m_atStart = false;
        return;
    }
    // Below the deepest level the database is read to, elements (only ever
    // copied through from elsewhere) follow each other without line breaks:
    // indentation growing with every level would make the file grow with
    // the square of its depth.
    if (depth > MaxIndentedLevels)
        return;
    m_buffer.append('\n');
    m_buffer.append(QByteArray(depth * 4, ' '));
}

void XmlOutput::startElement(const QString& name)
{
    closeStartTag();
    // Must run before the push below: the number of elements already open is the depth of the new
    // one, 0 for the root.
    newLineUnlessInText();
    appendAscii("<");
    append(name, false);
    m_open.append(Level {name, false});
    m_startTagOpen = true;
    flushIfFull();
}

// Valid only between startElement() and the next child, text or end, while the tag is still open;
// nothing here checks that.
void XmlOutput::attribute(const QString& name, const QString& value)
{
    appendAscii(" ");
    append(name, false);
    appendAscii("=\"");
    append(value, true);
    appendAscii("\"");
}

void XmlOutput::endElement()
{
    if (m_open.isEmpty())
        return;
    const Level level = m_open.takeLast();
    if (m_startTagOpen) {
        appendAscii("/>");
        m_startTagOpen = false;
        return;
    }
    // The element has already been taken off m_open, so its end tag lines up with its start tag.
    if (!level.hasText)
        newLine(m_open.size());
    appendAscii("</");
    append(level.name, false);
    appendAscii(">");
}

void XmlOutput::characters(const QString& text)
{
    closeStartTag();
    // Set even for an empty text. From here on the children and the end tag of this element follow
    // without line breaks.
    if (!m_open.isEmpty())
        m_open.last().hasText = true;
    append(text, false);
    flushIfFull();
}

// Inside an element that holds text, a line break would become part of
// that text when the file is read again and written once more.
void XmlOutput::newLineUnlessInText()
{
    if (m_open.isEmpty() || !m_open.last().hasText)
        newLine(m_open.size());
}

void XmlOutput::comment(const QString& text)
{
    closeStartTag();
    newLineUnlessInText();
    appendAscii("<!--");
    m_buffer.append(text.toUtf8());
    appendAscii("-->");
}

void XmlOutput::processingInstruction(const QString& target, const QString& data)
{
    closeStartTag();
    newLineUnlessInText();
    appendAscii("<?");
    m_buffer.append(target.toUtf8());
    if (!data.isEmpty()) {
        appendAscii(" ");
        m_buffer.append(data.toUtf8());
    }
    appendAscii("?>");
}

// Escapes and encodes as UTF-8 in one pass, dropping what XML cannot hold: most control
// characters, lone surrogates, U+FFFE and U+FFFF.
void XmlOutput::append(const QString& text, bool inAttribute)
{
    const QChar* chars = text.constData();
    const int size = text.size();
    // At most six bytes per character ("&quot;"), written straight into the buffer.
    const int start = m_buffer.size();
    m_buffer.resize(start + size * 6);
    char* out = m_buffer.data() + start;
    auto put = [&out](const char* ascii) {
        while (*ascii)
            *out++ = *ascii++;
    };
    for (int i = 0; i < size; ++i) {
        const ushort u = chars[i].unicode();
        if (u < 0x80) {
            switch (u) {
            case '&':
                put("&amp;");
                break;
            case '<':
                put("&lt;");
                break;
            case '>':
                put("&gt;");
                break;
            case '"':
                inAttribute ? put("&quot;") : void(*out++ = '"');
                break;
            case '\t':
                // A parser turns a raw tab or line break in an attribute value into a space, so
                // both are written as references there.
                inAttribute ? put("&#9;") : void(*out++ = '\t');
                break;
            case '\n':
                inAttribute ? put("&#10;") : void(*out++ = '\n');
                break;
            case '\r':
                // Escaped in text as well, since a parser reads a raw carriage return as a line
                // feed.
                put("&#13;");
                break;
            default:
                if (u >= 0x20)
                    *out++ = char(u);
                break;
            }
            continue;
        }
        // A valid pair becomes one four-byte character and uses up both units; a high surrogate
        // without its partner is skipped.
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < size && QChar::isLowSurrogate(chars[i + 1].unicode())) {
                const uint code = QChar::surrogateToUcs4(u, chars[i + 1].unicode());
                *out++ = char(0xf0 | (code >> 18));
                *out++ = char(0x80 | ((code >> 12) & 0x3f));
                *out++ = char(0x80 | ((code >> 6) & 0x3f));
                *out++ = char(0x80 | (code & 0x3f));
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(u) || u == 0xfffe || u == 0xffff)
            continue;
        if (u < 0x800) {
            *out++ = char(0xc0 | (u >> 6));
        } else {
            *out++ = char(0xe0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
        }
        *out++ = char(0x80 | (u & 0x3f));
    }
    // Cuts off the unused part of the worst-case space reserved above.
    m_buffer.resize(int(out - m_buffer.data()));
}

void XmlOutput::flushIfFull()
{
    if (m_buffer.size() < FlushSize)
        return;
    // The buffer is emptied even after a failed or short write, so it cannot keep growing;
    // m_failed stays set and makes finish() return false.
    if (m_device->write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_buffer.clear();
}

bool XmlOutput::finish()
{
    // Elements the caller left open are closed here, innermost first.
    while (!m_open.isEmpty())
        endElement();
    m_buffer.append('\n');
    if (m_device->write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_buffer.clear();
    return !m_failed;
}
