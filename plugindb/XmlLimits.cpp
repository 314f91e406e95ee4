#include "XmlLimits.h"

#include "PluginDatabaseDefinitions.h"

#include <QXmlStreamReader>

bool hasInternalSubset(const QXmlStreamReader& reader)
{
    // The subset opens with the first "[" outside the quoted identifiers.
    QChar quote;
    for (const QChar c : reader.text()) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            return true;
        }
    }
    return false;
}

bool xmlWithinBounds(const QByteArray& bytes, int maxDepth)
{
    QXmlStreamReader reader(bytes);
    // Only the frame is checked here; prefixes are the parser's business.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Reported before any element, so no declared entity has been
            // expanded yet.
            if (hasInternalSubset(reader))
                return false;
            break;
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
    if (!xmlWithinBounds(bytes, PluginDatabaseDefinitions::MaxXmlDepth))
        return false;
    if (!document->setContent(bytes, namespaceProcessing)) {
        *document = QDomDocument();
        return false;
    }
    return true;
}
