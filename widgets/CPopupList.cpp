#include "widgets/CPopupList.h"

CPopupListWidget::CPopupListWidget(CPopupList* owner) : PickingView(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("CPopupListWidget"));
}

CPopupListWidget::~CPopupListWidget() = default;

bool CPopupListWidget::choosable(QListWidgetItem*) const
{
    return true;
}

void CPopupListWidget::choose(QListWidgetItem* item)
{
    m_owner->choose(item);
}

CPopupList::CPopupList(QWidget* parent) : PopupPicker(parent)
{
    m_view = new CPopupListWidget(this);
    setView(m_view);
}

CPopupList::~CPopupList() = default;

QListWidget* CPopupList::listWidget() const
{
    return m_view;
}

void CPopupList::choose(QListWidgetItem* item)
{
    m_chosen = item;
    hide();
}

QListWidgetItem* CPopupList::pick(const QRect& trigger)
{
    if (!waitForPick(this, trigger))
        return nullptr;
    return m_chosen;
}

void CPopupList::popupAt(const QPoint& globalPos)
{
    if (m_view && !m_view->currentItem() && m_view->count() > 0)
        m_view->setCurrentRow(0);
    m_chosen = nullptr;
    showView(globalPos);
}
