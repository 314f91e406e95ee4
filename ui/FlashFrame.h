#pragma once

// A short-lived outline over part of a widget: the pages flash what was just
// copied, pasted, imported or dropped for half a second.

#include <QLabel>
#include <QRect>

class QTimerEvent;

// The label that shows the outline and removes itself. While it is clicked
// and the button is still held when its time is up, it clears the outline
// and stays (invisible) until the button is released or the focus has gone.
class FlashFrame : public QLabel {
    Q_OBJECT

public:
    explicit FlashFrame(QWidget* parent);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool m_outlineCleared = false;
};

// Outlines area (target coordinates, edges inclusive) of target for 500 ms;
// an invalid area outlines the whole target. Nothing for a null target.
void flashWidget(QWidget* target, const QRect& area);
// Outlines the rectangle x, y, w x h of target for 500 ms.
void flashRect(QWidget* target, int x, int y, int w, int h);
