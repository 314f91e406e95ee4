// The element tree's two readers: the quick one must read the editor's own
// files, and wherever it reads a document at all it must give the streaming
// parser's tree; everything else it leaves to the streaming parser, which
// then gives the result and the message.
#include "memory/XmlInput.h"

#include "tests/support/memory/BankFixture.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>

using xmlinput::ElementTree;

namespace {

// An unopenable file gives the same empty array as an empty one, so a caller has to check for
// emptiness before it relies on the content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Walks depth first and appends to one shared string, so nesting and sibling order are both part
// of the comparison. An element's text takes in the text of its children:
// `<mixed>x<i>y</i>z</mixed>` becomes `mixed[xyz]{i[y]}`.
void describeElement(const ElementTree& tree, int element, QString* out)
{
    *out += tree.name(element) + QLatin1Char('[') + tree.text(element) + QLatin1Char(']');
    // A negative index means there is no such element. A leaf gets no braces, which keeps it
    // distinct from a parent.
    if (tree.firstChild(element) < 0)
        return;
    *out += QLatin1Char('{');
    for (int child = tree.firstChild(element); child >= 0; child = tree.nextSibling(child))
        describeElement(tree, child, out);
    *out += QLatin1Char('}');
}

// Everything a reader of the tree can ask of it.
QString describe(const ElementTree& tree)
{
    QString out = QStringLiteral("doctype=") + tree.docTypeName() + QStringLiteral(" attributes=");
    // Attributes are written in the order the tree returns them, so two readers that order them
    // differently count as disagreeing.
    for (const QXmlStreamAttribute& attribute : tree.rootAttributes())
        out += attribute.qualifiedName() + QLatin1Char('=') + attribute.value() + QLatin1Char(';');
    // A tree without a root still gives a description, made of the doctype and attributes alone.
    if (tree.root() >= 0)
        describeElement(tree, tree.root(), &out);
    return out;
}

// One reader's result in a form that can be compared as plain values, whether the document was
// read or refused.
struct Outcome {
    bool ok = false;
    // Stays false for a refused document, whichever reader refused it.
    bool quick = false;
    QString result; // the tree, or the message and its line
};

Outcome read(const QByteArray& data, ElementTree::Reader reader)
{
    // Each reading gets its own tree and refusal, so nothing from an earlier parse can hide a
    // difference.
    ElementTree tree;
    xmlinput::Refusal refusal;
    Outcome outcome;
    outcome.ok = tree.parse(data, &refusal, reader);
    // Asking for the quick reader does not mean it did the work, since it may hand the document
    // over; the tree is asked afterwards who read it.
    outcome.quick = outcome.ok && tree.readQuickly();
    // The refusal is used only when the parse failed. Its line number is part of the result, so
    // the same message at another line is a difference.
    outcome.result = outcome.ok ? describe(tree) : refusal.text + QStringLiteral(" @") + QString::number(refusal.line);
    return outcome;
}

// The quick reading agrees with the streaming parser's; returns whether the
// quick reader read the document itself.
bool readsAlike(const QByteArray& data, std::string* difference)
{
    // Both readings start from the same bytes, and the streaming one serves as the reference.
    const Outcome quick = read(data, ElementTree::Reader::Quick);
    const Outcome streaming = read(data, ElementTree::Reader::Streaming);
    // `difference` is written only on disagreement and never cleared here, so callers pass a fresh
    // empty string and test whether it is still empty.
    if (quick.ok != streaming.ok || quick.result != streaming.result)
        *difference = "quick: " + quick.result.toStdString() + "\nstreaming: " + streaming.result.toStdString();
    return quick.quick;
}

// Plain enough for the quick reader to take whole, yet with its awkward spots: a two-byte
// character, an empty and a self-closed element, a `>` inside a single-quoted value, and a lone
// `]` in text beside `&gt;`. It is also a base for the random damage, so an edit here changes
// those documents too.
const char* const PlainBank = "<!DOCTYPE TK37_TK52CorvaneFile>\n"
                              "<bank version=\"1.0\">\n"
                              "    <template1>\n"
                              "        <name>Grand \xc3\xa4 Piano</name>\n"
                              "        <zpxiname></zpxiname>\n"
                              "        <controltype>1</controltype>\n"
                              "        <knobA1 note='x > y'>\n"
                              "            <displayname>Cut]off &gt;</displayname>\n"
                              "            <ccnumber>74</ccnumber>\n"
                              "            <remotenumber/>\n"
                              "        </knobA1>\n"
                              "    </template1>\n"
                              "    <bankInfo>\n"
                              "        <templateNumber>3</templateNumber>\n"
                              "    </bankInfo>\n"
                              "</bank>\n";

} // namespace

TEST(ElementTree, TheQuickReaderReadsTheEditorsOwnFilesAsTheStreamingParserDoes)
{
    // The second document adds a three-byte and a four-byte character, the latter a surrogate pair
    // in a QString, and bare quote marks in text.
    const QByteArray files[] = {
        readAll(bankfixture::factoryLikeBankPath()),
        QByteArray("<!DOCTYPE TK37_TK52CorvaneFile>\n<bank version=\"1.0\">\n    <template1>\n"
                   "        <name>Orgel \xe2\x82\xac \xf0\x9f\x8e\xb9 \"'></name>\n    </template1>\n</bank>\n"),
    };
    for (const QByteArray& data : files) {
        // Without this, a missing fixture would be compared as an empty document, which both
        // readers treat alike.
        ASSERT_FALSE(data.isEmpty());
        std::string difference;
        // Agreement alone would not do here: a quick reader that always gave up would agree every
        // time.
        EXPECT_TRUE(readsAlike(data, &difference)) << "read by the quick reader";
        EXPECT_TRUE(difference.empty()) << difference;
    }
}

TEST(ElementTree, DocumentsBeyondThePlainOnesReadAsTheStreamingParserReadsThem)
{
    struct Case {
        const char* label;
        QByteArray data;
        // Checked in both directions: true demands that the quick reader does the work, false that
        // it hands over or that the document is refused.
        bool quick; // read by the quick reader itself
    };
    const QByteArray bank(PlainBank);
    // Puts the content into a root with a doctype and one attribute: `x` becomes `<!DOCTYPE d>`, a
    // newline, then `<r a="1">x</r>`. The content ends at its first zero byte.
    auto inRoot = [](const char* content) { return QByteArray("<!DOCTYPE d>\n<r a=\"1\">") + content + "</r>\n"; };
    // False does not mean malformed: comments, CDATA and character references are valid XML that
    // the quick reader leaves alone. Neighbouring cases mark the borders, such as `]]` read but
    // `a]]>b` not. The UTF-16 case passes its length of 10 because its zero bytes would otherwise
    // end the string after three.
    const Case cases[] = {
        {"plain bank", bank, true},
        {"no doctype", "<r>x</r>", true},
        {"empty element root", "<!DOCTYPE r><r/>", true},
        {"spaces in tags", "<r  a = '1'  b=\"2\" ><e / ></r >", false},
        {"blank texts only", inRoot("  \n\t <e> </e> "), true},
        {"no-break space is blank", inRoot("<e>\xc2\xa0</e>"), true},
        {"next line is blank", inRoot("<e>\xc2\x85 </e>"), true},
        {"text around children", inRoot("a<e>b</e>c<f/>d"), true},
        {"same names nested", inRoot("<e><e><e>x</e></e></e>"), true},
        {"greater-than in text and value", "<r a='>'>a > b</r>", true},
        {"right bracket pairs", inRoot("]]"), true},
        {"predefined entities", inRoot("a &amp; b &lt;&gt;&quot;&apos; c"), true},
        {"entity only", inRoot("<e>&amp;</e>"), true},
        {"spaces around an entity", inRoot("<e>  &lt;  </e>"), true},
        {"entity beyond ascii", inRoot("<e>\xc2\xa0&amp;\xc2\xa0</e>"), true},
        {"unterminated entity", inRoot("a &amp b"), false},
        {"character reference", inRoot("&#x41;&#10;"), false},
        {"blank character reference", inRoot("<e>&#32;</e>"), false},
        {"undeclared entity", inRoot("&nbsp;"), false},
        {"cdata", inRoot("<![CDATA[<x>]]>"), false},
        {"comment", inRoot("<!-- c -->x"), false},
        {"comment after root", "<r/><!-- c -->", false},
        {"processing instruction", inRoot("<?pi x?>"), false},
        {"xml declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", false},
        {"latin-1 declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xe4</r>", false},
        {"byte order mark", "\xef\xbb\xbf<r>x</r>", false},
        {"carriage returns", "<r>\r\na\rb</r>\r\n", false},
        {"tab in a value", "<r a='x\ty'/>", false},
        {"newline in a value", "<r a='x\ny'/>", false},
        {"ampersand in a value", "<r a='x&amp;y'/>", false},
        {"less-than in a value", "<r a='x<y'/>", false},
        {"namespace declaration", "<r xmlns='urn:x'><e/></r>", false},
        {"prefixed names", "<r xmlns:p='urn:x'><p:e/></r>", false},
        {"undeclared prefix", "<p:r/>", false},
        {"duplicate attribute", "<r a='1' a='2'/>", false},
        {"attributes run together", "<r a='1'b='2'/>", false},
        {"unquoted value", "<r a=1/>", false},
        {"doctype with system id", "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", false},
        {"doctype with internal subset", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>", false},
        {"doctype after the root", "<r/><!DOCTYPE r>", false},
        {"two roots", "<r/><s/>", false},
        {"text after the root", "<r/>x", false},
        {"text before the root", "x<r/>", false},
        {"mismatched end", "<r><e></f></r>", false},
        {"unclosed", "<r><e>", false},
        {"stray end tag", "</r>", false},
        {"empty", "", false},
        {"spaces only", " \n ", false},
        {"control character", inRoot("a\x01z"), false},
        {"cdata end in text", inRoot("a]]>b"), false},
        {"overlong utf-8", inRoot("\xc0\xaf"), false},
        {"utf-8 surrogate", inRoot("\xed\xa0\x80"), false},
        {"not a character", inRoot("\xef\xbf\xbe"), false},
        {"truncated utf-8", inRoot("\xe2\x82"), false},
        {"latin-1 byte", inRoot("\xe4"), false},
        {"beyond unicode", inRoot("\xf4\x90\x80\x80"), false},
        {"digit starts a name", "<1r/>", false},
        {"utf-16", QByteArray("\xff\xfe<\0r\0/\0>\0", 10), false},
    };
    for (const Case& c : cases) {
        std::string difference;
        const bool quick = readsAlike(c.data, &difference);
        // Expectations rather than assertions, so one run reports every failing case by its label.
        EXPECT_TRUE(difference.empty()) << c.label << "\n" << difference;
        EXPECT_EQ(quick, c.quick) << c.label;
    }
}

// Random damage to plain documents: wherever the quick reader still reads,
// it reads what the streaming parser reads, and it never reads a document
// the streaming parser refuses.
TEST(ElementTree, DamagedDocumentsReadAsTheStreamingParserReadsThem)
{
    const QByteArray bases[] = {
        QByteArray(PlainBank),
        QByteArray("<!DOCTYPE d>\n<r a='1' b=\"\xc3\xa4\">\n  <e>t\xe2\x82\xac</e>\n  <f/>\n  <g x='y'>z</g>\n</r>\n"),
    };
    // Single markup characters break the structure, longer pieces bring in whole constructs, and
    // the lone bytes `\xc3` and `\xa4` make broken UTF-8 unless they happen to land beside a
    // fitting partner.
    const QByteArray pieces[]
        = {"<",       ">", "/",    "'",    "\"",           "=",    " ",     "\n",    "\r",        "\t",
           "&",       ";", "]]>",  "<!--", "-->",          "<?",   "?>",    "<e>",   "</e>",      "<e/>",
           "a",       ":", "\xc3", "\xa4", "\xef\xbf\xbe", "\x01", "xmlns", "&amp;", "<![CDATA[", "\xc2\xa0",
           "!DOCTYPE"};
    // The fixed seed and the plain remainders below give the same documents on every run, so a
    // reported round can be repeated.
    std::mt19937 random(20240517u);
    int quickReads = 0;
    const int rounds = 4000;
    for (int round = 0; round < rounds; ++round) {
        QByteArray data = bases[round % 2];
        const int edits = 1 + int(random() % 3);
        // Removals can use up the document, and the remainder by its size must not divide by zero.
        for (int e = 0; e < edits && !data.isEmpty(); ++e) {
            // The position is always an existing byte, so an insertion goes before a byte and
            // never after the last one.
            const int at = int(random() % uint(data.size()));
            const QByteArray& piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
            switch (random() % 3) {
            case 0:
                data.insert(at, piece);
                break;
            case 1:
                // Replaces a single byte, which may be half of a multi-byte character.
                data.replace(at, 1, piece);
                break;
            default:
                // Removes one to four bytes; a count reaching past the end just cuts the tail.
                data.remove(at, 1 + int(random() % 4));
                break;
            }
        }
        std::string difference;
        if (readsAlike(data, &difference))
            ++quickReads;
        // Stops at the first disagreement and prints the damaged document itself.
        ASSERT_TRUE(difference.empty()) << "round " << round << ": " << data.toStdString() << "\n" << difference;
    }
    // The damage leaves many documents plain: the comparison covers the
    // quick reader's own reading, not only its giving up.
    EXPECT_GT(quickReads, rounds / 20);
}

// The quick reader keeps the texts as runs of the document's bytes and makes
// them strings only when they are read: they read the same after the
// caller's bytes have been changed or dropped.
TEST(ElementTree, TextsReadAfterTheCallersBytesAreGoneAreTheDocuments)
{
    // Declared outside the block so that it outlives the bytes it was parsed from.
    ElementTree tree;
    {
        QByteArray data("<!DOCTYPE d>\n<r>\n    <plain>Grand Piano</plain>\n    <refs>a &lt;b&gt; &amp; 'c'</refs>\n"
                        "    <wide>Orgel \xc3\xa4 \xe2\x82\xac</wide>\n    <mixed>x<i>y</i>z</mixed>\n</r>\n");
        xmlinput::Refusal refusal;
        ASSERT_TRUE(tree.parse(data, &refusal));
        // The test proves something about the kept runs only if the quick reader did the reading.
        ASSERT_TRUE(tree.readQuickly());
        // Overwriting comes before dropping: a tree still pointing into the caller's buffer would
        // then show `#` characters, where freed memory might happen to keep the old text.
        data.fill('#');
        data.clear();
    }
    // The entries cover untouched ASCII, text with entities to replace, multi-byte text, and text
    // interrupted by a child, whose own text is included.
    const struct {
        const char* name;
        QString text;
    } expected[] = {
        {"plain", QStringLiteral("Grand Piano")},
        {"refs", QStringLiteral("a <b> & 'c'")},
        {"wide", QString::fromUtf8("Orgel \xc3\xa4 \xe2\x82\xac")},
        {"mixed", QStringLiteral("xyz")},
    };
    for (const auto& e : expected) {
        const int element = tree.firstChildNamed(tree.root(), QString::fromLatin1(e.name));
        // Ends the test on a missing element, before its negative index is used to ask for text.
        ASSERT_GE(element, 0) << e.name;
        EXPECT_EQ(tree.text(element), e.text) << e.name;
        // The string is made on the first read, so a second read checks that making it left the
        // element's text intact.
        EXPECT_EQ(tree.text(element), e.text) << e.name << ", read a second time";
    }
}
