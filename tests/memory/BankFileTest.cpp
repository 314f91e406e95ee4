// Bank files and clipboard documents: the exact file format, save and load
// round trips, every load error with the memory left as it was, hostile
// documents, saves that fail without touching the old file, and the knob
// and template clipboard documents.
#include "memory/BankFile.h"
#include "memory/BankFileKeys.h"
#include "memory/RemoteMemAPI.h"
#include "memory/XmlInput.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnusualFiles.h"
#include "tests/support/memory/BankFixture.h"
#include "tests/support/memory/MemoryTestSupport.h"
#include "tests/support/memory/RecordingLink.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QMimeData>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <time.h>
#include <vector>

using memtest::AddressObserver;
using testsupport::TempFolder;

namespace {

// Number of the template selected in the editor, counted from 0. A bank file carries it as
// bankInfo/templateNumber, and the field table below shows its bounds: 49 is read and 50 is
// refused.
const MemAddress CurrentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
const MemAddress FileEdit(MemAddress::FileEditFlag);
// The areas that memory() takes its snapshot of. Areas 6 and 7 are not in it, so a test that
// compares two snapshots says nothing about them. A test that loads into another area must add it
// here before it can rely on the comparison.
const QList<int> EditorAreas = {0, 1, 2, 3, 4, 5, 8};

// A file that cannot be opened gives an empty array, just as an empty file does. Callers therefore
// compare with known content or check a size as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The buffer goes in unopened because save opens its device itself; an already open file is
// refused, as UnwritableTargetsFail shows. A failed save is reported with EXPECT, since the ASSERT
// macros return without a value and cannot stand in a function that returns one. The caller then
// goes on with whatever bytes were written.
QByteArray savedBytes(RemoteMemAPI& api, int area)
{
    QBuffer buffer;
    QString message;
    EXPECT_TRUE(BankFile::save(api, area, &buffer, &message)) << message.toStdString();
    return buffer.data();
}

// Each test gets its own memory, recording link and temporary folder, as the framework makes a new
// fixture object for each. The link pointer is set in SetUp, and nothing in this class deletes it.
// A derived fixture must run this SetUp before it touches api or link.
class BankFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        link = &memtest::installRecordingLink(api);
        memtest::setUpEditorAreas(api);
        // The edited flag starts at 0, so that a test which finds 0 after a load knows that the
        // load did not raise it.
        api.setInt(FileEdit, 0);
    }
    // Loads the bytes from a file in the temporary folder.
    bool loadBytes(const QByteArray& bytes, int area, bool wholeState, QString* message)
    {
        // Each call writes to the same name, load.Q7M, so a test can load many documents in a loop
        // without filling the folder. The file goes to load unopened, and the path through a real
        // file is what separates this helper from parseDocument, which takes bytes.
        QFile file(folder.writeFile(QStringLiteral("load.Q7M"), bytes));
        return BankFile::load(api, area, &file, wholeState, message);
    }
    // A snapshot as text lines. Tests take one before an action and one after it, then pass both
    // to firstDifference, which gives an empty string when they agree and otherwise names the
    // place that changed.
    QStringList memory() { return memtest::memoryLines(api, EditorAreas); }
    // Template 5 as the editor copies it, its first knob named `name` (as
    // document text: references stay references).
    QString copiedTemplateNamed(const QString& name)
    {
        QString text = QString::fromUtf8(TemplateClipboardDocument::write(api, 0, 5));
        // The 13 is the length of "<displayname>", so the position points at the first character
        // of the name. The first match belongs to knob A1, because the writer puts the knobs in
        // order. The name goes in without escaping, so "&#0;" stays a reference and a caller that
        // wants a plain "<" must write it as an entity.
        const int from = text.indexOf(QStringLiteral("<displayname>")) + 13;
        text.replace(from, text.indexOf(QStringLiteral("</displayname>"), from) - from, name);
        return text;
    }
    // Pastes a template document to row 12 and returns its first knob's
    // name; then copies row 12 and pastes the copy to row 40, which must
    // read the same.
    QString pasteAndCopyAgain(const QByteArray& document)
    {
        // The trip runs from document to row 12, from row 12 to a new document, and from there to
        // row 40. A name that the reader accepts but the writer puts down in another form shows as
        // a difference between the two rows. Both rows of the edit area are overwritten, so
        // callers must keep nothing in them.
        QDomDocument parsed;
        EXPECT_TRUE(BankFile::parseDocument(document, &parsed, nullptr, nullptr));
        EXPECT_TRUE(BankFile::readTemplate(api, parsed.documentElement(), 0, 12));
        const QString read = firstKnobName(12);
        QDomDocument again;
        EXPECT_TRUE(BankFile::parseDocument(TemplateClipboardDocument::write(api, 0, 12), &again, nullptr, nullptr));
        EXPECT_TRUE(BankFile::readTemplate(api, again.documentElement(), 0, 40));
        EXPECT_EQ(firstKnobName(40), read) << "the copy pastes to another name";
        return read;
    }
    QString firstKnobName(int row)
    {
        return api.string(MemAddress(MemAddress::EditArea, row, 0, MemAddress::DisplayName));
    }
    // An ASSERT inside a helper leaves only the helper, so after a failure here the calling test
    // goes on offline, with the failure already recorded.
    void goOnline()
    {
        ASSERT_TRUE(api.openPorts(1, 5, 5));
        api.setOnline(1);
        // Opening the ports and going online may talk to the link. Those calls are dropped here,
        // so that a test can later demand an empty list and count only what its own action sent.
        link->calls().clear();
    }

    RemoteMemAPI api;
    memtest::RecordingLink* link = nullptr;
    TempFolder folder;
};

// --- Format and round trips --------------------------------------------------

QString expectedDefaultTemplate(const QString& element)
{
    // The order of the knobs in a file is also their index in memory: four to a row, A to D. Knob
    // B2 is 4 + 1 = 5 and knob D3 is 8 + 3 = 11, which is how the tests below pair an element name
    // with an address.
    static const char* const knobs[] = {"knobA1", "knobB1", "knobC1", "knobD1", "knobA2", "knobB2",
                                        "knobC2", "knobD2", "knobA3", "knobB3", "knobC3", "knobD3"};
    QString text = QStringLiteral("    <%1>\n"
                                  "        <name></name>\n"
                                  "        <zpxiname></zpxiname>\n"
                                  "        <controltype>0</controltype>\n")
                       .arg(element);
    for (const char* knob : knobs) {
        // A single arg() call replaces both places marked %1, so the opening and the closing tag
        // get the same knob name.
        text += QStringLiteral("        <%1>\n"
                               "            <displayname></displayname>\n"
                               "            <ccnumber>0</ccnumber>\n"
                               "            <displayformat>0</displayformat>\n"
                               "            <remotenumber>204143dff</remotenumber>\n"
                               "        </%1>\n")
                    .arg(QLatin1String(knob));
    }
    return text + QStringLiteral("    </%1>\n").arg(element);
}

TEST_F(BankFileTest, SavedDefaultBankHasExactlyTheFileFormat)
{
    QString expected = QStringLiteral("<!DOCTYPE TK37_TK52CorvaneFile>\n<bank version=\"1.0\">\n");
    // Element names count from 1 while memory rows count from 0: template17 is row 16 of the
    // stored area. The stored templates come first, then the edit buffer with the same inner
    // layout, then bankInfo. The comparison is on the whole text, so a change in order,
    // indentation or the form of an empty element fails the test.
    for (int n = 1; n <= 50; ++n)
        expected += expectedDefaultTemplate(QStringLiteral("template%1").arg(n));
    for (int n = 1; n <= 50; ++n)
        expected += expectedDefaultTemplate(QStringLiteral("editBuffTemplate%1").arg(n));
    expected += QStringLiteral("    <bankInfo>\n"
                               "        <templateNumber>0</templateNumber>\n"
                               "    </bankInfo>\n"
                               "</bank>\n");
    EXPECT_EQ(QString::fromUtf8(savedBytes(api, 1)), expected);
}

TEST_F(BankFileTest, TextsAreEscapedAndWrittenInUtf8)
{
    // Parameter 13 of a template is its name. Only "&" and "<" must become entities here: the
    // quotes and the ">" stay as they are, and "é" takes the two bytes c3 a9. The expected bytes
    // hold a bare ">" right before the closing tag for that reason.
    api.setString(MemAddress(MemAddress::StoredArea, 0, 13), QStringLiteral("A&B <\"é\">"));
    const QByteArray bytes = savedBytes(api, 1);
    EXPECT_TRUE(bytes.contains("<name>A&amp;B &lt;\"\xc3\xa9\"></name>")) << bytes.left(200).constData();
}

TEST_F(BankFileTest, SaveThenLoadGivesIdenticalMemory)
{
    // A second memory plays the part of the editor that saved the file. Loading into the same
    // memory would prove little, since a load that did nothing would also leave it equal.
    RemoteMemAPI source;
    memtest::setUpEditorAreas(source);
    bankfixture::fillFactoryLikeBank(source);
    const QString path = folder.filePath(QStringLiteral("bank.Q7M"));
    QFile target(path);
    QString message;
    ASSERT_TRUE(BankFile::save(source, 1, &target, &message)) << message.toStdString();
    const QStringList before = memtest::areaLines(source, 0) + memtest::areaLines(source, 1);

    // The memory goes online before the load and not after it. Offline, an empty call list would
    // hold even for a load that sent its values.
    goOnline();
    // The observer watches the name of template 21, one value among the many in the file. A count
    // of 1 shows both that the load notifies and that it does not store the value twice.
    AddressObserver observer(api, MemAddress(MemAddress::StoredArea, 20, 13));
    QFile file(path);
    ASSERT_TRUE(BankFile::load(api, 1, &file, true, &message)) << message.toStdString();

    EXPECT_EQ(memtest::firstDifference(memtest::areaLines(api, 0) + memtest::areaLines(api, 1), before), QString());
    // The 17 was set in the source by the fixture and travelled through bankInfo.
    EXPECT_EQ(api.valueRange(CurrentTemplate).value(), 17);
    EXPECT_EQ(api.valueRange(FileEdit).value(), 0) << "a load does not mark the file edited";
    // Nothing may be sent during the load, yet sending must be on again afterwards. If it stayed
    // off, later edits would no longer reach the keyboard.
    EXPECT_TRUE(api.isTransmitEnabled());
    EXPECT_EQ(observer.count(), 1) << "loaded values notify their observers";
    EXPECT_EQ(link->calls(), QStringList()) << "nothing loaded is sent to the keyboard";

    // And the loaded memory saves to the very same bytes.
    EXPECT_EQ(savedBytes(api, 1), readAll(path));
}

TEST_F(BankFileTest, ImportReadsOnlyTheStoredTemplates)
{
    RemoteMemAPI source;
    memtest::setUpEditorAreas(source);
    bankfixture::fillArea(source, 1, 7);
    const QByteArray full = savedBytes(source, 1);

    // Without the edit buffer and bankInfo the import still succeeds.
    QDomDocument document;
    ASSERT_TRUE(document.setContent(full));
    QDomElement root = document.documentElement();
    // Only direct children of the root are removed, by their exact names. The stored templates,
    // template1 to template50, remain, and they are what a load with wholeState false asks for.
    for (int n = 1; n <= 50; ++n)
        root.removeChild(root.firstChildElement(QStringLiteral("editBuffTemplate%1").arg(n)));
    root.removeChild(root.firstChildElement(QStringLiteral("bankInfo")));

    const QStringList editBufferBefore = memtest::memoryLines(api, {0});
    QString message;
    // Writing the parsed document out again turns an empty element into the short form, such as
    // <name/>. The import therefore also has to read a form that save itself does not write.
    ASSERT_TRUE(loadBytes(document.toByteArray(4), 4, false, &message)) << message.toStdString();
    // Everything but the area's own flag, which the importer sets itself.
    EXPECT_EQ(memtest::firstDifference(memtest::areaLines(api, 4).mid(1), memtest::areaLines(source, 1).mid(1)),
              QString());
    EXPECT_EQ(memtest::firstDifference(memtest::memoryLines(api, {0}), editBufferBefore), QString());
}

TEST_F(BankFileTest, FactoryLikeFixtureIsWhatTheWriterMakes)
{
    RemoteMemAPI source;
    memtest::setUpEditorAreas(source);
    bankfixture::fillFactoryLikeBank(source);
    const QByteArray bytes = savedBytes(source, 1);
    // With the variable set, the run first rewrites the fixture from the current writer, so the
    // comparison below then holds by itself. The file object closes at the end of this block,
    // which puts the bytes on disk before they are read back.
    if (qEnvironmentVariableIsSet("CORVANE_REGENERATE_FIXTURES")) {
        QFile out(bankfixture::factoryLikeBankPath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    EXPECT_EQ(bytes, readAll(bankfixture::factoryLikeBankPath()));
    // The size is checked on its own because a failed save and a missing fixture would both give
    // empty arrays, and those compare as equal.
    EXPECT_GT(bytes.size(), 150000);
}

TEST_F(BankFileTest, FactoryBankInArea8GivesTheDefaultTemplate)
{
    QFile file(bankfixture::factoryLikeBankPath());
    QString message;
    ASSERT_TRUE(BankFile::load(api, 8, &file, false, &message)) << message.toStdString();
    // The order matters: the bank goes into area 8, the default is refreshed from it, and only
    // then is template 3 initialised. The checks below show which parts are taken over. Knob names
    // and controller numbers equal those of row 49 of the factory bank, while the template's own
    // name, instrument name and control type are empty or 0.
    api.refreshDefaultTemplate();
    ASSERT_TRUE(api.initializeTemplate(0, 3));
    EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 3, 13)), QString());
    EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 3, 15)), QString());
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, 3, 14)).value(), 0);
    // Sub-field 0 of a knob is its display name and 1 its controller number. The expected values
    // are read from area 8 and not written here, so a new fixture needs no change in this test.
    for (int knob = 0; knob < 12; ++knob) {
        EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 3, knob, 0)),
                  api.string(MemAddress(MemAddress::FactoryBankArea, 49, knob, 0)));
        EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, 3, knob, 1)).value(),
                  api.valueRange(MemAddress(MemAddress::FactoryBankArea, 49, knob, 1)).value());
    }
}

// --- Values inside a bank ----------------------------------------------------

// A saved default bank with one element of template 17 replaced.
QByteArray bankWithTemplate17(RemoteMemAPI& api, const std::function<void(QDomDocument&, QDomElement&)>& edit)
{
    // The bank saved is what the memory holds at the time of the call, so values a test sets
    // beforehand appear in the bytes. QDomElement is a handle on a shared node: what the callback
    // does to the element it gets changes this document, which is then written out.
    QDomDocument document;
    EXPECT_TRUE(document.setContent(savedBytes(api, 1)));
    QDomElement templ = document.documentElement().firstChildElement(QStringLiteral("template17"));
    edit(document, templ);
    return document.toByteArray(4);
}

void replaceText(QDomDocument& document, QDomElement& parent, const QString& tag, const QString& text)
{
    QDomElement child = parent.firstChildElement(tag);
    // A loop, because text can be split over several nodes and an element may hold others. A null
    // text leaves the element with no child, which is written as <name/>. An empty text that is
    // not null still adds a text node, so the two give different input to the reader.
    while (child.hasChildNodes())
        child.removeChild(child.firstChild());
    if (!text.isNull())
        child.appendChild(document.createTextNode(text));
}

TEST_F(BankFileTest, ValuesAreReadByTheMemoryModelsRules)
{
    // These values differ from the defaults, so that the empty name and the 0 found after the load
    // must have come from the file. Left at the defaults, a reader that skipped the fields would
    // pass.
    api.setString(MemAddress(MemAddress::StoredArea, 16, 13), QStringLiteral("old name"));
    api.setInt(MemAddress(MemAddress::StoredArea, 16, 5, 1), 44);
    api.setString(MemAddress(MemAddress::StoredArea, 16, 6, 0), QStringLiteral("old knob name"));
    const QByteArray bytes = bankWithTemplate17(api, [](QDomDocument& d, QDomElement& t) {
        replaceText(d, t, QStringLiteral("name"), QString()); // <name/>
        QDomElement knobB2 = t.firstChildElement(QStringLiteral("knobB2"));
        QDomElement knobC2 = t.firstChildElement(QStringLiteral("knobC2"));
        replaceText(d, knobB2, QStringLiteral("ccnumber"), QStringLiteral("letters"));
        // Upper-case digits come back in lower case, so memory holds one spelling of a remote
        // number. The name in the next line has 16 characters, one more than a knob name holds,
        // and loses its last "!".
        replaceText(d, knobC2, QStringLiteral("remotenumber"), QStringLiteral("2ABCDEF01"));
        replaceText(d, knobC2, QStringLiteral("displayname"), QStringLiteral("Sixteen chars!!!"));
    });
    ASSERT_TRUE(bytes.contains("<name/>"));
    QString message;
    ASSERT_TRUE(loadBytes(bytes, 1, true, &message)) << message.toStdString();
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 16, 13)), QString()) << "an empty element is an empty name";
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::StoredArea, 16, 5, 1)).value(), 0) << "letters read as 0";
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 16, 6, 3)), QStringLiteral("2abcdef01"));
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 16, 6, 0)), QStringLiteral("Sixteen chars!!"))
        << "too long: cut to the 15 characters a knob's name holds";

    // A number the memory cannot hold refuses the open, naming it; the
    // memory stays as it was, nothing of the file in it.
    const QByteArray outOfRange = bankWithTemplate17(api, [](QDomDocument& d, QDomElement& t) {
        QDomElement knobA2 = t.firstChildElement(QStringLiteral("knobA2"));
        replaceText(d, knobA2, QStringLiteral("ccnumber"), QStringLiteral("300"));
        // The name stands before the knobs in the file, so a reader that stored values as it met
        // them would have written "new name" by the time it came to 300. Finding the old name
        // afterwards shows that the values are checked before any is stored.
        replaceText(d, t, QStringLiteral("name"), QStringLiteral("new name"));
    });
    api.setString(MemAddress(MemAddress::StoredArea, 16, 13), QStringLiteral("old name"));
    const QStringList before = memory();
    EXPECT_FALSE(loadBytes(outOfRange, 1, true, &message));
    // The message gives the element path, the value as read and the allowed range. The path
    // follows the nesting in the file and uses its names, which count from 1.
    EXPECT_EQ(message, QStringLiteral("Parameter is out of range: template17/knobA2/ccnumber = 300 (0 to 127)."));
    EXPECT_EQ(memtest::firstDifference(before, memory()), QString());
}

TEST_F(BankFileTest, LoadReadsUnusualDocumentsAsTheDocumentReadersDo)
{
    // A saved bank, then template 1 rewritten with what XML allows: first
    // elements of a name count, unknown elements and comments are skipped,
    // text may come in pieces, entities and CDATA; whitespace-only text
    // is no text.
    QByteArray bytes = savedBytes(api, 1);
    const QByteArray template1Start = "<template1>";
    const int start = bytes.indexOf(template1Start);
    // The ">" in the searched text matters: without it, "</template1" would also match the end of
    // template10 to template19. The length is added so that the closing tag itself is replaced
    // too.
    const int end = bytes.indexOf("</template1>") + int(qstrlen("</template1>"));
    // The expected name shows how the pieces join: "Fir", the text inside <i>, the entity and the
    // CDATA section give "First & <only>". The second <name> is passed over, and so is the one
    // nested in <unknown>.
    QByteArray odd = "<template1><!-- first counts --><name>Fir<i>st</i> &amp; <![CDATA[<only>]]></name>"
                     "<name>Second</name><unknown><name>nested</name></unknown>"
                     "<zpxiname>   </zpxiname><controltype>1</controltype>";
    for (const char* knob : {"knobA1", "knobB1", "knobC1", "knobD1", "knobA2", "knobB2", "knobC2", "knobD2", "knobA3",
                             "knobB3", "knobC3", "knobD3"}) {
        // The four children stand in the reverse of the order save uses, so they must be found by
        // name. The reference &#x4b; is "K", which makes the name "Knob", and the number has
        // spaces around it.
        odd += QByteArray("<") + knob
            + "><remotenumber>2ABC</remotenumber><displayformat>1</displayformat>"
              "<ccnumber> 42 </ccnumber><displayname>&#x4b;nob</displayname></"
            + knob + ">";
    }
    odd += "</template1>";
    bytes.replace(start, end - start, odd);
    // The root gets a namespace prefix, and both readers must still know it as "bank". The opening
    // and the closing tag have to change together, or the document would no longer be well-formed.
    bytes.replace("<bank version=\"1.0\">", "<x:bank xmlns:x=\"urn:corvane\" version=\"1.0\">");
    bytes.replace("</bank>", "</x:bank>");

    QString message;
    ASSERT_TRUE(loadBytes(bytes, 1, true, &message)) << message.toStdString();
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 0, 13)), QStringLiteral("First & <only>"));
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 0, 15)), QString());
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 0, 11, 3)), QStringLiteral("2abc"));
    EXPECT_EQ(api.string(MemAddress(MemAddress::StoredArea, 0, 11, 0)), QStringLiteral("Knob"));

    // The document readers give the same memory from the same document.
    QDomDocument document;
    QString error;
    int line = 0;
    ASSERT_TRUE(BankFile::parseDocument(bytes, &document, &error, &line)) << error.toStdString();
    // The same bytes go through the other reader into area 3, and the areas are compared line by
    // line. This catches a difference in fields that the single checks above leave out, such as
    // the controller number with spaces. The first two lines of each area are left out of the
    // comparison.
    ASSERT_TRUE(BankFile::readTemplates(api, document.documentElement(), 3, false));
    EXPECT_EQ(memtest::firstDifference(memtest::areaLines(api, 1).mid(2), memtest::areaLines(api, 3).mid(2)),
              QString());
}

// The version is an upper bound and not an exact match: 0.5 loads, while the table below shows
// that 1.1, a text and a missing version are refused.
TEST_F(BankFileTest, OlderVersionsLoad)
{
    QByteArray bytes = savedBytes(api, 1);
    bytes.replace("<bank version=\"1.0\">", "<bank version=\"0.5\">");
    QString message;
    EXPECT_TRUE(loadBytes(bytes, 1, true, &message)) << message.toStdString();
}

// --- Errors: message text and the memory left as it was -----------------------

struct ErrorCase {
    const char* what;
    // A function and not ready bytes, because some cases are built from the test's own memory. It
    // is run inside the loop, just before the case is loaded.
    std::function<QByteArray(RemoteMemAPI&)> bytes;
    QString message; // exact, or the start of a parse error
    // False makes the case an import into area 4, which looks only for the stored templates.
    bool wholeState = true;
};

QByteArray fixture(const char* name)
{
    return readAll(testsupport::sourceDataPath(QStringLiteral("memory"), QString::fromLatin1(name)));
}

QByteArray nested(int depth)
{
    QByteArray bytes = "<!DOCTYPE TK37_TK52CorvaneFile>\n<bank version=\"1.0\">";
    for (int level = 0; level < depth; ++level)
        bytes += "<a>";
    for (int level = 0; level < depth; ++level)
        bytes += "</a>";
    return bytes + "</bank>\n";
}

QByteArray manyElements(int count)
{
    QByteArray bytes = "<!DOCTYPE TK37_TK52CorvaneFile>\n<bank version=\"1.0\">\n";
    // Each element takes four bytes; reserving five, and 100 for the frame, avoids growing the
    // array again and again for more than 100,000 elements.
    bytes.reserve(count * 5 + 100);
    for (int index = 0; index < count; ++index)
        bytes += "<a/>";
    return bytes + "</bank>\n";
}

TEST_F(BankFileTest, EachFailureHasItsMessageAndLeavesTheMemoryAsItWas)
{
    const ErrorCase cases[] = {
        {"no DOCTYPE", [](RemoteMemAPI&) { return fixture("no-doctype.Q7M"); }, "File is not an editor file."},
        {"another DOCTYPE", [](RemoteMemAPI&) { return fixture("other-doctype.Q7M"); }, "File is not an editor file."},
        {"another root", [](RemoteMemAPI&) { return fixture("wrong-root.Q7M"); }, "Root tag ID name is different."},
        {"version 1.1", [](RemoteMemAPI&) { return fixture("version-1.1.Q7M"); },
         "It doesn't correspond to this version."},
        {"version not a number", [](RemoteMemAPI&) { return fixture("version-text.Q7M"); },
         "It doesn't correspond to this version."},
        {"version missing", [](RemoteMemAPI&) { return fixture("version-missing.Q7M"); },
         "It doesn't correspond to this version."},
        {"truncated", [](RemoteMemAPI&) { return fixture("truncated.Q7M"); }, "Parse error at line 8. ("},
        {"not XML", [](RemoteMemAPI&) { return fixture("not-xml.Q7M"); }, "Parse error at line 1. ("},
        {"empty", [](RemoteMemAPI&) { return fixture("empty.Q7M"); }, "Parse error at line "},
        {"entity expansion", [](RemoteMemAPI&) { return fixture("billion-laughs.Q7M"); }, "Parse error at line "},
        {"seventeenth template lacks a ccnumber",
         [](RemoteMemAPI& a) {
             // The knob keeps its other three values, so one missing child must be enough to
             // refuse a bank of 50 templates.
             return bankWithTemplate17(a, [](QDomDocument&, QDomElement& t) {
                 QDomElement knob = t.firstChildElement(QStringLiteral("knobB2"));
                 knob.removeChild(knob.firstChildElement(QStringLiteral("ccnumber")));
             });
         },
         "Parameter is not found."},
        {"a template element missing",
         [](RemoteMemAPI& a) {
             // Renaming the element leaves its content in the file, but nothing is called
             // template17 any more. The reader must miss it by name and may not go by position.
             return bankWithTemplate17(a, [](QDomDocument&, QDomElement& t) { t.setTagName(QStringLiteral("x")); });
         },
         "Parameter is not found."},
        {"an import lacking a template",
         [](RemoteMemAPI& a) {
             return bankWithTemplate17(a, [](QDomDocument&, QDomElement& t) { t.setTagName(QStringLiteral("x")); });
         },
         "Parameter is not found.", false},
        {"no bankInfo",
         [](RemoteMemAPI& a) {
             // The replacement touches both the opening and the closing tag, so the document stays
             // well-formed and fails only for the missing name.
             QByteArray bytes = savedBytes(a, 1);
             return bytes.replace("bankInfo", "bankInformation");
         },
         "Parameter is not found."},
        {"an edit-buffer template missing",
         [](RemoteMemAPI& a) { return savedBytes(a, 1).replace("editBuffTemplate50>", "editBuffTemplate51>"); },
         "Parameter is not found."},
        {"elements nested too deeply", [](RemoteMemAPI&) { return nested(xmlinput::MaxElementDepth + 1); },
         "Parse error at line 2. (Elements are nested more than 64 levels deep.)"},
        {"nesting that would overflow the parser's stack", [](RemoteMemAPI&) { return nested(200000); },
         "Parse error at line 2. (Elements are nested more than 64 levels deep.)"},
        {"too many elements", [](RemoteMemAPI&) { return manyElements(xmlinput::MaxDocumentNodes + 1); },
         "Parse error at line 3. (The document has more than 100000 elements and attributes.)"},
        {"too large", [](RemoteMemAPI&) { return QByteArray(xmlinput::MaxDocumentBytes + 1, ' '); },
         "File could not be opened."},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = c.bytes(api);
        // Distinct content in every area the load touches, and an edited file.
        bankfixture::fillArea(api, 0, 11);
        bankfixture::fillArea(api, 1, 12);
        bankfixture::fillArea(api, 4, 13);
        api.setInt(CurrentTemplate, 23);
        api.setInt(FileEdit, 1);
        const QStringList before = memory();

        QString message;
        // A whole bank is loaded into the stored area, an import into area 4, the two uses that
        // the area and wholeState arguments are combined for in this file.
        const int area = c.wholeState ? 1 : 4;
        EXPECT_FALSE(loadBytes(bytes, area, c.wholeState, &message));
        // Only the start is compared, because the text in the brackets of a parse error comes from
        // the parser in some cases. For the other messages the table holds the full text.
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_EQ(memtest::firstDifference(before, memory()), QString());
        // A failed load must also leave sending switched on. A reader that turned it off and
        // returned early on an error would leave the editor unable to send.
        EXPECT_TRUE(api.isTransmitEnabled());
    }
}

TEST_F(BankFileTest, MissingAndUnreadableFilesChangeNothing)
{
    const QStringList before = memory();
    QString message;
    QFile missing(folder.filePath(QStringLiteral("missing.Q7M")));
    EXPECT_FALSE(BankFile::load(api, 1, &missing, true, &message));
    EXPECT_EQ(message, QStringLiteral("File was not found."));

    // A directory exists but cannot be read as a file, so it must give the second message and not
    // "File was not found."
    QFile directory(folder.path());
    EXPECT_FALSE(BankFile::load(api, 1, &directory, true, &message));
    EXPECT_EQ(message, QStringLiteral("File could not be opened."));

    // A named pipe, as a name checked before becomes one: refused without
    // waiting for a writer.
    const QString pipePath = folder.filePath(QStringLiteral("pipe.Q7M"));
    ASSERT_TRUE(testsupport::makePipe(pipePath));
    // Opening a pipe for reading blocks until some process opens it for writing. The watchdog must
    // be in place before the load, so that a load which did open the pipe ends in a failed check
    // below instead of a test that hangs.
    testsupport::PipeWatchdog watchdog(pipePath);
    QFile pipe(pipePath);
    // The previous case left the very text expected here. Clearing it makes sure that this call
    // set the message itself.
    message.clear();
    EXPECT_FALSE(BankFile::load(api, 1, &pipe, true, &message));
    EXPECT_EQ(message, QStringLiteral("File could not be opened."));
    EXPECT_EQ(watchdog.readersReleased(), 0) << "the pipe was opened for reading";

    // Both the device and the message may be null: the call returns false and writes no text.
    EXPECT_FALSE(BankFile::load(api, 1, nullptr, true, nullptr));
    EXPECT_EQ(memtest::firstDifference(before, memory()), QString());
}

TEST_F(BankFileTest, TruncatedFileNamesTheLine)
{
    QString message;
    EXPECT_FALSE(loadBytes(fixture("truncated.Q7M"), 1, true, &message));
    // The table of failures checks only how this message starts. Here the whole text is fixed,
    // with the parser's reason in brackets.
    EXPECT_EQ(message, QStringLiteral("Parse error at line 8. (Premature end of document.)"));
}

// --- Elements with many attributes -------------------------------------------

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    // The clock counts only the time this thread spends on the processor, so a busy machine or a
    // slow disk hardly changes the result. One second and 500,000,000 nanoseconds give 1000 + 500
    // = 1500.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// " a0='' a1='' ...": attributes with distinct names.
QByteArray attributes(int count)
{
    QByteArray text;
    text.reserve(count * 12);
    char attribute[32];
    // snprintf fills the array and returns the length written, and append then copies that many
    // characters. Both arguments are worked out before append runs, in whichever order, so the
    // array is filled by then. " a39999=''" has 10 characters, well within the 32 of the array and
    // the 12 reserved for each attribute.
    for (int i = 0; i < count; ++i)
        text.append(attribute, snprintf(attribute, sizeof attribute, " a%d=''", i));
    return text;
}

// A parser compares every attribute of a start tag with the earlier ones:
// an element with a great many would hold the editor for minutes, and the
// node count could only stop it after the whole tag. It is refused before
// any reader reads the file, in each form a file may take: one the quick
// reader reads, one only the parsers read (a character reference), UTF-16.
TEST_F(BankFileTest, AnElementWithMoreAttributesThanAnyBankHasIsRefusedBeforeItIsRead)
{
    bankfixture::fillArea(api, 0, 11);
    bankfixture::fillArea(api, 1, 12);
    const QByteArray saved = savedBytes(api, 1);
    const int line = 1 + int(saved.left(saved.indexOf("<template17>")).count('\n'));
    // The search text begins with "<template17", so editBuffTemplate17, with its capital T, is
    // left alone. The original tag has no attribute, so the count given is the count the element
    // ends up with.
    auto crowded
        = [&](int count) { return QByteArray(saved).replace("<template17>", "<template17" + attributes(count) + ">"); };
    // The reference adds a single space before bankInfo's first child. It changes no value, so a
    // document with it must load to the same memory as one without it.
    auto referenced = [](QByteArray bytes) { return bytes.replace("<bankInfo>", "<bankInfo>&#32;"); };
    // The mark ff fe announces little-endian text, while utf16() gives the units in the byte order
    // of the machine, so this helper fits a little-endian one. Each unit is two bytes, hence the
    // size times two, which leaves out the closing zero.
    auto inUtf16 = [](const QByteArray& bytes) {
        const QString text = QString::fromUtf8(bytes);
        return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    const QString refused
        = QStringLiteral("Parse error at line %1. (An element has more than 32 attributes.)").arg(line);
    QString message;
    // The plain bank is loaded once to record what the accepted cases must give. Extra attributes
    // have no meaning to the reader, so 32 of them may not change a single value.
    ASSERT_TRUE(loadBytes(saved, 1, true, &message)) << message.toStdString();
    const QStringList loaded = memory();
    const struct {
        const char* what;
        QByteArray document;
        bool loads;
    } cases[] = {
        {"as many as an element may have", crowded(32), true},
        {"as many, read by the parsers", referenced(crowded(32)), true},
        {"as many, in UTF-16", inUtf16(crowded(32)), true},
        {"one more", crowded(33), false},
        {"one more, read by the parsers", referenced(crowded(33)), false},
        {"one more, in UTF-16", inUtf16(crowded(33)), false},
        {"40,000", crowded(40000), false},
        {"40,000, read by the parsers", referenced(crowded(40000)), false},
        {"40,000, in UTF-16", inUtf16(crowded(40000)), false},
        {"as many as a bank file's size bound holds", crowded((xmlinput::MaxDocumentBytes - saved.size()) / 11), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case fills the file up to its size bound. An attribute with a six-digit number,
        // such as " a100000=''", takes 11 bytes, hence the division by 11 in the table. If a
        // document were over the bound, it would be refused for its size and the case would test
        // something else.
        ASSERT_LE(c.document.size(), xmlinput::MaxDocumentBytes);
        // The numbers 13 and 14 differ from the 11 and 12 the saved bank was filled with. An
        // accepted document must therefore change the memory, and a refused one that had stored
        // anything would show up in the comparison.
        bankfixture::fillArea(api, 0, 13);
        bankfixture::fillArea(api, 1, 14);
        const QStringList before = memory();
        message.clear();
        const double cpu = threadCpuMs();
        EXPECT_EQ(loadBytes(c.document, 1, true, &message), c.loads) << message.toStdString();
        // Reading the bytes once or twice; a parser reading 40,000
        // attributes takes seconds.
        EXPECT_LT(threadCpuMs() - cpu, 1500.0);
        if (c.loads) {
            EXPECT_EQ(memtest::firstDifference(loaded, memory()), QString());
        } else {
            EXPECT_EQ(message, refused);
            EXPECT_EQ(memtest::firstDifference(before, memory()), QString());
        }
    }
}

struct ShapeCase {
    const char* what;
    QByteArray document;
    bool accepted;
    // The expected parse error, compared only when the document is refused.
    QString error;
};

QByteArray levels(int depth, const char* inside = "")
{
    // The outermost <a> is the root and counts as level 1. levels(63) placed inside an <r> is
    // therefore 64 levels deep, the most that is accepted.
    return QByteArray("<a>").repeated(depth) + inside + QByteArray("</a>").repeated(depth);
}

QByteArray utf16(const QByteArray& latin1)
{
    const QString text = QString::fromLatin1(latin1);
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

TEST(ParseDocument, RefusesOnlyDocumentsDeeperOrLargerThanABankCouldBe)
{
    const QString deep = QStringLiteral("Elements are nested more than 64 levels deep.");
    // What counts is the depth a parser would meet, not the number of tags in the bytes. In the
    // first entity case, <r>, <a> and 30 <b> make 32 levels and the entity adds 40, so 72 are
    // reached although no stretch of the text nests deeper than 40. In the second one, two uses
    // side by side stay at 1 + 10 = 11. Tags in comments, CDATA and processing instructions count
    // for nothing.
    const ShapeCase cases[] = {
        {"64 levels", levels(64), true, QString()},
        {"65 levels", levels(65), false, deep},
        {"self-closing elements do not nest", "<r>" + QByteArray("<a/>").repeated(200) + "</r>", true, QString()},
        {"markup in a comment", "<r><!-- " + levels(100) + " --></r>", true, QString()},
        {"markup in CDATA", "<r><![CDATA[" + levels(100) + "]]></r>", true, QString()},
        {"markup in a processing instruction", "<r><?pi " + levels(100) + " ?></r>", true, QString()},
        {"'>' and '/' in attribute values", "<r a=\">/\" b='/>'>" + levels(63) + "</r>", true, QString()},
        {"'>' in attribute values does not hide nesting", "<r a=\">\">" + levels(64) + "</r>", false, deep},
        {"nesting that entities expand",
         "<!DOCTYPE r [<!ENTITY n \"" + levels(40) + "\">]><r><a>" + QByteArray("<b>").repeated(30) + "&n;"
             + QByteArray("</b>").repeated(30) + "</a></r>",
         false, deep},
        {"entities that stay shallow", "<!DOCTYPE r [<!ENTITY n \"" + levels(10) + "\">]><r>&n;&n;</r>", true,
         QString()},
        {"UTF-16", utf16(levels(65)), false, deep},
        {"UTF-16 within the limits", utf16(levels(10)), true, QString()},
    };
    for (const ShapeCase& c : cases) {
        QDomDocument document;
        QString error;
        int line = 0;
        EXPECT_EQ(BankFile::parseDocument(c.document, &document, &error, &line), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(error, c.error) << c.what;
        }
        // A refused document must also leave the caller's QDomDocument without a root, so that
        // code which overlooks the result finds no half-read tree.
        EXPECT_EQ(document.documentElement().isNull(), !c.accepted) << c.what;
    }
}

// --- Saves that fail ------------------------------------------------------------

// A save file whose writes fail, as on a full disk.
class FailingSaveFile : public QSaveFile {
public:
    using QSaveFile::QSaveFile;

protected:
    // Only the writing is replaced. The file still opens as usual, so save gets as far as its
    // first write and must deal with the error there.
    qint64 writeData(const char*, qint64) override { return -1; }
};

// A save file that takes the bytes but cannot be committed.
class UncommittableSaveFile : public QSaveFile {
public:
    using QSaveFile::QSaveFile;

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        // After cancelWriting, QSaveFile's commit() returns false and discards what was written,
        // so the file of that name keeps its content. Save must look at the result of the commit,
        // not just at that of its writes.
        cancelWriting();
        return QSaveFile::writeData(data, length);
    }
};

class BankSaveFailure : public BankFileTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as it prepares the memory that is filled below. The
        // old file is then put in the folder, and the memory gets a bank of more than 150,000
        // bytes, enough for a save to fail part way.
        BankFileTest::SetUp();
        oldPath = folder.writeFile(QStringLiteral("old.Q7M"), QByteArray("the user's old bank\n"));
        bankfixture::fillFactoryLikeBank(api);
    }
    void expectOldFileKept()
    {
        EXPECT_EQ(readAll(oldPath), QByteArray("the user's old bank\n"));
        // Hidden files are listed too, since a temporary file may have a name that hides it. The
        // folder must hold old.Q7M and nothing else, so a test that calls this may not use
        // loadBytes or leave other files there first.
        EXPECT_EQ(folder.dir().entryList(QDir::Files | QDir::Hidden), QStringList({"old.Q7M"}))
            << "no temporary file is left behind";
    }
    QString oldPath;
};

TEST_F(BankSaveFailure, FailedWriteOrCommitKeepsTheOldFile)
{
    std::unique_ptr<QSaveFile> devices[]
        = {std::make_unique<FailingSaveFile>(oldPath), std::make_unique<UncommittableSaveFile>(oldPath)};
    // Both devices live until the end of the test. The temporary file must therefore be gone
    // because save dropped it, and not because the destructor of the device cleaned up.
    for (const std::unique_ptr<QSaveFile>& device : devices) {
        QString message;
        EXPECT_FALSE(BankFile::save(api, 1, device.get(), &message));
        EXPECT_EQ(message, QStringLiteral("Failed in the file writing."));
        expectOldFileKept();
    }
}

TEST_F(BankSaveFailure, FullDiskWhileSavingAPlainFileKeepsTheOldFile)
{
    // A file size limit makes the writes fail part way, as a full disk does.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default the signal for going over the file size limit ends the process. Ignored, it makes
    // the write call return an error instead, which is what save has to handle. The old handler is
    // kept so that it can be put back.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. An ordinary process may raise that one again up to the hard
    // limit, but could not undo a lowered hard limit. The bank is far larger than 4096 bytes, so
    // the write is sure to fail before the end.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    QString message;
    // Opening a plain QFile for writing would empty it at once. For the old bank to survive a
    // failure here, save has to write the new bytes elsewhere and replace the file only when they
    // are complete.
    QFile target(oldPath);
    const bool saved_ok = BankFile::save(api, 1, &target, &message);

    // The limit holds for the whole process, so it is lifted before anything is checked. The
    // result waits in a variable for that reason: a failed check could itself want to write to a
    // file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(message, QStringLiteral("Failed in the file writing."));
    expectOldFileKept();
}

TEST_F(BankSaveFailure, UnwritableTargetsFail)
{
    QString message;
    QFile inMissingFolder(folder.filePath(QStringLiteral("no/such/folder/bank.Q7M")));
    EXPECT_FALSE(BankFile::save(api, 1, &inMissingFolder, &message));
    EXPECT_EQ(message, QStringLiteral("Failed in the file writing."));

    message.clear();
    QFile alreadyOpen(oldPath);
    // The file is opened by the test, so save gets a device in a state it did not choose. It
    // refuses it, even though the path itself could be written.
    ASSERT_TRUE(alreadyOpen.open(QIODevice::ReadOnly));
    EXPECT_FALSE(BankFile::save(api, 1, &alreadyOpen, &message));
    EXPECT_EQ(message, QStringLiteral("Failed in the file writing."));
    alreadyOpen.close();

    // The same holds for a buffer, here without a message pointer, and for no device at all. None
    // of these calls may crash or touch the folder.
    QBuffer readOnlyBuffer;
    readOnlyBuffer.open(QIODevice::ReadOnly);
    EXPECT_FALSE(BankFile::save(api, 1, &readOnlyBuffer, nullptr));
    EXPECT_FALSE(BankFile::save(api, 1, nullptr, nullptr));
    expectOldFileKept();
}

TEST_F(BankSaveFailure, ASuccessfulSaveReplacesTheOldFileWithTheSameBytesEveryWay)
{
    QString message;
    QFile target(oldPath);
    ASSERT_TRUE(BankFile::save(api, 1, &target, &message));
    // The bytes written through a QFile are the measure for the other two devices. All three must
    // also match the stored fixture, so a fault common to every way would still be seen.
    const QByteArray viaFile = readAll(oldPath);

    QSaveFile saveFile(folder.filePath(QStringLiteral("second.Q7M")));
    ASSERT_TRUE(BankFile::save(api, 1, &saveFile, &message));
    EXPECT_EQ(readAll(folder.filePath(QStringLiteral("second.Q7M"))), viaFile);
    EXPECT_EQ(savedBytes(api, 1), viaFile);
    EXPECT_EQ(viaFile, readAll(bankfixture::factoryLikeBankPath()));
}

// --- Clipboard documents -------------------------------------------------------

TEST_F(BankFileTest, KnobDocumentRoundTrip)
{
    // All four fields of knob 5 in template 3 get values that differ from the defaults, so each
    // one found later in template 9 must have come through the document. The "&" makes the name
    // pass through escaping and back.
    api.setString(MemAddress(MemAddress::EditArea, 3, 5, 0), QStringLiteral("Cutoff & Res"));
    api.setInt(MemAddress(MemAddress::EditArea, 3, 5, 1), 74);
    api.setInt(MemAddress(MemAddress::EditArea, 3, 5, 2), 1);
    api.setString(MemAddress(MemAddress::EditArea, 3, 5, 3), QStringLiteral("2a0b1c2d3"));

    const QByteArray document = KnobClipboardDocument::write(api, 3, 5);
    // Clipboard documents are indented by one space and not by the four of a bank file, and the
    // number attribute is the index counted from 0.
    EXPECT_TRUE(document.startsWith("<!DOCTYPE TK37_TK52_CorvaneKnob>\n<controller number=\"5\">\n <displayname>"))
        << document.constData();
    EXPECT_EQ(KnobClipboardDocument::knobIndex(document), 5);

    // The caller owns the QMimeData, hence the unique_ptr. Its content must be the same bytes as
    // write gives, under the type that marks a knob.
    const std::unique_ptr<QMimeData> mime(KnobClipboardDocument::mimeData(api, 3, 5));
    EXPECT_EQ(mime->data(QStringLiteral("application/x-varelo-tk-remote-knob")), document);

    // Pasted into knob 7 of template 9: the document's own number does not redirect it.
    EXPECT_TRUE(KnobClipboardDocument::paste(api, document, 9, 7));
    EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 9, 7, 0)), QStringLiteral("Cutoff & Res"));
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, 9, 7, 1)).value(), 74);
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, 9, 7, 2)).value(), 1);
    EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 9, 7, 3)), QStringLiteral("2a0b1c2d3"));
    // Knob 5 of template 9 is still empty. A paste that followed the number in the document would
    // have filled it.
    EXPECT_EQ(api.string(MemAddress(MemAddress::EditArea, 9, 5, 0)), QString());
}

TEST_F(BankFileTest, KnobDocumentsThatAreNotReadableWriteNothing)
{
    const QStringList before = memory();
    const QByteArray hostile[] = {
        "not xml at all",
        QByteArray(),
        nested(100000),
        fixture("billion-laughs.Q7M"),
        QByteArray(xmlinput::MaxDocumentBytes + 1, ' '),
    };
    for (const QByteArray& data : hostile) {
        EXPECT_FALSE(KnobClipboardDocument::paste(api, data, 0, 0));
        // Both the knob and the template reader are asked about the same data. They answer -1,
        // which is no valid index, so a caller can tell "not a document" from knob 0.
        EXPECT_EQ(KnobClipboardDocument::knobIndex(data), -1);
        EXPECT_EQ(TemplateClipboardDocument::number(data), -1);
    }
    EXPECT_EQ(memtest::firstDifference(before, memory()), QString());

    // A knob element that lacks a child writes the values it has.
    EXPECT_FALSE(KnobClipboardDocument::paste(api, "<controller><ccnumber>12</ccnumber></controller>", 0, 0));
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, 0, 0, 1)).value(), 12);
}

// Clipboard and drag data come from other programs: a document with an
// element of many attributes is not read, quickly.
TEST_F(BankFileTest, ClipboardDocumentsWithAnElementOfManyAttributesAreNotRead)
{
    // The copied values must differ from those at the target, or the paste at the limit would
    // prove nothing. Area 5 is filled as well because the template document is taken from there.
    bankfixture::fillArea(api, 0, 11);
    bankfixture::fillArea(api, 5, 12);
    const QByteArray knob = KnobClipboardDocument::write(api, 3, 5);
    const QByteArray templ = TemplateClipboardDocument::write(api, 5, 12);
    // The roots carry one and two attributes of their own.
    auto crowdedKnob = [&](int count) {
        return QByteArray(knob).replace("<controller ", "<controller" + attributes(count - 1) + " ");
    };
    auto crowdedTemplate
        = [&](int count) { return QByteArray(templ).replace("<template ", "<template" + attributes(count - 2) + " "); };
    // The crowded element is a child with no attributes of its own, so the full count is added.
    // This shows that the limit holds for every element and not for the root alone.
    auto crowdedChild
        = [&](int count) { return QByteArray(knob).replace("<ccnumber>", "<ccnumber" + attributes(count) + ">"); };
    // First the limit itself: documents with exactly 32 attributes are read and pasted as usual.
    // Without these checks, a reader that refused everything would pass the part below.
    EXPECT_EQ(KnobClipboardDocument::knobIndex(crowdedKnob(32)), 5);
    EXPECT_EQ(TemplateClipboardDocument::number(crowdedTemplate(32)), 12);
    EXPECT_EQ(TemplateClipboardDocument::bankNumber(crowdedTemplate(32)), 5);
    EXPECT_TRUE(KnobClipboardDocument::paste(api, crowdedChild(32), 9, 7));
    EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, 9, 7, 1)).value(),
              api.valueRange(MemAddress(MemAddress::EditArea, 3, 5, 1)).value());

    const QStringList before = memory();
    for (const int count : {33, 40000}) {
        SCOPED_TRACE(count);
        // One measurement covers all five calls, so together they must stay under the bound, with
        // 33 attributes as well as with 40,000.
        const double cpu = threadCpuMs();
        EXPECT_EQ(KnobClipboardDocument::knobIndex(crowdedKnob(count)), -1);
        EXPECT_EQ(TemplateClipboardDocument::number(crowdedTemplate(count)), -1);
        EXPECT_EQ(TemplateClipboardDocument::bankNumber(crowdedTemplate(count)), -1);
        EXPECT_FALSE(KnobClipboardDocument::paste(api, crowdedChild(count), 20, 2));
        EXPECT_FALSE(KnobClipboardDocument::paste(api, crowdedKnob(count), 20, 2));
        EXPECT_LT(threadCpuMs() - cpu, 1500.0);
    }
    EXPECT_EQ(memtest::firstDifference(before, memory()), QString());
}

TEST_F(BankFileTest, KnobIndexOfADocument)
{
    // Valid indexes run from 0 to 11, one for each knob. Just past the end, below 0, not a number
    // and no attribute at all give -1. The elements here have neither a DOCTYPE nor children, so
    // the index needs only the root.
    EXPECT_EQ(KnobClipboardDocument::knobIndex("<controller number=\"11\"/>"), 11);
    EXPECT_EQ(KnobClipboardDocument::knobIndex("<controller number=\"12\"/>"), -1);
    EXPECT_EQ(KnobClipboardDocument::knobIndex("<controller number=\"-1\"/>"), -1);
    EXPECT_EQ(KnobClipboardDocument::knobIndex("<controller number=\"x\"/>"), -1);
    EXPECT_EQ(KnobClipboardDocument::knobIndex("<controller/>"), -1);
}

TEST_F(BankFileTest, TemplateDocumentRoundTrip)
{
    bankfixture::fillArea(api, 5, 3);
    const QByteArray document = TemplateClipboardDocument::write(api, 5, 12);
    EXPECT_TRUE(document.startsWith("<!DOCTYPE TK37_TK52_CorvaneTemplate>\n<template ")) << document.constData();
    EXPECT_EQ(TemplateClipboardDocument::number(document), 12);
    EXPECT_EQ(TemplateClipboardDocument::bankNumber(document), 5);
    // The number comes back as 77 although a bank has 50 templates, so a caller has to check the
    // range before using it as a row. The unreadable bank number beside it gives -1 and does not
    // spoil the other.
    EXPECT_EQ(TemplateClipboardDocument::number("<template number=\"77\" banknumber=\"x\"/>"), 77);
    EXPECT_EQ(TemplateClipboardDocument::bankNumber("<template number=\"77\" banknumber=\"x\"/>"), -1);

    const std::unique_ptr<QMimeData> mime(TemplateClipboardDocument::mimeData(api, 5, 12));
    EXPECT_EQ(mime->data(QStringLiteral("application/x-varelo-tk-remote-template")), document);

    // The element carries the whole template.
    QDomDocument parsed;
    QString error;
    int line = 0;
    ASSERT_TRUE(BankFile::parseDocument(document, &parsed, &error, &line)) << error.toStdString();
    // The target is given by the caller: template 12 of area 5 lands in row 0 of area 4, and the
    // numbers in the document do not steer it.
    EXPECT_TRUE(BankFile::readTemplate(api, parsed.documentElement(), 4, 0));
    const QStringList copied = memtest::memoryLines(api, {4}).filter(QStringLiteral("area 4 template 0 "));
    QStringList original = memtest::memoryLines(api, {5}).filter(QStringLiteral("area 5 template 12 "));
    // Each line names its area and template, so the lines of the original get the target's prefix
    // before they are compared. After that, any difference left is one of content.
    original.replaceInStrings(QStringLiteral("area 5 template 12 "), QStringLiteral("area 4 template 0 "));
    EXPECT_EQ(copied, original);
}

// --- Values beyond what the memory holds, in every field a reader fills -------

// A text put into one field of a document, and what the memory holds once it
// is read: the value as read (whole, or cut to what the memory holds), or
// nothing of the document at all (refused). `previous` is what the memory
// holds before; it differs from the value read, so that it cannot survive
// unseen.
struct FieldCase {
    QString field; // an element name of the format
    QString text;
    // No value means that the document is refused. This is not the same as a value holding an
    // empty string, which says that the field is read as empty text. Numbers are given as decimal
    // text, so one type serves every field.
    std::optional<QString> read;
    QString previous;
};

constexpr int FieldKnob = 2; // knob C1, element "knobC1"
// The only field in the table that belongs to the bank as a whole and not to a template. The tests
// single it out by this constant, as it has one address and clipboard documents do not carry it.
const QString TemplateNumberField = QStringLiteral("templateNumber");

std::vector<FieldCase> fieldCases()
{
    // An optional left empty, named so that the rows of the table say what they expect.
    const std::optional<QString> refused;
    // Letters read as 0, while a number outside the range refuses the document. A template name of
    // 5000 characters is kept whole, but a knob name is cut to 15. "Fourteen chars" followed by
    // U+1F3B9 is 14 + 2 = 16 units: a cut at 15 would split the surrogate pair, so the whole
    // character goes and 14 remain. A remote number may have nine characters; with ten it is
    // refused and not cut.
    return {
        {"name", "Sixteen chars xx", QString("Sixteen chars xx"), "Bank A"},
        {"name", QString(5000, QLatin1Char('n')), QString(5000, QLatin1Char('n')), "Bank A"},
        {"name", "", QString(), "Bank A"},
        {"zpxiname", "Sondrel Sonic SE", QString("Sondrel Sonic SE"), "BankAInstr"},
        {"controltype", "1", QString("1"), "0"},
        {"controltype", "letters", QString("0"), "1"},
        {"controltype", "2", refused, "0"},
        {"controltype", "-1", refused, "1"},
        {"displayname", "Very long knob display name", QString("Very long knob "), "A knob"},
        {"displayname", "Fifteen chars!!", QString("Fifteen chars!!"), "A knob"},
        {"displayname", QStringLiteral("Fourteen chars\U0001F3B9"), QString("Fourteen chars"), "A knob"},
        {"ccnumber", "127", QString("127"), "33"},
        {"ccnumber", "0", QString("0"), "33"},
        {"ccnumber", "letters", QString("0"), "33"},
        {"ccnumber", "128", refused, "33"},
        {"ccnumber", "300", refused, "33"},
        {"ccnumber", "-1", refused, "33"},
        {"ccnumber", "99999999999", refused, "33"},
        {"displayformat", "1", QString("1"), "0"},
        {"displayformat", "2", refused, "0"},
        {"remotenumber", "2ABCDEF01", QString("2abcdef01"), "204143dff"},
        {"remotenumber", "", QString(), "204143dff"},
        {"remotenumber", "2abcdef012", refused, "204143dff"},
        {TemplateNumberField, "49", QString("49"), "5"},
        {TemplateNumberField, "letters", QString("0"), "5"},
        {TemplateNumberField, "50", refused, "5"},
        {TemplateNumberField, "-1", refused, "5"},
    };
}

bool isKnobField(const QString& field)
{
    return field == "displayname" || field == "ccnumber" || field == "displayformat" || field == "remotenumber";
}

bool isNumberField(const QString& field)
{
    // These fields are stored as numbers and read with valueRange. A remote number is missing here
    // on purpose: it looks like one but is kept as text, as its lower-case form in the table
    // shows.
    return field == "controltype" || field == "ccnumber" || field == "displayformat" || field == TemplateNumberField;
}

// The field's parameter in template `templ` of `area` (knob C1 for a knob's).
MemAddress fieldAddress(const QString& field, int area, int templ)
{
    // The area and the row do not matter for this field, since the memory has just one current
    // template.
    if (field == TemplateNumberField)
        return CurrentTemplate;
    if (field == "name")
        return MemAddress(area, templ, MemAddress::TemplateName);
    if (field == "zpxiname")
        return MemAddress(area, templ, MemAddress::ZpxiName);
    if (field == "controltype")
        return MemAddress(area, templ, MemAddress::ControlType);
    // Every name not matched so far ends as the remote number. The function therefore expects one
    // of the names from the table and gives no sign for an unknown one.
    const int subField = field == "displayname" ? MemAddress::DisplayName
        : field == "ccnumber"                   ? MemAddress::CcNumber
        : field == "displayformat"              ? MemAddress::DisplayFormat
                                                : MemAddress::RemoteNumber;
    return MemAddress(area, templ, FieldKnob, subField);
}

QString fieldValue(RemoteMemAPI& api, const QString& field, const MemAddress& address)
{
    // Numbers become decimal text here, so that one comparison works for both kinds of field and
    // fits the form of the expected values.
    return isNumberField(field) ? QString::number(api.valueRange(address).value()) : api.string(address);
}

void setField(RemoteMemAPI& api, const QString& field, const MemAddress& address, const QString& value)
{
    // The counterpart of fieldValue. The text passed in is an old or an expected value and never
    // the raw text of a case, so toInt meets only digits.
    if (isNumberField(field))
        api.setInt(address, value.toInt());
    else
        api.setString(address, value);
}

// Puts the text into the field below `holder`: a template element (the
// field of its knob C1 for a knob's field), a knob element or bankInfo. The
// path the reader names it by is returned.
QString putField(QDomDocument& document, QDomElement holder, const QString& field, const QString& text)
{
    QString path = holder.tagName();
    // In a knob document the root is the knob itself, so there is no knobC1 below it to step into.
    // In a template there is, and the path grows with it: ccnumber in template17 gives
    // "template17/knobC1/ccnumber", the form used in the message of a refusal.
    if (isKnobField(field) && holder.tagName() != BankFileKeys::DefaultKnob) {
        holder = holder.firstChildElement(QStringLiteral("knobC1"));
        path += QStringLiteral("/knobC1");
    }
    replaceText(document, holder, field, text);
    return path + QLatin1Char('/') + field;
}

QString caseName(const FieldCase& c)
{
    // The text is cut to 30 characters so that the name of 5000 does not flood the output of a
    // failed test.
    return c.field + QStringLiteral(" \"") + c.text.left(30) + QLatin1Char('"');
}

TEST_F(BankFileTest, EveryValueOfABankIsReadWholeOrCutToWhatTheMemoryHoldsOrRefusesTheOpen)
{
    struct Place {
        const char* element;
        int area; // where the template lands
        bool wholeState;
    };
    // The same value is tried in each place a bank can put a template: the stored area and the
    // edit buffer with a full open, and the import area with wholeState false.
    const Place places[] = {
        {"template17", MemAddress::StoredArea, true},
        {"editBuffTemplate3", MemAddress::EditArea, true},
        {"template17", MemAddress::ImportArea, false},
    };
    // The file: bank B, with the text in one field.
    RemoteMemAPI other;
    memtest::setUpEditorAreas(other);
    bankfixture::fillArea(other, 1, 31);
    bankfixture::fillArea(other, 0, 32);
    other.setInt(CurrentTemplate, 7);
    // The bytes of bank B are made once. Each case parses them afresh, so it starts from a clean
    // document and differs from bank B in a single field.
    const QByteArray bankB = savedBytes(other, 1);
    for (const FieldCase& c : fieldCases()) {
        for (const Place& p : places) {
            const bool bankInfo = c.field == TemplateNumberField;
            // An import reads no bankInfo; an open reads it once.
            if (bankInfo && (!p.wholeState || p.area == MemAddress::EditArea))
                continue;
            SCOPED_TRACE(caseName(c).toStdString() + " in " + p.element);
            // Rows again count from 0: editBuffTemplate3 is row 2 and template17 is row 16.
            const int templ = p.area == MemAddress::EditArea ? 2 : 16;

            QDomDocument document;
            ASSERT_TRUE(document.setContent(bankB));
            const QDomElement root = document.documentElement();
            const QString path = putField(
                document,
                root.firstChildElement(bankInfo ? QStringLiteral("bankInfo") : QString::fromLatin1(p.element)), c.field,
                c.text);

            // The memory: bank A, the field holding its previous value.
            bankfixture::fillArea(api, 0, 41);
            bankfixture::fillArea(api, 1, 42);
            bankfixture::fillArea(api, 4, 43);
            api.setInt(CurrentTemplate, 23);
            const MemAddress target = fieldAddress(c.field, p.area, templ);
            // The previous value is set after the filling, which would overwrite it, and before
            // the snapshot, so that a refused load must leave this value in place too.
            setField(api, c.field, target, c.previous);
            api.setInt(FileEdit, 0);
            const QStringList before = memory();

            QString message;
            const bool loaded
                = loadBytes(document.toByteArray(4), p.area == MemAddress::ImportArea ? 4 : 1, p.wholeState, &message);
            if (!c.read) {
                EXPECT_FALSE(loaded);
                // The blank after the path makes sure that the path ends there, so a longer one
                // that merely starts alike does not pass.
                EXPECT_TRUE(message.startsWith(QStringLiteral("Parameter is out of range: ") + path + QLatin1Char(' ')))
                    << message.toStdString();
                EXPECT_EQ(memtest::firstDifference(before, memory()), QString()) << "nothing of the file stays";
                continue;
            }
            ASSERT_TRUE(loaded) << message.toStdString();
            EXPECT_EQ(fieldValue(api, c.field, target).toStdString(), c.read->toStdString());
            // Everything is bank B's, this field as read: nothing of bank A stays.
            const MemAddress source = fieldAddress(c.field, p.area == MemAddress::EditArea ? 0 : 1, templ);
            const QString original = fieldValue(other, c.field, source);
            // The other memory is turned into the expected result by giving its field the value as
            // read. The whole areas can then be compared, which also catches a value that went to
            // a wrong place.
            setField(other, c.field, source, *c.read);
            if (p.wholeState) {
                EXPECT_EQ(memtest::firstDifference(memtest::areaLines(other, 0) + memtest::areaLines(other, 1),
                                                   memtest::areaLines(api, 0) + memtest::areaLines(api, 1)),
                          QString());
            } else {
                EXPECT_EQ(
                    memtest::firstDifference(memtest::areaLines(other, 1).mid(2), memtest::areaLines(api, 4).mid(2)),
                    QString());
            }
            // The field must go back to its old value, since this memory serves all later cases as
            // well. Left changed, it would no longer match the bytes of bank B.
            setField(other, c.field, source, original);
            EXPECT_EQ(api.valueRange(FileEdit).value(), 0);
        }
    }
}

TEST_F(BankFileTest, EveryValueOfAClipboardDocumentIsReadWholeOrCutOrNothingIsPasted)
{
    for (const FieldCase& c : fieldCases()) {
        if (c.field == TemplateNumberField)
            continue;
        SCOPED_TRACE(caseName(c).toStdString());
        // Copied from another memory: template 30 and its knob C1.
        RemoteMemAPI other;
        bankfixture::fillArea(other, 0, 51);
        bankfixture::fillArea(api, 0, 61);

        // The fields of a knob are tested twice: first in a knob document of their own, then below
        // as part of a template. The other fields exist only in the template.
        if (isKnobField(c.field)) {
            // A knob document pasted into knob C1 of template 9.
            QDomDocument document;
            ASSERT_TRUE(document.setContent(KnobClipboardDocument::write(other, 30, FieldKnob)));
            putField(document, document.documentElement(), c.field, c.text);
            // The knob is copied from template 30 and pasted into template 9, so the target holds
            // other content before the paste and a copy that did not happen is noticed.
            const MemAddress target = fieldAddress(c.field, 0, 9);
            setField(api, c.field, target, c.previous);
            const QStringList before = memory();
            const bool pasted = KnobClipboardDocument::paste(api, document.toByteArray(1), 9, FieldKnob);
            if (!c.read) {
                EXPECT_FALSE(pasted);
                EXPECT_EQ(memtest::firstDifference(before, memory()), QString()) << "nothing is pasted";
            } else {
                EXPECT_TRUE(pasted);
                EXPECT_EQ(fieldValue(api, c.field, target).toStdString(), c.read->toStdString());
                RemoteMemAPI expected;
                bankfixture::fillArea(expected, 0, 51);
                // The expected knob is built in a third memory: the same filling as the source,
                // with the one field as it should be read. The source itself stays unchanged for
                // the template part that follows.
                setField(expected, c.field, fieldAddress(c.field, 0, 30), *c.read);
                EXPECT_EQ(memtest::firstDifference(memtest::knobLines(expected, 0, 30, FieldKnob),
                                                   memtest::knobLines(api, 0, 9, FieldKnob)),
                          QString());
            }
        }

        // A template document read into template 12.
        QDomDocument document;
        ASSERT_TRUE(document.setContent(TemplateClipboardDocument::write(other, 0, 30)));
        const QString path = putField(document, document.documentElement(), c.field, c.text);
        const MemAddress target = fieldAddress(c.field, 0, 12);
        setField(api, c.field, target, c.previous);
        const QStringList before = memory();
        QDomDocument parsed;
        ASSERT_TRUE(BankFile::parseDocument(document.toByteArray(1), &parsed, nullptr, nullptr));
        QString refusal;
        // The last argument receives the path and the value that were refused, without the words
        // "Parameter is out of range" that a bank load puts before them. After a successful read
        // it stays empty.
        const bool read = BankFile::readTemplate(api, parsed.documentElement(), 0, 12, &refusal);
        if (!c.read) {
            EXPECT_FALSE(read);
            EXPECT_TRUE(refusal.startsWith(path + QLatin1Char(' '))) << refusal.toStdString();
            EXPECT_EQ(memtest::firstDifference(before, memory()), QString()) << "nothing is read";
        } else {
            EXPECT_TRUE(read);
            EXPECT_EQ(refusal, QString());
            EXPECT_EQ(fieldValue(api, c.field, target).toStdString(), c.read->toStdString());
            // The source is altered and not put back, which does no harm here because each case
            // makes a new one.
            setField(other, c.field, fieldAddress(c.field, 0, 30), *c.read);
            EXPECT_EQ(
                memtest::firstDifference(memtest::templateLines(other, 0, 30), memtest::templateLines(api, 0, 12)),
                QString());
        }
    }
}

} // namespace

// --- Texts of every character, and documents of other writers -----------------

namespace {

// Every character a name can hold once (and a few beyond the 16-bit range),
// spread over the template names, instrument names and knob names of an
// area: each slot gets "<c>x" so that no name is white space only.
struct NameSlot {
    MemAddress address;
    QString text;
};

std::vector<NameSlot> everyCharacterNames(int area)
{
    QStringList texts;
    // The count starts at 1 because no document can hold a NUL. With the three texts below there
    // are 258, and a template takes 14 of them, its two names and 12 knobs, so they reach into the
    // 19th template.
    for (uint code = 1; code <= 0xFF; ++code)
        texts << QString(QChar(code)) + QLatin1Char('x');
    // These are U+1F3B9, which needs a surrogate pair, and U+20AC, which needs three bytes in
    // UTF-8. U+007F has come up in the loop already and is simply stored a second time.
    texts << QString::fromUtf8("\xf0\x9f\x8e\xb9x") << QString::fromUtf8("\xe2\x82\xacx") << QStringLiteral("\x7fx");
    std::vector<NameSlot> nameSlots;
    int next = 0;
    // Each step checks whether texts remain, so the last template is filled only in part and the
    // slots returned are just those that got a text.
    for (int templ = 0; templ < MemAddress::TemplateCount && next < texts.size(); ++templ) {
        nameSlots.push_back({MemAddress(area, templ, MemAddress::TemplateName), texts[next++]});
        if (next < texts.size())
            nameSlots.push_back({MemAddress(area, templ, MemAddress::ZpxiName), texts[next++]});
        for (int knob = 0; knob < MemAddress::KnobCount && next < texts.size(); ++knob)
            nameSlots.push_back({MemAddress(area, templ, knob, MemAddress::DisplayName), texts[next++]});
    }
    return nameSlots;
}

// Names are compared in this form because control characters and lone surrogates cannot be read in
// a failure message. The codes show which unit differs: "é1" becomes "e9 31".
QString codes(const QString& text)
{
    QStringList hex;
    for (const QChar c : text)
        hex << QString::number(c.unicode(), 16);
    return hex.join(QLatin1Char(' '));
}

// The text as a UTF-16 (little-endian) document with its byte order mark.
QByteArray utf16Document(const QString& text)
{
    // The text is taken as a QString and not as UTF-8 bytes, so it can hold a lone surrogate,
    // which UTF-8 has no form for. The tests on surrogates depend on that.
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

TEST_F(BankFileTest, EveryCharacterANameCanHoldSurvivesSaveAndLoad)
{
    RemoteMemAPI source;
    memtest::setUpEditorAreas(source);
    const std::vector<NameSlot> nameSlots = everyCharacterNames(1);
    // The memory must accept each name first. If it refused one, the comparison after the load
    // would blame the file for it.
    for (const NameSlot& slot : nameSlots)
        ASSERT_TRUE(source.setString(slot.address, slot.text)) << codes(slot.text).toStdString();
    const QString path = folder.filePath(QStringLiteral("every character.Q7M"));
    QFile target(path);
    QString message;
    ASSERT_TRUE(BankFile::save(source, 1, &target, &message)) << message.toStdString();

    QFile file(path);
    ASSERT_TRUE(BankFile::load(api, 1, &file, true, &message)) << message.toStdString();
    for (const NameSlot& slot : nameSlots)
        EXPECT_EQ(codes(api.string(slot.address)), codes(slot.text));
    EXPECT_EQ(savedBytes(api, 1), readAll(path)) << "and it saves to the same bytes";
}

// The bank as the document classes serialise it: what every earlier save
// wrote, and what a save must still write byte for byte.
QByteArray documentClassesBytes(RemoteMemAPI& api, int area)
{
    QDomDocument document(QStringLiteral("TK37_TK52CorvaneFile"));
    // writeBank returns the filled root without its version and not yet part of the document, so
    // both are added here. The same indent of four as in a saved file makes the bytes comparable.
    QDomElement root = BankFile::writeBank(api, document, area, QStringLiteral("bank"), true);
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    document.appendChild(root);
    return document.toByteArray(4);
}

TEST_F(BankFileTest, SaveWritesTheDocumentClassesBytesForEveryText)
{
    struct Case {
        const char* label;
        std::function<void(RemoteMemAPI&)> fill;
    };
    // Texts where escaping is easy to get wrong: "]]>" on its own and repeated, a ready-made
    // entity that must not be taken for one, white space at the ends, line breaks, and units that
    // no document can hold. The last one is a null string, which must look like an empty name.
    const QStringList markup = {
        QStringLiteral("a<b&c>d"),
        QStringLiteral("]]>"),
        QStringLiteral("x]]>y]>"),
        QStringLiteral("\"q\" 'a'"),
        QStringLiteral("&amp;"),
        QStringLiteral("  spaced  "),
        QStringLiteral("tab\there"),
        QStringLiteral("cr\rlf\nx"),
        QString::fromUtf8("\xc3\xa4\xe2\x82\xac\xe6\x97\xa5"),
        QString::fromUtf8("\xf0\x9f\x8e\xb9"),
        QString(QChar(0xFFFE)),
        QString(QChar(0xD800)) + QLatin1Char('x'),
        QString(QChar(0xFFFD)),
        QString(),
    };
    const Case cases[] = {
        {"default memory", [](RemoteMemAPI&) {}},
        {"factory-like bank", [](RemoteMemAPI& api) { bankfixture::fillFactoryLikeBank(api); }},
        {"every character",
         [](RemoteMemAPI& api) {
             for (const NameSlot& slot : everyCharacterNames(1))
                 api.setString(slot.address, slot.text);
         }},
        {"markup and edge characters",
         [&markup](RemoteMemAPI& api) {
             // Each text goes into a template name of the stored area and a knob name of the edit
             // buffer, so both halves of the file and both kinds of field meet it.
             for (int i = 0; i < markup.size(); ++i) {
                 api.setString(MemAddress(MemAddress::StoredArea, i, MemAddress::TemplateName), markup[i]);
                 api.setString(MemAddress(MemAddress::EditArea, i, 3, MemAddress::DisplayName), markup[i]);
             }
             api.setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 49);
         }},
    };
    for (const Case& c : cases) {
        RemoteMemAPI source;
        memtest::setUpEditorAreas(source);
        c.fill(source);
        // The expected bytes come from the same memory as the saved ones, so the test needs no
        // sample files and fixes only that both ways of writing agree.
        const QByteArray expected = documentClassesBytes(source, 1);
        EXPECT_EQ(savedBytes(source, 1), expected) << c.label;

        // One text at a time, so that a text the fast writer gets wrong is
        // found even when another text of the bank sends it all the slow way.
        if (QLatin1String(c.label) != QLatin1String("markup and edge characters"))
            continue;
        for (const QString& text : markup) {
            RemoteMemAPI single;
            memtest::setUpEditorAreas(single);
            // The text now goes into the instrument name, the third kind of name, with everything
            // else in the memory at its default.
            single.setString(MemAddress(MemAddress::StoredArea, 7, MemAddress::ZpxiName), text);
            EXPECT_EQ(savedBytes(single, 1), documentClassesBytes(single, 1)) << codes(text).toStdString();
        }
    }
}

namespace {

// Every name slot of the stored and the edit templates: 50 templates with a
// template name, an instrument name and 12 knob names each, in both areas.
std::vector<MemAddress> everyNameSlot()
{
    // That makes 2 * 50 * 14 = 1400 addresses, listed in an order that stays the same from call to
    // call.
    std::vector<MemAddress> addresses;
    for (int area : {MemAddress::StoredArea, MemAddress::EditArea}) {
        for (int templ = 0; templ < MemAddress::TemplateCount; ++templ) {
            addresses.emplace_back(area, templ, MemAddress::TemplateName);
            addresses.emplace_back(area, templ, MemAddress::ZpxiName);
            for (int knob = 0; knob < MemAddress::KnobCount; ++knob)
                addresses.emplace_back(area, templ, knob, MemAddress::DisplayName);
        }
    }
    return addresses;
}

// What a text reads as once saved: no document can hold a NUL, a lone
// surrogate or the non-characters U+FFFE and U+FFFF.
QString asSavedAndRead(QString text)
{
    for (int i = 0; i < text.size(); ++i) {
        // The test looks at one unit at a time, so it would also replace both halves of a proper
        // pair. It may be used only on texts where no two surrogates stand side by side, which
        // holds for its caller because an "é" stands before each unit.
        const ushort c = text.at(i).unicode();
        if (c == 0 || (c >= 0xd800 && c <= 0xdfff) || c >= 0xfffe)
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

// A text is written the same way wherever its first character beyond ASCII
// stands: a control character or a non-character after it is written as the
// document classes write it, so that the bank loads again with every name
// as it was.
TEST_F(BankFileTest, EveryUtf16UnitAfterANonAsciiCharacterSavesAndLoadsAgain)
{
    const std::vector<MemAddress> addresses = everyNameSlot();
    // Each unit follows an "é"; seven units to a name (with the closing "x"
    // as long as a knob name may be), so that a few banks hold them all.
    constexpr int UnitsPerName = 7;
    uint next = 0;
    // All 65,536 units take 9363 names, and at 1400 names a bank that is seven rounds. The counter
    // is wider than 16 bits so that it can reach 65,536 and end the loop; a 16-bit one would start
    // again at 0.
    while (next <= 0xffff) {
        const uint first = next;
        RemoteMemAPI source;
        memtest::setUpEditorAreas(source);
        std::vector<std::pair<MemAddress, QString>> names;
        for (const MemAddress& slot : addresses) {
            QString text;
            for (int n = 0; n < UnitsPerName && next <= 0xffff; ++n, ++next)
                text += QStringLiteral("\u00e9") + QChar(ushort(next));
            // In the last round the units run out before the slots do. The remaining slots keep
            // their default and are not listed for checking.
            if (text.isEmpty())
                break;
            ASSERT_TRUE(source.setString(slot, text + QLatin1Char('x')));
            names.emplace_back(slot, text + QLatin1Char('x'));
        }
        // The range is known only after the names are built, since the inner loop moves the
        // counter on.
        SCOPED_TRACE(QStringLiteral("units %1 to %2").arg(first, 0, 16).arg(next - 1, 0, 16).toStdString());

        const QByteArray bytes = savedBytes(source, 1);
        // The check against the document classes comes before the load. If both fail, the first
        // message tells that the writer is at fault and not the reader.
        EXPECT_EQ(bytes, documentClassesBytes(source, 1));
        QString message;
        ASSERT_TRUE(loadBytes(bytes, 1, true, &message)) << message.toStdString();
        for (const auto& [slot, text] : names)
            ASSERT_EQ(codes(api.string(slot)), codes(asSavedAndRead(text)));
    }
}

// A bank of another writer names a carriage return after a character
// beyond ASCII: it opens, saves and opens again with the same name.
TEST_F(BankFileTest, AReferencedCarriageReturnAfterANonAsciiCharacterSurvivesOpenSaveOpen)
{
    QByteArray bytes = savedBytes(api, 1);
    // The searched text includes the line break and the indentation, so it matches the first
    // stored template alone. The carriage return must be written as a reference: a raw one would
    // be turned into a line feed by any XML parser.
    bytes.replace("<template1>\n        <name></name>", "<template1>\n        <name>D\xc3\xa9tune&#13;X</name>");
    const MemAddress name(MemAddress::StoredArea, 0, MemAddress::TemplateName);
    const QString expected = QStringLiteral("D\u00e9tune\rX");
    QString message;
    ASSERT_TRUE(loadBytes(bytes, 1, true, &message)) << message.toStdString();
    ASSERT_EQ(codes(api.string(name)), codes(expected));
    // The argument is saved from the memory just loaded, so this is the step that shows whether
    // the writer keeps the reference form. If it wrote the character raw, the name would come back
    // with a line feed.
    ASSERT_TRUE(loadBytes(savedBytes(api, 1), 1, true, &message)) << message.toStdString();
    EXPECT_EQ(codes(api.string(name)), codes(expected));
}

TEST_F(BankFileTest, KnobCopyAndPasteCarryEveryCharacter)
{
    for (uint code = 1; code <= 0xFF; ++code) {
        const QString name = QString(QChar(code)) + QStringLiteral("Knob");
        api.setString(MemAddress(MemAddress::EditArea, 3, 5, 0), name);
        // The controller number changes with the code, so a paste that left the values of the
        // round before would be noticed. The mask keeps it within 0 to 127: code 0x80 gives 0 and
        // 0xFF gives 127.
        api.setInt(MemAddress(MemAddress::EditArea, 3, 5, 1), int(code & 0x7F));
        const QByteArray document = KnobClipboardDocument::write(api, 3, 5);
        EXPECT_EQ(KnobClipboardDocument::knobIndex(document), 5) << code;
        ASSERT_TRUE(KnobClipboardDocument::paste(api, document, 9, 7)) << code;
        EXPECT_EQ(codes(api.string(MemAddress(MemAddress::EditArea, 9, 7, 0))), codes(name));
        EXPECT_EQ(api.valueRange(MemAddress(MemAddress::EditArea, 9, 7, 1)).value(), int(code & 0x7F));
    }
}

// A UTF-16 clipboard text may hold lone surrogates; a copy of what was
// pasted must paste to the same names again, and a pair stays a pair.
TEST_F(BankFileTest, LoneSurrogatesOfAUtf16DocumentReadAsReplacementCharacters)
{
    struct Case {
        QString name;
        QString read;
    };
    // A high half in the middle, a low half at the start and a high half at the end each become
    // one U+FFFD, so the length of the name does not change. The last case is a proper pair and
    // must come through untouched.
    const Case cases[] = {
        {QStringLiteral("\u00e9") + QChar(0xdaac) + QStringLiteral("1"), QStringLiteral("\u00e9\ufffd1")},
        {QString(QChar(0xdc00)) + QStringLiteral("x"), QStringLiteral("\ufffdx")},
        {QStringLiteral("x") + QChar(0xd83c), QStringLiteral("x\ufffd")},
        {QString::fromUtf8("\xf0\x9f\x8e\xb9x"), QString::fromUtf8("\xf0\x9f\x8e\xb9x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(codes(c.name).toStdString());
        EXPECT_EQ(codes(pasteAndCopyAgain(utf16Document(copiedTemplateNamed(c.name)))), codes(c.read));
    }
}

// A bank file written as UTF-16 goes to the streaming parser, which keeps a
// lone surrogate: it must read as U+FFFD there too, so that what is shown
// is what the next save writes.
TEST_F(BankFileTest, ALoneSurrogateOfAUtf16BankFileReadsAsAReplacementCharacter)
{
    const QString saved = QString::fromUtf8(savedBytes(api, 1));
    const QString withSurrogate = QString(saved).replace(QStringLiteral("<template1>\n        <name></name>"),
                                                         QStringLiteral("<template1>\n        <name>x") + QChar(0xd800)
                                                             + QStringLiteral("y</name>"));
    // A replacement that finds nothing returns the text unchanged. This check stops the test if
    // the layout of a saved bank should ever change, instead of letting it pass on an ordinary
    // file.
    ASSERT_NE(withSurrogate, saved);
    QString message;
    ASSERT_TRUE(loadBytes(utf16Document(withSurrogate), 1, true, &message)) << message.toStdString();
    const MemAddress name(MemAddress::StoredArea, 0, MemAddress::TemplateName);
    EXPECT_EQ(codes(api.string(name)), codes(QStringLiteral("x\ufffdy")));

    // The second load reads what the save wrote, now in UTF-8, and must give the same name as the
    // first.
    ASSERT_TRUE(loadBytes(savedBytes(api, 1), 1, true, &message)) << message.toStdString();
    EXPECT_EQ(codes(api.string(name)), codes(QStringLiteral("x\ufffdy")));
}

// A pasted document may name characters by reference that no document can
// hold (a NUL, the two non-characters at the end of the basic plane), which
// the general parser still reads. A copy of what was pasted must paste to
// the same names and to its own knob again: such characters read as U+FFFD.
TEST_F(BankFileTest, CharactersNoDocumentCanHoldReadAsReplacementCharacters)
{
    struct Case {
        const char* reference;
        QString read;
    };
    // The reference stands between "a" and "z", so a character that was dropped would show as well
    // as a wrong one. Control characters such as &#1; and &#31; are kept; only the NUL and the two
    // non-characters are replaced, and U+FFFD itself stays what it is.
    const Case cases[] = {
        {"&#0;", QStringLiteral("a\ufffdz")},     {"&#x0;&#31;", QStringLiteral("a\ufffd\x1fz")},
        {"&#xfffe;", QStringLiteral("a\ufffdz")}, {"&#xffff;", QStringLiteral("a\ufffdz")},
        {"&#1;", QStringLiteral("a\x01z")},       {"&#xfffd;", QStringLiteral("a\ufffdz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const QByteArray document
            = QByteArray("<!DOCTYPE TK37_TK52_CorvaneKnob><controller number=\"1\"><displayname>a") + c.reference
            + "z</displayname><ccnumber>1</ccnumber><displayformat>0</displayformat>"
              "<remotenumber>0</remotenumber></controller>";
        // With null for every output the call only answers whether the document can be read. That
        // separates a refused document from a failed paste in the next check.
        ASSERT_TRUE(BankFile::parseDocument(document, nullptr, nullptr, nullptr));
        ASSERT_TRUE(KnobClipboardDocument::paste(api, document, 7, 4));
        const QString read = api.string(MemAddress(MemAddress::EditArea, 7, 4, MemAddress::DisplayName));
        EXPECT_EQ(codes(read), codes(c.read));

        const QByteArray copied = KnobClipboardDocument::write(api, 7, 4);
        // The document names knob 1, but the paste went to knob 4, so the new copy must carry the
        // 4.
        EXPECT_EQ(KnobClipboardDocument::knobIndex(copied), 4);
        ASSERT_TRUE(KnobClipboardDocument::paste(api, copied, 30, 11));
        EXPECT_EQ(codes(api.string(MemAddress(MemAddress::EditArea, 30, 11, MemAddress::DisplayName))), codes(read));

        // The same name in a whole template, as the template clipboard and
        // the bank files read it.
        const QString name = QStringLiteral("a") + QString::fromLatin1(c.reference) + QStringLiteral("z");
        EXPECT_EQ(codes(pasteAndCopyAgain(copiedTemplateNamed(name).toUtf8())), codes(read));
    }
}

TEST_F(BankFileTest, BanksOfOtherWritersLoadWhatTheDocumentClassesRead)
{
    struct OtherWriter {
        const char* what;
        QByteArray name; // the bytes written as template 1's name
        QString expected;
    };
    // A null expected text means that the exact reading is left open: the name must then only
    // begin as it does in the file and be the same in both readers. The literals are split after
    // \x01 because the "B" would otherwise be taken as one more hex digit.
    const OtherWriter cases[] = {
        {"raw control character",
         "A\x01"
         "B",
         QStringLiteral("A\x01"
                        "B")},
        {"character reference to a control character", "A&#1;B",
         QStringLiteral("A\x01"
                        "B")},
        {"undeclared entity", "A&nbsp;B", QString()},
        {"Latin-1 byte without an encoding declaration", "Caf\xe9", QString()},
    };
    const QByteArray saved = savedBytes(api, 1);
    for (const OtherWriter& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = saved;
        bytes.replace("<template1>\n        <name></name>", "<template1>\n        <name>" + c.name + "</name>");
        // Makes sure that the name was really put in, since a search text that no longer matches
        // would leave the plain bank and prove nothing.
        ASSERT_NE(bytes, saved);
        QString message;
        ASSERT_TRUE(loadBytes(bytes, 1, true, &message)) << message.toStdString();
        const QString name = api.string(MemAddress(MemAddress::StoredArea, 0, MemAddress::TemplateName));
        if (!c.expected.isNull()) {
            EXPECT_EQ(codes(name), codes(c.expected));
        }
        // The first byte of each name is plain ASCII and stands before the odd part, so it has to
        // survive however the rest is read.
        EXPECT_TRUE(name.startsWith(QLatin1Char(c.name.at(0)))) << name.toStdString();

        // The clipboard reader reads the same template alike.
        QDomDocument document;
        ASSERT_TRUE(BankFile::parseDocument(bytes, &document, nullptr, nullptr));
        ASSERT_TRUE(BankFile::readTemplates(api, document.documentElement(), 4, false));
        EXPECT_EQ(codes(api.string(MemAddress(MemAddress::ImportArea, 0, MemAddress::TemplateName))), codes(name));
    }
}

TEST_F(BankFileTest, RefusedByBothReadersStillFailsWithTheParseError)
{
    QByteArray bytes = savedBytes(api, 1);
    // An internal subset never goes to the general parser; nor does a
    // document that is not well-formed for either reader.
    const QByteArray broken[] = {
        QByteArray(bytes)
            .replace("<!DOCTYPE TK37_TK52CorvaneFile>", "<!DOCTYPE TK37_TK52CorvaneFile [<!ENTITY e \"x\">]>")
            .replace("<template1>\n        <name></name>", "<template1>\n        <name>\x01&e;</name>"),
        QByteArray(bytes).replace("</template1>", "</template2>"),
    };
    const QStringList before = memory();
    for (const QByteArray& data : broken) {
        QString message;
        EXPECT_FALSE(loadBytes(data, 1, true, &message));
        EXPECT_TRUE(message.startsWith(QStringLiteral("Parse error at line "))) << message.toStdString();
        EXPECT_FALSE(BankFile::parseDocument(data, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(memtest::firstDifference(before, memory()), QString());
}

TEST_F(BankFileTest, TheFileAndClipboardReadersReadEveryElementAlike)
{
    // White space written raw, by reference and in CDATA, alone and beside a letter, along with
    // no-break spaces and control characters. No expected name is given: the test asks only that
    // both readers treat each content alike, so a change in what counts as blank has to be made in
    // both.
    const QByteArray contents[] = {
        "&#xd;",         "&#xa;", "&#x9;",         "&#x20;",   " &#xd; ",  "a&#xd;", "&#xd;a",   "x &#xd;y",
        "<![CDATA[ ]]>", " ",     "&#x20;a&#x20;", "\x0c",     "\x0b\x0c", "&#xa0;", "\xc2\xa0", "&#x85;",
        "&#x20;&#xa0;",  "\x01",  "&#0;",          "&#xfffe;",
    };
    const QByteArray saved = savedBytes(api, 1);
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.constData());
        QByteArray bytes = saved;
        bytes.replace("<template1>\n        <name></name>", "<template1>\n        <name>" + content + "</name>");
        QString message;
        ASSERT_TRUE(loadBytes(bytes, 1, true, &message)) << message.toStdString();
        QDomDocument document;
        ASSERT_TRUE(BankFile::parseDocument(bytes, &document, nullptr, nullptr));
        // The second reader fills the import area, so both results stand in memory side by side
        // and are compared at the same row.
        ASSERT_TRUE(BankFile::readTemplates(api, document.documentElement(), 4, false));
        EXPECT_EQ(codes(api.string(MemAddress(MemAddress::StoredArea, 0, MemAddress::TemplateName))),
                  codes(api.string(MemAddress(MemAddress::ImportArea, 0, MemAddress::TemplateName))));
    }
}

// The keyboard sends a zero byte for a character it has no code for, and
// sends back what it holds: a name can come back holding a NUL, which no
// document can hold. The bank must still save to a file that loads, and
// copies must paste, with U+FFFD in its place (sent again as a zero byte).
TEST_F(BankFileTest, ANulFromTheKeyboardSavesAsAReplacementCharacter)
{
    // The NUL is added as a character of its own, so the string keeps its full length of five
    // units and does not end at it. The non-character at the end checks that both are replaced in
    // one name.
    const QString withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("c") + QChar(0xffff);
    const QString expected = QStringLiteral("ab\ufffdc\ufffd");
    api.setString(MemAddress(MemAddress::StoredArea, 0, MemAddress::TemplateName), withNul);
    api.setString(MemAddress(MemAddress::EditArea, 3, 5, MemAddress::DisplayName), withNul);
    const QByteArray bytes = savedBytes(api, 1);
    QString message;
    ASSERT_TRUE(loadBytes(bytes, 1, true, &message)) << message.toStdString();
    EXPECT_EQ(codes(api.string(MemAddress(MemAddress::StoredArea, 0, MemAddress::TemplateName))), codes(expected));
    EXPECT_EQ(codes(api.string(MemAddress(MemAddress::EditArea, 3, 5, MemAddress::DisplayName))), codes(expected));

    // The load above has put the replacement characters into this knob. The NUL must be set again,
    // or the copy would start from a name that is already repaired.
    api.setString(MemAddress(MemAddress::EditArea, 3, 5, MemAddress::DisplayName), withNul);
    const QByteArray knob = KnobClipboardDocument::write(api, 3, 5);
    EXPECT_EQ(KnobClipboardDocument::knobIndex(knob), 5);
    ASSERT_TRUE(KnobClipboardDocument::paste(api, knob, 9, 7));
    EXPECT_EQ(codes(api.string(MemAddress(MemAddress::EditArea, 9, 7, MemAddress::DisplayName))), codes(expected));
    // Knob 0 of template 5 is used because pasteAndCopyAgain looks at the first knob only.
    api.setString(MemAddress(MemAddress::EditArea, 5, 0, MemAddress::DisplayName), withNul);
    EXPECT_EQ(codes(pasteAndCopyAgain(TemplateClipboardDocument::write(api, 0, 5))), codes(expected));
}
