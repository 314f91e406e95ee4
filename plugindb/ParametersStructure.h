#pragma once

// Parameter-structure documents: how an instrument's parameters are named and
// grouped, with reusable templates and ids computed by small expressions.
//
//   <ZPXParametersStructure>
//     <Template name="Osc"><Param name="Pitch" id="base+1"/></Template>
//     <Group name="Osc 1" template="Osc" values="base=16"/>
//     <Group name="Filter"><Param name="Cutoff" id="10000001"/></Group>
//   </ZPXParametersStructure>

#include "PluginRecords.h"

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

using StructureVariables = QHash<QString, quint32>;

// Evaluates an id or value expression: "*" binds loosest, "+" and "-" group
// to the right, operands are variables or decimal numbers (anything else is
// 0). Arithmetic wraps around in 32 bits. An expression longer than the
// expression limit is refused: the result is 0 and *ok is set false.
quint32 evaluate(const QString& text, const StructureVariables& variables, bool* ok = nullptr);

// The 9-character id of a structure parameter whose expression gave value.
QString structureParameterId(quint32 value);

// Reads a structure document into its structure list (document order) and id
// index (first occurrence of an id wins).
class StructureReader {
public:
    // False, with an empty list, when the root is not a structure root, or
    // when the document is refused: a template that expands itself, nesting
    // or template fan-out beyond the limits, an over-long expression, or
    // more work than the work bound allows.
    bool read(const QDomDocument& document);
    // The work the last read did: element visits, characters of values and
    // expressions evaluated, path entries produced. Never much beyond the
    // work bound, whatever the document.
    qint64 work() const { return m_work; }

    const QList<ParamEntry>& list() const { return m_list; }
    const QHash<QString, QStringList>& index() const { return m_index; }

private:
    void readStructureElement(const QDomElement& element, const StructureVariables& variables, const QStringList& path,
                              int depth);
    void expandStructureTemplate(const QDomElement& group, StructureVariables variables, const QStringList& path,
                                 const QString& templateName, int depth);
    void refuse();
    // Counts work done; false (and the document refused) past the bound.
    bool spend(qint64 units);

    QList<ParamEntry> m_list;
    QHash<QString, QStringList> m_index;
    QHash<QString, QDomElement> m_templates; // first template of each name
    QSet<QString> m_expanding; // templates being expanded now
    int m_visits = 0;
    qint64 m_work = 0;
    bool m_refused = false;
};
