/*
 * Runs the popup's side of a modal pick: hiding or destroying the window ends the local loop that
 * waitForPick started, whose address m_loop holds only while it runs.
 */
#include "widgets/PopupPicker.h"

#include <QApplication>
#include <QEventLoop>

PopupPicker::PopupPicker(QWidget* parent) : QWidget(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(150, 250);
}

PopupPicker::~PopupPicker()
{
    // Without this exit the loop in runPick would keep waiting for a popup that no longer exists.
    if (m_loop)
        m_loop->exit(0);
    m_pickView.clear();
}

QSize PopupPicker::sizeHint() const
{
    return QSize(150, 250);
}

QSize PopupPicker::minimumSizeHint() const
{
    return QSize(0, 0);
}

void PopupPicker::setView(QAbstractItemView* view)
{
    m_pickView = view;
    view->setStyle(QApplication::style());
    view->setPalette(QApplication::palette());
    view->setFont(QApplication::font());
}

void PopupPicker::showView(const QPoint& globalPos)
{
    popupplacement::showAt(this, m_pickView, globalPos);
}

void PopupPicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Null until setView is called, and again once the view is destroyed.
    if (m_pickView)
        m_pickView->setGeometry(0, 0, width(), height());
}

void PopupPicker::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_loop)
        m_loop->exit(0);
}
