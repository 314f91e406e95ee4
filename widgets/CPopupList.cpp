#include "CPopupList.h"

#include "PopupPlacement.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

CPopupListWidget::CPopupListWidget(CPopupList* owner)
    : QListWidget(owner)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("CPopupListWidget"));
}

CPopupListWidget::~CPopupListWidget() = default;

void CPopupListWidget::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_pressedInside = true;
}

void CPopupListWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QListWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressedInside)
        return;
    m_pressedInside = false;
    QListWidgetItem* item = itemAt(event->pos());
    if (item && item->isSelected())
        m_owner->choose(item);
}

void CPopupListWidget::keyPressEvent(QKeyEvent* event)
{
    QListWidget::keyPressEvent(event);
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.size() == 1)
        m_owner->choose(selected.first());
}

CPopupList::CPopupList(QWidget* parent)
    : QWidget(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(150, 250);
    m_view = new CPopupListWidget(this);
    m_view->setStyle(QApplication::style());
    m_view->setPalette(QApplication::palette());
    m_view->setFont(QApplication::font());
}

CPopupList::~CPopupList()
{
    // Destroyed while pick() waits (its parent went away): let pick() return.
    if (m_loop)
        m_loop->exit(0);
    m_view.clear();
}

QListWidget* CPopupList::listWidget() const
{
    return m_view;
}

QSize CPopupList::sizeHint() const
{
    return QSize(150, 250);
}

QSize CPopupList::minimumSizeHint() const
{
    return QSize(0, 0);
}

void CPopupList::choose(QListWidgetItem* item)
{
    m_chosen = item;
    hide();
}

QListWidgetItem* CPopupList::pick(const QRect& trigger)
{
    if (!popupplacement::runPick(this, m_loop, trigger))
        return nullptr;
    return m_chosen;
}

void CPopupList::popupAt(const QPoint& globalPos)
{
    if (m_view && !m_view->currentItem() && m_view->count() > 0)
        m_view->setCurrentRow(0);
    m_chosen = nullptr;
    popupplacement::showAt(this, m_view, globalPos);
}

void CPopupList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(0, 0, width(), height());
}

void CPopupList::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_loop)
        m_loop->exit(0);
}
