#include "CPopupTree.h"

#include "PopupPlacement.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

CPopupTreeWidget::CPopupTreeWidget(CPopupTree* owner)
    : QTreeWidget(owner)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("CPopupTreeWidget"));
}

CPopupTreeWidget::~CPopupTreeWidget() = default;

void CPopupTreeWidget::mousePressEvent(QMouseEvent* event)
{
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_pressedInside = true;
}

void CPopupTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressedInside)
        return;
    m_pressedInside = false;
    QTreeWidgetItem* item = itemAt(event->pos());
    if (item && item->treeWidget() && item->isSelected() && item->childCount() == 0)
        m_owner->choose(item);
}

void CPopupTreeWidget::keyPressEvent(QKeyEvent* event)
{
    QTreeWidget::keyPressEvent(event);
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.size() == 1 && selected.first()->childCount() == 0)
        m_owner->choose(selected.first());
}

void CPopupTreeWidget::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    resizeColumnToContents(0);
}

CPopupTree::CPopupTree(QWidget* parent)
    : QWidget(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(150, 250);
    m_view = new CPopupTreeWidget(this);
    m_view->setColumnCount(1);
    m_view->header()->hide();
    m_view->setStyle(QApplication::style());
    m_view->setPalette(QApplication::palette());
    m_view->setFont(QApplication::font());
    connect(m_view.data(), &QTreeWidget::itemChanged, this, &CPopupTree::adjustScrollArea);
    connect(m_view.data(), &QTreeWidget::itemCollapsed, this, &CPopupTree::adjustScrollArea);
    connect(m_view.data(), &QTreeWidget::itemExpanded, this, &CPopupTree::adjustScrollArea);
}

CPopupTree::~CPopupTree()
{
    // Destroyed while pick() waits (its parent went away): let pick() return.
    if (m_loop)
        m_loop->exit(0);
    m_view.clear();
}

QTreeWidget* CPopupTree::treeWidget() const
{
    return m_view;
}

QSize CPopupTree::sizeHint() const
{
    return QSize(150, 250);
}

QSize CPopupTree::minimumSizeHint() const
{
    return QSize(0, 0);
}

void CPopupTree::adjustScrollArea()
{
    if (m_view)
        m_view->resizeColumnToContents(0);
}

void CPopupTree::choose(QTreeWidgetItem* item)
{
    m_chosen = item;
    hide();
}

QTreeWidgetItem* CPopupTree::pick(const QRect& trigger)
{
    if (!popupplacement::runPick(this, m_loop, trigger))
        return nullptr;
    return m_chosen;
}

void CPopupTree::popupAt(const QPoint& globalPos)
{
    if (m_view && !m_view->currentItem() && m_view->topLevelItemCount() > 0)
        m_view->setCurrentItem(m_view->topLevelItem(0));
    m_chosen = nullptr;
    popupplacement::showAt(this, m_view, globalPos);
}

void CPopupTree::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(0, 0, width(), height());
}

void CPopupTree::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_loop)
        m_loop->exit(0);
}
