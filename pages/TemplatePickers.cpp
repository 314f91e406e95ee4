// The template page's four pickers: template list, control-change list,
// instrument list and remote parameter tree. Each is built afresh, runs
// modally next to its trigger and writes the choice through the page's bound
// widgets, so that the memory, the keyboard and every view follow as after a
// manual edit.
#include "EditorTemplate.h"

#include "ControlChangeNames.h"
#include "PageHost.h"

#include "memory/MemAddress.h"
#include "plugindb/ZPXiInfo.h"
#include "widgets/CPopupList.h"
#include "widgets/CPopupTree.h"
#include "widgets/CSimpleNotifier.h"

#include <QHash>
#include <QPointer>
#include <QRegExp>

namespace {

constexpr int RowHeight = 11;
// Longer instrument lists scroll inside a popup of this many rows.
constexpr int MaxInstrumentRows = 25;

const QString TrackControl = QStringLiteral("Track Control");

// A name as a template name: at most 13 characters, one trailing blank removed.
QString asTemplateName(const QString& name)
{
    // Cutting comes first, so a blank left at the cut goes too: "Analog Brass Pad" becomes "Analog
    // Brass " and then "Analog Brass".
    return name.left(13).remove(QRegExp(QStringLiteral(" $")));
}

// Adds the entries under `top`: groups by their path from the top item, the
// leaf last; records each leaf's id and answers the leaf whose id is `current`
// (the last one), or null.
QTreeWidgetItem* buildEntries(QTreeWidgetItem* top, const QList<ParamEntry>& entries, const QString& current,
                              bool expandGroups, QHash<QTreeWidgetItem*, QString>& ids)
{
    // Keyed by the whole path, so groups of equal name under different parents stay apart, and
    // entries of one group need not follow each other.
    QHash<QString, QTreeWidgetItem*> groups;
    QTreeWidgetItem* preselected = nullptr;
    for (const ParamEntry& entry : entries) {
        if (entry.path.isEmpty())
            continue;
        QTreeWidgetItem* parent = top;
        QStringList walked;
        // Stops before the last element, which is the leaf: a path of three makes two groups, and
        // a path of one puts the leaf directly under top.
        for (int i = 0; i + 1 < entry.path.size(); ++i) {
            walked.append(entry.path[i]);
            const QString key = walked.join(QLatin1Char('\n'));
            QTreeWidgetItem* group = groups.value(key);
            if (!group) {
                group = new QTreeWidgetItem(parent, QStringList(entry.path[i]));
                group->setExpanded(expandGroups);
                groups.insert(key, group);
            }
            parent = group;
        }
        auto* leaf = new QTreeWidgetItem(parent, QStringList(entry.path.last()));
        // Groups are never entered here, which is how popupRemoteControlParameter tells a
        // parameter from a group.
        ids.insert(leaf, entry.id);
        if (entry.id == current)
            preselected = leaf;
    }
    return preselected;
}

} // namespace

QRect EditorTemplate::pickerRect(QWidget* trigger, const QPoint& offset, bool atOffset)
{
    // The rectangle is in screen coordinates and has the trigger's size. The offset is counted
    // from the trigger's corner and matters only when atOffset is set.
    return QRect(trigger->mapToGlobal(atOffset ? offset : QPoint(0, 0)), trigger->size());
}

void EditorTemplate::popupTemplate()
{
    // The page may be destroyed while the popup runs; the pointer is then null and no focus is set
    // at the end.
    QPointer<QWidget> trigger = btnTemplate;
    auto* popup = new CPopupList(this);
    QListWidget* list = popup->listWidget();
    list->setFont(m_host->hostWidget()->font());
    popup->resize(140, 552);
    list->setGridSize(QSize(138, RowHeight));
    list->setResizeMode(QListView::Adjust);
    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        m_templateName->setAddressIndex(t, 1);
        // Numbers are shown from 1, and two blanks stand in for a missing digit: t = 8 gives "  9
        // : " and t = 9 gives "10 : ".
        const QString number = t + 1 >= 10 ? QString::asprintf("%d : ", t + 1) : QString::asprintf("  %d : ", t + 1);
        list->addItem(number + m_templateName->stringValue());
    }
    // Rows are added in template order, so row and template number are the same both here and when
    // the choice is read back.
    list->setCurrentRow(currentTemplateNumber());

    QPointer<CPopupList> guard = popup;
    if (QListWidgetItem* chosen = popup->pick(pickerRect(btnTemplate, QPoint(), false))) {
        // Read before the popup is deleted, since the chosen item belongs to its list and goes
        // with it.
        const int row = list->row(chosen);
        delete popup;
        btnTemplateNumber->setValue(row);
    } else {
        // The popup may already be gone together with the page. The guard is null then, and
        // deleting null does nothing.
        delete guard.data();
    }
    if (trigger)
        trigger->setFocus(Qt::OtherFocusReason);
}

void EditorTemplate::popupCCNumberAndDisplayName(QWidget* pTrigger, QPoint offset)
{
    // Without a trigger from the caller, the page's own button takes its place for both position
    // and focus.
    QPointer<QWidget> trigger = pTrigger ? pTrigger : btnCCNumberAndDisplayName;
    auto* popup = new CPopupList(this);
    QListWidget* list = popup->listWidget();
    list->setFont(m_host->hostWidget()->font());
    popup->resize(170, 277);
    list->setGridSize(QSize(150, RowHeight));
    for (int n = 0; n < ControlChangeNames::Count; ++n) {
        // Pads by two blanks for each missing digit: 7 gets four, 42 gets two and 107 none.
        const QString pad = n < 10 ? QStringLiteral("    ") : n < 100 ? QStringLiteral("  ") : QString();
        list->addItem(pad + QStringLiteral("%1 : %2").arg(n).arg(ControlChangeNames::longName(n)));
    }
    // The list starts at 0 without gaps, so the row is the control-change number itself.
    list->setCurrentRow(txtCCNumber->value());

    QPointer<CPopupList> guard = popup;
    if (QListWidgetItem* chosen = popup->pick(pickerRect(trigger, offset, true))) {
        const int number = list->row(chosen);
        delete popup;
        // The short name of the chosen number replaces whatever display name was there, even when
        // the same number is picked again.
        editDisplayName->setText(ControlChangeNames::shortName(number));
        txtCCNumber->setValue(number);
        btnCC->click();
    } else {
        delete guard.data();
    }
    if (trigger)
        trigger->setFocus(Qt::OtherFocusReason);
}

void EditorTemplate::popupZPXiName()
{
    QPointer<QWidget> trigger = btnZPXiName;
    const QStringList names = m_zpxi->zpxiList();
    auto* popup = new CPopupList(this);
    QListWidget* list = popup->listWidget();
    list->setFont(m_host->hostWidget()->font());
    // Eight instruments give 8 * 11 + 2 = 90 pixels; forty are held to 25 rows, 277 pixels.
    popup->resize(160, qMin(names.size(), MaxInstrumentRows) * RowHeight + 2);
    list->setGridSize(QSize(158, RowHeight));
    list->setResizeMode(QListView::Adjust);
    const QString present = instrumentName();
    // Stays -1 when the present instrument is not in the list, and no row is then preselected.
    int currentRow = -1;
    for (int i = 0; i < names.size(); ++i) {
        list->addItem(names[i]);
        if (names[i] == present)
            currentRow = i;
    }
    if (currentRow >= 0)
        list->setCurrentRow(currentRow);

    QPointer<CPopupList> guard = popup;
    if (QListWidgetItem* chosen = popup->pick(pickerRect(btnZPXiName, QPoint(), false))) {
        // Copied out first, because deleting the popup destroys the item.
        const QString name = chosen->text();
        delete popup;
        const QString stored = ZPXiInfo::deviceZPXiName(name);
        // The template name follows the instrument while it is empty or
        // still the previous instrument's name.
        const QString old = editTemplateName->text();
        // Compared in shortened form, as that is how the name was written. With "Analog Brass Pad"
        // as the previous instrument, "Analog Brass" is replaced, while a name such as "My Lead"
        // is kept.
        if (old.isEmpty() || old == asTemplateName(present))
            editTemplateName->setText(asTemplateName(name));
        editZPXiName->setText(stored);
    } else {
        delete guard.data();
    }
    if (trigger)
        trigger->setFocus(Qt::OtherFocusReason);
}

void EditorTemplate::popupRemoteControlParameter(QWidget* pTrigger, QPoint offset)
{
    QPointer<QWidget> trigger = pTrigger ? pTrigger : btnRemoteControlParameter;
    const QString instrument = instrumentName();
    const QString current = m_remoteNumber->stringValue();
    auto* popup = new CPopupTree(this);
    QTreeWidget* tree = popup->treeWidget();
    tree->setFont(m_host->hostWidget()->font());
    popup->resize(200, 277);

    QHash<QTreeWidgetItem*, QString> ids;
    auto* track = new QTreeWidgetItem(tree, QStringList(TrackControl));
    QTreeWidgetItem* preselected = buildEntries(track, ZPXiInfo::trackParameterList(), current, true, ids);
    const QList<ParamEntry> entries = m_zpxi->parameterList(instrument);
    // With no parameters for the instrument, the track branch is the only one and is opened;
    // otherwise the instrument's branch is opened instead.
    if (entries.isEmpty()) {
        track->setExpanded(true);
    } else {
        auto* top = new QTreeWidgetItem(tree, QStringList(instrument));
        top->setExpanded(true);
        // A match in the instrument's branch wins over one in the track branch. A null answer must
        // not overwrite the leaf found there.
        if (QTreeWidgetItem* leaf = buildEntries(top, entries, current, false, ids))
            preselected = leaf;
    }
    if (preselected)
        tree->setCurrentItem(preselected);

    QPointer<CPopupTree> guard = popup;
    QTreeWidgetItem* chosen = popup->pick(pickerRect(trigger, offset, true));
    // Choosing a group or a top item is treated as a cancel, since only leaves have an id.
    if (chosen && ids.contains(chosen)) {
        const QString id = ids.value(chosen);
        delete popup;
        // The parameter is set before the click, so whatever the button triggers already finds the
        // new choice.
        m_remoteNumber->setStringValue(id);
        btnRemote->click();
    } else {
        delete guard.data();
    }
    if (trigger)
        trigger->setFocus(Qt::OtherFocusReason);
}
