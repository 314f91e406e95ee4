#pragma once

#include <QPixmap>

class QEvent;
class QPainter;
class QWidget;

// Back buffer mixin of the custom-drawn controls. A widget class inherits it
// beside its Qt base, implements drawBuffer() and calls handleEvent() first in
// its event(). The whole content is painted into one pixmap only when it has
// changed; every other paint event just copies the pixmap to the screen.
class DoubleBuffer {
public:
    explicit DoubleBuffer(QWidget* owner);
    virtual ~DoubleBuffer();

    DoubleBuffer(const DoubleBuffer&) = delete;
    DoubleBuffer& operator=(const DoubleBuffer&) = delete;

    // Marks the content changed and schedules a repaint. Ignored until the
    // owner has been polished: the first render happens at the Polish event.
    void invalidate();

    // Repaints the pixmap when it is dirty and the owner has a size.
    void render();

    // Event hook; true when the event has been consumed.
    bool handleEvent(QEvent* event);

    // The back buffer as last rendered (null before the first render).
    const QPixmap& bufferPixmap() const { return m_pixmap; }
    bool isBufferDirty() const { return m_dirty; }

protected:
    // Paints the whole widget content; the painter is open on the pixmap.
    virtual void drawBuffer(QPainter& painter) = 0;
    // The whole content as a ready picture, when the widget has one that is
    // exactly what drawBuffer would paint at the owner's size: the buffer
    // then shares that picture rather than painting a copy of it. Null (by
    // default) when drawBuffer must paint.
    virtual QPixmap readyContent() const { return QPixmap(); }

private:
    QWidget* m_owner;
    bool m_dirty = true;
    bool m_polished = false;
    QPixmap m_pixmap;
};
