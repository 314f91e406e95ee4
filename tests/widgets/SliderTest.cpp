// Text slider and spin button.
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/widgets/MemoryFixture.h"
#include "widgets/CLineEdit.h"
#include "widgets/COnOffButton.h"
#include "widgets/CSimpleNotifier.h"
#include "widgets/CSpinButton.h"
#include "widgets/CTextSlider.h"

#include "tests/support/TestSupport.h"

#include <QCursor>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace widgettest;

namespace {

// Drags the slider: the pointer starts at `start`, every move goes `dy`
// pixels from the centre where the slider holds it, as a real mouse would.
class Drag {
public:
    // The slider must already be shown, since the positions are mapped to the screen. The press
    // makes the slider move the pointer to its centre, so the centre is computed here and used as
    // the origin of the moves. For a slider of 64 by 16 it is the point (31, 7).
    Drag(CTextSlider* slider, const QPoint& start = QPoint(2, 2)) : m_slider(slider)
    {
        QCursor::setPos(slider->mapToGlobal(start));
        sendMouse(slider, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        m_centre = slider->mapToGlobal(QPoint((slider->width() - 1) / 2, (slider->height() - 1) / 2));
    }

    // A negative dy is upwards and raises the value. The real pointer is moved first, so that the
    // slider sees the same position whether it reads the event or the cursor.
    void move(int dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint global = m_centre + QPoint(0, dy);
        QCursor::setPos(global);
        // A move event has no button of its own; the held left button appears in the button state.
        // sendEvent() handles it before returning, so the value can be checked at once.
        QMouseEvent event(QEvent::MouseMove, m_slider->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(m_slider, &event);
    }

    void release()
    {
        // The button state is empty because, at a release, Qt no longer counts the released button
        // as held.
        sendMouse(m_slider, QEvent::MouseButtonRelease, m_slider->mapFromGlobal(QCursor::pos()), Qt::LeftButton,
                  Qt::NoButton);
    }

    QPoint centre() const { return m_centre; }

private:
    CTextSlider* m_slider;
    QPoint m_centre;
};

// One drag: so many moves of so many pixels each on a slider from 0 to the maximum, and the value
// it must end at.
struct DragCase {
    int maximum;
    int pixelsPerMove;
    int moves;
    bool shift;
    int expected;
};

} // namespace

TEST(TextSlider, DragStepsByTheRangeFactor)
{
    // Small ranges need more travel for a step: 8 pixels at 7, 4 at 16, 2 at 32 and 1 at 100. At
    // 1000 one pixel makes 10 steps. With Shift a step takes 4 pixels, so 8 pixels give 2 and 3
    // give none. Travel too short for a step is kept: six moves of 3 pixels are 18, which makes 2
    // steps of 8 with 2 pixels over.
    const DragCase cases[] = {
        {7, -1, 7, false, 0},     {7, -1, 8, false, 1},     {7, -8, 1, false, 1},   {7, -3, 6, false, 2},
        {16, -1, 4, false, 1},    {32, -1, 2, false, 1},    {100, -1, 5, false, 5}, {100, -1, 8, true, 2},
        {1000, -1, 1, false, 10}, {1000, -1, 3, false, 30}, {1000, -1, 4, true, 1}, {1000, -1, 3, true, 0},
    };
    for (const DragCase& c : cases) {
        // A new slider for each case, so that leftover travel from one drag cannot reach the next.
        CTextSlider slider;
        slider.setRange(0, c.maximum);
        slider.resize(64, 16);
        showAndWait(&slider);
        Drag drag(&slider);
        EXPECT_EQ(QCursor::pos(), drag.centre()) << "the pointer jumps to the centre";
        for (int i = 0; i < c.moves; ++i) {
            drag.move(c.pixelsPerMove, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
            // Putting the pointer back after each move lets a drag go on without ever meeting the
            // edge of the screen.
            EXPECT_EQ(QCursor::pos(), drag.centre()) << "held at the centre";
        }
        drag.release();
        EXPECT_EQ(slider.value(), c.expected)
            << "range " << c.maximum << " moves " << c.moves << "x" << c.pixelsPerMove << " shift " << c.shift;
    }
}

TEST(TextSlider, DragDownLowersAndStopsAtTheEnds)
{
    CTextSlider slider;
    slider.setRange(0, 100);
    slider.setValue(98);
    slider.resize(64, 16);
    showAndWait(&slider);
    QSignalSpy actions(&slider, &QAbstractSlider::actionTriggered);
    const QPoint start(3, 4);
    // Mapped before the drag starts, because the press moves the pointer away from this point.
    const QPoint startGlobal = slider.mapToGlobal(start);
    Drag drag(&slider, start);
    // One pixel is one step at this range: 98 goes to 99, and the next move of 5 stops at 100.
    // Both change the value, so both count as actions.
    drag.move(-1);
    drag.move(-5);
    EXPECT_EQ(slider.value(), 100);
    EXPECT_EQ(actions.count(), 2);
    drag.move(-3);
    EXPECT_EQ(slider.value(), 100);
    EXPECT_EQ(actions.count(), 2) << "travel beyond the end triggers nothing";
    // Travel past the end is thrown away. The value falls at once, by 30 from 100 to 70, without
    // first making up for the surplus pixels above.
    drag.move(30);
    EXPECT_EQ(slider.value(), 70);
    EXPECT_EQ(actions.count(), 3);
    EXPECT_EQ(actions.last().at(0).toInt(), int(QAbstractSlider::SliderMove));
    drag.release();
    EXPECT_EQ(QCursor::pos(), startGlobal) << "the pointer returns where the drag began";
    EXPECT_EQ(slider.cursor().shape(), Qt::ArrowCursor);

    // Other buttons do nothing.
    sendMouse(&slider, QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
    // The left drag is over and a right press starts none, so this move must be ignored.
    drag.move(-10);
    EXPECT_EQ(slider.value(), 70);
}

TEST(TextSlider, ShowsTheValueThroughFormatOffsetAndMultiplier)
{
    CTextSlider slider;
    slider.setRange(0, 10);
    slider.setFormat(QStringLiteral("%.1f"));
    slider.setOffset(0.5);
    slider.setMultiplier(0.5);
    slider.setValue(3);
    slider.resize(64, 16);
    showAndWait(&slider);
    // The shown number is the value times the multiplier plus the offset: 3 * 0.5 + 0.5 = 2.0.
    EXPECT_EQ(slider.shownText(), QStringLiteral("2.0"));

    slider.setFormat(QStringLiteral("CC%03.0f"));
    slider.setOffset(0);
    slider.setMultiplier(1);
    // repaint() paints at once, while update() would wait for the event loop and the text could
    // still be the old one.
    slider.repaint();
    EXPECT_EQ(slider.shownText(), QStringLiteral("CC003"));

    // Passing a number to a format with %s would be undefined behaviour, so the format has to be
    // checked before use. The plain value is shown in its place.
    slider.setFormat(QStringLiteral("%s%d"));
    slider.repaint();
    EXPECT_EQ(slider.shownText(), QStringLiteral("3")) << "a format that takes no single number is not used";
}

TEST(TextSlider, DirectEditAcceptsParsedNumbersOnly)
{
    CTextSlider slider;
    slider.setRange(0, 10);
    slider.setFormat(QStringLiteral("%.1f"));
    slider.setOffset(0.5);
    slider.setMultiplier(0.5);
    slider.setValue(3);
    slider.resize(64, 16);
    showAndWait(&slider);
    QSignalSpy actions(&slider, &QAbstractSlider::actionTriggered);

    doubleClick(&slider, QPoint(5, 5), Qt::RightButton);
    EXPECT_FALSE(slider.editor()->isVisible()) << "direct edit is off";
    slider.setDirectEdit(true);
    doubleClick(&slider, QPoint(5, 5), Qt::RightButton);
    EXPECT_FALSE(slider.editor()->isVisible()) << "right button";

    doubleClick(&slider, QPoint(5, 5));
    ASSERT_TRUE(slider.editor()->isVisible());
    EXPECT_EQ(slider.editor()->text(), QStringLiteral("2.0"));
    // The whole text is selected, so the typed characters in the steps below replace it and are
    // not added to it.
    EXPECT_EQ(slider.editor()->selectedText(), QStringLiteral("2.0"));
    EXPECT_EQ(slider.editor()->geometry(), slider.rect());
    // The text is turned back into a value with the inverse of the display: (2.0 - 0.5) / 0.5 = 3.
    QTest::keyClick(slider.editor(), Qt::Key_Return);
    EXPECT_FALSE(slider.editor()->isVisible());
    EXPECT_EQ(slider.value(), 3) << "the unchanged text gives the same value";
    // Accepting a number counts as a user action even when the value stays the same.
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.last().at(0).toInt(), int(QAbstractSlider::SliderNoAction));

    doubleClick(&slider, QPoint(5, 5));
    // (2.4 - 0.5) / 0.5 is 3.8, which is cut to 3 and not rounded to 4.
    QTest::keyClicks(slider.editor(), QStringLiteral("2.4"));
    QTest::keyClick(slider.editor(), Qt::Key_Return);
    EXPECT_EQ(slider.value(), 3) << "(2.4 - 0.5) / 0.5 truncated";
    EXPECT_EQ(actions.count(), 2);

    doubleClick(&slider, QPoint(5, 5));
    QTest::keyClicks(slider.editor(), QStringLiteral("4.5"));
    QTest::keyClick(slider.editor(), Qt::Key_Escape);
    EXPECT_FALSE(slider.editor()->isVisible());
    EXPECT_EQ(slider.value(), 3) << "Escape changes nothing";
    EXPECT_EQ(actions.count(), 2);

    doubleClick(&slider, QPoint(5, 5));
    // Set directly instead of typed, so the text reaches the parser whatever the editor does with
    // single keys.
    slider.editor()->setText(QStringLiteral("abc"));
    slider.editor()->accept();
    EXPECT_EQ(slider.value(), 3);
    EXPECT_EQ(actions.count(), 2) << "text that does not parse is no action";
    EXPECT_FALSE(slider.editor()->isVisible());

    doubleClick(&slider, QPoint(5, 5));
    // Converting a double this large straight to int is undefined in C++, so the result has to be
    // brought into the range before it becomes an int.
    slider.editor()->setText(QStringLiteral("1e300"));
    slider.editor()->accept();
    EXPECT_EQ(slider.value(), 10) << "a huge number clamps to the range";
}

TEST(TextSlider, WheelStepsAndNamesItsBases)
{
    CTextSlider slider;
    slider.setRange(0, 10);
    slider.setValue(5);
    slider.resize(64, 16);
    showAndWait(&slider);
    QSignalSpy actions(&slider, &QAbstractSlider::actionTriggered);
    sendWheel(&slider, QPoint(5, 5), 120);
    EXPECT_EQ(slider.value(), 6);
    sendWheel(&slider, QPoint(5, 5), -120);
    sendWheel(&slider, QPoint(5, 5), -120);
    EXPECT_EQ(slider.value(), 4);
    // A wheel event without vertical travel is no step and no action, so the count stays at the
    // three real ones.
    sendWheel(&slider, QPoint(5, 5), 0);
    EXPECT_EQ(actions.count(), 3);
    // Inverted controls swap the direction: the wheel turned up now lowers the value from 4 to 3.
    slider.setInvertedControls(true);
    sendWheel(&slider, QPoint(5, 5), 120);
    EXPECT_EQ(slider.value(), 3);

    EXPECT_EQ(slider.sizeHint(), QSize(64, 16));
    EXPECT_EQ(slider.editMaxLength(), 32767);
    EXPECT_EQ(slider.format(), QStringLiteral("%.0f"));
    // qt_metacast() finds a base class by its name when the class declares it to Qt, for example
    // as an interface. Code that looks widgets up by these names depends on that.
    EXPECT_NE(slider.qt_metacast("MemProxy"), nullptr);
    EXPECT_NE(slider.qt_metacast("DoubleBuffer"), nullptr);
}

using BoundSlider = MemoryFixture;

TEST_F(BoundSlider, TakesRangeAndValueAndWritesUserSteps)
{
    const MemAddress address = knobAddress(0, "knobA1/ccNumber");
    api.setInt(address, 3);
    // A second proxy on the same parameter. It counts each change of the memory, so an unwanted
    // write by the slider shows up even if the value is later put right.
    CSimpleNotifier watch(QStringLiteral("knobA1/ccNumber"), nullptr);
    bind(&watch);
    // Created after binding, because the notifier signals once when it is bound and that signal
    // must not count.
    QSignalSpy changes(&watch, &CSimpleNotifier::update);

    CTextSlider slider;
    // Range and value are chosen to clash with the parameter's 0 to 127. Taking the new range
    // clamps 200 to 127, and that must not overwrite the 3 in the memory.
    slider.setRange(0, 300);
    slider.setValue(200);
    slider.setNamedAddress(QStringLiteral("knobA1/ccNumber"));
    slider.resize(64, 16);
    bind(&slider);
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 127);
    EXPECT_EQ(slider.value(), 3);
    EXPECT_EQ(changes.count(), 0) << "taking the range writes nothing into the memory";
    EXPECT_EQ(api.valueRange(address).value(), 3);

    showAndWait(&slider);
    QSignalSpy actions(&slider, &QAbstractSlider::actionTriggered);
    Drag drag(&slider);
    // One pixel is one step at a range of 127, so 4 pixels up lead from 3 to 7. It is a single
    // move and therefore a single change of the memory.
    drag.move(-4);
    drag.release();
    EXPECT_EQ(api.valueRange(address).value(), 7);
    EXPECT_EQ(changes.count(), 1);

    // A write from elsewhere moves the slider. The watch sees one more change, which is this write
    // itself; a second would mean that the slider had written the value back.
    api.setInt(address, 50);
    EXPECT_EQ(slider.value(), 50);
    EXPECT_EQ(actions.count(), 1) << "a refresh is no user action";
    EXPECT_EQ(changes.count(), 2) << "and writes nothing back";

    slider.setDirectEdit(true);
    doubleClick(&slider, QPoint(5, 5));
    QTest::keyClicks(slider.editor(), QStringLiteral("99"));
    QTest::keyClick(slider.editor(), Qt::Key_Escape);
    EXPECT_EQ(api.valueRange(address).value(), 50) << "Escape leaves the memory unchanged";
    doubleClick(&slider, QPoint(5, 5));
    QTest::keyClicks(slider.editor(), QStringLiteral("99"));
    QTest::keyClick(slider.editor(), Qt::Key_Return);
    EXPECT_EQ(api.valueRange(address).value(), 99);
}

TEST(SpinButton, HalvesSwitchOffAtTheLimits)
{
    CSpinButton spin;
    spin.setRange(0, 10);
    spin.resize(16, 15);
    showAndWait(&spin);
    // The halves split the height of 15 as 15 / 2 = 7 for the upper button and the remaining 8 for
    // the lower one.
    EXPECT_EQ(spin.upButton()->geometry(), QRect(0, 0, 16, 7));
    EXPECT_EQ(spin.downButton()->geometry(), QRect(0, 7, 16, 8)) << "the odd row goes to the lower half";
    EXPECT_FALSE(spin.downButton()->isEnabled());
    EXPECT_TRUE(spin.upButton()->isEnabled());
    spin.setValue(10);
    EXPECT_FALSE(spin.upButton()->isEnabled());
    EXPECT_TRUE(spin.downButton()->isEnabled());
    spin.setValue(5);
    EXPECT_TRUE(spin.upButton()->isEnabled());
    EXPECT_TRUE(spin.downButton()->isEnabled());
    // The value stays at 5 and just the limit moves. The buttons must therefore be updated on a
    // change of the range as well as on a change of the value.
    spin.setMaximum(5);
    EXPECT_FALSE(spin.upButton()->isEnabled());
    // The buttons take no focus, so after a click the keys still go to the spin button itself.
    EXPECT_EQ(spin.upButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(spin.upButton()->autoRepeat());
}

TEST(SpinButton, ClicksStepAndHoldingRepeats)
{
    CSpinButton spin;
    spin.setRange(0, 100);
    // A strip of three cells in distinct colours. Cell 0 is the idle look, cell 1 has the upper
    // half pressed and cell 2 the lower half, so one pixel tells the state.
    spin.setCombinedImage(makeStrip(1, 3, QSize(16, 16)));
    spin.resize(16, 16);
    showAndWait(&spin);
    QSignalSpy actions(&spin, &QAbstractSlider::actionTriggered);
    QTest::mouseClick(spin.upButton(), Qt::LeftButton);
    EXPECT_EQ(spin.value(), 1);
    EXPECT_EQ(actions.count(), 1);
    QTest::mouseClick(spin.downButton(), Qt::LeftButton);
    EXPECT_EQ(spin.value(), 0);
    EXPECT_EQ(spin.focusPolicy(), Qt::ClickFocus);

    QTest::mousePress(spin.upButton(), Qt::LeftButton);
    EXPECT_TRUE(spin.isUpFlashing());
    EXPECT_EQ(QColor(grabImage(&spin).pixel(8, 8)), cellColour(0, 1)) << "the upper arrow shows pressed";
    // The press steps once and auto-repeat has to do the rest. The check asks for at least 3,
    // since the exact number depends on timing.
    EXPECT_TRUE(testsupport::waitUntil([&] { return spin.value() >= 3; }, 5000)) << "auto-repeat";
    QTest::mouseRelease(spin.upButton(), Qt::LeftButton);
    EXPECT_FALSE(spin.isUpFlashing());
    EXPECT_EQ(QColor(grabImage(&spin).pixel(8, 8)), cellColour(0, 0));
}

// Ends a running flash as its timer would at the end of its period.
void endFlash(CSpinButton& spin)
{
    // Direct children only, so that a timer belonging to one of the two inner buttons is not taken
    // for the flash timer. A failed ASSERT leaves this helper but not the test that called it.
    QTimer* timer = spin.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(timer, nullptr);
    if (timer->isActive()) {
        // Stopped before the signal, as a single-shot timer is when it fires by itself. Otherwise
        // the timer could run out a second time later.
        timer->stop();
        // Called by name because QTimer::timeout is a private signal that other code cannot emit.
        // The direct connection runs the connected slots before the call returns.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }
}

TEST(SpinButton, WheelAndKeysStepAndFlash)
{
    CSpinButton spin;
    spin.setRange(0, 10);
    spin.setValue(5);
    spin.setCombinedImage(makeStrip(1, 3, QSize(16, 16)));
    spin.resize(16, 16);
    showAndWait(&spin);
    QSignalSpy actions(&spin, &QAbstractSlider::actionTriggered);

    sendWheel(&spin, QPoint(8, 8), 120);
    EXPECT_EQ(spin.value(), 6);
    // The wheel uses no button, so the pressed look comes from the flash alone.
    EXPECT_TRUE(spin.isUpFlashing());
    EXPECT_EQ(QColor(grabImage(&spin).pixel(8, 8)), cellColour(0, 1));
    // The flash lasts one period of its timer, which the test ends at once.
    QTimer* flashTimer = spin.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(flashTimer, nullptr);
    EXPECT_TRUE(flashTimer->isActive());
    EXPECT_EQ(flashTimer->interval(), 100);
    EXPECT_TRUE(flashTimer->isSingleShot());
    endFlash(spin);
    EXPECT_FALSE(spin.isUpFlashing()) << "the flash ends";
    EXPECT_EQ(QColor(grabImage(&spin).pixel(8, 8)), cellColour(0, 0));

    sendWheel(&spin, QPoint(8, 8), -120);
    EXPECT_EQ(spin.value(), 5);
    EXPECT_TRUE(spin.isDownFlashing());
    EXPECT_EQ(QColor(grabImage(&spin).pixel(8, 8)), cellColour(0, 2));

    // The widget is 16 pixels wide, so x = 40 lies outside it although the event is delivered to
    // it.
    sendWheel(&spin, QPoint(40, 8), 120);
    EXPECT_EQ(spin.value(), 5) << "the wheel outside the widget does nothing";

    spin.setFocus();
    QTest::keyClick(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.value(), 6);
    EXPECT_TRUE(spin.isUpFlashing());
    QTest::keyClick(&spin, Qt::Key_Down);
    EXPECT_EQ(spin.value(), 5);
    EXPECT_TRUE(spin.isDownFlashing());
    QTest::keyClick(&spin, Qt::Key_End);
    EXPECT_EQ(spin.value(), 10);
    // The five are two wheel steps, Up, Down and End. The wheel event outside the widget added
    // none.
    EXPECT_EQ(actions.count(), 5);

    // At the maximum nothing flashes for the upper half.
    endFlash(spin);
    EXPECT_FALSE(spin.isUpFlashing());
    sendWheel(&spin, QPoint(8, 8), 120);
    for (Qt::Key key : {Qt::Key_End, Qt::Key_Up, Qt::Key_Right, Qt::Key_PageUp})
        QTest::keyClick(&spin, key);
    EXPECT_FALSE(spin.isUpFlashing());
    EXPECT_EQ(spin.value(), 10);
    // Home changes the value downwards, so the lower half flashes even though the jump is larger
    // than one step.
    QTest::keyClick(&spin, Qt::Key_Home);
    EXPECT_EQ(spin.value(), 0);
    EXPECT_TRUE(spin.isDownFlashing());
}

using BoundSpin = MemoryFixture;

TEST_F(BoundSpin, StepsWriteTheMemoryAndRefreshesAreNoActions)
{
    const MemAddress address = knobAddress(2, "knobB2/ccNumber");
    api.setInt(address, 126);
    CSpinButton spin;
    spin.setNamedAddress(QStringLiteral("knobB2/ccNumber"));
    // Selects template 2, the one the address above was built for. Without it the spin button
    // would watch another template.
    spin.setAddressIndex(2, 1);
    spin.resize(16, 16);
    bind(&spin);
    showAndWait(&spin);
    EXPECT_EQ(spin.maximum(), 127);
    EXPECT_EQ(spin.value(), 126);
    QSignalSpy actions(&spin, &QAbstractSlider::actionTriggered);

    // A step from 126 reaches the limit of 127. The value is written to the memory and the upper
    // button switches off in the same click.
    QTest::mouseClick(spin.upButton(), Qt::LeftButton);
    EXPECT_EQ(api.valueRange(address).value(), 127);
    EXPECT_FALSE(spin.upButton()->isEnabled());
    // The refresh must also bring the upper button back, since the value is no longer at its
    // maximum. The action count stays at 1, from the click.
    api.setInt(address, 20);
    EXPECT_EQ(spin.value(), 20);
    EXPECT_TRUE(spin.upButton()->isEnabled());
    EXPECT_EQ(actions.count(), 1);
}

namespace {

// A bound slider renamed (through its proxy) to a parameter of another
// range takes that range, and writes no value its own clamping made into
// either parameter.
template <typename Slider> void checkRenameTakesTheNewRange(MemoryFixture& memory, RemoteMemAPI& api)
{
    const MemAddress format = memory.knobAddress(0, "knobA1/displayFormat");
    const MemAddress cc = memory.knobAddress(0, "knobA1/ccNumber");
    // The values make a wrong write visible. 64 does not fit the range 0 to 1, and the old value 1
    // is not what the second parameter holds.
    api.setInt(format, 1);
    api.setInt(cc, 64);

    Slider slider;
    slider.setNamedAddress(QStringLiteral("knobA1/displayFormat"));
    memory.bindProxy(&slider);
    ASSERT_EQ(slider.maximum(), 1);
    ASSERT_EQ(slider.value(), 1);

    // No new binding is needed: renaming a bound slider moves it to the new parameter at once,
    // range and value together.
    slider.setNamedAddress(QStringLiteral("knobA1/ccNumber"));
    EXPECT_EQ(slider.maximum(), 127);
    EXPECT_EQ(slider.value(), 64);
    EXPECT_EQ(api.valueRange(cc).value(), 64) << "the old clamped value is not written into the new parameter";
    EXPECT_EQ(api.valueRange(format).value(), 1);

    // Going back to the range 0 to 1 clamps the slider's 64 to 1. With 0 in the memory, a write of
    // that 1 would be noticed; with the earlier 1 it would not.
    api.setInt(format, 0);
    slider.setNamedAddress(QStringLiteral("knobA1/displayFormat"));
    EXPECT_EQ(slider.maximum(), 1);
    EXPECT_EQ(slider.value(), 0);
    EXPECT_EQ(api.valueRange(cc).value(), 64) << "nor into the old one";
    EXPECT_EQ(api.valueRange(format).value(), 0);

    // The user's own steps still write.
    slider.setValue(1);
    EXPECT_EQ(api.valueRange(format).value(), 1);
}

TEST_F(BoundSlider, ARenameTakesTheNewParametersRangeAndWritesNothing)
{
    checkRenameTakesTheNewRange<CTextSlider>(*this, api);
}

TEST_F(BoundSpin, ARenameTakesTheNewParametersRangeAndWritesNothing)
{
    checkRenameTakesTheNewRange<CSpinButton>(*this, api);
}

} // namespace
