#pragma once

#include "widgets/PopupPicker.h"

#include <QPointer>
#include <QTreeWidget>

class CPopupTree;

// The inner view of CPopupTree; the application style knows it by its name.
class CPopupTreeWidget : public PickingView<QTreeWidget, QTreeWidgetItem> {
public:
    explicit CPopupTreeWidget(CPopupTree* owner);
    ~CPopupTreeWidget() override;

protected:
    // Only a leaf of the tree can be chosen.
    bool choosable(QTreeWidgetItem* item) const override;
    void choose(QTreeWidgetItem* item) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CPopupTree* m_owner;
};

// Modal popup picker over a tree of groups and leaves; only a leaf can be
// chosen. The caller fills treeWidget() and calls pick(); a dismissed popup
// deletes itself.
class CPopupTree : public PopupPicker {
    Q_OBJECT

public:
    explicit CPopupTree(QWidget* parent);
    ~CPopupTree() override;

    QTreeWidget* treeWidget() const;

    // As CPopupList::pick: the chosen leaf, or null when dismissed.
    QTreeWidgetItem* pick(const QRect& trigger);
    void popupAt(const QPoint& globalPos);

private slots:
    void adjustScrollArea();

private:
    friend class CPopupTreeWidget;
    void choose(QTreeWidgetItem* item);

    QPointer<CPopupTreeWidget> m_view;
    QTreeWidgetItem* m_chosen = nullptr;
};
