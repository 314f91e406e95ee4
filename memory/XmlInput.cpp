#include "memory/XmlInput.h"

#include "xmlguard/PlainXmlText.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace xmlinput {

namespace {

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

void ElementTree::clear()
{
    m_elements.clear();
    m_names.clear();
    m_nameIds.clear();
    m_texts.clear();
    m_spans.clear();
    m_document.clear();
    m_docTypeName.clear();
    m_rootAttributes.clear();
    m_quick = false;
}

bool ElementTree::parse(const QByteArray& data, Refusal* error, Reader reader)
{
    clear();
    if (reader == Reader::Quick && xmlguard::checkSize(data.size(), DocumentLimits) == xmlguard::Shape::Within
        && parseQuickly(data)) {
        m_quick = true;
        return true;
    }
    clear();
    return parseStreaming(data, error);
}

namespace {

// The names of one document by their bytes: an open-addressing table of
// views into the document. A bank file has a few dozen names, each met
// hundreds of times.
class NameIds {
public:
    NameIds() : m_slots(64) {}

    // The id stored for the name, or -1.
    int find(std::string_view name, quint32 hash) const
    {
        for (size_t i = hash & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& slot = m_slots[i];
            if (slot.id < 0)
                return -1;
            if (slot.hash == hash && slot.name == name)
                return slot.id;
        }
    }

    void insert(std::string_view name, quint32 hash, int id)
    {
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        place({name, hash, id});
        ++m_count;
    }

private:
    struct Slot {
        std::string_view name;
        quint32 hash = 0;
        int id = -1;
    };

    void place(const Slot& entry)
    {
        size_t i = entry.hash & (m_slots.size() - 1);
        while (m_slots[i].id >= 0)
            i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = entry;
    }

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.id >= 0)
                place(slot);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

bool isSpaceByte(uchar c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// What scanText found in a run of character data.
struct TextRun {
    bool ascii = true;
    bool spacesOnly = true; // spaces, tabs and line feeds only
    bool entities = false;
};

// Scans character data up to the next '<' (or the end): false for anything
// the quick reader leaves to the streaming parser (a character reference or
// another entity than the predefined ones, "]]>", a carriage return or
// another control character, bytes that are not XML characters in UTF-8).
bool scanText(const uchar*& at, const uchar* end, TextRun* run)
{
    // Byte classes: 0 an ordinary character, 1 a space, tab or line feed,
    // 2 anything that needs a closer look.
    static const auto classes = [] {
        std::array<uchar, 256> table {};
        for (int c = 0; c < 256; ++c)
            table[size_t(c)] = c < 0x20 || c >= 0x80 || c == '<' || c == '&' || c == ']' ? 2 : 0;
        table[' '] = table['\t'] = table['\n'] = 1;
        return table;
    }();
    while (at < end) {
        // The common run of plain characters and white space, quickly.
        uchar seen = 1;
        while (at < end && classes[*at] < 2)
            seen &= classes[*at++];
        if (!seen)
            run->spacesOnly = false;
        if (at >= end)
            break;
        const uchar c = *at;
        if (c == '<')
            return true;
        if (c >= 0x80) {
            const int length = xmlguard::utf8CharacterLength(at, end);
            if (!length)
                return false;
            run->ascii = false;
            run->spacesOnly = false;
            at += length;
            continue;
        }
        if (c < 0x20 && c != '\t' && c != '\n')
            return false;
        if (c == '&') {
            const xmlguard::PredefinedEntity* entity = xmlguard::predefinedEntityAt(at, end);
            if (!entity)
                return false;
            run->entities = true;
            run->spacesOnly = false;
            at += 1 + entity->length;
            continue;
        }
        if (c == ']' && end - at >= 3 && at[1] == ']' && at[2] == '>')
            return false;
        if (!isSpaceByte(c))
            run->spacesOnly = false;
        ++at;
    }
    return true;
}

// The text of a run that scanText accepted, its references replaced.
QString decodedText(const uchar* begin, const uchar* end, const TextRun& run)
{
    const char* const bytes = reinterpret_cast<const char*>(begin);
    if (!run.entities)
        return run.ascii ? QString::fromLatin1(bytes, int(end - begin)) : QString::fromUtf8(bytes, int(end - begin));
    QByteArray resolved;
    resolved.reserve(int(end - begin));
    for (const uchar* at = begin; at < end;) {
        if (*at == '&') {
            const xmlguard::PredefinedEntity* entity = xmlguard::predefinedEntityAt(at, end);
            resolved += entity->character;
            at += 1 + entity->length;
        } else {
            resolved += char(*at++);
        }
    }
    return QString::fromUtf8(resolved);
}

} // namespace

bool ElementTree::parseQuickly(const QByteArray& data)
{
    const uchar* const first = reinterpret_cast<const uchar*>(data.constData());
    const uchar* at = first;
    const uchar* const end = at + data.size();
    NameIds ids;
    auto skipSpaces = [&] {
        while (at < end && isSpaceByte(*at))
            ++at;
    };
    auto startsWith = [&](const char* text) {
        const int length = int(strlen(text));
        return end - at >= length && memcmp(at, text, size_t(length)) == 0;
    };
    // A name of ASCII letters, digits, '_', '.' and '-' (no prefix), as a
    // view of the document's bytes, with its hash.
    auto readName = [&](std::string_view* name, quint32* hash = nullptr) {
        if (at >= end || !xmlguard::isNameStart(*at))
            return false;
        const uchar* const begin = at;
        quint32 h = 2166136261u;
        while (at < end && xmlguard::isNameCharacter(*at))
            h = (h ^ *at++) * 16777619u;
        *name = std::string_view(reinterpret_cast<const char*>(begin), size_t(at - begin));
        if (hash)
            *hash = h;
        return true;
    };
    auto internedName = [&](std::string_view name, quint32 hash) {
        const int found = ids.find(name, hash);
        if (found >= 0)
            return found;
        // A name new to this parse's table is new to the tree: both start
        // empty.
        const int id = m_names.size();
        m_names.append(QString::fromLatin1(name.data(), int(name.size())));
        m_nameIds.insert(m_names.last(), id);
        ids.insert(name, hash, id);
        return id;
    };
    auto latin1 = [](std::string_view text) { return QString::fromLatin1(text.data(), int(text.size())); };

    if (at == end || *at == 0xEF)
        return false;
    skipSpaces();
    if (startsWith("<!DOCTYPE")) {
        at += 9;
        if (at >= end || !isSpaceByte(*at))
            return false;
        skipSpaces();
        std::string_view name;
        if (!readName(&name))
            return false;
        skipSpaces();
        if (at >= end || *at != '>')
            return false;
        ++at;
        m_docTypeName = latin1(name);
        skipSpaces();
    }

    // The editor's own files have about one element per 40 bytes and one
    // text per two elements.
    m_elements.reserve(qMin(data.size() / 32, MaxDocumentNodes) + 1);
    m_spans.reserve(qMin(data.size() / 64, MaxDocumentNodes) + 1);
    QVector<int> open;
    std::vector<std::string_view> openNames;
    xmlguard::ShapeCounter shape(DocumentLimits);
    bool rootClosed = false;
    std::vector<std::string_view> attributeNames;
    while (at < end) {
        if (*at != '<') {
            const uchar* const begin = at;
            // Most runs are the line breaks and indentation between
            // elements: passed over at once.
            while (at < end && (*at == ' ' || *at == '\n'))
                ++at;
            if (at >= end || *at == '<')
                continue;
            at = begin;
            TextRun run;
            if (!scanText(at, end, &run))
                return false;
            if (open.isEmpty()) {
                if (!run.spacesOnly)
                    return false;
                continue;
            }
            if (run.spacesOnly)
                continue;
            TextSpan span;
            span.begin = int(begin - first);
            span.length = int(at - begin);
            if (run.ascii) {
                span.kind = run.entities ? TextSpan::WithReferences : TextSpan::Latin1;
            } else {
                // Beyond ASCII, white space of other kinds (a no-break
                // space) still makes a blank text: decoded now to tell.
                const QString text = decodedText(begin, at, run);
                if (isBlankText(QStringRef(&text)))
                    continue;
                span.kind = TextSpan::Decoded;
                span.begin = m_texts.size();
                m_texts.append(text);
            }
            m_spans.append(span);
            continue;
        }
        ++at;
        if (at < end && *at == '/') {
            ++at;
            // Only the name of the open element can close it.
            if (open.isEmpty())
                return false;
            const std::string_view name = openNames.back();
            if (end - at <= int(name.size()) || memcmp(at, name.data(), name.size()) != 0
                || xmlguard::isNameCharacter(at[name.size()]))
                return false;
            at += name.size();
            skipSpaces();
            if (at >= end || *at != '>')
                return false;
            ++at;
            m_elements[open.last()].textEnd = m_spans.size();
            open.removeLast();
            openNames.pop_back();
            shape.leave();
            rootClosed = open.isEmpty();
            continue;
        }
        if (rootClosed)
            return false;
        std::string_view name;
        quint32 nameHash = 0;
        if (!readName(&name, &nameHash))
            return false;
        const bool isRoot = open.isEmpty();
        attributeNames.clear();
        for (;;) {
            const uchar* const beforeSpaces = at;
            skipSpaces();
            if (at >= end)
                return false;
            if (*at == '>' || *at == '/')
                break;
            if (at == beforeSpaces)
                return false;
            // Each name is compared with the earlier ones: an element with
            // more attributes than any document may have is left to the
            // streaming parse, which refuses it before reading it.
            std::string_view attribute;
            if (int(attributeNames.size()) >= MaxElementAttributes || !readName(&attribute) || attribute == "xmlns"
                || std::find(attributeNames.begin(), attributeNames.end(), attribute) != attributeNames.end())
                return false;
            attributeNames.push_back(attribute);
            skipSpaces();
            if (at >= end || *at != '=')
                return false;
            ++at;
            skipSpaces();
            if (at >= end || (*at != '"' && *at != '\''))
                return false;
            const uchar quote = *at++;
            const uchar* const valueBegin = at;
            while (at < end && *at != quote) {
                const uchar c = *at;
                if (c < 0x20 || c == '<' || c == '&')
                    return false;
                if (c >= 0x80) {
                    const int length = xmlguard::utf8CharacterLength(at, end);
                    if (!length)
                        return false;
                    at += length;
                } else {
                    ++at;
                }
            }
            if (at >= end)
                return false;
            if (isRoot) {
                m_rootAttributes.append(
                    latin1(attribute),
                    QString::fromUtf8(reinterpret_cast<const char*>(valueBegin), int(at - valueBegin)));
            }
            ++at;
        }
        if (shape.enter(int(attributeNames.size())) != xmlguard::Shape::Within)
            return false;
        const bool empty = *at == '/';
        if (empty) {
            ++at;
            if (at >= end || *at != '>')
                return false;
            shape.leave();
        }
        ++at;

        Element element;
        element.name = internedName(name, nameHash);
        element.textBegin = m_spans.size();
        element.textEnd = m_spans.size();
        const int index = appendElement(element, isRoot ? -1 : open.last());
        if (empty) {
            rootClosed = open.isEmpty();
        } else {
            open.append(index);
            openNames.push_back(name);
        }
    }
    if (!rootClosed || !open.isEmpty())
        return false;
    m_document = data;
    return true;
}

int ElementTree::appendElement(const Element& element, int parent)
{
    const int index = m_elements.size();
    if (parent >= 0) {
        Element& above = m_elements[parent];
        if (above.lastChild >= 0)
            m_elements[above.lastChild].nextSibling = index;
        else
            above.firstChild = index;
        above.lastChild = index;
    }
    m_elements.append(element);
    return index;
}

bool ElementTree::parseStreaming(const QByteArray& data, Refusal* error)
{
    auto fail = [&](const QString& text, qint64 line) {
        m_elements.clear();
        if (error) {
            error->text = text;
            error->line = line;
        }
        return false;
    };
    if (xmlguard::checkSize(data.size(), DocumentLimits) != xmlguard::Shape::Within)
        return fail(xmlguard::describe(xmlguard::Shape::TooLarge, DocumentLimits), 1);
    // The parser reads a start tag whole, comparing each attribute with all
    // the earlier ones: the attributes are counted from the text first.
    Refusal crowded;
    if (xmlguard::measureAttributes(data, DocumentLimits, &crowded) != xmlguard::Verdict::Within)
        return fail(crowded.text, crowded.line);

    QXmlStreamReader reader(data);
    QVector<int> open;
    xmlguard::ShapeCounter shape(DocumentLimits);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            m_docTypeName = reader.dtdName().toString();
            break;
        case QXmlStreamReader::StartElement: {
            const xmlguard::Shape broken = shape.enter(int(reader.attributes().size()));
            if (broken != xmlguard::Shape::Within)
                return fail(xmlguard::describe(broken, DocumentLimits), reader.lineNumber());
            Element element;
            element.name = nameId(reader.name());
            element.textBegin = m_texts.size();
            if (open.isEmpty())
                m_rootAttributes = reader.attributes();
            open.append(appendElement(element, open.isEmpty() ? -1 : open.last()));
            break;
        }
        case QXmlStreamReader::EndElement:
            m_elements[open.last()].textEnd = m_texts.size();
            open.removeLast();
            shape.leave();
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

QString ElementTree::spanText(const TextSpan& span) const
{
    switch (span.kind) {
    case TextSpan::Latin1:
        return QString::fromLatin1(m_document.constData() + span.begin, span.length);
    case TextSpan::WithReferences: {
        const uchar* const begin = reinterpret_cast<const uchar*>(m_document.constData()) + span.begin;
        TextRun run;
        run.entities = true;
        return decodedText(begin, begin + span.length, run);
    }
    case TextSpan::Decoded:
        break;
    }
    return m_texts[span.begin];
}

QString ElementTree::text(int element) const
{
    const Element& e = m_elements[element];
    auto piece = [this](int index) { return m_quick ? spanText(m_spans[index]) : m_texts[index]; };
    if (e.textEnd - e.textBegin == 1)
        return piece(e.textBegin);
    QString result;
    for (int index = e.textBegin; index < e.textEnd; ++index)
        result += piece(index);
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
