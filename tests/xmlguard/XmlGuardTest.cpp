// The guard in front of outside XML: the byte measure and the streaming
// measure count alike, the attributes of an element are counted in every
// encoding a parser may read, and each kind of document is held to its own
// limits by the same checks.
#include "xmlguard/XmlGuard.h"

#include <QTextCodec>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>

namespace {

using xmlguard::Limits;
using xmlguard::Refusal;
using xmlguard::Verdict;

// The limits of bank files and of the plug-in database's documents.
const Limits BankLimits {4 * 1024 * 1024, 64, 100000, false, 32};
const Limits PluginLimits {-1, 128, 100000, true, 32};

QByteArray levels(int depth, const QByteArray& inside = QByteArray())
{
    return QByteArray("<a>").repeated(depth) + inside + QByteArray("</a>").repeated(depth);
}

QByteArray manyElements(int elements, const char* element = "<e/>")
{
    return "<r>" + QByteArray(element).repeated(elements - 1) + "</r>";
}

// Attributes with distinct names: " a0='' a1='' ...".
QByteArray attributes(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=''";
    return text;
}

struct MeasureCase {
    const char* what;
    QByteArray document;
    Limits limits;
};

// The byte measure stands in for the parser wherever it can measure at all:
// it must come to the parser's verdict, with the same text.
TEST(XmlGuard, TheByteMeasureCountsAsTheParserDoes)
{
    const Limits small {-1, 3, 10};
    const MeasureCase cases[] = {
        {"at the depth limit", levels(64), BankLimits},
        {"one level deeper", levels(65), BankLimits},
        {"at the node limit", manyElements(10), small},
        {"one node more", manyElements(11), small},
        {"attributes count as nodes", "<r a='1' b=\"2\"><e c='3'/><e d='4' e='5' f='6'/></r>", Limits {-1, 3, 7}},
        {"one attribute more", "<r a='1' b=\"2\"><e c='3'/><e d='4' e='5' f='6' g='7'/></r>", Limits {-1, 3, 7}},
        {"'>', '=' and '/' inside attribute values", "<r a=\"x>y=z\" b='/>'>" + levels(2) + "</r>", small},
        {"markup in comments, CDATA and processing instructions",
         "<r><!-- " + levels(9) + " --><![CDATA[" + levels(9) + "]]><?pi " + levels(9) + " ?>" + levels(2) + "</r>",
         small},
        {"a declaration without a subset", "<!DOCTYPE r SYSTEM \"a[1].dtd\">" + levels(4), small},
        {"the line of the element that breaks the limit", "<r>\n<a>\n<b>\n<c>\n</c></b></a></r>", small},
        {"no node bound", manyElements(200000), Limits {-1, 128, -1}},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.what);
        Refusal byBytes;
        Refusal byParsing;
        const Verdict bytes = xmlguard::measureBytes(c.document, c.limits, &byBytes);
        QXmlStreamReader reader(c.document);
        const Verdict parsing = xmlguard::measureByParsing(reader, c.limits, xmlguard::Subset::Expand, &byParsing);
        ASSERT_NE(bytes, Verdict::Unmeasurable);
        EXPECT_EQ(bytes, parsing);
        EXPECT_EQ(byBytes.text, byParsing.text);
        EXPECT_EQ(byBytes.line, byParsing.line);
    }
}

TEST(XmlGuard, TheBytesCannotMeasureWhatEntitiesOrAnotherEncodingHide)
{
    const QByteArray subset = "<!DOCTYPE r [<!ENTITY n \"" + levels(10) + "\">]><r>&n;</r>";
    const QString text = QString::fromLatin1(levels(3));
    const QByteArray utf16
        = QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(xmlguard::measureBytes(subset, BankLimits, nullptr), Verdict::Unmeasurable);
    EXPECT_EQ(xmlguard::measureBytes(utf16, BankLimits, nullptr), Verdict::Unmeasurable);
    // The whole check then lets the parser expand and count.
    Refusal refusal;
    EXPECT_TRUE(xmlguard::checkShape(subset, BankLimits, &refusal));
    EXPECT_FALSE(xmlguard::checkShape(subset, Limits {-1, 8, -1}, &refusal));
    EXPECT_EQ(refusal.text, QStringLiteral("Elements are nested more than 8 levels deep."));
    EXPECT_FALSE(xmlguard::generalParserMayRead(subset, BankLimits)) << "declared entities never reach that parser";
}

struct KindCase {
    const char* what;
    QByteArray document;
    bool bankAccepts;
    bool pluginAccepts;
};

// Each kind of document keeps its own limits; the checks are the same.
TEST(XmlGuard, EachKindOfDocumentIsHeldToItsOwnLimits)
{
    const KindCase cases[] = {
        {"64 levels", levels(64), true, true},
        {"100 levels", levels(100), false, true},
        {"129 levels", levels(129), false, false},
        {"more elements than a bank has", manyElements(100001), false, false},
        {"more texts and comments than a plug-in document has", "<r>" + QByteArray("x<!---->").repeated(60000) + "</r>",
         true, false},
        {"as many nodes as a plug-in document may have", manyElements(50000, "<e a='1'/>"), true, true},
        {"larger than a bank file", "<r>" + QByteArray(4 * 1024 * 1024, ' ') + "</r>", false, true},
        {"as many attributes as an element may have", "<r" + attributes(32) + "/>", true, true},
        {"one attribute more", "<r" + attributes(33) + "/>", false, false},
        {"an internal subset", "<!DOCTYPE r [<!ENTITY n \"x\">]><r>&n;</r>", true, false},
        {"not well-formed", "<r><a></r>", true, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A bank document that the parser will refuse anyway passes the
        // shape check: the parser's message is the one the user sees.
        EXPECT_EQ(xmlguard::checkShape(c.document, BankLimits, nullptr), c.bankAccepts);
        EXPECT_EQ(xmlguard::wellFormedWithin(c.document, PluginLimits), c.pluginAccepts);
    }
}

TEST(XmlGuard, TheRefusalSaysWhichLimitAndWhere)
{
    Refusal refusal;
    EXPECT_FALSE(xmlguard::checkShape(QByteArray(4 * 1024 * 1024 + 1, ' '), BankLimits, &refusal));
    EXPECT_EQ(refusal.text, QStringLiteral("The document is larger than 4194304 bytes."));
    EXPECT_EQ(refusal.line, 1);
    EXPECT_FALSE(xmlguard::checkShape("<r>\n\n" + manyElements(100001) + "</r>", BankLimits, &refusal));
    EXPECT_EQ(refusal.text, QStringLiteral("The document has more than 100000 elements and attributes."));
    EXPECT_EQ(refusal.line, 3);
}

TEST(XmlGuard, DepthIsCheckedBeforeTheAttributesAndTheNodeCount)
{
    xmlguard::ShapeCounter counter(Limits {-1, 2, 6, false, 2});
    EXPECT_EQ(counter.enter(0), xmlguard::Shape::Within);
    EXPECT_EQ(counter.enter(2), xmlguard::Shape::Within);
    EXPECT_EQ(counter.enter(0, false), xmlguard::Shape::Within) << "an element that does not nest adds no level";
    EXPECT_EQ(counter.enter(5), xmlguard::Shape::TooDeep);
    counter.leave();
    EXPECT_EQ(counter.depth(), 2);
    EXPECT_EQ(counter.enter(3, false), xmlguard::Shape::TooManyAttributes);
    EXPECT_EQ(counter.enter(0, false), xmlguard::Shape::TooManyNodes);
}

TEST(XmlGuard, FindsAnInternalSubsetOnlyOutsideQuotedLiterals)
{
    const struct {
        QByteArray document;
        bool subset;
    } cases[] = {
        {"<!DOCTYPE r [<!ENTITY n \"x\">]><r/>", true},
        {"<!DOCTYPE r SYSTEM \"a[1].dtd\"><r/>", false},
        {"<!DOCTYPE r PUBLIC \"p\" 's[' [<!ELEMENT r EMPTY>]><r/>", true},
        {"<!DOCTYPE r><r/>", false},
    };
    for (const auto& c : cases) {
        QXmlStreamReader reader(c.document);
        while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::DTD) {}
        ASSERT_FALSE(reader.hasError()) << c.document.constData();
        EXPECT_EQ(xmlguard::hasInternalSubset(reader), c.subset) << c.document.constData();
    }
}

// Where the limits count every node, texts, comments, processing
// instructions, CDATA sections and entity references count as elements do:
// a document read whole into a tree holds each of them as a node. White
// space between elements and the references inside a text make no node of
// their own.
TEST(XmlGuard, EveryNodeCountsWhatADocumentTreeHolds)
{
    const struct {
        const char* what;
        QByteArray document;
        int nodes; // elements and attributes first, then the others
        int elementsAndAttributes;
    } cases[] = {
        {"an element", "<r/>", 1, 1},
        {"an attribute", "<r a='1'/>", 2, 2},
        {"a text", "<r>text</r>", 2, 1},
        {"white space", "<r> \n\t <e/>\n</r>", 2, 2},
        {"a comment and a processing instruction", "<r><!--c--><?p d?></r>", 3, 1},
        {"texts around a CDATA section", "<r>a<![CDATA[b]]>c</r>", 4, 1},
        {"references inside a text", "<r>a&amp;b&#65;c</r>", 2, 1},
        {"comments outside the root; the declaration is none", "<?xml version='1.0'?><!--a--><r/><!--b-->", 3, 1},
        {"an undeclared entity of an external subset", "<!DOCTYPE r SYSTEM 'r.dtd'><r>&e;</r>", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto verdict = [&](int maxNodes, bool everyNode) {
            QXmlStreamReader reader(c.document);
            return xmlguard::measureByParsing(reader, Limits {-1, 8, maxNodes, everyNode}, xmlguard::Subset::Refuse,
                                              nullptr);
        };
        EXPECT_EQ(verdict(c.nodes, true), Verdict::Within);
        EXPECT_EQ(verdict(c.nodes - 1, true), Verdict::Refused);
        // The bank files' count stays one of elements and attributes.
        EXPECT_EQ(verdict(c.elementsAndAttributes, false), Verdict::Within);
        EXPECT_EQ(verdict(c.elementsAndAttributes - 1, false), Verdict::Refused);
        EXPECT_EQ(xmlguard::wellFormedWithin(c.document, Limits {-1, 8, c.nodes, true}), true);
        EXPECT_EQ(xmlguard::wellFormedWithin(c.document, Limits {-1, 8, c.nodes - 1, true}), false);
    }

    // The bytes leave such a count to the parser, which the whole check then
    // asks.
    const QByteArray texts = "<r>" + QByteArray("x<!---->").repeated(10) + "</r>";
    const Limits everyNode {-1, 8, 15, true};
    EXPECT_EQ(xmlguard::measureBytes(texts, everyNode, nullptr), Verdict::Unmeasurable);
    Refusal refusal;
    EXPECT_FALSE(xmlguard::checkShape(texts, everyNode, &refusal));
    EXPECT_EQ(refusal.text, QStringLiteral("The document has more than 15 nodes."));
    EXPECT_TRUE(xmlguard::checkShape(texts, Limits {-1, 8, 21, true}, nullptr));
}

// --- Attributes of one element ---------------------------------------------

// Text in an encoding, without a byte order mark.
QByteArray encoded(const char* codec, const QString& text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(codec)->fromUnicode(text.constData(), text.size(), &state);
}

// A document whose element <e> has the given number of attributes, in one
// of the forms a parser reads.
struct AttributeForm {
    const char* what;
    std::function<QByteArray(int attributes)> document;
    bool subset = false; // an internal subset, which wellFormedWithin refuses anyway
    // The parser reads the element whole; in UTF-32 it then finds fault
    // with the text after a character beyond U+FFFF.
    bool wellFormed = true;
};

QList<AttributeForm> attributeForms()
{
    auto body = [](int count) { return QString::fromLatin1("<r>\n<e" + attributes(count) + "/>\n</r>"); };
    // Element <e> whose first attribute has a name with a quote among the
    // code units that write it: to anything that reads the units another
    // way, that quote hides every attribute after it. U+0122 is the bytes
    // 0x22 0x01 in UTF-16LE, U+2201 the bytes 0x22 0x01 in UTF-16BE, U+10022
    // the 16-bit units 0x0022 0x0001 in UTF-32LE (0x0001 0x0022 in
    // UTF-32BE); in ISO-2022-JP, U+5516 is 0x30 0x22 between escapes.
    auto hiding = [](const QString& letter, int count) {
        return QStringLiteral("<r>\n<e ") + letter + QString::fromLatin1("='x'" + attributes(count - 1) + "/>\n</r>");
    };
    const QString quoteByte(QChar(0x0122));
    const QString quoteByteBigEndian(QChar(0x2201));
    const uint linearB = 0x10022;
    const QString quoteUnit = QString::fromUcs4(&linearB, 1);
    const QString kanji(QChar(0x5516));
    return {
        {"UTF-8", [=](int n) { return body(n).toUtf8(); }},
        {"after a comment, a CDATA section and quoted markup",
         [=](int n) {
             return "<r a='e x=\"1\" y=\"2\">'><!-- <e a='' b='' c=''> --><![CDATA[<e a='' b=''>]]>\n<e" + attributes(n)
                 + "/>\n</r>";
         }},
        {"after an internal subset",
         [=](int n) { return "<!DOCTYPE r [<!ENTITY x '<e a=\"\">'>]>" + body(n).toUtf8(); }, true},
        {"UTF-16LE without a byte order mark", [=](int n) { return encoded("UTF-16LE", hiding(quoteByte, n)); }},
        {"UTF-16BE with one", [=](int n) { return "\xfe\xff" + encoded("UTF-16BE", hiding(quoteByteBigEndian, n)); }},
        {"UTF-32LE", [=](int n) { return encoded("UTF-32LE", hiding(quoteUnit, n)); }, false, false},
        {"UTF-32BE with a byte order mark",
         [=](int n) { return QByteArray("\0\0\xfe\xff", 4) + encoded("UTF-32BE", hiding(quoteUnit, n)); }, false,
         false},
        {"UTF-16LE declaring UTF-16BE",
         [=](int n) {
             return encoded("UTF-16LE", "<?xml version='1.0' encoding='UTF-16BE'?>")
                 + encoded("UTF-16BE", hiding(quoteByteBigEndian, n));
         }},
        {"EBCDIC named by the declaration",
         [=](int n) { return "<?xml version='1.0' encoding='IBM037'?>" + encoded("IBM037", body(n)); }},
        {"UTF-7 named by the declaration",
         [=](int n) {
             QByteArray text = body(n).toLatin1();
             text.replace("<", "+ADw-").replace("=", "+AD0-").replace(">", "+AD4-");
             return "<?xml version='1.0' encoding='UTF-7'?>" + text;
         }},
        {"ISO-2022-JP with a quote byte inside a name",
         [=](int n) {
             return "<?xml version='1.0' encoding='ISO-2022-JP'?>" + encoded("ISO-2022-JP", hiding(kanji, n));
         }},
    };
}

// What the parser makes of a document: the most attributes one element has,
// and whether it read the document to its end without error.
int attributesTheParserReads(const QByteArray& document, bool* wellFormed)
{
    QXmlStreamReader reader(document);
    int most = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            most = qMax(most, int(reader.attributes().size()));
    }
    *wellFormed = !reader.hasError();
    return most;
}

// Each form is one the parser reads with all its attributes; the count
// from the text comes to the same bound, and the refusal names the line of
// the element.
TEST(XmlGuard, TheAttributesOfAnElementAreCountedInEveryEncodingTheParserReads)
{
    const Limits limits {-1, 8, -1, false, 8};
    for (const AttributeForm& form : attributeForms()) {
        SCOPED_TRACE(form.what);
        const QByteArray atTheBound = form.document(8);
        const QByteArray over = form.document(9);
        bool wellFormed = false;
        ASSERT_EQ(attributesTheParserReads(over, &wellFormed), 9);
        ASSERT_EQ(wellFormed, form.wellFormed);
        ASSERT_EQ(attributesTheParserReads(atTheBound, &wellFormed), 8);

        Refusal refusal;
        EXPECT_EQ(xmlguard::measureAttributes(atTheBound, limits, &refusal), Verdict::Within);
        EXPECT_EQ(xmlguard::measureAttributes(over, limits, &refusal), Verdict::Refused);
        EXPECT_EQ(refusal.text, QStringLiteral("An element has more than 8 attributes."));
        EXPECT_EQ(refusal.line, 2);
        // Every check a reader runs first refuses it.
        EXPECT_TRUE(xmlguard::checkShape(atTheBound, limits, nullptr));
        EXPECT_FALSE(xmlguard::checkShape(over, limits, &refusal));
        EXPECT_EQ(refusal.text, QStringLiteral("An element has more than 8 attributes."));
        EXPECT_FALSE(xmlguard::generalParserMayRead(over, limits));
        EXPECT_EQ(xmlguard::wellFormedWithin(atTheBound, limits), form.wellFormed && !form.subset);
        EXPECT_FALSE(xmlguard::wellFormedWithin(over, limits));
    }
}

// Markup the parser refuses may be counted too high, never too low: the
// parser stops at the first fault, after the tags the text shows.
TEST(XmlGuard, TheCountFromTheTextNeverFallsShortOfTheParsers)
{
    const Limits limits {-1, 8, -1, false, 4};
    const struct {
        const char* what;
        QByteArray document;
        Verdict verdict;
    } cases[] = {
        {"an unclosed tag", "<r a='' b='' c='' d='' e=''", Verdict::Refused},
        {"a quote out of place", "<r a='' b='' 'c='' d='' e=''/>", Verdict::Within},
        {"values holding '=' and '>'", "<r a='=>' b=\"=>\" c='' d=''/>", Verdict::Within},
        {"'=' in texts, comments and end tags", "<r a=''>= = = = =<!-- = = = = = --></r a= b= c= d= e=>",
         Verdict::Within},
        {"'=' in a declaration's literal", "<!DOCTYPE r SYSTEM '= = = = = ='><r/>", Verdict::Within},
        {"a second element over the bound", "<r><e a='' b=''/><e a='' b='' c='' d='' e=''/></r>", Verdict::Refused},
        {"a NUL before the tag ends", QByteArray("<r a='' b='' c='' \0 d='' e=''/>", 31), Verdict::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmlguard::measureAttributes(c.document, limits, nullptr), c.verdict);
        bool wellFormed = false;
        if (attributesTheParserReads(c.document, &wellFormed) > limits.maxAttributes) {
            EXPECT_EQ(c.verdict, Verdict::Refused);
        }
    }
    EXPECT_EQ(xmlguard::measureAttributes("<r" + attributes(100) + "/>", Limits {}, nullptr), Verdict::Within)
        << "no bound, no count";
}

// An element an entity expands into is not in the text: it is counted as
// the streaming measure reads it.
TEST(XmlGuard, AnElementAnEntityExpandsIntoIsCountedAsItIsRead)
{
    const QByteArray subset = "<!DOCTYPE r [<!ENTITY e \"<e" + attributes(9).replace('\'', "&#39;") + "/>\">]>";
    const QByteArray document = subset + "\n<r>&e;</r>";
    bool wellFormed = false;
    ASSERT_EQ(attributesTheParserReads(document, &wellFormed), 9);
    const Limits limits {-1, 8, -1, false, 8};
    EXPECT_EQ(xmlguard::measureAttributes(document, limits, nullptr), Verdict::Within);
    Refusal refusal;
    EXPECT_FALSE(xmlguard::checkShape(document, limits, &refusal));
    EXPECT_EQ(refusal.text, QStringLiteral("An element has more than 8 attributes."));
    EXPECT_EQ(refusal.line, 2);
    EXPECT_TRUE(xmlguard::checkShape(document, Limits {-1, 8, -1, false, 9}, nullptr));
}

} // namespace
