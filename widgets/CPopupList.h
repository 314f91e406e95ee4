#pragma once

#include "widgets/PopupPicker.h"

#include <QListWidget>
#include <QPointer>

class CPopupList;

// The inner view of CPopupList; the application style knows it by its name.
class CPopupListWidget : public PickingView<QListWidget, QListWidgetItem> {
public:
    explicit CPopupListWidget(CPopupList* owner);
    ~CPopupListWidget() override;

protected:
    bool choosable(QListWidgetItem* item) const override;
    void choose(QListWidgetItem* item) override;

private:
    CPopupList* m_owner;
};

// Modal popup picker over a flat list. The caller fills listWidget() and calls
// pick(); a dismissed popup (Escape, a click outside) deletes itself.
class CPopupList : public PopupPicker {
    Q_OBJECT

public:
    explicit CPopupList(QWidget* parent);
    ~CPopupList() override;

    // The view to fill with items before pick().
    QListWidget* listWidget() const;

    // Places the popup right of the trigger (global coordinates), waits in a
    // local event loop until it hides and returns the chosen item, or null.
    // After a null result the popup may already be gone: do not touch it.
    QListWidgetItem* pick(const QRect& trigger);
    // Positions and shows the popup without waiting.
    void popupAt(const QPoint& globalPos);

private:
    friend class CPopupListWidget;
    void choose(QListWidgetItem* item);

    QPointer<CPopupListWidget> m_view;
    QListWidgetItem* m_chosen = nullptr;
};
