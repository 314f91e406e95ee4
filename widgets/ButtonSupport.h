#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QSize>

class QKeyEvent;
class QPainter;

// What the two image buttons share.
namespace buttonsupport {

// The image-strip state of an image button: the strip with its columns
// (categories) and rows (up, checked and, with a down image, down), where
// the cell sits, and the down and checked state last seen.
class StripState {
public:
    explicit StripState(const QAbstractButton& button) : m_lastDown(button.isDown()), m_lastChecked(button.isChecked())
    {
    }

    Qt::Alignment alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    QPixmap image;
    bool hasDownImage = true;
    int categories() const { return m_categories; }
    // At least one column.
    void setCategories(int categories);

    // True (and remembered) when the button's down or checked state is not
    // the one last seen.
    bool changed(const QAbstractButton& button);
    // The strip cell of the button in the column: row 2 while down (with a
    // down image), row 1 while checked or down, else row 0.
    void draw(QPainter& painter, const QAbstractButton& button, int category) const;

private:
    int m_categories = 1;
    bool m_lastDown;
    bool m_lastChecked;
};

// Sends the button's pressed, released and toggled signals straight to its
// state check.
template <typename Button> void connectStateChanges(Button* button, void (Button::*check)())
{
    QObject::connect(button, &QAbstractButton::pressed, button, check, Qt::DirectConnection);
    QObject::connect(button, &QAbstractButton::released, button, check, Qt::DirectConnection);
    QObject::connect(button, &QAbstractButton::toggled, button, check, Qt::DirectConnection);
}

bool isArrowKey(const QKeyEvent* event);

} // namespace buttonsupport
