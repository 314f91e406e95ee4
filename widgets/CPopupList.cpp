#include "widgets/CPopupList.h"

#include <QStyledItemDelegate>

namespace {

// Rows as high as the list's grid, when one is set, with their text on the
// row's bottom edge. A grid row of the pickers is two pixels higher than a
// line of their font: on the bottom edge the line keeps its descenders and
// the accents of capitals ("Ü", "É") fit into the two pixels above it, where
// a centred line loses their top; and the current row's band fills the row.
class GridRowDelegate : public QStyledItemDelegate {
public:
    explicit GridRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (m_view->gridSize().height() > 0)
            size.setHeight(m_view->gridSize().height());
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_view->gridSize().height() > 0 && !index.data(Qt::TextAlignmentRole).isValid())
            option->displayAlignment = Qt::AlignLeft | Qt::AlignBottom;
    }

private:
    QListView* m_view;
};

} // namespace

CPopupListWidget::CPopupListWidget(CPopupList* owner) : PickingView(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("CPopupListWidget"));
    setItemDelegate(new GridRowDelegate(this));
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
