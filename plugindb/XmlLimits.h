#pragma once

// The limits of the XML the plug-in database reads from outside (host
// files, finder output, side files, the database and the preset list),
// checked by the shared guard (xmlguard/XmlGuard.h). Sizes are bounded where
// each file is read; here the nesting depth, the number of nodes of a
// document that is read whole (the database and the preset list are read as
// a stream into the tables instead, and hold as many nodes as they have
// parameters), the attributes of one element (in every one of these
// documents, counted before a parser reads it), and no internal DTD subset:
// none of these formats declares entities, attribute defaults or anything
// else there, while entities declared there can expand a small file into
// gigabytes.

#include "plugindb/PluginDatabaseDefinitions.h"

#include "xmlguard/XmlGuard.h"

#include <QByteArray>
#include <QDomDocument>

inline constexpr xmlguard::Limits PluginDocumentLimits {-1, PluginDatabaseDefinitions::MaxXmlDepth,
                                                        PluginDatabaseDefinitions::MaxXmlNodes, true,
                                                        PluginDatabaseDefinitions::MaxXmlAttributes};

// Parses bytes into a document after the guard's check; false (document
// left empty) for malformed, too deeply nested, too large (in nodes),
// entity-declaring XML, or XML with an element of too many attributes. The
// guard stops at the first node past the bound, so a refused document costs
// little, and a document tree is built only for one within the bounds.
bool parseBoundedXml(const QByteArray& bytes, QDomDocument* document, bool namespaceProcessing = false);
