/*
 * Declares a slider with three roles: value and range come from QAbstractSlider, the picture from
 * DoubleBuffer and the link to a parameter from MemProxy. The slider keeps a plain int; offset and
 * multiplier act on the shown and the typed text, so the parameter receives the unscaled value.
 * The state of a drag lives from press to release in m_dragging, m_remainder, m_pressPosition and
 * m_centre. Direct editing begins with a double click and ends in acceptEdit or abortEdit, which
 * both hide the editor.
 */
#pragma once

#include "widgets/DoubleBuffer.h"
#include "widgets/MemProxy.h"

#include <QAbstractSlider>
#include <QPoint>
#include <QPointer>

class CLineEdit;
class QValidator;

// Shows a number as text; changed by dragging vertically (the pointer hidden
// and held at the centre), by the wheel, or by typing into an editor that a
// double click opens over it.
class CTextSlider : public QAbstractSlider, public DoubleBuffer, public MemProxy {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QString format READ format WRITE setFormat)
    Q_PROPERTY(double offset READ offset WRITE setOffset)
    Q_PROPERTY(double multiplier READ multiplier WRITE setMultiplier)
    Q_PROPERTY(bool directEdit READ directEdit WRITE setDirectEdit)
    Q_PROPERTY(int editMaxLength READ editMaxLength WRITE setEditMaxLength)
    Q_PROPERTY(QString editInputMask READ editInputMask WRITE setEditInputMask)
    Q_PROPERTY(QString editValidatorRegExp READ editValidatorRegExp WRITE setEditValidatorRegExp)
    Q_PROPERTY(QString namedAddress READ namedAddress WRITE setNamedAddress)

public:
    explicit CTextSlider(QWidget* parent = nullptr);
    ~CTextSlider() override;

    // The slider's own value and range; the parameter's are MemProxy::value(),
    // minimumValue() and maximumValue().
    using QAbstractSlider::maximum;
    using QAbstractSlider::minimum;
    using QAbstractSlider::setValue;
    using QAbstractSlider::value;

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    QString format() const { return m_format; }
    void setFormat(const QString& format);
    double offset() const { return m_offset; }
    void setOffset(double offset);
    double multiplier() const { return m_multiplier; }
    void setMultiplier(double multiplier);
    bool directEdit() const { return m_directEdit; }
    // Takes effect at the next double click; an editor already open stays open.
    void setDirectEdit(bool directEdit) { m_directEdit = directEdit; }
    int editMaxLength() const { return m_editMaxLength; }
    void setEditMaxLength(int length) { m_editMaxLength = length; }
    QString editInputMask() const { return m_editInputMask; }
    void setEditInputMask(const QString& mask) { m_editInputMask = mask; }
    QString editValidatorRegExp() const { return m_editValidatorRegExp; }
    void setEditValidatorRegExp(const QString& pattern) { m_editValidatorRegExp = pattern; }

    // The text drawn last, and the inner direct editor.
    QString shownText() const { return m_shownText; }
    CLineEdit* editor() const { return m_editor; }

    void bindController() override;
    void refreshFromMemory() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private slots:
    void updateValue();
    void acceptEdit();
    void abortEdit();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void drawBuffer(QPainter& painter) override;

private:
    // Falls back to "%.0f" when m_format is not a format for exactly one double.
    QString formatValue(double x) const;

    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString m_format = QStringLiteral("%.0f");
    double m_offset = 0.0;
    double m_multiplier = 1.0;
    bool m_directEdit = false;
    // No initialiser here: the constructor takes the editor's own limit.
    int m_editMaxLength;
    QString m_editInputMask;
    QString m_editValidatorRegExp;

    QString m_shownText;
    bool m_dragging = false;
    // Pixels of the drag not yet turned into a step.
    int m_remainder = 0;
    // Where the hidden pointer is put back on release; in global coordinates, like m_centre.
    QPoint m_pressPosition;
    QPoint m_centre;
    CLineEdit* m_editor;
    // A child of m_editor, replaced at a double click to suit whole or fractional numbers.
    QPointer<QValidator> m_editValidator;
    // Set by abortEdit; makes acceptEdit leave the value alone.
    bool m_aborted = false;
    // Set while binding adjusts the range: a clamp then is no user's edit.
    bool m_takingRange = false;
};
