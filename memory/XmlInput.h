#pragma once

// Reading XML that comes from outside (bank files, clipboard and drag
// data): the limits of these documents, which the shared guard
// (xmlguard/XmlGuard.h) holds them to, and a compact read-only element
// tree for loading bank files.

#include "xmlguard/XmlGuard.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>

namespace xmlinput {

// Limits no real document reaches: a bank file is about 250 KB, 4 levels
// deep and has some 13,000 elements; no element of these documents has
// more than two attributes (a template clipboard document's root).
constexpr int MaxDocumentBytes = 4 * 1024 * 1024;
constexpr int MaxElementDepth = 64;
constexpr int MaxDocumentNodes = 100000; // elements and attributes
constexpr int MaxElementAttributes = 32;
inline constexpr xmlguard::Limits DocumentLimits {MaxDocumentBytes, MaxElementDepth, MaxDocumentNodes, false,
                                                  MaxElementAttributes};

// Why a document was refused, and on which line.
using Refusal = xmlguard::Refusal;

// The elements of a document with their names, texts and order, built in
// one streaming pass that enforces the limits as it goes. It follows the
// document classes' reading: names without namespace prefix, whitespace-only
// text dropped (also white space written as character references), an
// element's text the text of all its descendants in order.
// Elements are numbered; -1 is "no element".
class ElementTree {
public:
    // Quick: a reader of its own first, for the plain documents the editor
    // itself writes (elements, attributes, text without references, a
    // DOCTYPE without declarations, UTF-8); anything else, and every
    // document that is not well-formed, goes to the streaming parser, which
    // the quick reader agrees with wherever it reads at all. Streaming: the
    // streaming parser only.
    enum class Reader { Quick, Streaming };

    // False with the parser's message (or the limit broken) and its line.
    bool parse(const QByteArray& data, Refusal* error, Reader reader = Reader::Quick);
    // Whether the last successful parse was the quick reader's.
    bool readQuickly() const { return m_quick; }

    QString docTypeName() const { return m_docTypeName; }
    int root() const { return m_elements.isEmpty() ? -1 : 0; }
    const QXmlStreamAttributes& rootAttributes() const { return m_rootAttributes; }

    QString name(int element) const { return m_names[m_elements[element].name]; }
    // All text of the element and its descendants, in document order.
    QString text(int element) const;
    int firstChild(int element) const { return m_elements[element].firstChild; }
    int nextSibling(int element) const { return m_elements[element].nextSibling; }
    // The first child element with that name, or -1.
    int firstChildNamed(int element, const QString& name) const;

private:
    struct Element {
        int name = -1;
        int firstChild = -1;
        int lastChild = -1;
        int nextSibling = -1;
        int textBegin = 0; // texts [textBegin, textEnd) lie inside the element
        int textEnd = 0;
    };
    // A text the quick reader found: a run of the document's bytes, made a
    // string only when it is read (most texts of a bank file never are).
    struct TextSpan {
        enum Kind : quint8 { Latin1, WithReferences, Decoded };
        int begin = 0; // in the document; for Decoded, the index in m_texts
        int length = 0;
        Kind kind = Latin1;
    };
    int nameId(const QStringRef& name);
    void clear();
    bool parseQuickly(const QByteArray& data);
    bool parseStreaming(const QByteArray& data, Refusal* error);
    // Appends the element as the last child of parent (-1 for the root) and
    // returns its index.
    int appendElement(const Element& element, int parent);
    QString spanText(const TextSpan& span) const;

    QVector<Element> m_elements;
    QVector<QString> m_names;
    QHash<QString, int> m_nameIds;
    // The streaming parser's texts; the quick reader's texts are spans of
    // m_document, with the few it had to decode already in m_texts.
    QVector<QString> m_texts;
    QVector<TextSpan> m_spans;
    QByteArray m_document;
    QString m_docTypeName;
    QXmlStreamAttributes m_rootAttributes;
    bool m_quick = false;
};

} // namespace xmlinput
