/*
 * Turns clicks, held arrows, wheel turns and keys into steps of a slider value and passes the new
 * value on to a bound parameter. Clicks and the wheel go through stepUp and stepDown to
 * triggerAction; keys are stepped by QAbstractSlider itself. The resulting valueChanged signal
 * reaches updateValue, which writes to MemProxy unless the range is being taken over. The pair
 * m_upFlash and m_downFlash picks the picture: checkUpdate copies it from the buttons, and flash
 * overrides it until the timer runs out.
 */
#include "widgets/CSpinButton.h"

#include "widgets/COnOffButton.h"
#include "widgets/ImageStrip.h"
#include "widgets/SliderSupport.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {
// How long a wheel or key step shows its arrow pressed.
constexpr int FlashMs = 100;
} // namespace

CSpinButton::CSpinButton(QWidget* parent)
    : QAbstractSlider(parent)
    , DoubleBuffer(this)
    , m_upButton(new COnOffButton(this))
    , m_downButton(new COnOffButton(this))
    , m_flashTimer(new QTimer(this))
{
    setFocusPolicy(Qt::ClickFocus);
    m_flashTimer->setSingleShot(true);
    connect(m_flashTimer, &QTimer::timeout, this, &CSpinButton::checkUpdate);

    for (COnOffButton* button : {m_upButton, m_downButton}) {
        // A click on an arrow then gives the focus to this widget, whose keyPressEvent needs it.
        button->setFocusPolicy(Qt::NoFocus);
        // While an arrow is held the button repeats released, clicked and pressed; isDown() stays
        // true meanwhile, so checkUpdate sees no change and the arrow does not flicker.
        button->setAutoRepeat(true);
        connect(button, &QAbstractButton::pressed, this, &CSpinButton::checkUpdate, Qt::DirectConnection);
        connect(button, &QAbstractButton::released, this, &CSpinButton::checkUpdate, Qt::DirectConnection);
    }
    connect(m_upButton, &QAbstractButton::clicked, this, &CSpinButton::stepUp, Qt::DirectConnection);
    connect(m_downButton, &QAbstractButton::clicked, this, &CSpinButton::stepDown, Qt::DirectConnection);
    placeButtons();
    m_upFlash = m_upButton->isDown();
    m_downFlash = m_downButton->isDown();
    connect(this, &QAbstractSlider::valueChanged, this, &CSpinButton::updateValue);
    enableButtons();
}

CSpinButton::~CSpinButton() = default;

void CSpinButton::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void CSpinButton::setCombinedImage(const QPixmap& image)
{
    m_combinedImage = image;
    invalidate();
}

void CSpinButton::setImageCategories(int categories)
{
    m_imageCategories = std::max(categories, 1);
    invalidate();
}

QSize CSpinButton::sizeHint() const
{
    return QSize(16, 16);
}

QSize CSpinButton::minimumSizeHint() const
{
    return QSize(0, 0);
}

void CSpinButton::placeButtons()
{
    // The lower half takes the odd pixel: a height of 17 gives 8 above and 9 below.
    const int half = height() / 2;
    m_upButton->setGeometry(0, 0, width(), half);
    m_downButton->setGeometry(0, half, width(), height() - half);
}

void CSpinButton::enableButtons()
{
    m_upButton->setEnabled(value() < maximum());
    m_downButton->setEnabled(minimum() < value());
}

bool CSpinButton::canStepUp() const
{
    // With inverted controls a step up lowers the value, so the limit to test is the minimum.
    return invertedControls() ? minimum() < value() : value() < maximum();
}

bool CSpinButton::canStepDown() const
{
    return invertedControls() ? value() < maximum() : minimum() < value();
}

void CSpinButton::stepUp()
{
    triggerAction(invertedControls() ? SliderSingleStepSub : SliderSingleStepAdd);
}

void CSpinButton::stepDown()
{
    triggerAction(invertedControls() ? SliderSingleStepAdd : SliderSingleStepSub);
}

void CSpinButton::updateValue()
{
    if (!m_takingRange)
        MemProxy::setValue(value());
    invalidate();
}

void CSpinButton::bindController()
{
    MemProxy::bindController();
    slidersupport::takeParameterRange(*this, *this, m_takingRange);
}

void CSpinButton::refreshFromMemory()
{
    slidersupport::takeParameterRange(*this, *this, m_takingRange);
}

void CSpinButton::checkUpdate()
{
    // A real press or release during a flash ends it at once, and the flags follow the buttons
    // again.
    m_flashTimer->stop();
    if (m_upFlash == m_upButton->isDown() && m_downFlash == m_downButton->isDown())
        return;
    m_upFlash = m_upButton->isDown();
    m_downFlash = m_downButton->isDown();
    invalidate();
}

void CSpinButton::flash(bool up)
{
    m_upFlash = up;
    m_downFlash = !up;
    invalidate();
    m_flashTimer->start(FlashMs);
}

bool CSpinButton::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void CSpinButton::resizeEvent(QResizeEvent* event)
{
    QAbstractSlider::resizeEvent(event);
    placeButtons();
}

// The base class is not called: it would just update(), while a new value is redrawn by
// invalidate() in updateValue.
void CSpinButton::sliderChange(SliderChange change)
{
    if (change == SliderRangeChange || change == SliderValueChange)
        enableButtons();
}

void CSpinButton::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (!rect().contains(event->position().toPoint()))
        return;
    // One event makes one step whatever its size: a delta of 240 counts like 120.
    const int delta = event->angleDelta().y();
    if (delta > 0 && canStepUp()) {
        flash(true);
        stepUp();
    } else if (delta < 0 && canStepDown()) {
        flash(false);
        stepDown();
    }
}

void CSpinButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        if (minimum() < value())
            flash(false);
        break;
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
        // Tested before the base class moves the value: at 9 of 10, Key_Up still flashes, whereas
        // afterwards 10 < 10 would hide the last step.
        if (value() < maximum())
            flash(true);
        break;
    default:
        break;
    }
    QAbstractSlider::keyPressEvent(event);
}

void CSpinButton::drawBuffer(QPainter& painter)
{
    const int row = m_downFlash ? 2 : m_upFlash ? 1 : 0;
    imagestrip::drawCell(painter, m_combinedImage, m_imageCategories, 3, row, 0, m_alignment, size());
}
