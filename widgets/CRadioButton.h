/*
 * Declares a radio button that joins Qt's exclusive checking with buffered image drawing and a
 * bound value. It holds a single value rather than an on and off pair, because a group expresses
 * the other values through its other buttons. Image settings are read from the strip helper, and
 * checkUpdate() and refreshFromMemory() carry the value out and in.
 */
#pragma once

#include "widgets/ButtonSupport.h"
#include "widgets/DoubleBuffer.h"
#include "widgets/MemProxy.h"

#include <QPixmap>
#include <QRadioButton>

// A radio button drawn from an image strip that writes its onValue when it
// becomes checked, so that a group of them selects one value of a parameter.
class CRadioButton : public QRadioButton, public DoubleBuffer, public MemProxy {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(TRadioStateTrigger radioStateTrigger READ radioStateTrigger WRITE setRadioStateTrigger)
    Q_PROPERTY(int onValue READ onValue WRITE setOnValue)
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(bool hasDownImage READ hasDownImage WRITE setHasDownImage)
    Q_PROPERTY(int imageCategories READ imageCategories WRITE setImageCategories)
    Q_PROPERTY(QString namedAddress READ namedAddress WRITE setNamedAddress)

public:
    // With buttonPush a left press checks the button at once; with buttonRelease the press is left
    // to Qt's normal click handling.
    enum TRadioStateTrigger { buttonRelease = 0, buttonPush = 1 };
    Q_ENUM(TRadioStateTrigger)

    explicit CRadioButton(QWidget* parent = nullptr);
    ~CRadioButton() override;

    Qt::Alignment alignment() const { return m_strip.alignment; }
    void setAlignment(Qt::Alignment alignment);
    TRadioStateTrigger radioStateTrigger() const { return m_radioStateTrigger; }
    void setRadioStateTrigger(TRadioStateTrigger trigger) { m_radioStateTrigger = trigger; }
    int onValue() const { return m_onValue; }
    void setOnValue(int value);
    QPixmap combinedImage() const { return m_strip.image; }
    void setCombinedImage(const QPixmap& image);
    bool hasDownImage() const { return m_strip.hasDownImage; }
    void setHasDownImage(bool hasDownImage);
    int imageCategories() const { return m_strip.categories(); }
    void setImageCategories(int categories);

    void bindController() override;
    void refreshFromMemory() override;

protected slots:
    // Writes only while the button is checked. When a group moves from 3 to 5, the button for 3
    // stays silent and the one for 5 writes 5.
    void checkUpdate();

protected:
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void drawBuffer(QPainter& painter) override;

private:
    buttonsupport::StripState m_strip;
    TRadioStateTrigger m_radioStateTrigger = buttonRelease;
    // Give each button of a group its own value. Two that both keep the default 0 would both match
    // a bound 0, and each refresh of the unchecked one would take the check from the other.
    int m_onValue = 0;
};
