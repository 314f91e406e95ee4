#include "memory/XmlInput.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace xmlinput {

namespace {

QString tooLarge()
{
    return QStringLiteral("The document is larger than %1 bytes.").arg(MaxDocumentBytes);
}

QString tooDeep()
{
    return QStringLiteral("Elements are nested more than %1 levels deep.").arg(MaxElementDepth);
}

QString tooManyNodes()
{
    return QStringLiteral("The document has more than %1 elements and attributes.").arg(MaxDocumentNodes);
}

qint64 lineAt(const QByteArray& data, int position)
{
    return 1 + std::count(data.constBegin(), data.constBegin() + position, '\n');
}

// Measures nesting depth and node count straight from the bytes. Exact for a
// document in an ASCII-compatible encoding without an internal DTD subset:
// only then can no entity expand into markup. Returns false (nothing
// measured) for any other document. Markup that is not well-formed may be
// over-counted, never under-counted, and the parser reports it anyway.
bool measureShape(const QByteArray& data, Refusal* shape)
{
    if (data.size() > MaxDocumentBytes) {
        shape->text = tooLarge();
        return true;
    }
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    if (memchr(begin, '\0', size_t(data.size())))
        return false; // UTF-16 or UTF-32: left to the parser's own reading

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
    // The '>' closing a tag or declaration, outside quoted values; counts the
    // '=' of its attributes and reports a '[' that opens an internal subset.
    auto tagEnd = [end](const char* from, int* attributes, bool* bracket) {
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
            } else if (c == '[' && bracket) {
                *bracket = true;
                return at;
            }
        }
        return end;
    };
    auto stop = [&](const QString& problem, const char* at) {
        shape->text = problem;
        shape->line = lineAt(data, int(at - begin));
        return true;
    };

    int depth = 0;
    int nodes = 0;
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
            bool internalSubset = false;
            const char* close = tagEnd(at + 2, &attributes, &internalSubset);
            if (internalSubset)
                return false;
            at = after(close);
        } else if (startsWith(at, "</")) {
            --depth;
            at = after(tagEnd(at + 2, &attributes, nullptr));
        } else {
            const char* close = tagEnd(at + 1, &attributes, nullptr);
            nodes += 1 + attributes;
            const bool selfClosing = close < end && close[-1] == '/';
            if (!selfClosing && ++depth > MaxElementDepth)
                return stop(tooDeep(), at);
            if (nodes > MaxDocumentNodes)
                return stop(tooManyNodes(), at);
            at = after(close);
        }
    }
    return true;
}

// The same measure taken by a streaming parser, which also expands the
// entities an internal DTD subset declares. Its own error ends the
// measurement: the parser then reports it.
void measureShapeByParsing(const QByteArray& data, Refusal* shape)
{
    QXmlStreamReader reader(data);
    int depth = 0;
    int nodes = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            nodes += 1 + int(reader.attributes().size());
            if (++depth > MaxElementDepth) {
                shape->text = tooDeep();
                shape->line = reader.lineNumber();
                return;
            }
            if (nodes > MaxDocumentNodes) {
                shape->text = tooManyNodes();
                shape->line = reader.lineNumber();
                return;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
}

// White space as the document classes drop it: every character a space by
// QChar::isSpace (a no-break space or NEL too), however it was written.
bool isBlankText(const QStringRef& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

bool generalParserMayRead(const QByteArray& data)
{
    Refusal found;
    return measureShape(data, &found) && found.text.isEmpty();
}

bool checkShape(const QByteArray& data, Refusal* refusal)
{
    Refusal found;
    if (!measureShape(data, &found))
        measureShapeByParsing(data, &found);
    if (found.text.isEmpty())
        return true;
    if (refusal)
        *refusal = found;
    return false;
}

int ElementTree::nameId(const QStringRef& name)
{
    // Looked up through a view of the reader's buffer; copied only when new.
    const QString view = QString::fromRawData(name.unicode(), name.size());
    const auto found = m_nameIds.constFind(view);
    if (found != m_nameIds.constEnd())
        return found.value();
    const int id = m_names.size();
    m_names.append(name.toString());
    m_nameIds.insert(m_names.last(), id);
    return id;
}

bool ElementTree::parse(const QByteArray& data, Refusal* error)
{
    auto fail = [&](const QString& text, qint64 line) {
        m_elements.clear();
        if (error) {
            error->text = text;
            error->line = line;
        }
        return false;
    };
    if (data.size() > MaxDocumentBytes)
        return fail(tooLarge(), 1);

    QXmlStreamReader reader(data);
    QVector<int> open;
    int nodes = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            m_docTypeName = reader.dtdName().toString();
            break;
        case QXmlStreamReader::StartElement: {
            nodes += 1 + int(reader.attributes().size());
            if (open.size() >= MaxElementDepth)
                return fail(tooDeep(), reader.lineNumber());
            if (nodes > MaxDocumentNodes)
                return fail(tooManyNodes(), reader.lineNumber());
            Element element;
            element.name = nameId(reader.name());
            element.textBegin = m_texts.size();
            const int index = m_elements.size();
            if (open.isEmpty()) {
                m_rootAttributes = reader.attributes();
            } else {
                Element& parent = m_elements[open.last()];
                if (parent.lastChild >= 0)
                    m_elements[parent.lastChild].nextSibling = index;
                else
                    parent.firstChild = index;
                parent.lastChild = index;
            }
            m_elements.append(element);
            open.append(index);
            break;
        }
        case QXmlStreamReader::EndElement:
            m_elements[open.last()].textEnd = m_texts.size();
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // isWhitespace() is false for white space that came from a
            // character reference, and knows only XML's four white-space
            // characters; the document classes drop both kinds.
            if (!open.isEmpty() && !isBlankText(reader.text()))
                m_texts.append(reader.text().toString());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return fail(reader.errorString(), reader.lineNumber());
    return true;
}

QString ElementTree::text(int element) const
{
    const Element& e = m_elements[element];
    if (e.textEnd - e.textBegin == 1)
        return m_texts[e.textBegin];
    QString result;
    for (int index = e.textBegin; index < e.textEnd; ++index)
        result += m_texts[index];
    return result;
}

int ElementTree::firstChildNamed(int element, const QString& name) const
{
    const int wanted = m_nameIds.value(name, -1);
    if (wanted < 0)
        return -1;
    for (int child = m_elements[element].firstChild; child >= 0; child = m_elements[child].nextSibling) {
        if (m_elements[child].name == wanted)
            return child;
    }
    return -1;
}

} // namespace xmlinput
