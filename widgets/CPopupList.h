#pragma once

#include <QListWidget>
#include <QPointer>
#include <QWidget>

class CPopupList;
class QEventLoop;

// The inner view of CPopupList; the application style knows it by its name.
class CPopupListWidget : public QListWidget {
public:
    explicit CPopupListWidget(CPopupList* owner);
    ~CPopupListWidget() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CPopupList* m_owner;
    bool m_pressedInside = false;
};

// Modal popup picker over a flat list. The caller fills listWidget() and calls
// pick(); a dismissed popup (Escape, a click outside) deletes itself.
class CPopupList : public QWidget {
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class CPopupListWidget;
    void choose(QListWidgetItem* item);

    QPointer<CPopupListWidget> m_view;
    QEventLoop* m_loop = nullptr;
    QListWidgetItem* m_chosen = nullptr;
};
