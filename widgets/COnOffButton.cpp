#include "COnOffButton.h"

#include "ButtonSupport.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

COnOffButton::COnOffButton(QWidget* parent)
    : QPushButton(parent)
    , DoubleBuffer(this)
    , m_lastDown(isDown())
    , m_lastChecked(isChecked())
{
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QAbstractButton::pressed, this, &COnOffButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::released, this, &COnOffButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::toggled, this, &COnOffButton::checkUpdate, Qt::DirectConnection);
}

COnOffButton::~COnOffButton() = default;

void COnOffButton::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void COnOffButton::setOnValue(int value)
{
    m_onValue = value;
    if (isChecked())
        MemProxy::setValue(value);
}

void COnOffButton::setOffValue(int value)
{
    m_offValue = value;
    if (!isChecked())
        MemProxy::setValue(value);
}

void COnOffButton::setCombinedImage(const QPixmap& image)
{
    m_combinedImage = image;
    invalidate();
}

void COnOffButton::setHasDownImage(bool hasDownImage)
{
    m_hasDownImage = hasDownImage;
    invalidate();
}

void COnOffButton::setImageCategories(int categories)
{
    m_imageCategories = std::max(categories, 1);
    invalidate();
}

void COnOffButton::setImageCategory(int category)
{
    m_category = std::clamp(category, 0, m_imageCategories - 1);
    invalidate();
}

void COnOffButton::bindController()
{
    bindAndRefresh();
}

void COnOffButton::refreshFromMemory()
{
    if (!isActive() || !isCheckable())
        return;
    const int v = MemProxy::value();
    if (v == m_onValue && !isChecked())
        setChecked(true);
    else if (v == m_offValue && isChecked())
        setChecked(false);
}

void COnOffButton::checkUpdate()
{
    if (isDown() == m_lastDown && isChecked() == m_lastChecked)
        return;
    m_lastDown = isDown();
    m_lastChecked = isChecked();
    if (isActive()) {
        const int wanted = isChecked() ? m_onValue : m_offValue;
        if (wanted != MemProxy::value())
            MemProxy::setValue(wanted);
    }
    invalidate();
}

bool COnOffButton::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void COnOffButton::mousePressEvent(QMouseEvent* event)
{
    if (isCheckable() && event->button() == Qt::LeftButton) {
        // Both tests look at the state before the press, so a press with
        // both triggers set switches the button once.
        const bool wasChecked = isChecked();
        if (m_onStateTrigger == buttonPush && !wasChecked)
            click();
        else if (m_offStateTrigger == buttonPush && wasChecked)
            click();
    }
    QPushButton::mousePressEvent(event);
}

void COnOffButton::keyPressEvent(QKeyEvent* event)
{
    if (buttonsupport::isArrowKey(event)) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void COnOffButton::keyReleaseEvent(QKeyEvent* event)
{
    if (buttonsupport::isArrowKey(event)) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void COnOffButton::drawBuffer(QPainter& painter)
{
    buttonsupport::drawButtonCell(painter, *this, m_combinedImage, m_imageCategories,
                                  m_hasDownImage, m_category, m_alignment);
}
