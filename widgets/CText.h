/*
 * Combines a plain QWidget with DoubleBuffer: the widget supplies events and geometry, and
 * drawBuffer supplies the picture. A change of text or alignment has to go through the setters,
 * since they also invalidate the buffer.
 */
#pragma once

#include "widgets/DoubleBuffer.h"

#include <QString>
#include <QWidget>

// A one-line text label drawn through the back buffer; it cuts, never elides.
class CText : public QWidget, public DoubleBuffer {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit CText(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CText() override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void drawBuffer(QPainter& painter) override;

private:
    QString m_text;
    // Holds Qt::AlignmentFlag bits, which drawBuffer hands on to drawText as an int.
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
