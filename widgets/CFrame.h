#pragma once

#include "widgets/DoubleBuffer.h"

#include <QFrame>
#include <QPixmap>

// A frame that shows a background picture, unscaled, at its top-left corner.
// Base of the editor pages, the main window and every overlay dialog.
class CFrame : public QFrame, public DoubleBuffer {
    Q_OBJECT
    Q_PROPERTY(QPixmap backgroundPixmap READ backgroundPixmap WRITE setBackgroundPixmap
                   DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit CFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFrame() override;

    QPixmap backgroundPixmap() const { return m_backgroundPixmap; }
    void setBackgroundPixmap(const QPixmap& pixmap);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A frame paints its picture and nothing else; derived frames (the
    // pages, the main window, the overlays) keep it that way.
    void drawBuffer(QPainter& painter) final;
    // A picture of the frame's size is the whole content: drawn onto the
    // transparent buffer it gives the same pixels, so it is shared instead.
    QPixmap readyContent() const override { return m_backgroundPixmap; }

private:
    QPixmap m_backgroundPixmap;
};
