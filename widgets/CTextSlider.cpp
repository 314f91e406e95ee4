/*
 * Shows value() * multiplier + offset as text and changes the slider value by dragging, by the
 * wheel or through an inner editor. All three ways end in the slider's own setValue or
 * triggerAction, whose valueChanged signal leads to updateValue and so to the bound parameter,
 * except while the range is being taken over. drawBuffer stores the text it draws in m_shownText,
 * and a double click starts the editor with that text; acceptEdit undoes the scaling.
 */
#include "widgets/CTextSlider.h"

#include "widgets/CLineEdit.h"
#include "widgets/SliderSupport.h"

#include <QCursor>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A display format must take exactly one double: anything else would read
// arguments that are not there.
bool isSingleDoubleFormat(const QString& format)
{
    // Passes "%.1f dB" and "%5.2f%%"; refuses "%d", "%f %f" and "%*f", which would read an extra
    // int.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[^%]|%%)*%[-+ #0]*[0-9]*(?:\\.[0-9]*)?[fFeEgGaA](?:[^%]|%%)*$"));
    return pattern.match(format).hasMatch();
}

// Value steps per pixel: a range of 8 needs 8 pixels for a step, one of 100 needs 1. Shift makes
// that four times finer, and a range of 1000 or more then drops from 10 to 0.25.
double dragFactor(int range, bool shift)
{
    double factor = 1.0;
    if (range <= 8)
        factor = 0.125;
    else if (range <= 16)
        factor = 0.25;
    else if (range <= 32)
        factor = 0.5;
    else if (range >= 1000 && !shift)
        factor = 10.0;
    if (shift)
        factor = std::min(factor * 0.25, 1.0);
    return factor;
}

} // namespace

CTextSlider::CTextSlider(QWidget* parent) : QAbstractSlider(parent), DoubleBuffer(this), m_editor(new CLineEdit(this))
{
    setFocusPolicy(Qt::ClickFocus);
    m_editor->hide();
    m_editMaxLength = m_editor->maxLength();
    m_editInputMask = m_editor->inputMask();
    connect(m_editor, &CLineEdit::accepted, this, &CTextSlider::acceptEdit);
    connect(m_editor, &CLineEdit::aborted, this, &CTextSlider::abortEdit);
    connect(this, &QAbstractSlider::valueChanged, this, &CTextSlider::updateValue);
}

CTextSlider::~CTextSlider() = default;

void CTextSlider::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    m_editor->setAlignment(alignment);
    invalidate();
}

void CTextSlider::setFormat(const QString& format)
{
    m_format = format;
    invalidate();
}

void CTextSlider::setOffset(double offset)
{
    m_offset = offset;
    invalidate();
}

void CTextSlider::setMultiplier(double multiplier)
{
    m_multiplier = multiplier;
    invalidate();
}

QSize CTextSlider::sizeHint() const
{
    return QSize(64, 16);
}

QSize CTextSlider::minimumSizeHint() const
{
    return QSize(0, 0);
}

void CTextSlider::updateValue()
{
    if (!m_takingRange)
        MemProxy::setValue(value());
    invalidate();
}

void CTextSlider::bindController()
{
    MemProxy::bindController();
    slidersupport::takeParameterRange(*this, *this, m_takingRange);
}

void CTextSlider::refreshFromMemory()
{
    slidersupport::takeParameterRange(*this, *this, m_takingRange);
}

QString CTextSlider::formatValue(double x) const
{
    const QString format = isSingleDoubleFormat(m_format) ? m_format : QStringLiteral("%.0f");
    return QString::asprintf(format.toLatin1().constData(), x);
}

void CTextSlider::drawBuffer(QPainter& painter)
{
    if (m_editor->isVisible())
        return;
    // Value 5 with multiplier 0.5 and offset 1 shows 3.5 under "%.1f".
    m_shownText = formatValue(value() * m_multiplier + m_offset);
    painter.drawText(QRect(0, 0, width(), height()), int(m_alignment), m_shownText);
}

bool CTextSlider::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void CTextSlider::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_remainder = 0;
    m_pressPosition = QCursor::pos();
    m_centre = mapToGlobal(QPoint((width() - 1) / 2, (height() - 1) / 2));
    setCursor(Qt::BlankCursor);
    if (QCursor::pos() != m_centre)
        QCursor::setPos(m_centre);
}

void CTextSlider::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Setting the pointer back to the centre causes a move event of its own, which must not count
    // as travel.
    if (QCursor::pos() == m_centre)
        return;
    const double factor = dragFactor(maximum() - minimum(), event->modifiers() & Qt::ShiftModifier);
    const double travel = double((event->globalPos().y() - m_centre.y()) + m_remainder);
    const double steps = std::trunc(travel * factor);
    // Keeps the pixels that made no whole step: at a factor of 0.125, 11 pixels give 1 step and
    // leave 3, so 5 more make the next.
    m_remainder = int(std::trunc(travel - steps / factor));
    const int old = value();
    // Works in double because old - steps may leave the int range; setValue then limits it to the
    // slider's range.
    const double target = std::clamp(double(old) - steps, double(INT_MIN), double(INT_MAX));
    setValue(int(target));
    if (value() != old)
        emit actionTriggered(QAbstractSlider::SliderMove);
    QCursor::setPos(m_centre);
}

void CTextSlider::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The release that ends a double click finds m_dragging false, as no press began a drag.
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    if (QCursor::pos() != m_pressPosition)
        QCursor::setPos(m_pressPosition);
    // Shown again after the pointer is back, so its jump stays hidden.
    unsetCursor();
}

void CTextSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !m_directEdit)
        return;
    m_aborted = false;
    m_editor->setGeometry(0, 0, width(), height());
    m_editor->setMaxLength(m_editMaxLength);

    // A multiplier of 0.5 needs decimals in the editor, one of 2 does not.
    const bool fractional = m_offset != std::trunc(m_offset) || m_multiplier != std::trunc(m_multiplier);
    // Deleting also clears the QPointer; on the first double click it deletes null, which does
    // nothing.
    delete m_editValidator.data();
    if (fractional)
        m_editValidator = new QDoubleValidator(m_editor);
    else
        m_editValidator = new QIntValidator(m_editor);
    m_editor->setValidator(m_editValidator);

    m_editor->setAlignment(m_alignment);
    m_editor->setText(m_shownText);
    m_editor->selectAll();
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    invalidate();
}

void CTextSlider::acceptEdit()
{
    if (!m_aborted) {
        bool ok = false;
        const double number = m_editor->text().toDouble(&ok);
        // The reverse of drawBuffer: 3.5 typed with multiplier 0.5 and offset 1 gives (3.5 - 1) /
        // 0.5 = 5.
        const double raw = (number - m_offset) / m_multiplier;
        // A number that maps to no int (or a zero multiplier) is no value.
        if (ok && std::isfinite(raw)) {
            setValue(int(std::clamp(std::trunc(raw), double(INT_MIN), double(INT_MAX))));
            emit actionTriggered(QAbstractSlider::SliderNoAction);
        }
    }
    m_editor->hide();
    invalidate();
}

void CTextSlider::abortEdit()
{
    // Set before hide(), so an accepted signal raised while hiding finds it and changes nothing;
    // the next double click clears it.
    m_aborted = true;
    m_editor->hide();
    invalidate();
}

void CTextSlider::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta > 0)
        triggerAction(invertedControls() ? SliderSingleStepSub : SliderSingleStepAdd);
    else if (delta < 0)
        triggerAction(invertedControls() ? SliderSingleStepAdd : SliderSingleStepSub);
}
