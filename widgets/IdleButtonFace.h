#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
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
class IdleButtonFace : public QWidget {
public:
    explicit IdleButtonFace(const QList<COnOffButton*>& buttons);
    ~IdleButtonFace() override;

    // The button's normal look (unpressed, unchecked) at its size, greyed:
    // every pixel is drawn towards the face colour of the picture (its most
    // common colour), so that the caption and the frame fade and the face
    // stays.
    static QPixmap greyedLook(const COnOffButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QList<QPointer<COnOffButton>> m_buttons;
    QPixmap m_look;
};
