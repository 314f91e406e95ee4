#pragma once

// The guard in front of every XML document that comes from outside: bank
// files, clipboard and drag data, the plug-in database, the preset list,
// host search-path files, the finder's structure output and side files.
//
// Each kind of document brings its own limits; the checks are these, the
// same for all: the size of the document, the nesting depth of its
// elements, the number of its nodes (elements and attributes, or every node
// a document tree would hold), the number of attributes of one element, and
// an internal DTD subset, whose entities could expand a small file into
// gigabytes. A hostile document is refused here, before any tree is built
// for it, and the attributes are counted before any parser reads it.

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace xmlguard {

// What a kind of document may be. A negative bound does not apply.
struct Limits {
    qint64 maxBytes = -1;
    int maxDepth = -1;
    int maxNodes = -1; // elements and attributes together
    // The node bound also counts texts, comments, processing instructions,
    // CDATA sections and entity references: what a document read whole into
    // a tree holds besides its elements and attributes, each costing as much
    // as an element there.
    bool everyNode = false;
    // The most attributes one element may have. Every parser compares each
    // attribute of a start tag with all the earlier ones, so the cost of one
    // tag grows with the square of its attributes, and the tag is read whole
    // before any node count can stop it: this bound is checked straight from
    // the text before a parser runs (measureAttributes).
    int maxAttributes = -1;
};

// The limit a document breaks, if any.
enum class Shape { Within, TooLarge, TooDeep, TooManyAttributes, TooManyNodes };

// Why a document was refused, and on which line.
struct Refusal {
    QString text;
    qint64 line = 1;
};

// The user's text for a broken limit ("The document is larger than ...").
QString describe(Shape shape, const Limits& limits);

// Whether a document of this many bytes may be read at all.
Shape checkSize(qint64 bytes, const Limits& limits);

// Depth and node count of a document being read, element by element.
class ShapeCounter {
public:
    explicit ShapeCounter(const Limits& limits) : m_limits(limits) {}

    // An element starts with this many attributes; one that does not nest
    // (an empty element seen as such by a byte scan) adds no level. The
    // first limit broken: depth, then the element's attributes, then the
    // node count.
    Shape enter(int attributes, bool nests = true);
    // A node that is no element or attribute (a text, a comment, ...);
    // counted only where the limits count every node.
    Shape other();
    // The element that entered last has ended.
    void leave() { --m_depth; }
    int depth() const { return m_depth; }

private:
    Limits m_limits;
    int m_depth = 0;
    qint64 m_nodes = 0;
};

// True when the document type declaration the reader stands on has an
// internal subset ("<!DOCTYPE a [ ... ]>").
bool hasInternalSubset(const QXmlStreamReader& reader);

// The verdict of a measure.
enum class Verdict {
    Within, // within the limits
    Refused, // a limit is broken (the refusal says which), or a refused subset
    ParserStopped, // a streaming reader met an error first: its message is the parser's to give
    Unmeasurable, // the bytes alone cannot tell (see measureBytes)
};

// Counts the attributes of every start tag straight from the text, without
// parsing, and refuses the first element with more than the bound. The text
// is read in every form a parser may decode the bytes to: as they stand (any
// encoding that writes markup as ASCII does), as UTF-16 and UTF-32 of either
// byte order when the bytes hold a zero byte, and in the encoding an XML
// declaration names. Markup that is not well-formed may be over-counted,
// never under-counted: a parser stops at the first fault, and the tags
// before it are counted as the parser reads them. An entity's replacement
// text is not seen here; an element it holds is counted as it is read
// (ShapeCounter). Linear in the size of the document. Within or Refused.
Verdict measureAttributes(const QByteArray& data, const Limits& limits, Refusal* refusal);

// Measures depth and node count straight from the bytes, without parsing.
// Exact for a document in an ASCII-compatible encoding without an internal
// DTD subset: only then can no entity expand into markup; any other
// document is Unmeasurable, and so is every document where the limits count
// every node (where a parser splits or joins texts is its own business).
// Markup that is not well-formed may be over-counted, never under-counted;
// the parser reports it anyway. An oversized document is refused without
// being scanned; the attributes are counted first (measureAttributes), for
// every document.
Verdict measureBytes(const QByteArray& data, const Limits& limits, Refusal* refusal);

// How a streaming measure treats an internal DTD subset: refuse the
// document, or let the reader expand its entities and count what they
// expand into.
enum class Subset { Refuse, Expand };

// Reads the document to its end with the given reader (set up as the caller
// will read it: namespace processing on or off) and measures it. A refused
// subset leaves the refusal's text empty. The reader reads each start tag
// whole: the caller counts the attributes from the text first
// (measureAttributes).
Verdict measureByParsing(QXmlStreamReader& reader, const Limits& limits, Subset subset, Refusal* refusal);

// The whole check for a document that a parser will read next: size, the
// attributes, then the byte measure, and a streaming measure (entities
// expanded, namespace processing on) where the bytes cannot tell. A
// document the parser will refuse anyway passes. False with the reason when
// a limit is broken.
bool checkShape(const QByteArray& data, const Limits& limits, Refusal* refusal);

// True when the document may go to the general (document classes') parser
// after a streaming reader refused it: within the limits by the byte
// measure, which needs an ASCII-compatible encoding and no internal DTD
// subset, so that no entity the document declares can expand.
bool generalParserMayRead(const QByteArray& data, const Limits& limits);

// True when the bytes are well-formed XML (read without namespace
// processing) within the limits and without an internal subset. The
// attributes are counted from the text before the parser reads it.
bool wellFormedWithin(const QByteArray& data, const Limits& limits);

// A stream reader over bytes as wellFormedWithin reads them: without
// namespace processing, and through a device, so that the reader decodes the
// document a piece at a time (one given up early costs only the part read).
struct DocumentStream {
    explicit DocumentStream(const QByteArray& data);
    QBuffer device;
    QXmlStreamReader reader;
};

} // namespace xmlguard
