#include "memory/BankFile.h"

#include "memory/BankFileKeys.h"
#include "memory/KnobRecord.h"
#include "memory/RemoteMemAPI.h"
#include "memory/XmlInput.h"
#include "platform/system/RegularFile.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QMimeData>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVector>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace {

const QString FileNotFound = QStringLiteral("File was not found.");
const QString FileNotOpened = QStringLiteral("File could not be opened.");
const QString ParseError = QStringLiteral("Parse error at line %1. (");
const QString NotEditorFile = QStringLiteral("File is not an editor file.");
const QString WrongRoot = QStringLiteral("Root tag ID name is different.");
const QString WrongVersion = QStringLiteral("It doesn't correspond to this version.");
const QString ParameterNotFound = QStringLiteral("Parameter is not found.");
const QString OutOfRangePrefix = QStringLiteral("Parameter is out of range: ");
const QString WriteFailed = QStringLiteral("Failed in the file writing.");

constexpr int BankIndent = 4;
constexpr int ClipboardIndent = 1;

// Knob element names in knob order.
const char* const KnobElementNames[MemAddress::KnobCount] = {
    "knobA1", "knobB1", "knobC1", "knobD1", "knobA2", "knobB2",
    "knobC2", "knobD2", "knobA3", "knobB3", "knobC3", "knobD3",
};

QString knobElementName(int knob)
{
    return QString::fromLatin1(KnobElementNames[knob]);
}

// The same names as texts, made once.
const QVector<QString>& knobElementNames()
{
    static const QVector<QString> names = [] {
        QVector<QString> all;
        for (int knob = 0; knob < MemAddress::KnobCount; ++knob)
            all.append(knobElementName(knob));
        return all;
    }();
    return names;
}

bool setMessage(QString* message, const QString& text)
{
    if (message)
        *message = text;
    return false;
}

// Writes the whole file through a QSaveFile, so that the target is replaced
// only when every byte has reached the new file.
bool writeSaveFile(QSaveFile& file, const QByteArray& bytes)
{
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

// A device that is already open belongs to someone else's reading or
// writing: it is not opened again.
bool writeDevice(QIODevice* device, const QByteArray& bytes)
{
    if (!device || device->isOpen())
        return false;
    if (auto* saveFile = qobject_cast<QSaveFile*>(device))
        return writeSaveFile(*saveFile, bytes);
    if (auto* file = qobject_cast<QFile*>(device)) {
        QSaveFile saveFile(file->fileName());
        return writeSaveFile(saveFile, bytes);
    }
    if (!device->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = device->write(bytes) == bytes.size();
    device->close();
    return written;
}

// The bank file exactly as the document classes write it (DOCTYPE line,
// four spaces of indentation per level, a text child inline, UTF-8), made
// straight from the memory: a save neither builds a document tree nor
// serialises one. Text that the document classes write in a way of their
// own (control characters, surrogates, the non-characters U+FFFE and U+FFFF)
// is left to them: the writer then gives up and save() takes the document
// path.
class DirectBankWriter {
public:
    explicit DirectBankWriter(RemoteMemAPI& api) : m_api(api) { m_out.reserve(300 * 1024); }

    bool write(int area)
    {
        m_out += "<!DOCTYPE ";
        m_out += BankFileKeys::DocType.toUtf8();
        m_out += ">\n<";
        m_out += BankFileKeys::Root.toUtf8();
        m_out += ' ';
        m_out += BankFileKeys::VersionAttribute.toUtf8();
        m_out += "=\"";
        m_out += BankFileKeys::Version.toUtf8();
        m_out += "\">\n";
        for (int n = 1; n <= MemAddress::TemplateCount && m_ok; ++n)
            writeTemplate(area, n - 1, BankFileKeys::Template.arg(n).toUtf8());
        for (int n = 1; n <= MemAddress::TemplateCount && m_ok; ++n)
            writeTemplate(0, n - 1, BankFileKeys::EditBufferTemplate.arg(n).toUtf8());
        const QByteArray info = BankFileKeys::BankInfo.toUtf8();
        open(1, info);
        intChild(2, m_templateNumberTag, MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber));
        close(1, info);
        m_out += "</";
        m_out += BankFileKeys::Root.toUtf8();
        m_out += ">\n";
        return m_ok;
    }

    const QByteArray& bytes() const { return m_out; }

private:
    void indent(int depth) { m_out.append(depth * BankIndent, ' '); }

    void open(int depth, const QByteArray& tag)
    {
        indent(depth);
        m_out += '<';
        m_out += tag;
        m_out += ">\n";
    }

    void close(int depth, const QByteArray& tag)
    {
        indent(depth);
        m_out += "</";
        m_out += tag;
        m_out += ">\n";
    }

    void child(int depth, const QByteArray& tag, const QString& text)
    {
        indent(depth);
        m_out += '<';
        m_out += tag;
        m_out += '>';
        appendEscaped(text);
        m_out += "</";
        m_out += tag;
        m_out += ">\n";
    }

    void intChild(int depth, const QByteArray& tag, const MemAddress& address)
    {
        child(depth, tag, QString::number(m_api.valueRange(address).value()));
    }

    void textChild(int depth, const QByteArray& tag, const MemAddress& address)
    {
        child(depth, tag, m_api.string(address));
    }

    void writeTemplate(int area, int templ, const QByteArray& tag)
    {
        open(1, tag);
        textChild(2, m_nameTag, MemAddress(area, templ, MemAddress::TemplateName));
        textChild(2, m_zpxiNameTag, MemAddress(area, templ, MemAddress::ZpxiName));
        intChild(2, m_controlTypeTag, MemAddress(area, templ, MemAddress::ControlType));
        for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
            const QByteArray knobTag(KnobElementNames[knob]);
            open(2, knobTag);
            textChild(3, m_displayNameTag, MemAddress(area, templ, knob, MemAddress::DisplayName));
            intChild(3, m_ccNumberTag, MemAddress(area, templ, knob, MemAddress::CcNumber));
            intChild(3, m_displayFormatTag, MemAddress(area, templ, knob, MemAddress::DisplayFormat));
            textChild(3, m_remoteNumberTag, MemAddress(area, templ, knob, MemAddress::RemoteNumber));
            close(2, knobTag);
        }
        close(1, tag);
    }

    // A character the document classes write in a way of their own: a
    // control character, a surrogate (a pair too, so that the writer needs
    // no UTF-16 decoding) or one of the non-characters U+FFFE and U+FFFF.
    static bool leftToTheDocumentClasses(ushort c) { return c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE; }

    // The text node's escaping: '<' and '&' always, '>' after "]]"; quotes
    // and everything else as they are.
    void appendEscaped(const QString& text)
    {
        const int start = m_out.size();
        for (int i = 0; i < text.size(); ++i) {
            const ushort c = text.at(i).unicode();
            if (leftToTheDocumentClasses(c)) {
                m_ok = false;
                return;
            }
            if (c == '<') {
                m_out += "&lt;";
            } else if (c == '&') {
                m_out += "&amp;";
            } else if (c == '>' && i >= 2 && text.at(i - 1) == QLatin1Char(']') && text.at(i - 2) == QLatin1Char(']')) {
                m_out += "&gt;";
            } else if (c < 0x80) {
                m_out += char(c);
            } else {
                m_out.truncate(start);
                appendEscapedSlowly(text);
                return;
            }
        }
    }

    // The same for text beyond ASCII, through UTF-8, and with the same
    // characters left to the document classes wherever they stand.
    void appendEscapedSlowly(const QString& text)
    {
        QString escaped;
        escaped.reserve(text.size() + 8);
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (leftToTheDocumentClasses(c.unicode())) {
                m_ok = false;
                return;
            }
            if (c == QLatin1Char('<'))
                escaped += QLatin1String("&lt;");
            else if (c == QLatin1Char('&'))
                escaped += QLatin1String("&amp;");
            else if (c == QLatin1Char('>') && i >= 2 && text.at(i - 1) == QLatin1Char(']')
                     && text.at(i - 2) == QLatin1Char(']'))
                escaped += QLatin1String("&gt;");
            else
                escaped += c;
        }
        m_out += escaped.toUtf8();
    }

    RemoteMemAPI& m_api;
    QByteArray m_out;
    bool m_ok = true;
    const QByteArray m_nameTag = BankFileKeys::Name.toUtf8();
    const QByteArray m_zpxiNameTag = BankFileKeys::ZpxiName.toUtf8();
    const QByteArray m_controlTypeTag = BankFileKeys::ControlType.toUtf8();
    const QByteArray m_displayNameTag = BankFileKeys::DisplayName.toUtf8();
    const QByteArray m_ccNumberTag = BankFileKeys::CcNumber.toUtf8();
    const QByteArray m_displayFormatTag = BankFileKeys::DisplayFormat.toUtf8();
    const QByteArray m_remoteNumberTag = BankFileKeys::RemoteNumber.toUtf8();
    const QByteArray m_templateNumberTag = BankFileKeys::TemplateNumber.toUtf8();
};

bool checkedVersion(bool present, const QString& text)
{
    if (!present)
        return false;
    bool isNumber = false;
    const double version = text.toDouble(&isNumber);
    return isNumber && !std::isnan(version) && version <= BankFileKeys::Version.toDouble();
}

// Element access for the readers below, which are written once for both
// kinds of element: document elements (clipboard data, callers' documents)
// and the elements of a loaded bank file's tree.
struct TreeElement {
    const xmlinput::ElementTree* tree = nullptr;
    int index = -1;
};

bool isNull(const QDomElement& element)
{
    return element.isNull();
}

bool isNull(const TreeElement& element)
{
    return !element.tree || element.index < 0;
}

QDomElement childNamed(const QDomElement& parent, const QString& tag)
{
    return parent.firstChildElement(tag);
}

TreeElement childNamed(const TreeElement& parent, const QString& tag)
{
    return {parent.tree, isNull(parent) ? -1 : parent.tree->firstChildNamed(parent.index, tag)};
}

// Text as a document can hold it. No file or clipboard text can be written
// with a NUL, the non-characters U+FFFE and U+FFFF or a lone surrogate, yet
// they reach the memory: a UTF-16 document can hold a lone surrogate, the
// general parser reads references to a NUL and to the non-characters, and
// the keyboard sends a zero byte for a character it has no code for. They
// read and are written as U+FFFD (which goes to the keyboard as that same
// zero byte), as a byte sequence a UTF-8 document cannot decode reads, so
// that what is shown is what is saved, every saved bank loads and a copy
// pastes.
QString readableText(QString text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate() || c.isNull() || c.unicode() >= 0xfffe)
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QString textOf(const QDomElement& element)
{
    return readableText(element.text());
}

QString textOf(const TreeElement& element)
{
    return readableText(element.tree->text(element.index));
}

template <typename Visit> void forEachChild(const QDomElement& parent, Visit visit)
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        visit(child.tagName(), child);
}

template <typename Visit> void forEachChild(const TreeElement& parent, Visit visit)
{
    for (int child = parent.tree->firstChild(parent.index); child >= 0; child = parent.tree->nextSibling(child))
        visit(parent.tree->name(child), TreeElement {parent.tree, child});
}

// One reading of a document into the memory. A value the memory cannot hold
// refuses the reading: it is not written, and the first such value is named
// here (its element path, the value and what the memory holds). A check
// pass writes nothing at all.
struct Reading {
    RemoteMemAPI& api;
    bool write = true;
    QString refused;

    void refuse(const QString& what)
    {
        if (refused.isEmpty())
            refused = what;
    }
};

// Where a field stands, for naming it in a refusal: the element read (a
// template's, a knob's or bankInfo) and, within a template, the knob's
// element. Put together only for a refusal.
struct FieldPath {
    const QString& element;
    const QString* knob = nullptr;

    QString of(const QString& tag) const
    {
        QString path = element;
        if (knob)
            path += QLatin1Char('/') + *knob;
        return path + QLatin1Char('/') + tag;
    }
};

// The first `length` characters of the text, without the first half of a
// surrogate pair that the cut would part.
QString cutToLength(const QString& text, int length)
{
    if (text.size() <= length)
        return text;
    QString cut = text.left(length);
    if (!cut.isEmpty() && cut.at(cut.size() - 1).isHighSurrogate())
        cut.chop(1);
    return cut;
}

// A number's text as a refusal shows it: digits only, so it is kept short.
QString shownNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    constexpr int Shown = 20;
    return trimmed.size() <= Shown ? trimmed : trimmed.left(Shown) + QStringLiteral("...");
}

// A knob's name longer than the knob holds is cut to its 15 characters (the
// keyboard shows no more); every other text is held whole, except a remote
// parameter id longer than 9 characters: cut, it would name another
// parameter, so it refuses the reading.
template <typename Element>
bool readTextChildOf(Reading& reading, const Element& parent, const QString& tag, const MemAddress& address,
                     const FieldPath& path)
{
    const Element child = childNamed(parent, tag);
    if (isNull(child))
        return false;
    QString text = textOf(child);
    if (tag == BankFileKeys::RemoteNumber)
        text = text.toLower();
    if (address.isDisplayName()) {
        text = cutToLength(text, KnobRecord::DisplayNameLimit);
    } else if (address.isRemoteNumber() && text.size() > KnobRecord::RemoteNumberLimit) {
        reading.refuse(QStringLiteral("%1 has %2 characters (at most %3)")
                           .arg(path.of(tag))
                           .arg(text.size())
                           .arg(KnobRecord::RemoteNumberLimit));
        return true;
    }
    if (reading.write)
        reading.api.setString(address, text);
    return true;
}

// Text that is no number reads as 0. A number outside the parameter's range
// (a control change of 300, a control type of 2, digits beyond any integer)
// refuses the reading: brought into the range it would be another setting.
template <typename Element>
bool readIntChildOf(Reading& reading, const Element& parent, const QString& tag, const MemAddress& address,
                    const FieldPath& path)
{
    const Element child = childNamed(parent, tag);
    if (isNull(child))
        return false;
    const QString text = textOf(child);
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const bool tooLarge = !isNumber && digits.match(text.trimmed()).hasMatch();
    // A value the memory takes was within the range; anything else (the same
    // value again, a refused one, a check pass) asks the range.
    if (!tooLarge && reading.write && reading.api.setInt(address, isNumber ? value : 0))
        return true;
    const RangedValue range = reading.api.valueRange(address);
    // The null record (0..0) stands for no parameter: nothing to hold.
    const bool isParameter = range.minimum() != 0 || range.maximum() != 0;
    if (isParameter && (tooLarge || (isNumber && !range.inRange(value)))) {
        reading.refuse(QStringLiteral("%1 = %2 (%3 to %4)")
                           .arg(path.of(tag), shownNumber(text))
                           .arg(range.minimum())
                           .arg(range.maximum()));
    }
    return true;
}

template <typename Element>
bool readKnobOf(Reading& reading, const Element& element, int area, int templ, int knob, const FieldPath& path)
{
    if (isNull(element))
        return false;
    bool complete = readTextChildOf(reading, element, BankFileKeys::DisplayName,
                                    MemAddress(area, templ, knob, MemAddress::DisplayName), path);
    complete &= readIntChildOf(reading, element, BankFileKeys::CcNumber,
                               MemAddress(area, templ, knob, MemAddress::CcNumber), path);
    complete &= readIntChildOf(reading, element, BankFileKeys::DisplayFormat,
                               MemAddress(area, templ, knob, MemAddress::DisplayFormat), path);
    complete &= readTextChildOf(reading, element, BankFileKeys::RemoteNumber,
                                MemAddress(area, templ, knob, MemAddress::RemoteNumber), path);
    return complete;
}

template <typename Element>
bool readTemplateOf(Reading& reading, const Element& element, int area, int templ, const QString& name)
{
    if (isNull(element))
        return false;
    const FieldPath path {name};
    bool complete = readTextChildOf(reading, element, BankFileKeys::Name,
                                    MemAddress(area, templ, MemAddress::TemplateName), path);
    complete &= readTextChildOf(reading, element, BankFileKeys::ZpxiName, MemAddress(area, templ, MemAddress::ZpxiName),
                                path);
    complete &= readIntChildOf(reading, element, BankFileKeys::ControlType,
                               MemAddress(area, templ, MemAddress::ControlType), path);
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
        const QString& knobName = knobElementNames().at(knob);
        complete &= readKnobOf(reading, childNamed(element, knobName), area, templ, knob, FieldPath {name, &knobName});
    }
    return complete;
}

template <typename Element> bool readTemplatesOf(Reading& reading, const Element& root, int area, bool editBuffer)
{
    if (isNull(root))
        return false;
    // One walk over the children finds the first element of each wanted name.
    const QString& pattern = editBuffer ? BankFileKeys::EditBufferTemplate : BankFileKeys::Template;
    QHash<QString, int> wanted;
    QVector<QString> names(MemAddress::TemplateCount);
    for (int n = 1; n <= MemAddress::TemplateCount; ++n) {
        names[n - 1] = pattern.arg(n);
        wanted.insert(names[n - 1], n - 1);
    }
    QVector<Element> found(MemAddress::TemplateCount);
    forEachChild(root, [&](const QString& name, const Element& child) {
        const int index = wanted.value(name, -1);
        if (index >= 0 && isNull(found[index]))
            found[index] = child;
    });

    bool complete = true;
    for (int index = 0; index < MemAddress::TemplateCount; ++index) {
        if (!readTemplateOf(reading, found[index], area, index, names[index]))
            complete = false;
    }
    return complete;
}

// A reading of outside data into the memory that leaves no mix of old and
// new behind: a check pass first, and only when it refuses nothing the
// reading itself. A refusal writes nothing and answers false, naming the
// value in `refusal`.
template <typename Read> bool readWhole(RemoteMemAPI& api, QString* refusal, Read read)
{
    if (refusal)
        refusal->clear();
    Reading check {api, false, QString()};
    read(check);
    if (!check.refused.isEmpty()) {
        if (refusal)
            *refusal = check.refused;
        return false;
    }
    Reading reading {api, true, QString()};
    return read(reading);
}

// What readBank needs of a parsed document: its DOCTYPE name, its root
// element with its name and version attribute.
struct BankDocument {
    QString docTypeName;
    QString rootName;
    bool hasVersion = false;
    QString version;
};

BankDocument describe(const xmlinput::ElementTree& tree)
{
    BankDocument bank;
    bank.docTypeName = tree.docTypeName();
    if (tree.root() >= 0)
        bank.rootName = tree.name(tree.root());
    bank.hasVersion = tree.rootAttributes().hasAttribute(BankFileKeys::VersionAttribute);
    bank.version = tree.rootAttributes().value(BankFileKeys::VersionAttribute).toString();
    return bank;
}

BankDocument describe(const QDomDocument& document)
{
    BankDocument bank;
    bank.docTypeName = document.doctype().name();
    const QDomElement root = document.documentElement();
    bank.rootName = root.localName().isEmpty() ? root.tagName() : root.localName();
    bank.hasVersion = root.hasAttribute(BankFileKeys::VersionAttribute);
    bank.version = root.attribute(BankFileKeys::VersionAttribute);
    return bank;
}

// Reads a parsed bank file into memory; an empty result means success.
// A value the memory cannot hold refuses the whole file, so that nothing of
// the memory before the load is left beside it; the message names the first
// such value. The load takes the backups back in either case.
template <typename Element>
QString readBank(RemoteMemAPI& api, const BankDocument& bank, const Element& root, int area, bool wholeState)
{
    if (bank.docTypeName != BankFileKeys::DocType)
        return NotEditorFile;
    if (isNull(root) || bank.rootName != BankFileKeys::Root)
        return WrongRoot;
    if (!checkedVersion(bank.hasVersion, bank.version))
        return WrongVersion;

    Reading reading {api, true, QString()};
    QString message;
    if (wholeState) {
        if (readTemplatesOf(reading, root, area, false)) {
            const MemAddress current(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
            if (!readIntChildOf(reading, childNamed(root, BankFileKeys::BankInfo), BankFileKeys::TemplateNumber,
                                current, FieldPath {BankFileKeys::BankInfo}))
                message = ParameterNotFound;
        } else {
            message = ParameterNotFound;
        }
        if (!readTemplatesOf(reading, root, MemAddress::EditArea, true))
            message = ParameterNotFound;
    } else if (!readTemplatesOf(reading, root, area, false)) {
        message = ParameterNotFound;
    }
    if (!reading.refused.isEmpty())
        message = OutOfRangePrefix + reading.refused + QLatin1Char('.');
    return message;
}
// The parsed document; an empty one (with a null document element) when the
// data is not a readable document.
QDomDocument parsedDocument(const QByteArray& data)
{
    QDomDocument document;
    QString error;
    int line = 0;
    BankFile::parseDocument(data, &document, &error, &line);
    return document;
}

int integerAttribute(const QByteArray& data, const QString& name)
{
    const QDomDocument document = parsedDocument(data);
    const QDomElement root = document.documentElement();
    if (root.isNull() || !root.hasAttribute(name))
        return -1;
    bool isNumber = false;
    const int value = root.attribute(name).toInt(&isNumber);
    return isNumber ? value : -1;
}

QMimeData* newMimeData(const QString& type, const QByteArray& bytes)
{
    auto* data = new QMimeData;
    data->setData(type, bytes);
    return data;
}

} // namespace

namespace BankFile {

bool parseDocument(const QByteArray& data, QDomDocument* document, QString* errorText, int* errorLine)
{
    auto fail = [&](const QString& text, qint64 line) {
        if (document)
            *document = QDomDocument();
        if (errorText)
            *errorText = text;
        if (errorLine)
            *errorLine = int(line);
        return false;
    };
    xmlinput::Refusal refusal;
    if (!xmlguard::checkShape(data, xmlinput::DocumentLimits, &refusal))
        return fail(refusal.text, refusal.line);

    QDomDocument parsed;
    QString error;
    int line = 0;
    int column = 0;
    QXmlStreamReader reader(data);
    if (!parsed.setContent(&reader, true, &error, &line, &column)) {
        // What the streaming reader refuses, the general parser may still
        // read: stored files of other writers of the format hold such
        // documents. The streaming reader's message stands when neither does.
        QString generalError;
        if (!xmlguard::generalParserMayRead(data, xmlinput::DocumentLimits)
            || !parsed.setContent(data, true, &generalError, nullptr, nullptr))
            return fail(error, line);
    }
    if (document)
        *document = parsed;
    return true;
}

bool load(RemoteMemAPI& api, int area, QFile* file, bool wholeState, QString* message)
{
    if (!file || !file->exists())
        return setMessage(message, FileNotFound);
    // Only a regular file is read, and it is checked as opened, not by its
    // name: a named pipe put in its place would otherwise keep the open
    // waiting for a writer. A file larger than any bank is refused unread.
    const std::optional<QByteArray> content
        = platform::readRegularFile(file->fileName(), qint64(xmlinput::MaxDocumentBytes));
    if (!content)
        return setMessage(message, FileNotOpened);
    const QByteArray& data = *content;

    // The restore copies whole areas back, which marks them as holding a
    // bank; their flags are put back as they were so a failed load leaves
    // the memory exactly as it found it.
    const int targetAvailable = api.valueRange(MemAddress(area, MemAddress::BankAvailableFlag)).value();
    const int editAvailable = api.valueRange(MemAddress(MemAddress::EditArea, MemAddress::BankAvailableFlag)).value();

    api.setTransmitEnabled(false);
    api.beginBusy();
    api.backupForLoad(area);
    api.endBusy();
    api.beginBusy();

    QString text;
    xmlinput::ElementTree tree;
    xmlinput::Refusal parseError;
    if (tree.parse(data, &parseError)) {
        text = readBank(api, describe(tree), TreeElement {&tree, tree.root()}, area, wholeState);
    } else {
        // The fast reader refuses what only the general parser reads.
        QDomDocument document;
        if (BankFile::parseDocument(data, &document, nullptr, nullptr))
            text = readBank(api, describe(document), document.documentElement(), area, wholeState);
        else
            text = ParseError.arg(parseError.line) + parseError.text + QLatin1Char(')');
    }

    api.endBusy();

    if (!text.isEmpty()) {
        setMessage(message, text);
        api.beginBusy();
        api.restoreAfterFailedLoad(area);
        api.setBankAvailable(editAvailable, MemAddress::EditArea);
        api.setBankAvailable(targetAvailable, area);
        api.endBusy();
    }
    api.setTransmitEnabled(true);
    return text.isEmpty();
}

bool save(RemoteMemAPI& api, int area, QIODevice* device, QString* message)
{
    DirectBankWriter writer(api);
    QByteArray bytes;
    if (writer.write(area)) {
        bytes = writer.bytes();
    } else {
        QDomDocument document(BankFileKeys::DocType);
        QDomElement root = writeBank(api, document, area, BankFileKeys::Root, true);
        root.setAttribute(BankFileKeys::VersionAttribute, BankFileKeys::Version);
        document.appendChild(root);
        bytes = document.toByteArray(BankIndent);
    }

    if (!writeDevice(device, bytes))
        return setMessage(message, WriteFailed);
    return true;
}

QDomElement writeBank(RemoteMemAPI& api, QDomDocument& document, int area, const QString& rootName, bool withEditBuffer)
{
    QDomElement root = document.createElement(rootName.isEmpty() ? BankFileKeys::Root : rootName);
    for (int n = 1; n <= MemAddress::TemplateCount; ++n)
        root.appendChild(writeTemplate(api, document, area, n - 1, BankFileKeys::Template.arg(n)));
    if (withEditBuffer) {
        for (int n = 1; n <= MemAddress::TemplateCount; ++n)
            root.appendChild(writeTemplate(api, document, 0, n - 1, BankFileKeys::EditBufferTemplate.arg(n)));
        QDomElement info = document.createElement(BankFileKeys::BankInfo);
        appendIntChild(api, document, info, BankFileKeys::TemplateNumber,
                       MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber));
        root.appendChild(info);
    }
    return root;
}

QDomElement writeTemplate(RemoteMemAPI& api, QDomDocument& document, int area, int templ, const QString& elementName)
{
    QDomElement element = document.createElement(elementName.isEmpty() ? BankFileKeys::DefaultTemplate : elementName);
    appendTextChild(api, document, element, BankFileKeys::Name, MemAddress(area, templ, MemAddress::TemplateName));
    appendTextChild(api, document, element, BankFileKeys::ZpxiName, MemAddress(area, templ, MemAddress::ZpxiName));
    appendIntChild(api, document, element, BankFileKeys::ControlType, MemAddress(area, templ, MemAddress::ControlType));
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob)
        element.appendChild(writeKnob(api, document, area, templ, knob, knobElementName(knob)));
    return element;
}

QDomElement writeKnob(RemoteMemAPI& api, QDomDocument& document, int area, int templ, int knob,
                      const QString& elementName)
{
    QDomElement element = document.createElement(elementName.isEmpty() ? BankFileKeys::DefaultKnob : elementName);
    appendTextChild(api, document, element, BankFileKeys::DisplayName,
                    MemAddress(area, templ, knob, MemAddress::DisplayName));
    appendIntChild(api, document, element, BankFileKeys::CcNumber, MemAddress(area, templ, knob, MemAddress::CcNumber));
    appendIntChild(api, document, element, BankFileKeys::DisplayFormat,
                   MemAddress(area, templ, knob, MemAddress::DisplayFormat));
    appendTextChild(api, document, element, BankFileKeys::RemoteNumber,
                    MemAddress(area, templ, knob, MemAddress::RemoteNumber));
    return element;
}

void appendIntChild(RemoteMemAPI& api, QDomDocument& document, QDomElement& parent, const QString& tag,
                    const MemAddress& address)
{
    QDomElement child = document.createElement(tag);
    child.appendChild(document.createTextNode(QString::number(api.valueRange(address).value())));
    parent.appendChild(child);
}

void appendTextChild(RemoteMemAPI& api, QDomDocument& document, QDomElement& parent, const QString& tag,
                     const MemAddress& address)
{
    QDomElement child = document.createElement(tag);
    child.appendChild(document.createTextNode(readableText(api.string(address))));
    parent.appendChild(child);
}

bool readTemplates(RemoteMemAPI& api, const QDomElement& root, int area, bool editBuffer, QString* refusal)
{
    return readWhole(api, refusal, [&](Reading& reading) { return readTemplatesOf(reading, root, area, editBuffer); });
}

bool readTemplate(RemoteMemAPI& api, const QDomElement& element, int area, int templ, QString* refusal)
{
    const QString name = element.tagName();
    return readWhole(api, refusal,
                     [&](Reading& reading) { return readTemplateOf(reading, element, area, templ, name); });
}

bool readKnob(RemoteMemAPI& api, const QDomElement& element, int area, int templ, int knob, QString* refusal)
{
    const QString name = element.tagName();
    return readWhole(api, refusal, [&](Reading& reading) {
        return readKnobOf(reading, element, area, templ, knob, FieldPath {name});
    });
}

bool readTextChild(RemoteMemAPI& api, const QDomElement& parent, const QString& tag, const MemAddress& address)
{
    const QString name = parent.tagName();
    return readWhole(api, nullptr, [&](Reading& reading) {
        return readTextChildOf(reading, parent, tag, address, FieldPath {name});
    });
}

bool readIntChild(RemoteMemAPI& api, const QDomElement& parent, const QString& tag, const MemAddress& address)
{
    const QString name = parent.tagName();
    return readWhole(api, nullptr,
                     [&](Reading& reading) { return readIntChildOf(reading, parent, tag, address, FieldPath {name}); });
}

} // namespace BankFile

namespace KnobClipboardDocument {

const QString DocType = QStringLiteral("TK37_TK52_CorvaneKnob");
const QString MimeType = QStringLiteral("application/x-varelo-tk-remote-knob");
const QString NumberAttribute = QStringLiteral("number");

QByteArray write(RemoteMemAPI& api, int templ, int knob)
{
    QDomDocument document(DocType);
    QDomElement element = BankFile::writeKnob(api, document, MemAddress::EditArea, templ, knob, QString());
    element.setAttribute(NumberAttribute, knob);
    document.appendChild(element);
    return document.toByteArray(ClipboardIndent);
}

QMimeData* mimeData(RemoteMemAPI& api, int templ, int knob)
{
    return newMimeData(MimeType, write(api, templ, knob));
}

bool paste(RemoteMemAPI& api, const QByteArray& data, int templ, int knob)
{
    const QDomDocument document = parsedDocument(data);
    return BankFile::readKnob(api, document.documentElement(), MemAddress::EditArea, templ, knob);
}

int knobIndex(const QByteArray& data)
{
    const int index = integerAttribute(data, NumberAttribute);
    return index >= 0 && index < MemAddress::KnobCount ? index : -1;
}

} // namespace KnobClipboardDocument

namespace TemplateClipboardDocument {

const QString DocType = QStringLiteral("TK37_TK52_CorvaneTemplate");
const QString MimeType = QStringLiteral("application/x-varelo-tk-remote-template");
const QString NumberAttribute = QStringLiteral("number");
const QString BankNumberAttribute = QStringLiteral("banknumber");

QByteArray write(RemoteMemAPI& api, int area, int row)
{
    QDomDocument document(DocType);
    QDomElement element = BankFile::writeTemplate(api, document, area, row, QString());
    element.setAttribute(NumberAttribute, row);
    element.setAttribute(BankNumberAttribute, area);
    document.appendChild(element);
    return document.toByteArray(ClipboardIndent);
}

QMimeData* mimeData(RemoteMemAPI& api, int area, int row)
{
    return newMimeData(MimeType, write(api, area, row));
}

int number(const QByteArray& data)
{
    return integerAttribute(data, NumberAttribute);
}

int bankNumber(const QByteArray& data)
{
    return integerAttribute(data, BankNumberAttribute);
}

} // namespace TemplateClipboardDocument
