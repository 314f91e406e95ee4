#include "XmlLimits.h"

#include "PluginDatabaseDefinitions.h"

#include <QXmlStreamReader>

bool xmlWithinDepth(const QByteArray& bytes, int maxDepth)
{
    QXmlStreamReader reader(bytes);
    // Only the nesting is checked here; prefixes are the parser's business.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

bool parseBoundedXml(const QByteArray& bytes, QDomDocument* document, bool namespaceProcessing)
{
    *document = QDomDocument();
    if (!xmlWithinDepth(bytes, PluginDatabaseDefinitions::MaxXmlDepth))
        return false;
    if (!document->setContent(bytes, namespaceProcessing)) {
        *document = QDomDocument();
        return false;
    }
    return true;
}
