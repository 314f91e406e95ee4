#pragma once

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

class QEventLoop;

// What the popup list and the popup tree share: the popup window around one
// inner view, shown beside a trigger and waited for in a local event loop.
class PopupPicker : public QWidget {
public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // A popup window that deletes itself when closed, 150 by 250.
    explicit PopupPicker(QWidget* parent);
    // Destroyed while a pick waits (its parent went away): the pick returns.
    ~PopupPicker() override;

    // The inner view (a child of this popup), with the application's style,
    // palette and font; it always fills the popup.
    void setView(QAbstractItemView* view);
    // Places the popup beside the trigger, shows it and waits until it
    // hides. False when the popup was deleted meanwhile: touch nothing then.
    template <class Popup> bool waitForPick(Popup* popup, const QRect& trigger);
    // Positions and shows the popup without waiting.
    void showView(const QPoint& globalPos);

    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QAbstractItemView> m_pickView;
    QEventLoop* m_loop = nullptr;
};

// The inner view's picking: a left press and release inside the view choose
// the selected item under the pointer, Return or Enter the one selected
// item, each when the item may be chosen.
template <typename View, typename Item> class PickingView : public View {
public:
    explicit PickingView(QWidget* parent) : View(parent) {}

protected:
    virtual bool choosable(Item* item) const = 0;
    virtual void choose(Item* item) = 0;

    void mousePressEvent(QMouseEvent* event) override
    {
        View::mousePressEvent(event);
        if (event->button() == Qt::LeftButton)
            m_pressedInside = true;
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        View::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton || !m_pressedInside)
            return;
        m_pressedInside = false;
        Item* item = this->itemAt(event->pos());
        if (item && item->isSelected() && choosable(item))
            choose(item);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        View::keyPressEvent(event);
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            return;
        const QList<Item*> selected = this->selectedItems();
        if (selected.size() == 1 && choosable(selected.first()))
            choose(selected.first());
    }

private:
    bool m_pressedInside = false;
};

#include "widgets/PopupPlacement.h"

template <class Popup> bool PopupPicker::waitForPick(Popup* popup, const QRect& trigger)
{
    return popupplacement::runPick(popup, m_loop, trigger);
}
