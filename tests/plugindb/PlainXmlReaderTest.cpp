// The fast reader against Qt's general parser: whatever the fast reader
// takes, the general parser takes too, with the same elements and values.

#include "plugindb/PlainXmlReader.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// One line per element start ("S name a=v ..."), end ("E name") and the
// document type ("D name"); "OK" at a good end, "ERROR" otherwise.
QStringList plainLog(const QByteArray& document)
{
    PlainXmlReader reader(document);
    QStringList log;
    bool first = true;
    // Only EndDocument and Invalid leave the loop, so a log has exactly one closing "OK" or
    // "ERROR", always as its last line.
    for (;;) {
        switch (reader.readNext()) {
        case PlainXmlReader::StartElement: {
            // This reader has no event for the document type, so its name is logged just before
            // the first element. That puts the "D" line where the general parser's DTD event puts
            // it.
            if (first && reader.docTypeName().size() > 0)
                log.append("D " + QString(reader.docTypeName()));
            first = false;
            QString line = "S " + QString(reader.name());
            // Attributes are logged in reading order, so a reader that reordered them would fail
            // the comparison. For example, <a x='single'/> gives "S a x=[single]", then "E a" and
            // "OK".
            for (int i = 0; i < reader.attributeCount(); ++i)
                line += " " + QString(reader.attributeName(i)) + "=[" + reader.attributeValue(i) + "]";
            log.append(line);
            break;
        }
        case PlainXmlReader::EndElement:
            log.append("E " + QString(reader.name()));
            break;
        case PlainXmlReader::EndDocument:
            log.append("OK");
            return log;
        case PlainXmlReader::Invalid:
            log.append("ERROR");
            return log;
        }
    }
}

// Writes the same log format from QXmlStreamReader, so that two logs can be compared line by line.
// A change to the format here must be made in plainLog as well.
QStringList generalLog(const QByteArray& document)
{
    QXmlStreamReader reader(document);
    // With namespace processing on, an undeclared prefix would be an error. Off, names such as b:c
    // are plain text, and qualifiedName() returns them as written.
    reader.setNamespaceProcessing(false);
    QStringList log;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.dtdName().isEmpty())
                log.append("D " + reader.dtdName().toString());
            break;
        case QXmlStreamReader::StartElement: {
            QString line = "S " + reader.qualifiedName().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                line += " " + attribute.qualifiedName().toString() + "=[" + attribute.value().toString() + "]";
            log.append(line);
            break;
        }
        case QXmlStreamReader::EndElement:
            log.append("E " + reader.qualifiedName().toString());
            break;
        // Text, comments and processing instructions leave no trace in the log, so indentation
        // between elements makes no difference to the comparison.
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so only hasError() tells a finished document from a
    // broken one.
    log.append(reader.hasError() ? "ERROR" : "OK");
    return log;
}

} // namespace

TEST(PlainXmlReader, ReadsPlainDocumentsAsTheGeneralParserDoes)
{
    // These vary what a plain document may contain: indentation, both quote styles, space around
    // "=", a byte order mark, comments before and after the root, character references and
    // multi-byte text. Self-closing elements must yield an end event too, or the logs would
    // differ.
    const QByteArray documents[] = {
        "<!DOCTYPE ZPXiDatabase>\n<dawlist>\n    <daw name=\"D\">\n        <zpxi name=\"A\" path=\"C:\\P\\A.dll\" "
        "time=\"2024-01-02T03:04:05\" size=\"12\" version=\"2\">\n            <group name=\"G\">\n"
        "                <parameter id=\"00000000001\" name=\"P\"/>\n            </group>\n        </zpxi>\n"
        "    </daw>\n</dawlist>\n",
        "<a x='single' y = \"spaced\"\r\n\tz=\"tabbed before\"/>",
        "\xef\xbb\xbf<!-- first --><!DOCTYPE  x  ><!-- - a -b- --><x><!--in--><y/></x ><!-- last -->\n",
        "<a v=\"&amp;&lt;&gt;&quot;&apos;\" w='&quot;&apos;' c=\"&#9;&#10;&#13;&#233;&#xe9;&#x1F3B9;\"/>",
        "<a v=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 >\"/>",
        "<a-b.c_d e-f=\"\"><g_/></a-b.c_d>",
    };
    for (const QByteArray& document : documents) {
        const QStringList plain = plainLog(document);
        // Needed before the comparison: if both parsers refused a document, their logs could be
        // equal and the test would pass without anything having been read.
        ASSERT_EQ(plain.last(), "OK") << document.constData();
        EXPECT_EQ(plain, generalLog(document)) << document.constData();
    }
}

TEST(PlainXmlReader, LeavesEverythingElseToTheGeneralParser)
{
    // "ERROR" here means only that the fast reader declines. The first group is valid XML that it
    // leaves to the general parser, so a refusal alone doesn't show that a document is broken.
    const QByteArray documents[] = {
        // Well-formed, but beyond plain documents.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
        "<a><?pi data?></a>",
        "<a>text</a>",
        "<a><![CDATA[x]]></a>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a v=\"&e;\"/>",
        "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
        "<a v=\"tab\there\"/>",
        "<a v=\"line\nbreak\"/>",
        "<ns:a xmlns:ns=\"u\"/>",
        "<\xc3\xa9/>",
        "<a v=\"&#0000000065;\"/>",
        // Not well-formed.
        "",
        "   ",
        "<a>",
        "<a></b>",
        "<a/><b/>",
        "<a/>junk",
        "<a v=\"1\" v=\"2\"/>",
        "<a v=\"1\"w=\"2\"/>",
        "<a v=\"<\"/>",
        "<a v=\"&unknown;\"/>",
        "<a v=\"&amp\"/>",
        "<a v=\"&#0;\"/>",
        "<a v=\"&#xD800;\"/>",
        "<a v=\"\x01\"/>",
        "<a v=\"\xc3\"/>",
        "<a v=\"\xed\xa0\x80\"/>",
        "<a v=\"\xef\xbf\xbe\"/>",
        "<a v=\"\xc0\xaf\"/>",
        "<!-- a -- b --><a/>",
        "<!-- a ---><a/>",
        "<a/><!DOCTYPE a>",
        "<!DOCTYPE a><!DOCTYPE a><a/>",
        "<a v=unquoted/>",
        "<a v=\"open/>",
    };
    for (const QByteArray& document : documents) {
        // Only the last line is checked, because elements may be reported before the failure is
        // met, as in <a/><b/>. Events already read therefore don't prove that the rest will be
        // accepted.
        EXPECT_EQ(plainLog(document).last(), "ERROR") << document.constData();
    }
    // Where the general parser objects as well, the fast reader never takes the document.
    for (const QByteArray& document : documents) {
        if (generalLog(document).last() == "ERROR") {
            EXPECT_EQ(plainLog(document).last(), "ERROR") << document.constData();
        }
    }
}

TEST(PlainXmlReader, PullsLikeTheGeneralParser)
{
    PlainXmlReader reader("<!DOCTYPE r><r><a k=\"1\"><deep><deeper/></deep></a><b/></r>");
    ASSERT_EQ(reader.readNext(), PlainXmlReader::StartElement);
    // The document type name can be read once the root has been reached.
    EXPECT_EQ(reader.docTypeName(), QLatin1String("r"));
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), QLatin1String("a"));
    EXPECT_TRUE(reader.hasAttribute(QLatin1String("k")));
    EXPECT_EQ(reader.attribute(QLatin1String("k")), "1");
    // A missing attribute reads as empty, so hasAttribute() is the way to tell it from one written
    // with an empty value.
    EXPECT_TRUE(reader.attribute(QLatin1String("missing")).isEmpty());
    // Consumes deep, deeper and the end of a. Without it the next start element would be deep, not
    // b.
    reader.skipCurrentElement();
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), QLatin1String("b"));
    EXPECT_FALSE(reader.readNextStartElement()); // end of b
    EXPECT_FALSE(reader.readNextStartElement()); // end of r
    // Reaching the end of the document shows that the two false results above were ends of
    // elements and not a refusal.
    EXPECT_EQ(reader.readNext(), PlainXmlReader::EndDocument);
    EXPECT_FALSE(reader.failed());
}

// Documents at the edges of character references, names and the document
// frame. For each: when the fast reader takes it, the general parser reads
// the same; when the general parser refuses it, so does the fast reader.
TEST(PlainXmlReader, AgreesWithTheGeneralParserOnTrickyDocuments)
{
    // Only the fast reader's outcome is written down; the general parser's is worked out at run
    // time. In the cases, 4294967361 is 2^32 + 65, which cut to 32 bits would be 65, the letter A.
    // Length counts as well as value: hex 41 is taken with eight digits and refused with nine. A
    // resolved reference isn't read again, so "&#38;#38;" yields the text "&#38;".
    struct Case {
        QByteArray document;
        const char* plain; // the fast reader's outcome: "OK" or "ERROR"
    } const cases[] = {
        // A reference beyond 32 bits must not wrap round to "A".
        {"<a v=\"&#x100000041;\"/>", "ERROR"},
        {"<a v=\"&#4294967361;\"/>", "ERROR"},
        {"<a v=\"&#x1000000041;\"/>", "ERROR"},
        {"<a v=\"&#x110000;\"/>", "ERROR"},
        {"<a v=\"&#1114112;\"/>", "ERROR"},
        {"<a v=\"&#x10FFFF;\"/>", "OK"},
        {"<a v=\"&#1114111;\"/>", "OK"},
        {"<a v=\"&#x41;&#65;&#x0041;\"/>", "OK"},
        {"<a v=\"&#x00000041;\"/>", "OK"},
        {"<a v=\"&#x000000041;\"/>", "ERROR"},
        {"<a v=\"&#xFFFE;\"/>", "ERROR"},
        {"<a v=\"&#xFFFF;\"/>", "ERROR"},
        {"<a v=\"&#xDFFF;\"/>", "ERROR"},
        {"<a v=\"&#x1F;\"/>", "ERROR"},
        {"<a v=\"&#x;\"/>", "ERROR"},
        {"<a v=\"&#;\"/>", "ERROR"},
        {"<a v=\"&#X41;\"/>", "ERROR"},
        {"<a v=\"&#x-41;\"/>", "ERROR"},
        {"<a v=\"&#x41\"/>", "ERROR"},
        {"<a v=\"&#38;#38;&#x26;lt;\"/>", "OK"},
        {"<a v=\" spaced  out \"/>", "OK"},
        {"<a v=\"\xe9\"/>", "ERROR"},
        {QByteArray("<a v=\"x\0\"/>", 9), "ERROR"},
        {"<a ></a >", "OK"},
        {"<a/ >", "ERROR"},
        {"< a/>", "ERROR"},
        {"<a b:c=\"1\"/>", "ERROR"},
        {"<!DOCTYPE a [<!ENTITY e \"&#x100000041;\">]><a/>", "ERROR"},
        {"\xef\xbb\xbf<!DOCTYPE a><a/>", "OK"},
        {"\xef\xbb\xbf\xef\xbb\xbf<a/>", "ERROR"},
    };
    for (const Case& c : cases) {
        // Each log is joined into one string so that a mismatch prints both in full on a single
        // line.
        const std::string plain = plainLog(c.document).join(" | ").toStdString();
        const std::string general = generalLog(c.document).join(" | ").toStdString();
        const bool plainTakes = plainLog(c.document).last() == "OK";
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        EXPECT_EQ(plainTakes ? "OK" : "ERROR", std::string(c.plain)) << c.document.constData();
        if (plainTakes) {
            EXPECT_EQ(plain, general) << c.document.constData();
        }
        // The rule runs one way only: the fast reader may refuse what the general parser accepts,
        // but must not accept what it refuses.
        if (generalLog(c.document).last() == "ERROR") {
            EXPECT_FALSE(plainTakes) << c.document.constData();
        }
    }
}
