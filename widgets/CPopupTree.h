#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

class CPopupTree;
class QEventLoop;

// The inner view of CPopupTree; the application style knows it by its name.
class CPopupTreeWidget : public QTreeWidget {
public:
    explicit CPopupTreeWidget(CPopupTree* owner);
    ~CPopupTreeWidget() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CPopupTree* m_owner;
    bool m_pressedInside = false;
};

// Modal popup picker over a tree of groups and leaves; only a leaf can be
// chosen. The caller fills treeWidget() and calls pick(); a dismissed popup
// deletes itself.
class CPopupTree : public QWidget {
    Q_OBJECT

public:
    explicit CPopupTree(QWidget* parent);
    ~CPopupTree() override;

    QTreeWidget* treeWidget() const;

    // As CPopupList::pick: the chosen leaf, or null when dismissed.
    QTreeWidgetItem* pick(const QRect& trigger);
    void popupAt(const QPoint& globalPos);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void adjustScrollArea();

private:
    friend class CPopupTreeWidget;
    void choose(QTreeWidgetItem* item);

    QPointer<CPopupTreeWidget> m_view;
    QEventLoop* m_loop = nullptr;
    QTreeWidgetItem* m_chosen = nullptr;
};
