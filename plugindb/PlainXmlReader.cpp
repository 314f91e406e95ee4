/*
 * Pulls element starts and ends, with their attributes, out of a byte buffer in one forward pass.
 * readNext() drives the work: it skips white space, comments and the document type, then hands
 * over to the start or end tag routine, which moves m_pos and leaves its result in m_name and
 * m_attributes until the next call. m_open holds the names of the open elements and decides which
 * end tag is accepted and when the root is closed. Names and values are kept as offsets into the
 * buffer, so a value is decoded only when asked for. The first violation sets m_failed for good.
 */
#include "PlainXmlReader.h"

#include "xmlguard/PlainXmlText.h"

#include <QTextCodec>

#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Packs the code point six bits at a time below a lead byte that tells the length: U+20AC takes
// the three-byte branch and gives e2 82 ac. There is no range check here, as the codes come from
// checkReference().
void appendUtf8(QByteArray& out, uint code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xc0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.append(char(0xe0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    } else {
        out.append(char(0xf0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3f)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    }
}

} // namespace

// m_data points into m_bytes, which keeps the buffer alive as long as the reader. Members are
// initialised in the order of their declaration, so m_bytes must stay declared before the pointer
// and the size.
PlainXmlReader::PlainXmlReader(const QByteArray& data)
    : m_bytes(data)
    , m_data(m_bytes.constData())
    , m_size(m_bytes.size())
{
    if (startsWith("\xef\xbb\xbf"))
        m_pos = 3;
}

PlainXmlReader::Token PlainXmlReader::fail()
{
    m_failed = true;
    // A start tag refused halfway must not leave its earlier attributes for a caller to read.
    m_attributes.clear();
    return Invalid;
}

bool PlainXmlReader::startsWith(const char* text) const
{
    const int length = int(std::strlen(text));
    return m_size - m_pos >= length && std::memcmp(m_data + m_pos, text, size_t(length)) == 0;
}

void PlainXmlReader::skipSpace()
{
    while (m_pos < m_size && isSpace(m_data[m_pos]))
        ++m_pos;
}

bool PlainXmlReader::readName(Span* name)
{
    // When no name begins here, neither m_pos nor *name changes.
    if (m_pos >= m_size || !xmlguard::isNameStart(uchar(m_data[m_pos])))
        return false;
    const int start = m_pos++;
    while (m_pos < m_size && xmlguard::isNameCharacter(uchar(m_data[m_pos])))
        ++m_pos;
    *name = Span {start, m_pos - start};
    return true;
}

PlainXmlReader::Token PlainXmlReader::readNext()
{
    if (m_failed)
        return Invalid;
    m_attributes.clear();
    // Second half of an empty element tag: after <a/> the previous call gave StartElement, and
    // this one gives EndElement without reading a byte. The root itself may be written that way,
    // so m_rootClosed is settled here too.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_name = m_open.takeLast();
        m_rootClosed = m_open.isEmpty();
        return EndElement;
    }
    for (;;) {
        skipSpace();
        // Running out of input is valid only after the root has closed, so empty input and a
        // document cut short both fail.
        if (m_pos >= m_size)
            return m_rootClosed ? EndDocument : fail();
        if (m_data[m_pos] != '<')
            return fail();
        if (startsWith("<!--")) {
            if (!readComment())
                return fail();
            continue;
        }
        if (startsWith("<!DOCTYPE")) {
            if (!readDocType())
                return fail();
            continue;
        }
        if (startsWith("</"))
            return readEndTag();
        // Comments and the document type were taken above, so this refuses what is left, such as
        // CDATA sections and processing instructions.
        if (startsWith("<!") || startsWith("<?"))
            return fail();
        return readStartTag();
    }
}

// The end of the current element is consumed when this returns false for it. A caller therefore
// has to finish each child, by reading to its end or with skipCurrentElement(), before asking for
// the next one.
bool PlainXmlReader::readNextStartElement()
{
    for (;;) {
        switch (readNext()) {
        case StartElement:
            return true;
        case EndElement:
        case EndDocument:
        case Invalid:
            return false;
        }
    }
}

void PlainXmlReader::skipCurrentElement()
{
    // The start of the current element has already been read, hence 1. For a in <a><b/></a> the
    // count goes 2, 1, 0, and the loop stops right after the end of a.
    int depth = 1;
    while (depth > 0) {
        switch (readNext()) {
        case StartElement:
            ++depth;
            break;
        case EndElement:
            --depth;
            break;
        case EndDocument:
        case Invalid:
            return;
        }
    }
}

bool PlainXmlReader::readComment()
{
    // Begins behind the four opening characters, so that <!--> does not count as closed. m_pos
    // moves only once the real closing is found.
    int position = m_pos + 4;
    while (position < m_size) {
        const char c = m_data[position];
        if (c == '-' && position + 1 < m_size && m_data[position + 1] == '-') {
            // "--" may only close the comment.
            if (position + 2 >= m_size || m_data[position + 2] != '>')
                return false;
            m_pos = position + 3;
            return true;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (!checkUtf8(&position))
                return false;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c))
            return false;
        ++position;
    }
    return false;
}

bool PlainXmlReader::readDocType()
{
    // The declaration may stand only once and only before the root element.
    if (m_rootSeen || m_haveDocType)
        return false;
    m_pos += 9;
    const int before = m_pos;
    skipSpace();
    if (m_pos == before || !readName(&m_docType))
        return false;
    skipSpace();
    if (m_pos >= m_size || m_data[m_pos] != '>')
        return false;
    ++m_pos;
    m_haveDocType = true;
    return true;
}

PlainXmlReader::Token PlainXmlReader::readStartTag()
{
    if (m_rootClosed)
        return fail();
    ++m_pos;
    if (!readName(&m_name))
        return fail();
    for (;;) {
        const int before = m_pos;
        skipSpace();
        if (m_pos >= m_size)
            return fail();
        if (m_data[m_pos] == '>') {
            ++m_pos;
            break;
        }
        if (startsWith("/>")) {
            m_pos += 2;
            m_pendingEnd = true;
            break;
        }
        Attribute attribute;
        // An unmoved m_pos means that no white space stood before the attribute, as in a="1"b="2",
        // which XML does not allow.
        if (m_pos == before || !readName(&attribute.name))
            return fail();
        skipSpace();
        if (m_pos >= m_size || m_data[m_pos] != '=')
            return fail();
        ++m_pos;
        skipSpace();
        if (!readAttributeValue(&attribute))
            return fail();
        // The check has to come before the append, or the attribute would find itself and count as
        // a duplicate.
        if (find(span(attribute.name)) >= 0)
            return fail();
        m_attributes.append(attribute);
    }
    // An empty element tag is pushed as well, because the pending end in readNext() takes its name
    // off again.
    m_open.append(m_name);
    m_rootSeen = true;
    return StartElement;
}

PlainXmlReader::Token PlainXmlReader::readEndTag()
{
    m_pos += 2;
    Span name;
    if (!readName(&name))
        return fail();
    skipSpace();
    // The test for an empty m_open must stay before last(), which needs an element to return.
    if (m_pos >= m_size || m_data[m_pos] != '>' || m_open.isEmpty() || span(m_open.last()) != span(name))
        return fail();
    ++m_pos;
    m_open.removeLast();
    m_name = name;
    m_rootClosed = m_open.isEmpty();
    return EndElement;
}

bool PlainXmlReader::readAttributeValue(Attribute* attribute)
{
    if (m_pos >= m_size || (m_data[m_pos] != '"' && m_data[m_pos] != '\''))
        return false;
    const char quote = m_data[m_pos++];
    const int start = m_pos;
    while (m_pos < m_size && m_data[m_pos] != quote) {
        const unsigned char c = static_cast<unsigned char>(m_data[m_pos]);
        if (c == '<' || c < 0x20) {
            // Raw tabs and line breaks would need normalising: left to the general parser.
            return false;
        }
        if (c == '&') {
            uint code = 0;
            if (!checkReference(&m_pos, &code))
                return false;
            attribute->plain = false;
            continue;
        }
        if (c >= 0x80) {
            if (!checkUtf8(&m_pos))
                return false;
            attribute->plain = false;
            continue;
        }
        ++m_pos;
    }
    if (m_pos >= m_size)
        return false;
    // The span covers the raw bytes between the quotes, with references still undecoded.
    attribute->value = Span {start, m_pos - start};
    ++m_pos;
    return true;
}

bool PlainXmlReader::checkReference(int* position, uint* code) const
{
    const auto* bytes = reinterpret_cast<const uchar*>(m_data);
    if (const xmlguard::PredefinedEntity* entity = xmlguard::predefinedEntityAt(bytes + *position, bytes + m_size)) {
        *code = uint(static_cast<unsigned char>(entity->character));
        *position += 1 + entity->length;
        return true;
    }
    int p = *position + 1;
    if (p >= m_size || m_data[p] != '#')
        return false;
    ++p;
    const bool hex = p < m_size && m_data[p] == 'x';
    if (hex)
        ++p;
    quint64 value = 0;
    int digits = 0;
    for (; p < m_size && m_data[p] != ';'; ++p, ++digits) {
        const char c = m_data[p];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + quint64(digit);
        // Long references (leading zeros included) are left to the general
        // parser, and a value past the last code point is refused at once,
        // so that no digits can wrap round to a character.
        if (digits >= 8 || value > 0x10ffff)
            return false;
    }
    // Refuses a reference cut off by the end of input, one without digits, and a number that is no
    // XML character.
    if (p >= m_size || digits == 0 || !xmlguard::isXmlCharacter(uint(value)))
        return false;
    *code = uint(value);
    *position = p + 1;
    return true;
}

bool PlainXmlReader::checkUtf8(int* position) const
{
    const auto* bytes = reinterpret_cast<const uchar*>(m_data);
    const int length = xmlguard::utf8CharacterLength(bytes + *position, bytes + m_size);
    if (!length)
        return false;
    *position += length;
    return true;
}

int PlainXmlReader::find(QLatin1String name) const
{
    for (int i = 0; i < m_attributes.size(); ++i) {
        if (span(m_attributes.at(i).name) == name)
            return i;
    }
    return -1;
}

QString PlainXmlReader::attributeValue(int index) const
{
    const Attribute& attribute = m_attributes.at(index);
    // Such a value is pure ASCII, where Latin-1 and UTF-8 agree.
    if (attribute.plain)
        return QString::fromLatin1(m_data + attribute.value.start, attribute.value.size);
    QByteArray decoded;
    decoded.reserve(attribute.value.size);
    const int end = attribute.value.start + attribute.value.size;
    for (int p = attribute.value.start; p < end;) {
        if (m_data[p] == '&') {
            uint code = 0;
            // The result needs no test: readAttributeValue() accepted these same bytes, and the
            // call moves p past the reference.
            checkReference(&p, &code);
            appendUtf8(decoded, code);
        } else {
            decoded.append(m_data[p++]);
        }
    }
    // A value may start with U+FEFF: decoded without taking it for a byte order mark.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    // 106 is the registered MIB number of UTF-8.
    return QTextCodec::codecForMib(106)->toUnicode(decoded.constData(), decoded.size(), &state);
}

QString PlainXmlReader::attribute(QLatin1String name) const
{
    const int index = find(name);
    return index < 0 ? QString() : attributeValue(index);
}
