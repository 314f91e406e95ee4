/*
 * Runs a popup that lets the user choose one leaf of a tree. While pick() waits, the view hands
 * the chosen item to its owner, which stores it and hides the popup, and pick() then returns it.
 * Edits, expanding and collapsing refit the column to its contents.
 */
#include "widgets/CPopupTree.h"

#include <QHeaderView>

CPopupTreeWidget::CPopupTreeWidget(CPopupTree* owner) : PickingView(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("CPopupTreeWidget"));
}

CPopupTreeWidget::~CPopupTreeWidget() = default;

bool CPopupTreeWidget::choosable(QTreeWidgetItem* item) const
{
    // An item that has been taken out of its tree is refused. A group without children counts as a
    // leaf here.
    return item->treeWidget() && item->childCount() == 0;
}

void CPopupTreeWidget::choose(QTreeWidgetItem* item)
{
    m_owner->choose(item);
}

void CPopupTreeWidget::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    resizeColumnToContents(0);
}

CPopupTree::CPopupTree(QWidget* parent) : PopupPicker(parent)
{
    m_view = new CPopupTreeWidget(this);
    m_view->setColumnCount(1);
    m_view->header()->hide();
    setView(m_view);
    connect(m_view.data(), &QTreeWidget::itemChanged, this, &CPopupTree::adjustScrollArea);
    connect(m_view.data(), &QTreeWidget::itemCollapsed, this, &CPopupTree::adjustScrollArea);
    connect(m_view.data(), &QTreeWidget::itemExpanded, this, &CPopupTree::adjustScrollArea);
}

CPopupTree::~CPopupTree() = default;

QTreeWidget* CPopupTree::treeWidget() const
{
    return m_view;
}

void CPopupTree::adjustScrollArea()
{
    if (m_view)
        m_view->resizeColumnToContents(0);
}

void CPopupTree::choose(QTreeWidgetItem* item)
{
    // Stored before hiding, because hiding ends the wait in pick(), which then reads this member.
    m_chosen = item;
    hide();
}

QTreeWidgetItem* CPopupTree::pick(const QRect& trigger)
{
    if (!waitForPick(this, trigger))
        return nullptr;
    return m_chosen;
}

void CPopupTree::popupAt(const QPoint& globalPos)
{
    if (m_view && !m_view->currentItem() && m_view->topLevelItemCount() > 0)
        m_view->setCurrentItem(m_view->topLevelItem(0));
    // Cleared at each showing, so that a dismissed popup cannot return an earlier choice.
    m_chosen = nullptr;
    showView(globalPos);
}
