/*
 * Lets the shared guard check the raw bytes before a document tree is built, and empties the
 * document when parsing fails.
 */
#include "plugindb/XmlLimits.h"

bool parseBoundedXml(const QByteArray& bytes, QDomDocument* document, bool namespaceProcessing)
{
    *document = QDomDocument();
    if (!xmlguard::wellFormedWithin(bytes, PluginDocumentLimits))
        return false;
    if (!document->setContent(bytes, namespaceProcessing)) {
        *document = QDomDocument();
        return false;
    }
    return true;
}
