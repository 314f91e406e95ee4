/*
 * Exercises the route from a parameter structure document to an instrument's parameter list.
 * Expressions are evaluated in 32-bit arithmetic, the results become hexadecimal ids,
 * StructureReader expands templates into entries, and ZPXiInfo merges those entries into its
 * tables or replaces the old ones with them. The tests climb in that order, so a failure among the
 * first ones usually explains later ones: the literal ids expected further down rest on the
 * operator rules and on the offset checked near the top. Refusal is tested as all or nothing: a
 * refused document leaves an empty list or unchanged tables, whereas an incomplete element is
 * merely left out.
 */
#include "ZPXiInfoTestPeer.h"
#include "plugindb/ParametersStructure.h"
#include "plugindb/PluginDatabaseDefinitions.h"
#include "plugindb/XmlLimits.h"

#include "tests/support/plugindb/PluginDbFixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

// Returns the list even when the reader refused the document, so a caller can check both that
// read() failed and that no partial entries remained. A test that passes no pointer checks the
// list alone.
QList<ParamEntry> readStructure(const QByteArray& xml, bool* accepted = nullptr)
{
    StructureReader reader;
    const bool ok = reader.read(xml);
    if (accepted)
        *accepted = ok;
    return reader.list();
}

QByteArray structure(const QByteArray& body)
{
    return "<ZPXParametersStructure>" + body + "</ZPXParametersStructure>";
}

// Builds an expected entry. The id is the finished nine-digit text, not the number written in the
// XML, and the path runs from the outermost group down to the parameter's own name.
ParamEntry entry(const char* id, const QStringList& path)
{
    return ParamEntry {QString(id), path};
}

} // namespace

TEST(Evaluate, FollowsTheOperatorRules)
{
    const StructureVariables variables {{"a", 4}, {"base", 16}};
    // There is no usual precedence: "2+3*4" splits at the star into (2+3)*4 = 20, and "a*a-a" is
    // 4*(4-4) = 0. Chains group to the right, so "10-3-2" is 10-(3-2) = 9 and "10-3+2" is 10-(3+2)
    // = 5. A leading sign works because the empty left operand counts as 0. Unknown names,
    // fractions and numbers too large for an int are also 0.
    struct Case {
        const char* text;
        qint64 value;
    } const cases[] = {
        {"2+3*4", 20},  {"10-3-2", 9}, {"10-3+2", 5}, {"2*3*4", 24}, {"-5", -5},         {"+5", 5}, {"a + 1", 5},
        {" base ", 16}, {"", 0},       {"abc", 0},    {"1.5", 0},    {"99999999999", 0}, {"b", 0},  {"a*a-a", 0},
    };
    // The result is unsigned, so it is cast to signed before the comparison; without the cast,
    // "-5" would come back as 4294967291.
    for (const Case& c : cases)
        EXPECT_EQ(qint32(evaluate(c.text, variables)), c.value) << c.text;
}

TEST(Evaluate, WrapsAroundInsteadOfOverflowing)
{
    // Arithmetic is modulo 2^32. 65536*65536 is exactly 2^32 and becomes 0, while "0-2147483647*2"
    // is (0-2147483647)*2 = -4294967294, which wraps to 2.
    EXPECT_EQ(evaluate("2147483647+1", {}), 2147483648u);
    EXPECT_EQ(evaluate("65536*65536", {}), 0u);
    EXPECT_EQ(evaluate("0-2147483647*2", {}), 2u);
    EXPECT_EQ(evaluate("0-2147483647-2", {}), quint32(-2147483645));
    EXPECT_EQ(evaluate("x*x", {{"x", 3000000000u}}), quint32(3000000000ull * 3000000000ull));
}

TEST(Evaluate, RefusesOverlongExpressions)
{
    bool ok = true;
    // 511 copies of the two-character "1+" and a final "1" make 1023 characters that add up to
    // 512. Two more characters bring it to 1025, which is refused with 0 and a false flag. The
    // flag is what tells a refusal from an expression whose value really is 0.
    const QString longest = QString("1+").repeated(511) + "1";
    ASSERT_EQ(longest.size(), 1023);
    EXPECT_EQ(evaluate(longest, {}, &ok), 512u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(evaluate(longest + "+1", {}, &ok), 0u);
    EXPECT_FALSE(ok);
}

namespace {

// The evaluation rule as it is stated: split at the first "*", else at the
// first "+" or "-", else read an operand.
quint32 evaluatedByTheRule(const QString& text, const StructureVariables& variables)
{
    const int star = text.indexOf('*');
    if (star >= 0)
        return evaluatedByTheRule(text.left(star), variables) * evaluatedByTheRule(text.mid(star + 1), variables);
    const int plus = text.indexOf('+');
    const int minus = text.indexOf('-');
    // Picks the earlier of the two signs. If one is absent its index is -1, so the other is taken;
    // if both are absent the result is -1 and the text is a single operand.
    const int split = plus < 0 ? minus : minus < 0 ? plus : qMin(plus, minus);
    if (split >= 0) {
        const quint32 left = evaluatedByTheRule(text.left(split), variables);
        const quint32 right = evaluatedByTheRule(text.mid(split + 1), variables);
        return split == plus ? left + right : left - right;
    }
    const QString operand = text.trimmed();
    // Variables are looked up before numbers, with outer blanks trimmed but inner ones kept, so
    // "long name" is one operand. By this point no operator is left in the text, so toInt never
    // sees a sign and an operand above 2147483647 reads as 0.
    if (variables.contains(operand))
        return variables.value(operand);
    bool ok = false;
    const int number = operand.toInt(&ok, 10);
    return ok ? quint32(number) : 0;
}

} // namespace

// Expressions built at random from numbers, variables, operators and
// blanks evaluate as the rule says.
TEST(Evaluate, AgreesWithTheRuleOnRandomExpressions)
{
    const StructureVariables variables {{"a", 7}, {"long name", 3000000000u}, {"z", 0}};
    // Pieces are joined without separators, so neighbours fuse: "1" and "42" give 142, and "a" and
    // "z" give an unknown name. At most 11 pieces of at most 11 characters make 121, far below the
    // length evaluate() refuses.
    const QStringList pieces
        = {"0", "1", "42", "2147483647", "99999999999", "a", "long name", "z", "q", "+", "-", "*", " ", "", "-1"};
    // The fixed seed makes each run build the same 20,000 texts, so a failure can be reproduced.
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper bits because the low bits of such a generator repeat after short periods.
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int count = int(next() % 12);
        for (int i = 0; i < count; ++i)
            text += pieces.at(int(next() % quint32(pieces.size())));
        ASSERT_EQ(evaluate(text, variables), evaluatedByTheRule(text, variables)) << text.toStdString();
    }
}

// The offset is 4201, or 0x1069, and the text is padded to nine digits. 10000001 + 4201 = 10004202
// = 0x98a6ea. The addition wraps, so -4201 gives 0 and -4202 gives ffffffff rather than a ninth
// significant digit.
TEST(Evaluate, StructureIdsAddTheOffsetIn32Bits)
{
    EXPECT_EQ(structureParameterId(10000001), "00098a6ea");
    EXPECT_EQ(structureParameterId(0), "000001069");
    EXPECT_EQ(structureParameterId(quint32(-4201)), "000000000");
    EXPECT_EQ(structureParameterId(quint32(-4202)), "0ffffffff");
}

TEST(StructureReader, ExpandsTemplatesWithTheirValues)
{
    // In "Osc 1" the assignments run left to right: base = 16, then n = base*2 = 32. Level is n+1
    // = 33, and 33 + 4201 = 0x108a; Depth is 32+16 = 48, giving 0x1099. The empty part and "junk"
    // have no effect, and a group that names a template does not list its own children.
    const QList<ParamEntry> list
        = readStructure(structure("<Template name=\"T\"><Param name=\"Level\" id=\"n+1\"/><Group name=\"Inner\"><Param "
                                  "name=\"Depth\" id=\"n+base\"/></Group></Template>"
                                  "<Group name=\"Osc 1\" template=\"T\" values=\" base = 16 ; n=base*2;;junk\"><Param "
                                  "name=\"Ignored\" id=\"5\"/></Group>"
                                  "<Group name=\"Osc 2\" template=\"T\" values=\"n=100\"/>"
                                  "<Param name=\"Master\" id=\"10000001\"/>"));
    EXPECT_EQ(list,
              (QList<ParamEntry> {
                  entry("00000108a", {"Osc 1", "Level"}),
                  entry("000001099", {"Osc 1", "Inner", "Depth"}),
                  // base was set only inside the first group.
                  entry("0000010ce", {"Osc 2", "Level"}),
                  entry("0000010cd", {"Osc 2", "Inner", "Depth"}),
                  entry("00098a6ea", {"Master"}),
              }));
}

TEST(StructureReader, SkipsWhatLacksRequiredPartsAndKeepsFirstIds)
{
    // Only two entries survive. The id "x" is an unknown name, so it counts as 0 and is kept,
    // unlike an empty id, which drops the parameter. "3+4" gives 7 again, so "Second" loses to
    // "First". A group without a name hides its children, and a template placed inside a group is
    // neither listed nor usable by name.
    const QList<ParamEntry> list = readStructure(
        structure("<Param id=\"1\"/>"
                  "<Param name=\"Empty id\" id=\"\"/>"
                  "<Param name=\"Bad id\" id=\"x\"/>"
                  "<Param name=\"First\" id=\"7\"/>"
                  "<Param name=\"Second\" id=\"3+4\"/>"
                  "<Group><Param name=\"Hidden\" id=\"9\"/></Group>"
                  "<Group name=\"G\"><Template name=\"Inside\"><Param name=\"P\" id=\"10\"/></Template></Group>"
                  "<Group name=\"Uses\" template=\"Inside\"/>"
                  "<Group name=\"Missing\" template=\"Nowhere\"/>"
                  "<Other><Param name=\"Other\" id=\"11\"/></Other>"
                  "<Template name=\"Unused\"><Param name=\"U\" id=\"12\"/></Template>"));
    EXPECT_EQ(list, (QList<ParamEntry> {entry("000001069", {"Bad id"}), entry("000001070", {"First"})}));

    // A wrong root is a refusal, not a skip: read() returns false instead of true with an empty
    // list.
    bool accepted = true;
    EXPECT_TRUE(readStructure("<OtherRoot><Param name=\"P\" id=\"1\"/></OtherRoot>", &accepted).isEmpty());
    EXPECT_FALSE(accepted);
}

TEST(StructureReader, RefusesSelfExpandingTemplates)
{
    bool accepted = true;
    EXPECT_TRUE(
        readStructure(
            structure(
                "<Template name=\"T\"><Param name=\"P\" id=\"1\"/><Group name=\"Again\" template=\"T\"/></Template>"
                "<Group name=\"Start\" template=\"T\"/>"),
            &accepted)
            .isEmpty());
    EXPECT_FALSE(accepted);

    // The cycle runs through two templates, A to B and back. "Before" comes ahead of it and is
    // valid by itself, yet the list must be empty, so entries gathered before the refusal are
    // dropped too.
    EXPECT_TRUE(readStructure(structure("<Template name=\"A\"><Group name=\"b\" template=\"B\"/></Template>"
                                        "<Template name=\"B\"><Group name=\"a\" template=\"A\"/></Template>"
                                        "<Param name=\"Before\" id=\"1\"/><Group name=\"Start\" template=\"A\"/>"),
                              &accepted)
                    .isEmpty());
    EXPECT_FALSE(accepted);

    // Using one template twice side by side is no cycle.
    EXPECT_EQ(readStructure(structure("<Template name=\"A\"><Param name=\"P\" id=\"v\"/></Template>"
                                      "<Template name=\"B\"><Group name=\"x\" template=\"A\" values=\"v=v\"/>"
                                      "<Group name=\"y\" template=\"A\" values=\"v=v+1\"/></Template>"
                                      "<Group name=\"Start\" template=\"B\" values=\"v=1\"/>"),
                            &accepted)
                  .size(),
              2);
    EXPECT_TRUE(accepted);
}

TEST(StructureReader, RefusesExponentialFanOut)
{
    // Each of the nine levels uses the level below ten times, so 91 short groups ask for 10^9
    // parameters. Neither the document's size nor its nesting gives that away; it has to be
    // stopped during expansion.
    QByteArray body = "<Template name=\"T0\"><Param name=\"P\" id=\"v\"/></Template>";
    for (int level = 1; level <= 9; ++level) {
        body += "<Template name=\"T" + QByteArray::number(level) + "\">";
        for (int copy = 0; copy < 10; ++copy) {
            body += "<Group name=\"g" + QByteArray::number(copy) + "\" template=\"T" + QByteArray::number(level - 1)
                + "\" values=\"v=v*10+" + QByteArray::number(copy) + "\"/>";
        }
        body += "</Template>";
    }
    body += "<Group name=\"Start\" template=\"T9\"/>";
    bool accepted = true;
    EXPECT_TRUE(readStructure(structure(body), &accepted).isEmpty());
    EXPECT_FALSE(accepted);
}

// About 100 KB: a values attribute of 15,000 parts in a template that four
// levels of ten-fold fan-out expand 10,000 times. Refused once its work
// passes the bound: the work done is measured, and the time it took.
TEST(StructureReader, RefusesValuesFanOutWithinTheWorkBound)
{
    // One pass over this attribute is 15,000 assignments, so 10,000 expansions would mean 150
    // million of them for a single parameter each. Work must therefore count the parts of values,
    // not just the groups and parameters.
    QByteArray body = "<Template name=\"Leaf\"><Param name=\"P\" id=\"v\"/></Template>"
                      "<Template name=\"F0\"><Group name=\"h\" template=\"Leaf\" values=\""
        + QByteArray("v=v+1;").repeated(15000) + "\"/></Template>";
    for (int level = 1; level <= 4; ++level) {
        body += "<Template name=\"F" + QByteArray::number(level) + "\">";
        for (int copy = 0; copy < 10; ++copy)
            body += "<Group name=\"g" + QByteArray::number(copy) + "\" template=\"F" + QByteArray::number(level - 1)
                + "\"/>";
        body += "</Template>";
    }
    body += "<Group name=\"Start\" template=\"F4\"/>";
    const QByteArray xml = structure(body);
    ASSERT_GT(xml.size(), 90000);
    ASSERT_LT(xml.size(), 110000);

    // CPU time of this thread is measured, so a busy machine running other tests does not count
    // against the limit.
    const double cpu = threadCpuMs();
    StructureReader reader;
    EXPECT_FALSE(reader.read(xml));
    // Optimised, a small fraction of a second; the fault took minutes.
    EXPECT_LT(threadCpuMs() - cpu, 3000.0);
    EXPECT_TRUE(reader.list().isEmpty());
    EXPECT_GT(reader.work(), PluginDatabaseDefinitions::MaxStructureWork);
    // Allows the counter to pass the bound by no more than the document's size, so expansion has
    // to stop soon after crossing it.
    EXPECT_LE(reader.work(), PluginDatabaseDefinitions::MaxStructureWork + xml.size());
}

// A large document of the ordinary kind (20,000 parameters from templates
// with a few values each) stays well within the bound.
TEST(StructureReader, LargeOrdinaryDocumentsAreRead)
{
    // The star splits first here too, so for voice 3 base is (1000+100)*3 = 3300 and its ids cover
    // 3300 to 3399. Ranges of different voices never meet, which is why all 200*100 parameters
    // remain after duplicates are dropped.
    QByteArray body = "<Template name=\"Voice\">";
    for (int p = 0; p < 100; ++p)
        body += "<Param name=\"Parameter " + QByteArray::number(p) + "\" id=\"base+" + QByteArray::number(p) + "\"/>";
    body += "</Template>";
    for (int voice = 0; voice < 200; ++voice) {
        body += "<Group name=\"Voice " + QByteArray::number(voice)
            + "\" template=\"Voice\" values=\"first=1000;step=100;"
              "base=first+step*"
            + QByteArray::number(voice) + "\"/>";
    }
    StructureReader reader;
    EXPECT_TRUE(reader.read(structure(body)));
    EXPECT_EQ(reader.list().size(), 20000);
    EXPECT_LT(reader.work(), PluginDatabaseDefinitions::MaxStructureWork / 4);
}

TEST(StructureReader, RefusesDeepNestingAndLongExpressions)
{
    // Builds templates that each use the one before, so the XML stays shallow while the expansion
    // goes as deep as the chain is long. This reaches the reader's own depth limit rather than the
    // one on XML nesting.
    auto chain = [](int length) {
        QByteArray body = "<Template name=\"T0\"><Param name=\"P\" id=\"1\"/></Template>";
        for (int i = 1; i < length; ++i) {
            body += "<Template name=\"T" + QByteArray::number(i) + "\"><Group name=\"g\" template=\"T"
                + QByteArray::number(i - 1) + "\"/></Template>";
        }
        return structure(body + "<Group name=\"Start\" template=\"T" + QByteArray::number(length - 1) + "\"/>");
    };
    bool accepted = false;
    EXPECT_EQ(readStructure(chain(100), &accepted).size(), 1);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(readStructure(chain(300), &accepted).isEmpty());
    EXPECT_FALSE(accepted);

    // 1 + 600*2 = 1201 characters, over the expression limit. One such expression, as an id or as
    // a value, refuses the whole document, including the valid parameter "A" in front of it.
    const QByteArray longId = "1" + QByteArray("+1").repeated(600);
    EXPECT_TRUE(
        readStructure(structure("<Param name=\"A\" id=\"1\"/><Param name=\"B\" id=\"" + longId + "\"/>"), &accepted)
            .isEmpty());
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(readStructure(structure("<Template name=\"T\"><Param name=\"P\" id=\"1\"/></Template>"
                                        "<Group name=\"G\" template=\"T\" values=\"a="
                                        + longId + "\"/>"),
                              &accepted)
                    .isEmpty());
    EXPECT_FALSE(accepted);

    // Nesting beyond the limit is refused before a tree is built.
    const QByteArray deep = QByteArray("<Group name=\"g\">").repeated(200) + QByteArray("</Group>").repeated(200);
    QDomDocument document;
    EXPECT_FALSE(parseBoundedXml(structure(deep), &document));
    EXPECT_TRUE(document.isNull());
    EXPECT_TRUE(parseBoundedXml(
        structure(QByteArray("<Group name=\"g\">").repeated(100) + QByteArray("</Group>").repeated(100)), &document));
    EXPECT_FALSE(parseBoundedXml("<a><b></a>", &document));
}

// A document is read only within the node bound, whatever its nodes are:
// past it, it is refused before anything of it is kept.
TEST(StructureReader, DocumentsOfTooManyNodesAreRefused)
{
    // The root, a parameter with two attributes, then comments.
    auto document = [](int nodes) {
        // The subtracted 4 stands for the root, the parameter and its two attributes, so the total
        // is exactly the number asked for. This lets the test check both sides of the limit,
        // MaxXmlNodes and one more.
        return structure("<Param name=\"P\" id=\"1\"/>" + QByteArray("<!---->").repeated(nodes - 4));
    };
    bool accepted = false;
    EXPECT_EQ(readStructure(document(PluginDatabaseDefinitions::MaxXmlNodes), &accepted),
              QList<ParamEntry> {entry("00000106a", {"P"})});
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(readStructure(document(PluginDatabaseDefinitions::MaxXmlNodes + 1), &accepted).isEmpty());
    EXPECT_FALSE(accepted);
    // So are documents that are no XML the database reads.
    EXPECT_TRUE(
        readStructure(structure(QByteArray("<Group name=\"g\">").repeated(200) + QByteArray("</Group>").repeated(200)),
                      &accepted)
            .isEmpty());
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(readStructure("<ZPXParametersStructure><Param name=\"P\" id=\"1\">", &accepted).isEmpty());
    EXPECT_FALSE(accepted);
}

// Names are taken as written, prefixes included: a prefixed element or
// attribute is another one.
TEST(StructureReader, PrefixedNamesAreOtherNames)
{
    bool accepted = true;
    EXPECT_TRUE(
        readStructure("<s:ZPXParametersStructure xmlns:s=\"u\"><Param name=\"P\" id=\"1\"/></s:ZPXParametersStructure>",
                      &accepted)
            .isEmpty());
    EXPECT_FALSE(accepted);
    // A prefixed attribute does not supply the required one, so B lacks a name and C lacks an id,
    // and both are skipped. The prefix is not declared here, and the document is accepted all the
    // same.
    EXPECT_EQ(readStructure(structure("<s:Param name=\"A\" id=\"1\"/><Param s:name=\"B\" id=\"2\"/>"
                                      "<Param name=\"C\" s:id=\"3\"/><Param name=\"D\" id=\"4\"/>"),
                            &accepted),
              QList<ParamEntry> {entry("00000106d", {"D"})});
    EXPECT_TRUE(accepted);
}

// Applying documents to an instrument's tables.
class ApplyStructureTest : public PluginDbFixture {
protected:
    void SetUp() override
    {
        // Overriding SetUp replaces the fixture's version, so it has to be called explicitly,
        // before makeInfo().
        PluginDbFixture::SetUp();
        m_info = makeInfo();
    }
    // Sets the instrument's list to "before", applies the wrapped body, and returns the resulting
    // list. Every call also checks that each listed id leads to its path in the index, so a change
    // that updates one table and not the other fails in whichever test uses it.
    QList<ParamEntry> apply(const QList<ParamEntry>& before, const QByteArray& body, bool merge)
    {
        ZPXiInfoTestPeer peer(*m_info);
        peer.setInstrument("Synth", before, InstrumentFile {"C:\\P\\Synth.dll", 2});
        peer.applyStructure(structure(body), "Synth", merge);
        const QList<ParamEntry> list = m_info->parameterList("Synth");
        // The index follows the list.
        const QHash<QString, QStringList> index = peer.parameterIndex("Synth");
        for (const ParamEntry& e : list)
            EXPECT_EQ(index.value(e.id), e.path) << e.id.toStdString();
        return list;
    }
    std::unique_ptr<ZPXiInfo> m_info;
};

TEST_F(ApplyStructureTest, MergeRenamesInPlaceAndAppendsNewIds)
{
    // The document names id 2 before id 1, but order comes from the existing list: id 1 takes its
    // new path at its old position, id 2 goes to the end, and id 0, which the document does not
    // mention, stays untouched.
    const QList<ParamEntry> before = {entry("000001069", {"Old zero"}), entry("00000106a", {"Old one"})};
    EXPECT_EQ(apply(before,
                    "<Param name=\"New two\" id=\"2\"/><Group name=\"G\"><Param name=\"One\" id=\"1\"/></Group>", true),
              (QList<ParamEntry> {entry("000001069", {"Old zero"}), entry("00000106a", {"G", "One"}),
                                  entry("00000106b", {"New two"})}));
}

TEST_F(ApplyStructureTest, ReplaceKeepsOnlyNamedParametersInDocumentOrder)
{
    // Replacing takes names and order from the document but only ids the instrument already had.
    // Id 7 is unknown and is not added, and "One" is not mentioned and disappears. With an empty
    // list beforehand there is nothing to keep, so the result is empty.
    const QList<ParamEntry> before
        = {entry("000001069", {"Zero"}), entry("00000106a", {"One"}), entry("00000106b", {"Two"})};
    EXPECT_EQ(apply(before,
                    "<Param name=\"Second\" id=\"2\"/><Param name=\"New\" id=\"7\"/><Param name=\"First\" id=\"0\"/>",
                    false),
              (QList<ParamEntry> {entry("00000106b", {"Second"}), entry("000001069", {"First"})}));
    EXPECT_TRUE(apply({}, "<Param name=\"P\" id=\"0\"/>", false).isEmpty());
}

TEST_F(ApplyStructureTest, ReplaceKeepsTheMasterParameterFirst)
{
    // 00098a6ea is the id for 10000001. It moves from second place to the front and keeps its old
    // path even when the document gives it another name, unlike the other parameters, which are
    // renamed.
    const QList<ParamEntry> before = {entry("000001069", {"Zero"}), entry("00098a6ea", {"Master", "Old"})};
    EXPECT_EQ(apply(before, "<Param name=\"P\" id=\"0\"/>", false),
              (QList<ParamEntry> {entry("00098a6ea", {"Master", "Old"}), entry("000001069", {"P"})}));
    // Listed by the document as well: the kept entry stands, once.
    EXPECT_EQ(apply(before, "<Param name=\"P\" id=\"0\"/><Param name=\"Renamed\" id=\"10000001\"/>", false),
              (QList<ParamEntry> {entry("00098a6ea", {"Master", "Old"}), entry("000001069", {"P"})}));
}

TEST_F(ApplyStructureTest, RefusedOrForeignDocumentsChangeNothing)
{
    // The document also holds a valid rename of id 0, so an unchanged "Zero" shows that nothing is
    // applied from a document refused for its self-using template.
    const QList<ParamEntry> before = {entry("000001069", {"Zero"})};
    EXPECT_EQ(apply(before,
                    "<Template name=\"T\"><Group name=\"x\" template=\"T\"/></Template>"
                    "<Param name=\"P\" id=\"0\"/><Group name=\"G\" template=\"T\"/>",
                    false),
              before);
    // Works on the tables the call above left behind, so "Synth" still holds its one entry.
    ZPXiInfoTestPeer peer(*m_info);
    peer.applyStructure("<Other><Param name=\"P\" id=\"0\"/></Other>", "Synth", false);
    EXPECT_EQ(m_info->parameterList("Synth"), before);
    // An instrument the tables do not hold gets nothing from a replacing document.
    peer.applyStructure(structure("<Param name=\"P\" id=\"0\"/>"), "Stranger", false);
    // Checks that no trace of the unknown name is created, neither an index nor a name that
    // resolves.
    EXPECT_FALSE(peer.hasIndex("Stranger"));
    EXPECT_TRUE(m_info->resolveZPXiName("Stranger").isNull());
}
