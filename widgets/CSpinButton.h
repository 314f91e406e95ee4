/*
 * Declares a slider that also draws its own picture and stands for one parameter. The names value
 * and setValue exist in QAbstractSlider and in MemProxy; the using lines make the plain names mean
 * the slider's, and code that means the parameter has to say MemProxy::. The two child buttons
 * take the mouse presses, while the picture of both arrows is drawn here from the two flash flags.
 */
#pragma once

#include "widgets/DoubleBuffer.h"
#include "widgets/MemProxy.h"

#include <QAbstractSlider>
#include <QPixmap>

class COnOffButton;
class QTimer;

// A pair of step arrows drawn from one image strip (idle, up pressed, down
// pressed), with auto-repeat, a short flash of the arrow on wheel and key
// steps, and halves that switch off at the ends of the range.
class CSpinButton : public QAbstractSlider, public DoubleBuffer, public MemProxy {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(int imageCategories READ imageCategories WRITE setImageCategories)
    Q_PROPERTY(QString namedAddress READ namedAddress WRITE setNamedAddress)

public:
    explicit CSpinButton(QWidget* parent = nullptr);
    ~CSpinButton() override;

    using QAbstractSlider::maximum;
    using QAbstractSlider::minimum;
    using QAbstractSlider::setValue;
    using QAbstractSlider::value;

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    QPixmap combinedImage() const { return m_combinedImage; }
    void setCombinedImage(const QPixmap& image);
    int imageCategories() const { return m_imageCategories; }
    // Counts below 1 are stored as 1.
    void setImageCategories(int categories);

    COnOffButton* upButton() const { return m_upButton; }
    COnOffButton* downButton() const { return m_downButton; }
    // Also true while the arrow is really held down, not just during a timed flash.
    bool isUpFlashing() const { return m_upFlash; }
    bool isDownFlashing() const { return m_downFlash; }

    void bindController() override;
    void refreshFromMemory() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected slots:
    void checkUpdate();

private slots:
    void updateValue();
    void stepDown();
    void stepUp();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void sliderChange(SliderChange change) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawBuffer(QPainter& painter) override;

private:
    void placeButtons();
    void enableButtons();
    void flash(bool up);
    bool canStepUp() const;
    bool canStepDown() const;

    Qt::Alignment m_alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    QPixmap m_combinedImage;
    int m_imageCategories = 1;
    // Children of this widget, so Qt deletes them with it; so is m_flashTimer.
    COnOffButton* m_upButton;
    COnOffButton* m_downButton;
    QTimer* m_flashTimer;
    bool m_upFlash = false;
    bool m_downFlash = false;
    // While this is true updateValue keeps a changed value from being written to the parameter.
    bool m_takingRange = false;
};
