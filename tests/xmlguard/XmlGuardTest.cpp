// The guard in front of outside XML: the byte measure and the streaming
// measure count alike, and each kind of document is held to its own limits
// by the same checks.
#include "xmlguard/XmlGuard.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using xmlguard::Limits;
using xmlguard::Refusal;
using xmlguard::Verdict;

// The limits of bank files and of the plug-in database's documents.
const Limits BankLimits {4 * 1024 * 1024, 64, 100000};
const Limits PluginLimits {-1, 128, 100000, true};

QByteArray levels(int depth, const QByteArray& inside = QByteArray())
{
    return QByteArray("<a>").repeated(depth) + inside + QByteArray("</a>").repeated(depth);
}

QByteArray manyElements(int elements, const char* element = "<e/>")
{
    return "<r>" + QByteArray(element).repeated(elements - 1) + "</r>";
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

TEST(XmlGuard, DepthIsCheckedBeforeTheNodeCount)
{
    xmlguard::ShapeCounter counter(Limits {-1, 2, 4});
    EXPECT_EQ(counter.enter(0), xmlguard::Shape::Within);
    EXPECT_EQ(counter.enter(1), xmlguard::Shape::Within);
    EXPECT_EQ(counter.enter(0, false), xmlguard::Shape::Within) << "an element that does not nest adds no level";
    EXPECT_EQ(counter.enter(5), xmlguard::Shape::TooDeep);
    counter.leave();
    EXPECT_EQ(counter.depth(), 2);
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

} // namespace
