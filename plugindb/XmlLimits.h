#pragma once

// The limits of the XML the plug-in database reads from outside (host
// files, finder output, side files, the database and the preset list),
// checked by the shared guard (xmlguard/XmlGuard.h). Sizes are bounded where
// each file is read; here the nesting depth, and no internal DTD subset:
// none of these formats declares entities, attribute defaults or anything
// else there, while entities declared there can expand a small file into
// gigabytes.

#include "plugindb/PluginDatabaseDefinitions.h"

#include "xmlguard/XmlGuard.h"

#include <QByteArray>
#include <QDomDocument>

inline constexpr xmlguard::Limits PluginDocumentLimits {-1, PluginDatabaseDefinitions::MaxXmlDepth, -1};

// Parses bytes into a document after the guard's check; false (document
// left empty) for malformed, too deeply nested or entity-declaring XML.
bool parseBoundedXml(const QByteArray& bytes, QDomDocument* document, bool namespaceProcessing = false);
