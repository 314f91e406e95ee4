#include "CRadioButton.h"

#include "ButtonSupport.h"

#include <QMouseEvent>

#include <algorithm>

CRadioButton::CRadioButton(QWidget* parent)
    : QRadioButton(parent)
    , DoubleBuffer(this)
    , m_lastDown(isDown())
    , m_lastChecked(isChecked())
{
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QAbstractButton::pressed, this, &CRadioButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::released, this, &CRadioButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::toggled, this, &CRadioButton::checkUpdate, Qt::DirectConnection);
}

CRadioButton::~CRadioButton() = default;

void CRadioButton::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void CRadioButton::setOnValue(int value)
{
    m_onValue = value;
    if (isChecked())
        MemProxy::setValue(value);
}

void CRadioButton::setCombinedImage(const QPixmap& image)
{
    m_combinedImage = image;
    invalidate();
}

void CRadioButton::setHasDownImage(bool hasDownImage)
{
    m_hasDownImage = hasDownImage;
    invalidate();
}

void CRadioButton::setImageCategories(int categories)
{
    m_imageCategories = std::max(categories, 1);
    invalidate();
}

void CRadioButton::bindController()
{
    bindAndRefresh();
}

void CRadioButton::refreshFromMemory()
{
    if (!isActive() || !isCheckable())
        return;
    // Never unchecks itself: in a group, checking one unchecks the others.
    if (MemProxy::value() == m_onValue && !isChecked())
        setChecked(true);
}

void CRadioButton::checkUpdate()
{
    if (isDown() == m_lastDown && isChecked() == m_lastChecked)
        return;
    m_lastDown = isDown();
    m_lastChecked = isChecked();
    if (isActive() && isChecked() && m_onValue != MemProxy::value())
        MemProxy::setValue(m_onValue);
    invalidate();
}

bool CRadioButton::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

bool CRadioButton::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void CRadioButton::mousePressEvent(QMouseEvent* event)
{
    if (isCheckable() && event->button() == Qt::LeftButton && m_radioStateTrigger == buttonPush
        && !isChecked())
        click();
    QRadioButton::mousePressEvent(event);
}

void CRadioButton::drawBuffer(QPainter& painter)
{
    // A radio button always shows the first image column.
    buttonsupport::drawButtonCell(painter, *this, m_combinedImage, m_imageCategories,
                                  m_hasDownImage, 0, m_alignment);
}
