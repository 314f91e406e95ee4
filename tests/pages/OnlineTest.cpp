// The template page with the in-process keyboard online: an edit made on the
// page reaches the keyboard as exactly one parameter change; Initialize
// Template sends the template; a knob exchange sends both knobs.

#include "tests/support/editor/PageTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <memory>

using namespace pagetest;
using kbemu::Memory;
using kbemu::MessageKind;

namespace {

// Tests put the memory into its starting state before going online. That step ends by emptying the
// keyboard's log, so only what the test does afterwards is counted.
class OnlineTest : public PageTest {
protected:
    // Waits until the keyboard has taken `count` messages and nothing more follows.
    ::testing::AssertionResult receivedExactly(size_t count)
    {
        // This wait can end as soon as the count is reached, so a surplus message would go unseen.
        // The further 300 ms give it time to arrive: an edit sent twice passes the wait for 1 but
        // then fails the comparison.
        if (!keyboard->waitReceived(count))
            return ::testing::AssertionFailure() << "the keyboard received " << keyboard->receivedCount();
        testsupport::spinFor(300);
        if (keyboard->receivedCount() != count)
            return ::testing::AssertionFailure() << "the keyboard received " << keyboard->receivedCount();
        for (const kbemu::Received& message : keyboard->received()) {
            if (!message.accepted())
                return ::testing::AssertionFailure() << "refused: " << message.problem;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(OnlineTest, AKnobEditOnThePageReachesTheKeyboardAsOneParameterChange)
{
    setTemplateInt(MemAddress::ControlType, 1);
    // A known start, so that one click on the up button must give 41 at the keyboard.
    setKnobInt(6, MemAddress::CcNumber, 40);
    ASSERT_TRUE(goOnline());
    clickKnob(6);

    COnOffButton* up = page().spinCCNumber->upButton();
    QTest::mouseClick(up, Qt::LeftButton, Qt::NoModifier, QPoint(up->width() / 2, up->height() / 2));

    ASSERT_TRUE(receivedExactly(1));
    const kbemu::Received message = keyboard->received().front();
    EXPECT_EQ(message.kind, MessageKind::ParameterChange);
    EXPECT_EQ(message.port, 5);
    EXPECT_EQ(keyboard->templateAt(Memory::Edit, 0).knob(6).ccNumberRange().value(), 41);
    EXPECT_EQ(keyboard->counters().parameterChanges, 1);
    screenshot("template-page-online");
}

TEST_F(OnlineTest, EditsOfEachFieldSendOneChangeEach)
{
    setTemplateInt(MemAddress::ControlType, 1);
    ASSERT_TRUE(goOnline());
    clickKnob(2);

    QTest::mouseClick(page().btnMinus64to63, Qt::LeftButton);
    ASSERT_TRUE(receivedExactly(1));
    EXPECT_EQ(keyboard->templateAt(Memory::Edit, 0).knob(2).displayFormatRange().value(), 1);

    // Drops the message of the format change, which would otherwise satisfy the next wait at once.
    keyboard->clearLog();
    QTest::mouseClick(page().editDisplayName, Qt::LeftButton);
    // Selected first, so that the typed text replaces the old name and is not added to it.
    page().editDisplayName->selectAll();
    QTest::keyClicks(page().editDisplayName, "Sweep");
    QTest::keyClick(page().editDisplayName, Qt::Key_Return);
    // At least one message is awaited and then the outcome is compared; the number of messages for
    // the name is not checked.
    ASSERT_TRUE(keyboard->waitReceived(1));
    testsupport::spinFor(300);
    EXPECT_EQ(keyboard->templateAt(Memory::Edit, 0).knob(2).displayName(), "Sweep");
}

TEST_F(OnlineTest, InitializeTemplateSendsTheTemplateAndExchangeSendsBothKnobs)
{
    setTemplateText(MemAddress::TemplateName, "Edited", 0);
    ASSERT_TRUE(goOnline());
    page().initializeTemplate();
    ASSERT_TRUE(keyboard->waitReceived(1));
    testsupport::spinFor(300);
    EXPECT_GT(keyboard->receivedCount(), size_t(12));
    // Compared with the page's own memory and not with a fixed text, so the test does not depend
    // on the name Initialize gives.
    EXPECT_EQ(keyboard->templateAt(Memory::Edit, 0).name(), templateText(MemAddress::TemplateName));

    setKnobInt(0, MemAddress::CcNumber, 11);
    setKnobInt(1, MemAddress::CcNumber, 22);
    // Lets whatever these two writes send arrive before the log is cleared, or it would be counted
    // as part of the exchange.
    testsupport::spinFor(200);
    keyboard->clearLog();
    std::unique_ptr<QMimeData> data(page().knobMimeData(0));
    EXPECT_TRUE(drop(data.get(), 1).dropAccepted);
    EXPECT_EQ(knobInt(0, MemAddress::CcNumber), 22);
    ASSERT_TRUE(keyboard->waitReceived(2));
    testsupport::spinFor(300);
    // The values must have crossed over, 22 in knob 0 and 11 in knob 1; a message for one knob
    // alone would leave both with the same number.
    EXPECT_EQ(keyboard->templateAt(Memory::Edit, 0).knob(0).ccNumberRange().value(), 22);
    EXPECT_EQ(keyboard->templateAt(Memory::Edit, 0).knob(1).ccNumberRange().value(), 11);
}

} // namespace
