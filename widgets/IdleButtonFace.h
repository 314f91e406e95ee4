#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

class COnOffButton;

// The place of image buttons that are hidden for a while: it shows the
// first button's normal look with its caption greyed, so that a button
// that cannot be pressed now reads as such, rather than leaving the dark
// place of the background empty. Several buttons may share one place (they
// lie on top of each other); the face shows while every one of them is
// hidden and follows their hiding and showing by itself. Its place is the
// first button's geometry when it is made (the forms' buttons keep theirs).
// It lies under the buttons, in their parent, and takes no mouse or key
// events.
//
// A background may also hold the place of a button that a form leaves out
// because it could never be pressed there, such as the close box of an
// overlay that cannot be closed; the face then shows for good, built from
// the picture such a button would have.
class IdleButtonFace : public QWidget {
public:
    explicit IdleButtonFace(const QList<COnOffButton*>& buttons);
    // The place (in parent's coordinates) of a button the form leaves out:
    // the normal look of picture, a strip of a normal and a pressed row as
    // an image button without down image has, centred in the place as such
    // a button draws it, greyed. It lies under the parent's other children.
    IdleButtonFace(QWidget* parent, const QRect& place, const QPixmap& picture);
    ~IdleButtonFace() override;

    // The button's normal look (unpressed, unchecked) at its size, greyed:
    // every pixel that shows the state is drawn towards the face colour of
    // the picture (its most common colour), so that the caption and the
    // frame fade and the face stays. What the picture draws the same in all
    // its rows (such as a window edge that a toggle in a corner continues)
    // is not the button's and stays as it is.
    static QPixmap greyedLook(const COnOffButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Takes the greyed look and the place; no mouse or key events.
    void settle(const QPixmap& look, const QRect& place);
    void follow();

    QList<QPointer<COnOffButton>> m_buttons;
    QPixmap m_look;
};
