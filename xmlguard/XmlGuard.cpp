#include "xmlguard/XmlGuard.h"

#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace xmlguard {

namespace {

bool breaks(qint64 value, qint64 bound)
{
    return bound >= 0 && value > bound;
}

qint64 lineAt(const QByteArray& data, qint64 position)
{
    return 1 + std::count(data.constBegin(), data.constBegin() + position, '\n');
}

uint codeOf(QChar c)
{
    return c.unicode();
}

uint codeOf(char c)
{
    return uchar(c);
}

// Within a markup declaration (from just after "<!", or the whole
// declaration as a stream reader reports it): the '>' that ends it or the
// '[' that opens its internal subset, whichever comes first outside quoted
// literals; `end` when neither does.
template <typename Iterator> Iterator declarationStop(Iterator at, Iterator end)
{
    uint quote = 0;
    for (; at != end; ++at) {
        const uint c = codeOf(*at);
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>' || c == '[') {
            return at;
        }
    }
    return end;
}

// The code units of a document as one decoding sees them: bytes as they
// stand, or UTF-16 or UTF-32 units of either byte order read from the
// bytes, or the units of a text already decoded. Markup characters are
// ASCII in every one of these.
class RawBytes {
public:
    explicit RawBytes(const QByteArray& data)
        : m_data(reinterpret_cast<const uchar*>(data.constData()))
        , m_size(data.size())
    {
    }
    qint64 size() const { return m_size; }
    uint operator[](qint64 i) const { return m_data[i]; }
    // The first unit c at or after `from`, or size().
    qint64 find(qint64 from, uint c) const
    {
        if (from >= m_size)
            return m_size;
        const void* found = memchr(m_data + from, int(c), size_t(m_size - from));
        return found ? static_cast<const uchar*>(found) - m_data : m_size;
    }

private:
    const uchar* m_data;
    qint64 m_size;
};

template <int Width, bool BigEndian> class WideUnits {
public:
    explicit WideUnits(const QByteArray& data)
        : m_data(reinterpret_cast<const uchar*>(data.constData()))
        , m_size(data.size() / Width)
    {
    }
    qint64 size() const { return m_size; }
    uint operator[](qint64 i) const
    {
        const uchar* unit = m_data + i * Width;
        uint value = 0;
        for (int b = 0; b < Width; ++b)
            value |= uint(unit[BigEndian ? Width - 1 - b : b]) << (8 * b);
        return value;
    }
    qint64 find(qint64 from, uint c) const
    {
        while (from < m_size && (*this)[from] != c)
            ++from;
        return from;
    }

private:
    const uchar* m_data;
    qint64 m_size;
};

class TextUnits {
public:
    explicit TextUnits(const QString& text) : m_text(text), m_units(m_text.utf16()), m_size(m_text.size()) {}
    qint64 size() const { return m_size; }
    uint operator[](qint64 i) const { return m_units[i]; }
    qint64 find(qint64 from, uint c) const
    {
        while (from < m_size && m_units[from] != c)
            ++from;
        return from;
    }

private:
    QString m_text;
    const ushort* m_units;
    qint64 m_size;
};

template <typename Units> bool unitsStartWith(const Units& units, qint64 at, const char* text)
{
    const qint64 length = qint64(strlen(text));
    if (units.size() - at < length)
        return false;
    for (qint64 i = 0; i < length; ++i) {
        if (units[at + i] != uint(uchar(text[i])))
            return false;
    }
    return true;
}

// Just past the first occurrence of text at or after `from`; the end when
// none. The terminators looked for end in '>', which the text before them
// seldom holds: the search goes from one '>' to the next.
template <typename Units> qint64 unitsSkipPast(const Units& units, qint64 from, const char* text)
{
    const qint64 length = qint64(strlen(text));
    const uint last = uchar(text[length - 1]);
    for (qint64 at = units.find(from + length - 1, last); at < units.size(); at = units.find(at + 1, last)) {
        if (unitsStartWith(units, at - length + 1, text))
            return at + 1;
    }
    return units.size();
}

// The index of the '<' of the first start tag with more than `bound`
// attributes (one '=' outside quoted values each), or -1. Comments, CDATA
// sections, processing instructions and declarations (the entity values of
// an internal subset among them) are passed over as a parser passes them.
template <typename Units> qint64 crowdedTag(const Units& units, int bound)
{
    const qint64 end = units.size();
    qint64 at = units.find(0, '<');
    while (at < end) {
        if (unitsStartWith(units, at, "<!--")) {
            at = unitsSkipPast(units, at + 4, "-->");
        } else if (unitsStartWith(units, at, "<![CDATA[")) {
            at = unitsSkipPast(units, at + 9, "]]>");
        } else if (unitsStartWith(units, at, "<?")) {
            at = unitsSkipPast(units, at + 2, "?>");
        } else if (unitsStartWith(units, at, "<!") || unitsStartWith(units, at, "</")) {
            // Up to the '>' that ends it, or the '[' that opens an internal
            // subset, whose declarations follow as markup of their own.
            for (at += 2; at < end; ++at) {
                const uint c = units[at];
                if (c == '"' || c == '\'')
                    at = units.find(at + 1, c); // a quoted literal, passed over whole
                else if (c == '>' || c == '[')
                    break;
            }
        } else {
            const qint64 open = at;
            int attributes = 0;
            for (++at; at < end; ++at) {
                const uint c = units[at];
                if (c == '"' || c == '\'')
                    at = units.find(at + 1, c); // a value, passed over whole
                else if (c == '>')
                    break;
                else if (c == '=' && ++attributes > bound)
                    return open;
            }
        }
        at = at < end ? units.find(at, '<') : end;
    }
    return -1;
}

template <typename Units> qint64 linesBefore(const Units& units, qint64 position)
{
    qint64 lines = 1;
    for (qint64 i = 0; i < position; ++i)
        lines += units[i] == '\n';
    return lines;
}

// The encoding an XML declaration at the start of the bytes names (after a
// UTF-8 byte order mark); empty when there is none.
QByteArray declaredEncoding(const RawBytes& bytes)
{
    qint64 at = unitsStartWith(bytes, 0, "\xef\xbb\xbf") ? 3 : 0;
    if (!unitsStartWith(bytes, at, "<?xml"))
        return QByteArray();
    const qint64 end = unitsSkipPast(bytes, at + 5, "?>");
    auto isSpace = [](uint c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (at += 5; at < end; ++at) {
        if (!unitsStartWith(bytes, at, "encoding"))
            continue;
        qint64 p = at + 8;
        while (p < end && isSpace(bytes[p]))
            ++p;
        if (p >= end || bytes[p] != '=')
            continue;
        ++p;
        while (p < end && isSpace(bytes[p]))
            ++p;
        if (p >= end || (bytes[p] != '"' && bytes[p] != '\''))
            continue;
        const uint quote = bytes[p++];
        QByteArray name;
        for (; p < end && bytes[p] != quote && name.size() < 64; ++p)
            name.append(char(bytes[p]));
        return name;
    }
    return QByteArray();
}

void refuse(Refusal* refusal, Shape shape, const Limits& limits, qint64 line)
{
    if (!refusal)
        return;
    refusal->text = describe(shape, limits);
    refusal->line = line;
}

} // namespace

QString describe(Shape shape, const Limits& limits)
{
    switch (shape) {
    case Shape::TooLarge:
        return QStringLiteral("The document is larger than %1 bytes.").arg(limits.maxBytes);
    case Shape::TooDeep:
        return QStringLiteral("Elements are nested more than %1 levels deep.").arg(limits.maxDepth);
    case Shape::TooManyAttributes:
        return QStringLiteral("An element has more than %1 attributes.").arg(limits.maxAttributes);
    case Shape::TooManyNodes:
        if (limits.everyNode)
            return QStringLiteral("The document has more than %1 nodes.").arg(limits.maxNodes);
        return QStringLiteral("The document has more than %1 elements and attributes.").arg(limits.maxNodes);
    case Shape::Within:
        break;
    }
    return QString();
}

Shape checkSize(qint64 bytes, const Limits& limits)
{
    return breaks(bytes, limits.maxBytes) ? Shape::TooLarge : Shape::Within;
}

Shape ShapeCounter::enter(int attributes, bool nests)
{
    m_nodes += 1 + attributes;
    if (nests && breaks(++m_depth, m_limits.maxDepth))
        return Shape::TooDeep;
    if (breaks(attributes, m_limits.maxAttributes))
        return Shape::TooManyAttributes;
    if (breaks(m_nodes, m_limits.maxNodes))
        return Shape::TooManyNodes;
    return Shape::Within;
}

Shape ShapeCounter::other()
{
    if (!m_limits.everyNode)
        return Shape::Within;
    return breaks(++m_nodes, m_limits.maxNodes) ? Shape::TooManyNodes : Shape::Within;
}

bool hasInternalSubset(const QXmlStreamReader& reader)
{
    const QStringRef text = reader.text();
    const auto stop = declarationStop(text.begin(), text.end());
    return stop != text.end() && *stop == QLatin1Char('[');
}

Verdict measureAttributes(const QByteArray& data, const Limits& limits, Refusal* refusal)
{
    if (limits.maxAttributes < 0)
        return Verdict::Within;
    bool refused = false;
    auto scan = [&](const auto& units) {
        if (refused)
            return;
        const qint64 open = crowdedTag(units, limits.maxAttributes);
        if (open >= 0) {
            refused = true;
            refuse(refusal, Shape::TooManyAttributes, limits, linesBefore(units, open));
        }
    };
    const RawBytes bytes(data);
    scan(bytes);
    // Markup in UTF-16 or UTF-32 holds zero bytes. A parser takes either
    // from the first bytes, and may change the width or the byte order at
    // an XML declaration; a character whose units hold a quote would hide
    // what follows from a reading of other units.
    if (memchr(data.constData(), '\0', size_t(data.size()))) {
        scan(WideUnits<2, false>(data));
        scan(WideUnits<2, true>(data));
        scan(WideUnits<4, false>(data));
        scan(WideUnits<4, true>(data));
    }
    // A declaration in ASCII that names another encoding (EBCDIC, UTF-7,
    // ISO-2022-JP, ...) has the parser decode the text with it, where
    // markup need not be ASCII bytes: that text is read as well.
    const QByteArray encoding = declaredEncoding(bytes);
    QTextCodec* const codec = encoding.isEmpty() ? nullptr : QTextCodec::codecForName(encoding);
    if (codec && codec->mibEnum() != 106)
        scan(TextUnits(codec->toUnicode(data)));
    return refused ? Verdict::Refused : Verdict::Within;
}

Verdict measureBytes(const QByteArray& data, const Limits& limits, Refusal* refusal)
{
    if (checkSize(data.size(), limits) != Shape::Within) {
        refuse(refusal, Shape::TooLarge, limits, 1);
        return Verdict::Refused;
    }
    if (measureAttributes(data, limits, refusal) == Verdict::Refused)
        return Verdict::Refused;
    if (limits.everyNode && limits.maxNodes >= 0)
        return Verdict::Unmeasurable;
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    if (memchr(begin, '\0', size_t(data.size())))
        return Verdict::Unmeasurable; // UTF-16 or UTF-32: left to the parser's own reading

    auto startsWith = [end](const char* at, const char* text) {
        const size_t length = strlen(text);
        return size_t(end - at) >= length && memcmp(at, text, length) == 0;
    };
    // Just past the first occurrence of text at or after `from`; the end when none.
    auto skipPast = [end](const char* from, const char* text) {
        const size_t length = strlen(text);
        for (const char* at = from; at < end && size_t(end - at) >= length; ++at) {
            at = static_cast<const char*>(memchr(at, text[0], size_t(end - at)));
            if (!at || size_t(end - at) < length)
                break;
            if (memcmp(at, text, length) == 0)
                return at + length;
        }
        return end;
    };
    // Just past a tag's closing '>'; the end when it has none.
    auto after = [end](const char* close) { return close < end ? close + 1 : end; };
    // The '>' closing a tag, outside quoted values; counts the '=' of its
    // attributes.
    auto tagEnd = [end](const char* from, int* attributes) {
        char quote = 0;
        for (const char* at = from; at < end; ++at) {
            const char c = *at;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return at;
            } else if (c == '=') {
                ++*attributes;
            }
        }
        return end;
    };

    ShapeCounter counter(limits);
    const char* at = begin;
    while (at < end) {
        at = static_cast<const char*>(memchr(at, '<', size_t(end - at)));
        if (!at)
            break;
        int attributes = 0;
        if (startsWith(at, "<!--")) {
            at = skipPast(at + 4, "-->");
        } else if (startsWith(at, "<![CDATA[")) {
            at = skipPast(at + 9, "]]>");
        } else if (startsWith(at, "<?")) {
            at = skipPast(at + 2, "?>");
        } else if (startsWith(at, "<!")) {
            const char* stop = declarationStop(at + 2, end);
            if (stop < end && *stop == '[')
                return Verdict::Unmeasurable;
            at = after(stop);
        } else if (startsWith(at, "</")) {
            counter.leave();
            at = after(tagEnd(at + 2, &attributes));
        } else {
            const char* close = tagEnd(at + 1, &attributes);
            const bool selfClosing = close < end && close[-1] == '/';
            const Shape shape = counter.enter(attributes, !selfClosing);
            if (shape != Shape::Within) {
                refuse(refusal, shape, limits, lineAt(data, at - begin));
                return Verdict::Refused;
            }
            at = after(close);
        }
    }
    return Verdict::Within;
}

Verdict measureByParsing(QXmlStreamReader& reader, const Limits& limits, Subset subset, Refusal* refusal)
{
    ShapeCounter counter(limits);
    // Attributes are only counted where a bound applies to them.
    const bool countAttributes = limits.maxNodes >= 0 || limits.maxAttributes >= 0;
    auto counted = [&](Shape shape) {
        if (shape == Shape::Within)
            return true;
        refuse(refusal, shape, limits, reader.lineNumber());
        return false;
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Reported before any element, so no declared entity has been
            // expanded yet.
            if (subset == Subset::Refuse && hasInternalSubset(reader)) {
                if (refusal)
                    *refusal = Refusal {QString(), reader.lineNumber()};
                return Verdict::Refused;
            }
            break;
        case QXmlStreamReader::StartElement:
            if (!counted(counter.enter(countAttributes ? int(reader.attributes().size()) : 0)))
                return Verdict::Refused;
            break;
        case QXmlStreamReader::EndElement:
            counter.leave();
            break;
        case QXmlStreamReader::Characters:
            // White space between elements makes no node of a tree.
            if ((reader.isCDATA() || !reader.isWhitespace()) && !counted(counter.other()))
                return Verdict::Refused;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            if (!counted(counter.other()))
                return Verdict::Refused;
            break;
        default:
            break;
        }
    }
    return reader.hasError() ? Verdict::ParserStopped : Verdict::Within;
}

bool checkShape(const QByteArray& data, const Limits& limits, Refusal* refusal)
{
    Refusal found;
    Verdict verdict = measureBytes(data, limits, &found);
    if (verdict == Verdict::Unmeasurable) {
        // Namespace processing on, as the document classes read.
        QXmlStreamReader reader(data);
        verdict = measureByParsing(reader, limits, Subset::Expand, &found);
    }
    if (verdict != Verdict::Refused)
        return true;
    if (refusal)
        *refusal = found;
    return false;
}

bool generalParserMayRead(const QByteArray& data, const Limits& limits)
{
    return measureBytes(data, limits, nullptr) == Verdict::Within;
}

bool wellFormedWithin(const QByteArray& data, const Limits& limits)
{
    if (checkSize(data.size(), limits) != Shape::Within || measureAttributes(data, limits, nullptr) != Verdict::Within)
        return false;
    // Only the frame is checked here; prefixes are the parser's business.
    DocumentStream stream(data);
    return measureByParsing(stream.reader, limits, Subset::Refuse, nullptr) == Verdict::Within;
}

DocumentStream::DocumentStream(const QByteArray& data)
{
    device.setData(data);
    device.open(QIODevice::ReadOnly);
    reader.setDevice(&device);
    reader.setNamespaceProcessing(false);
}

} // namespace xmlguard
