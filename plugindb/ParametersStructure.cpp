#include "ParametersStructure.h"

#include "PluginDatabaseDefinitions.h"

#include <QDomDocument>
#include <QStringRef>

namespace PDD = PluginDatabaseDefinitions;

namespace {

quint32 evaluateRef(const QStringRef& text, const StructureVariables& variables)
{
    const int star = text.indexOf(QLatin1Char('*'));
    if (star >= 0) {
        return evaluateRef(text.left(star), variables) * evaluateRef(text.mid(star + 1), variables);
    }
    const int plus = text.indexOf(QLatin1Char('+'));
    const int minus = text.indexOf(QLatin1Char('-'));
    const int split = plus < 0 ? minus : minus < 0 ? plus : qMin(plus, minus);
    if (split >= 0) {
        const quint32 left = evaluateRef(text.left(split), variables);
        const quint32 right = evaluateRef(text.mid(split + 1), variables);
        return split == plus ? left + right : left - right;
    }
    const QString operand = text.trimmed().toString();
    const auto variable = variables.constFind(operand);
    if (variable != variables.constEnd())
        return *variable;
    bool ok = false;
    const int number = operand.toInt(&ok, 10);
    return ok ? quint32(number) : 0;
}

} // namespace

quint32 evaluate(const QString& text, const StructureVariables& variables, bool* ok)
{
    // The evaluation recurses once per operator; the length bound keeps that
    // shallow whatever a document holds.
    if (text.size() > PDD::MaxExpressionLength) {
        if (ok)
            *ok = false;
        return 0;
    }
    if (ok)
        *ok = true;
    return evaluateRef(QStringRef(&text), variables);
}

QString structureParameterId(quint32 value)
{
    return makeId(QLatin1Char('0'), value + quint32(PDD::StructureIdOffset));
}

bool StructureReader::read(const QDomDocument& document)
{
    m_list.clear();
    m_index.clear();
    m_templates.clear();
    m_expanding.clear();
    m_visits = 0;
    m_refused = false;

    const QDomElement root = document.documentElement();
    if (root.tagName() != PDD::StructureRoot)
        return false;
    for (QDomElement child = root.firstChildElement(QStringLiteral("Template")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Template"))) {
        const QString name = child.attribute(QStringLiteral("name"));
        if (!m_templates.contains(name))
            m_templates.insert(name, child);
    }
    readStructureElement(root, {}, {}, 0);
    if (m_refused) {
        m_list.clear();
        m_index.clear();
    }
    return !m_refused;
}

void StructureReader::refuse()
{
    m_refused = true;
}

void StructureReader::readStructureElement(const QDomElement& element, const StructureVariables& variables,
                                           const QStringList& path, int depth)
{
    if (depth > PDD::MaxXmlDepth) {
        refuse();
        return;
    }
    for (QDomElement child = element.firstChildElement(); !child.isNull() && !m_refused;
         child = child.nextSiblingElement()) {
        if (++m_visits > PDD::MaxStructureElementVisits) {
            refuse();
            return;
        }
        const QString tag = child.tagName();
        if (tag == QLatin1String("Param")) {
            const QString expression = child.attribute(QStringLiteral("id"));
            bool ok = true;
            const quint32 value = evaluate(expression, variables, &ok);
            if (!ok) {
                refuse();
                return;
            }
            if (!child.hasAttribute(QStringLiteral("name")) || expression.isEmpty())
                continue;
            const QString id = structureParameterId(value);
            if (m_index.contains(id))
                continue;
            const QStringList entryPath = path + QStringList(child.attribute(QStringLiteral("name")));
            m_list.append(ParamEntry{id, entryPath});
            m_index.insert(id, entryPath);
        } else if (tag == QLatin1String("Group")) {
            if (!child.hasAttribute(QStringLiteral("name")))
                continue;
            const QStringList groupPath = path + QStringList(child.attribute(QStringLiteral("name")));
            const QString templateName = child.attribute(QStringLiteral("template"));
            if (!templateName.isEmpty())
                expandStructureTemplate(child, variables, groupPath, templateName, depth + 1);
            else
                readStructureElement(child, variables, groupPath, depth + 1);
        }
    }
}

void StructureReader::expandStructureTemplate(const QDomElement& group, StructureVariables variables,
                                              const QStringList& path, const QString& templateName,
                                              int depth)
{
    const QStringList parts = group.attribute(QStringLiteral("values")).split(QLatin1Char(';'));
    for (const QString& part : parts) {
        const int equals = part.indexOf(QLatin1Char('='));
        const QString name = (equals < 0 ? part : part.left(equals)).trimmed();
        const QString expression = (equals < 0 ? part : part.mid(equals + 1)).trimmed();
        if (name.isEmpty() || expression.isEmpty())
            continue;
        bool ok = true;
        const quint32 value = evaluate(expression, variables, &ok);
        if (!ok) {
            refuse();
            return;
        }
        variables.insert(name, value);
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
