#include "ParametersStructure.h"

#include "PluginDatabaseDefinitions.h"
#include "XmlLimits.h"

#include "xmlguard/XmlGuard.h"

#include <QStringRef>
#include <QVector>
#include <QXmlStreamReader>

namespace PDD = PluginDatabaseDefinitions;

namespace {

quint32 operand(const QStringRef& text, const StructureVariables& variables)
{
    const QString name = text.trimmed().toString();
    const auto variable = variables.constFind(name);
    if (variable != variables.constEnd())
        return *variable;
    bool ok = false;
    const int number = name.toInt(&ok, 10);
    return ok ? quint32(number) : 0;
}

// A sum without "*": "+" and "-" group to the right, so a-b-c is a-(b-c).
// Taken from the right in one pass over the text.
quint32 sum(const QStringRef& text, const StructureVariables& variables)
{
    int end = text.size();
    quint32 value = 0;
    bool first = true;
    for (int i = text.size() - 1; i >= -1; --i) {
        if (i >= 0 && text.at(i) != QLatin1Char('+') && text.at(i) != QLatin1Char('-'))
            continue;
        // text.mid(i + 1, end - i - 1) is an operand with the operator at i
        // (if any) before it; everything to its right is already in value.
        const quint32 term = operand(text.mid(i + 1, end - i - 1), variables);
        if (first) {
            value = term;
            first = false;
        } else {
            value = text.at(end) == QLatin1Char('+') ? term + value : term - value;
        }
        end = i;
    }
    return value;
}

// "*" binds loosest: the product of the sums between the stars, in 32-bit
// arithmetic that wraps around. One pass over the text, whatever it holds.
quint32 evaluateRef(const QStringRef& text, const StructureVariables& variables)
{
    quint32 product = 1;
    int start = 0;
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) != QLatin1Char('*'))
            continue;
        product *= sum(text.mid(start, i - start), variables);
        start = i + 1;
    }
    return product;
}

// One pass over the text; the length bound keeps a single expression small,
// the reader's work bound keeps their number in check.
quint32 evaluateWithinLength(const QStringRef& text, const StructureVariables& variables, bool* ok)
{
    if (text.size() > PDD::MaxExpressionLength) {
        if (ok)
            *ok = false;
        return 0;
    }
    if (ok)
        *ok = true;
    return evaluateRef(text, variables);
}

// Work of one step (an element visit, a values part, a parameter made)
// besides the characters it reads.
constexpr qint64 StepWork = 8;

} // namespace

quint32 evaluate(const QString& text, const StructureVariables& variables, bool* ok)
{
    return evaluateWithinLength(QStringRef(&text), variables, ok);
}

QString structureParameterId(quint32 value)
{
    return makeId(QLatin1Char('0'), value + quint32(PDD::StructureIdOffset));
}

bool StructureReader::read(const QByteArray& document)
{
    m_list.clear();
    m_index.clear();
    m_elements.clear();
    m_templates.clear();
    m_expanding.clear();
    m_visits = 0;
    m_work = 0;
    m_refused = false;

    if (!build(document)) {
        m_elements.clear();
        return false;
    }
    for (int child = m_elements.at(0).firstChild; child >= 0; child = m_elements.at(child).nextSibling) {
        const Element& element = m_elements.at(child);
        if (element.kind == Element::Template && !m_templates.contains(element.name))
            m_templates.insert(element.name, child);
    }
    readStructureElement(0, {}, {}, 0);
    m_elements.clear();
    m_templates.clear();
    if (m_refused) {
        m_list.clear();
        m_index.clear();
    }
    return !m_refused;
}

bool StructureReader::build(const QByteArray& document)
{
    // The guard reads the document first and stops at the first node past
    // the bounds: what is kept below is bounded by the node count, and a
    // hostile document costs no more than that.
    if (!xmlguard::wellFormedWithin(document, PluginDocumentLimits))
        return false;
    xmlguard::DocumentStream stream(document);
    QXmlStreamReader& reader = stream.reader;
    struct Open {
        int element; // -1 for an element that is not kept
        int lastChild;
        bool keepsChildren;
    };
    QVector<Open> open;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef tag = reader.qualifiedName();
        if (open.isEmpty()) {
            if (tag != PDD::StructureRoot)
                return false;
            m_elements.append(Element());
            open.append(Open {0, -1, true});
            continue;
        }
        Open& parent = open.last();
        if (!parent.keepsChildren) {
            open.append(Open {-1, -1, false});
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        Element element;
        element.hasName = attributes.hasAttribute(QLatin1String("name"));
        element.name = attributes.value(QLatin1String("name")).toString();
        bool keepsChildren = false;
        if (tag == QLatin1String("Param")) {
            element.kind = Element::Param;
            element.id = attributes.value(QLatin1String("id")).toString();
        } else if (tag == QLatin1String("Group")) {
            element.kind = Element::Group;
            element.id = attributes.value(QLatin1String("template")).toString();
            element.values = attributes.value(QLatin1String("values")).toString();
            keepsChildren = element.hasName && element.id.isEmpty();
        } else if (tag == QLatin1String("Template")) {
            element.kind = Element::Template;
            keepsChildren = parent.element == 0;
        }
        const int index = m_elements.size();
        m_elements.append(element);
        if (parent.lastChild < 0)
            m_elements[parent.element].firstChild = index;
        else
            m_elements[parent.lastChild].nextSibling = index;
        parent.lastChild = index;
        open.append(Open {index, -1, keepsChildren});
    }
    return !reader.hasError() && !m_elements.isEmpty();
}

void StructureReader::refuse()
{
    m_refused = true;
}

bool StructureReader::spend(qint64 units)
{
    m_work += units;
    if (m_work > PDD::MaxStructureWork)
        refuse();
    return !m_refused;
}

void StructureReader::readStructureElement(int element, const StructureVariables& variables, const QStringList& path,
                                           int depth)
{
    if (depth > PDD::MaxXmlDepth) {
        refuse();
        return;
    }
    for (int index = m_elements.at(element).firstChild; index >= 0 && !m_refused;
         index = m_elements.at(index).nextSibling) {
        if (++m_visits > PDD::MaxStructureElementVisits || !spend(StepWork)) {
            refuse();
            return;
        }
        const Element& child = m_elements.at(index);
        if (child.kind == Element::Param) {
            const QString& expression = child.id;
            if (!spend(expression.size()))
                return;
            bool ok = true;
            const quint32 value = evaluate(expression, variables, &ok);
            if (!ok) {
                refuse();
                return;
            }
            if (!child.hasName || expression.isEmpty())
                continue;
            const QString id = structureParameterId(value);
            if (m_index.contains(id))
                continue;
            if (!spend(StepWork + path.size()))
                return;
            const QStringList entryPath = path + QStringList(child.name);
            m_list.append(ParamEntry {id, entryPath});
            m_index.insert(id, entryPath);
        } else if (child.kind == Element::Group) {
            if (!child.hasName)
                continue;
            const QStringList groupPath = path + QStringList(child.name);
            const QString& templateName = child.id;
            if (!templateName.isEmpty())
                expandStructureTemplate(child, variables, groupPath, templateName, depth + 1);
            else
                readStructureElement(index, variables, groupPath, depth + 1);
        }
    }
}

void StructureReader::expandStructureTemplate(const Element& group, StructureVariables variables,
                                              const QStringList& path, const QString& templateName, int depth)
{
    // Every expansion reads its values anew: a long values attribute in a
    // template that fans out costs its parts once per expansion.
    const QVector<QStringRef> parts = group.values.splitRef(QLatin1Char(';'));
    for (const QStringRef& part : parts) {
        if (!spend(StepWork + part.size()))
            return;
        const int equals = part.indexOf(QLatin1Char('='));
        const QStringRef name = (equals < 0 ? part : part.left(equals)).trimmed();
        const QStringRef expression = (equals < 0 ? part : part.mid(equals + 1)).trimmed();
        if (name.isEmpty() || expression.isEmpty())
            continue;
        bool ok = true;
        const quint32 value = evaluateWithinLength(expression, variables, &ok);
        if (!ok) {
            refuse();
            return;
        }
        variables.insert(name.toString(), value);
    }
    const auto found = m_templates.constFind(templateName);
    if (found == m_templates.constEnd())
        return;
    // A template met again inside its own expansion would expand without end.
    if (m_expanding.contains(templateName)) {
        refuse();
        return;
    }
    m_expanding.insert(templateName);
    readStructureElement(*found, variables, path, depth);
    m_expanding.remove(templateName);
}
