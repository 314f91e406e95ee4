#pragma once

// A strict, fast pull reader for the plain XML the database and the preset
// list are made of: an optional document type declaration with a bare name,
// comments, elements with attributes, and white space between them, in
// UTF-8. Attribute values may hold the predefined entities and character
// references.
//
// Anything beyond that (an XML declaration, processing instructions, text or
// CDATA content, other entities, names outside plain ASCII, line breaks or
// tabs written raw in attribute values, invalid UTF-8) makes the reader fail,
// as does anything that is not well-formed. A caller then reads the document
// with the general parser instead, which gives the same result for every
// document this reader accepts. Like that parser, it compares each attribute
// of a start tag with the earlier ones: the caller counts the attributes of
// an element from the text first (xmlguard::measureAttributes).

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QVector>

class PlainXmlReader {
public:
    enum Token { StartElement, EndElement, EndDocument, Invalid };

    explicit PlainXmlReader(const QByteArray& data);

    // The next element start or end; declarations, comments and white space
    // are passed over. EndDocument after the root has closed, Invalid once
    // the reader has failed.
    Token readNext();
    // Reads to the next start element inside the current one: true there,
    // false at the current element's end, at the end or on failure.
    bool readNextStartElement();
    // Reads past the end of the current element.
    void skipCurrentElement();
    bool failed() const { return m_failed; }

    // The document type name, once the root element has been read.
    QLatin1String docTypeName() const { return span(m_docType); }
    // The name of the element just started or ended.
    QLatin1String name() const { return span(m_name); }
    int attributeCount() const { return m_attributes.size(); }
    QLatin1String attributeName(int index) const { return span(m_attributes.at(index).name); }
    QString attributeValue(int index) const;
    bool hasAttribute(QLatin1String name) const { return find(name) >= 0; }
    // The value, or an empty string when the element has no such attribute.
    QString attribute(QLatin1String name) const;

private:
    struct Span {
        int start = 0;
        int size = 0;
    };
    struct Attribute {
        Span name;
        Span value;
        bool plain = true; // ASCII without references: taken as it stands
    };

    QLatin1String span(const Span& s) const { return QLatin1String(m_data + s.start, s.size); }
    int find(QLatin1String name) const;
    Token fail();
    bool startsWith(const char* text) const;
    void skipSpace();
    bool readName(Span* name);
    bool readComment();
    bool readDocType();
    Token readStartTag();
    Token readEndTag();
    bool readAttributeValue(Attribute* attribute);
    bool checkReference(int* position, uint* code) const;
    bool checkUtf8(int* position) const;

    QByteArray m_bytes;
    const char* m_data;
    int m_size;
    int m_pos = 0;
    QVector<Span> m_open;
    QVector<Attribute> m_attributes;
    Span m_name;
    Span m_docType;
    bool m_haveDocType = false;
    bool m_rootSeen = false;
    bool m_rootClosed = false;
    bool m_pendingEnd = false;
    bool m_failed = false;
};
