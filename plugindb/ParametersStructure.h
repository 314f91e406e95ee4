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

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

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
    // False, with an empty list, when the bytes are no XML the plug-in
    // database reads (malformed, nested too deeply, too many nodes, an
    // internal DTD subset), when the root is not a structure root, or when
    // the document is refused: a template that expands itself, nesting or
    // template fan-out beyond the limits, an over-long expression, or more
    // work than the work bound allows.
    bool read(const QByteArray& document);
    // The work the last read did: element visits, characters of values and
    // expressions evaluated, path entries produced. Never much beyond the
    // work bound, whatever the document.
    qint64 work() const { return m_work; }

    const QList<ParamEntry>& list() const { return m_list; }
    const QHash<QString, QStringList>& index() const { return m_index; }

private:
    // An element the walk can meet, with the attributes it reads. Only these
    // are kept from the document: the root's children, the children of a
    // group that is read in place and of a template at the root. The rest
    // (the content of parameters, of unknown elements, of groups that are
    // skipped or expand a template) is never read, so it is not kept.
    struct Element {
        enum Kind : quint8 { Param, Group, Template, Other };
        Kind kind = Other;
        bool hasName = false;
        QString name;
        QString id; // a parameter's id expression, a group's template name
        QString values; // a group's values
        int firstChild = -1;
        int nextSibling = -1;
    };

    bool build(const QByteArray& document);
    void readStructureElement(int element, const StructureVariables& variables, const QStringList& path, int depth);
    void expandStructureTemplate(const Element& group, StructureVariables variables, const QStringList& path,
                                 const QString& templateName, int depth);
    void refuse();
    // Counts work done; false (and the document refused) past the bound.
    bool spend(qint64 units);

    QList<ParamEntry> m_list;
    QHash<QString, QStringList> m_index;
    QVector<Element> m_elements; // the root first
    QHash<QString, int> m_templates; // first template of each name
    QSet<QString> m_expanding; // templates being expanded now
    int m_visits = 0;
    qint64 m_work = 0;
    bool m_refused = false;
};
