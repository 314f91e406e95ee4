#pragma once

// Guards for XML that comes from outside (host files, finder output, side
// files, the database and the preset list).

#include <QByteArray>
#include <QDomDocument>
#include <QStringRef>

class QXmlStreamReader;

// True when the document type declaration the reader stands on has an
// internal subset ("<!DOCTYPE a [ ... ]>"). None of the formats read here
// declares entities, attribute defaults or anything else there, while
// entities declared there can expand a small file into gigabytes: such
// documents are refused.
bool hasInternalSubset(const QXmlStreamReader& reader);

// True when the bytes are well-formed XML without an internal subset whose
// elements nest no deeper than maxDepth levels. Checked with a streaming
// pass, so a hostile document is refused before any tree is built for it.
bool xmlWithinBounds(const QByteArray& bytes, int maxDepth);

// Parses bytes into a document after the bounds check; false (document left
// empty) for malformed, too deeply nested or entity-declaring XML.
bool parseBoundedXml(const QByteArray& bytes, QDomDocument* document, bool namespaceProcessing = false);
