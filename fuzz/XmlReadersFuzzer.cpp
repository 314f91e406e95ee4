// The two XML readers of the database and the preset list: the fast reader
// of plain documents (PlainXmlReader) and the general parser
// (QXmlStreamReader, without namespace processing, as the database reads
// it). Whenever the fast reader takes a document to its end, the general
// parser must take it too and see the same document type and the same
// element starts and ends, with the same attributes in the same order,
// token by token; otherwise the database would read differently depending
// on which reader took it.
#include "fuzz/support/FuzzSupport.h"
#include "tests/support/memory/MemoryLines.h"

#include "plugindb/PlainXmlReader.h"

#include <QXmlStreamReader>

#include <cstdint>

namespace {

QString startToken(const QString& name, const QStringList& attributes)
{
    return QStringLiteral("start ") + name
        + (attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes.join(QLatin1Char(' ')));
}

QString attributeText(const QString& name, const QString& value)
{
    QString escaped;
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char('"'))
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return name + QStringLiteral("=\"") + escaped + QLatin1Char('"');
}

// The fast reader's tokens; false when it failed before the document's end.
bool plainTokens(const QByteArray& bytes, QStringList* tokens)
{
    PlainXmlReader reader(bytes);
    for (;;) {
        switch (reader.readNext()) {
        case PlainXmlReader::StartElement: {
            QStringList attributes;
            for (int i = 0; i < reader.attributeCount(); ++i)
                attributes << attributeText(reader.attributeName(i), reader.attributeValue(i));
            *tokens << startToken(reader.name(), attributes);
            if (tokens->size() == 1)
                tokens->prepend(QStringLiteral("doctype ") + QString(reader.docTypeName()));
            break;
        }
        case PlainXmlReader::EndElement:
            *tokens << QStringLiteral("end ") + QString(reader.name());
            break;
        case PlainXmlReader::EndDocument:
            fuzz::check(!reader.failed(), "the fast reader ended the document after failing");
            return true;
        case PlainXmlReader::Invalid:
            fuzz::check(reader.failed(), "the fast reader gave Invalid without failing");
            return false;
        }
    }
}

bool generalTokens(const QByteArray& bytes, QStringList* tokens, QString* error)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    QString docType;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            docType = reader.dtdName().toString();
            break;
        case QXmlStreamReader::StartElement: {
            if (tokens->isEmpty())
                *tokens << QStringLiteral("doctype ") + docType;
            QStringList attributes;
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                attributes << attributeText(attribute.qualifiedName().toString(), attribute.value().toString());
            *tokens << startToken(reader.qualifiedName().toString(), attributes);
            break;
        }
        case QXmlStreamReader::EndElement:
            *tokens << QStringLiteral("end ") + reader.qualifiedName().toString();
            break;
        default:
            break;
        }
    }
    *error = reader.errorString();
    return !reader.hasError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    QStringList plain;
    if (!plainTokens(bytes, &plain))
        return 0;
    QStringList general;
    QString error;
    fuzz::check(generalTokens(bytes, &general, &error), "the fast reader takes a document the general parser refuses",
                error);
    fuzz::check(plain == general, "the two readers read the document differently",
                memtest::firstDifference(general, plain));
    return 0;
}
