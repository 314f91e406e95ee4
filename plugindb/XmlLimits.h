#pragma once

// Guards for XML that comes from outside (host files, finder output, side
// files, the database and the preset list).

#include <QByteArray>
#include <QDomDocument>

// True when the bytes are well-formed XML whose elements nest no deeper than
// maxDepth levels. Checked with a streaming pass, so a hostile document is
// refused before any tree is built for it.
bool xmlWithinDepth(const QByteArray& bytes, int maxDepth);

// Parses bytes into a document after the depth check; false (document left
// empty) for malformed or too deeply nested XML.
bool parseBoundedXml(const QByteArray& bytes, QDomDocument* document, bool namespaceProcessing = false);
