#include "xmlguard/XmlGuard.h"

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

Verdict measureBytes(const QByteArray& data, const Limits& limits, Refusal* refusal)
{
    if (checkSize(data.size(), limits) != Shape::Within) {
        refuse(refusal, Shape::TooLarge, limits, 1);
        return Verdict::Refused;
    }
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
    // Attributes are only counted where a node count applies.
    const bool countAttributes = limits.maxNodes >= 0;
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
    if (checkSize(data.size(), limits) != Shape::Within)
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
