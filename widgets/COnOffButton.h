/*
 * Declares a checkable button built from three bases: QPushButton supplies state and input,
 * DoubleBuffer the drawing hook and MemProxy access to the bound value. Getters for the image
 * settings read the strip helper, while the triggers, the two values and the chosen category are
 * members of the button. User input and refreshes from the bound value both change the checked
 * state, and checkUpdate() carries that change onward.
 */
#pragma once

#include "widgets/ButtonSupport.h"
#include "widgets/DoubleBuffer.h"
#include "widgets/MemProxy.h"

#include <QPixmap>
#include <QPushButton>

// A push button drawn from an image strip whose checked state can be bound
// to a parameter: checked writes onValue, unchecked offValue.
class COnOffButton : public QPushButton, public DoubleBuffer, public MemProxy {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(TOnOffStateTrigger offStateTrigger READ offStateTrigger WRITE setOffStateTrigger)
    Q_PROPERTY(TOnOffStateTrigger onStateTrigger READ onStateTrigger WRITE setOnStateTrigger)
    Q_PROPERTY(int onValue READ onValue WRITE setOnValue)
    Q_PROPERTY(int offValue READ offValue WRITE setOffValue)
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(bool hasDownImage READ hasDownImage WRITE setHasDownImage)
    Q_PROPERTY(int imageCategories READ imageCategories WRITE setImageCategories)
    Q_PROPERTY(QString namedAddress READ namedAddress WRITE setNamedAddress)

public:
    // When a left press, rather than the release, switches the state.
    enum TOnOffStateTrigger { buttonRelease = 0, buttonPush = 1 };
    // Registers the enumerator names with Qt's meta-object system, so that forms and style sheets
    // can set the trigger properties by name. Renaming an enumerator breaks such uses.
    Q_ENUM(TOnOffStateTrigger)

    explicit COnOffButton(QWidget* parent = nullptr);
    ~COnOffButton() override;

    Qt::Alignment alignment() const { return m_strip.alignment; }
    void setAlignment(Qt::Alignment alignment);
    TOnOffStateTrigger offStateTrigger() const { return m_offStateTrigger; }
    // Needs no invalidate(), unlike the image setters: the trigger is read at the next mouse press
    // and plays no part in drawing.
    void setOffStateTrigger(TOnOffStateTrigger trigger) { m_offStateTrigger = trigger; }
    TOnOffStateTrigger onStateTrigger() const { return m_onStateTrigger; }
    void setOnStateTrigger(TOnOffStateTrigger trigger) { m_onStateTrigger = trigger; }
    int onValue() const { return m_onValue; }
    void setOnValue(int value);
    int offValue() const { return m_offValue; }
    void setOffValue(int value);
    QPixmap combinedImage() const { return m_strip.image; }
    void setCombinedImage(const QPixmap& image);
    bool hasDownImage() const { return m_strip.hasDownImage; }
    void setHasDownImage(bool hasDownImage);
    int imageCategories() const { return m_strip.categories(); }
    void setImageCategories(int categories);

    // Selects the image column shown, clamped to the categories.
    void setImageCategory(int category);
    // An index counted from 0, whereas imageCategories() is the number of categories.
    int imageCategory() const { return m_category; }

    void bindController() override;
    void refreshFromMemory() override;

protected slots:
    void checkUpdate();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void drawBuffer(QPainter& painter) override;

private:
    buttonsupport::StripState m_strip;
    // Consulted when a press finds the button checked; m_onStateTrigger is consulted when it finds
    // it unchecked.
    TOnOffStateTrigger m_offStateTrigger = buttonRelease;
    TOnOffStateTrigger m_onStateTrigger = buttonRelease;
    // The two values have to differ. If both were 1, a bound value of 1 would check an unchecked
    // button and uncheck a checked one, flipping the state at each refresh.
    int m_onValue = 1;
    int m_offValue = 0;
    int m_category = 0;
};
