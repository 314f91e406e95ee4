// The parameter controllers that drive a host parameter from an absolute
// knob: soft takeover, stepped parameters, scaled writes inside edit gestures
// timed on the host's clock, and who owns which reference.

#include "extension/ParameterController.h"
#include "tests/extension/testhost/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace testhost;
using Quendor::ParameterController;
using Quendor::ParameterController2;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The controller in this fixture is shared by its helpers and most tests. A test goes through
// bind, an optional takeOver that places the knob, and bursts that are then checked against the
// fake's call log. Tests that need a second controller, or one that is destroyed midway, declare
// their own and drive it by hand, because burst() works on the fixture's controller.
class Controller : public ::testing::Test {
protected:
    FakeParameter* continuous(float value, float low = 0.0f, float high = 1.0f)
    {
        auto* parameter = host.make<FakeParameter>("continuous", &host.updateRegistry());
        parameter->low = low;
        parameter->high = high;
        parameter->value = value;
        return parameter;
    }
    // The current step is stored as the plain value, so step 1 of 0..2 reads 1.0 and is not scaled
    // to 0..1.
    FakeParameter* stepped(int32 minStep, int32 maxStep, int32 step)
    {
        auto* parameter = host.make<FakeParameter>("stepped", &host.updateRegistry());
        parameter->stepped = true;
        parameter->minStep = minStep;
        parameter->maxStep = maxStep;
        parameter->value = static_cast<float>(step);
        return parameter;
    }
    // Binds as the service does: absolute, undecided, with a reference
    // handed over.
    void bind(ParameterController& target, FakeParameter* parameter)
    {
        // bind() consumes one reference, so one is added here first. An idle fake counts 1, a
        // bound one 2, and letting go brings it back to 1.
        parameter->addRef();
        ASSERT_TRUE(target.bind(static_cast<IHostValue*>(parameter), ParameterController::Absolute,
                                ParameterController::Undecided));
    }
    // One burst of positions applied at the next idle call.
    void burst(std::initializer_list<int32> positions)
    {
        for (int32 position : positions)
            controller.pushStep(position);
        // The queued positions are handled together in this single call, so a burst gives at most
        // one write, that of its last position.
        controller.onKnobMove(&host.application(), true, 1);
    }

    // Members are destroyed in reverse order, so the controller goes before the host. Several
    // tests finish while still bound or with a gesture open, and the controller's destructor then
    // still ends the gesture and releases the fake that the host made.
    TestHost host;
    ParameterController2 controller;
};

// Keeps just the "set" entries of the call log, in order, so that tests about values need not
// spell out the begin, end and display calls around them.
std::vector<std::string> writes(const FakeParameter* parameter)
{
    std::vector<std::string> result;
    for (const std::string& call : parameter->calls) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (call.rfind("set ", 0) == 0)
            result.push_back(call);
    }
    return result;
}

} // namespace

TEST_F(Controller, SoftTakeoverOfAContinuousParameter)
{
    struct Case {
        const char* name;
        int32 firstPosition; // -1: the knob's position is not known at binding
        // The states are written as numbers in the table: 0 is undecided, 1 knob below the value,
        // 2 knob above it, 3 picked up.
        int32 stateAfterBinding;
        std::vector<std::vector<int32>> bursts;
        std::vector<std::string> expectedWrites;
        int32 finalState;
    };
    // Position p stands for p / 127 here, so 63 is 0.4961, 64 is 0.5039 and one step is 0.0079. An
    // undecided knob is picked up within one step of 0.5, which both 63 and 64 are. Once its side
    // is known it must reach or cross the value instead: coming from 20, position 63 writes
    // nothing and 64 does. In an undecided burst only the first position is judged, so {10, 100}
    // ends as "below" although 100 lies past the value.
    const Case cases[] = {
        {"below, then crossing the value", 20, 1, {{40}, {63}, {64}, {70}}, {"set 0.5039", "set 0.5512"}, 3},
        {"above, then crossing the value", 100, 2, {{80}, {65}, {64}, {63}}, {"set 0.4961"}, 3},
        {"within one step below", 63, 3, {{10}}, {"set 0.0787"}, 3},
        {"within one step above", 64, 3, {{127}}, {"set 1.0000"}, 3},
        {"crossing inside one burst writes the last position", 20, 1, {{30, 50, 90}}, {"set 0.7087"}, 3},
        {"undecided: the first position of the burst decides the side", -1, 0, {{10, 100}}, {}, 1},
        {"undecided: picked up by the burst's first position", -1, 0, {{63, 100}}, {"set 0.7874"}, 3},
        {"below and never reaching the value", 0, 1, {{10}, {30}, {50}, {63}}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeParameter* parameter = continuous(0.5f);
        bind(controller, parameter);
        if (c.firstPosition >= 0) {
            // For a continuous parameter the answer is true even when only the side was decided,
            // as for 20, which leaves state 1. Whether the knob has control has to be read from
            // the state.
            EXPECT_TRUE(controller.takeOver(c.firstPosition));
        }
        EXPECT_EQ(controller.takeoverState(), c.stateAfterBinding);
        for (const auto& positions : c.bursts) {
            for (int32 position : positions)
                controller.pushStep(position);
            // The call also succeeds when takeover holds the write back, and it empties the queue
            // regardless. Positions that were held back are not replayed later.
            EXPECT_TRUE(controller.onKnobMove(&host.application(), true, 1));
            EXPECT_FALSE(controller.hasPendingSteps());
        }
        EXPECT_EQ(writes(parameter), c.expectedWrites);
        EXPECT_EQ(controller.takeoverState(), c.finalState);
        // The result is not checked because the rows without a write have no gesture to end. The
        // unbind that follows resets the takeover state to undecided, which the next row relies
        // on.
        controller.endEdit();
        controller.unbind();
        EXPECT_EQ(parameter->refCount(), 1u);
    }
}

TEST_F(Controller, TakeoverIgnoresPositionsOutsideTheKnobsRange)
{
    FakeParameter* parameter = continuous(0.5f);
    EXPECT_FALSE(controller.takeOver(64)); // unbound
    bind(controller, parameter);
    // The first two values lie directly outside the valid range 0..127 and the third far beyond
    // it. A rejected position must not decide a side, otherwise a later valid one would be judged
    // against a false start.
    for (int32 position : {-1, 128, 16368}) {
        EXPECT_FALSE(controller.takeOver(position));
        EXPECT_EQ(controller.takeoverState(), ParameterController::Undecided);
    }
    EXPECT_DOUBLE_EQ(controller.valueFor7Bit(128), ParameterController::NoValue);
    EXPECT_DOUBLE_EQ(controller.valueFor7Bit(-1), ParameterController::NoValue);
    // A picked-up controller keeps its state.
    EXPECT_TRUE(controller.takeOver(64));
    // Position 0 is far from the value, yet a knob that has been picked up is not sent back to
    // "below". False here means that there was nothing left to decide.
    EXPECT_FALSE(controller.takeOver(0));
    EXPECT_EQ(controller.takeoverState(), ParameterController::PickedUp);
}

TEST_F(Controller, APickedUpKnobSnapsToTheReferenceWithinHalfAStep)
{
    // One step is 1 / 127 = 0.0079, so the snap distance is 0.0039. Position 32 is 0.0020 away
    // from the reference and is written as 0.2500 exactly, while 33 (0.0098 away) and 31 (0.0059
    // away) keep their own values.
    FakeParameter* parameter = continuous(0.25f);
    parameter->reference = 0.25f;
    bind(controller, parameter);
    ASSERT_TRUE(controller.takeOver(32)); // 0.2520: within one step
    ASSERT_TRUE(controller.isPickedUp());
    burst({32}); // 0.2520 is within half a step of 0.25
    burst({33}); // 0.2598 is not
    burst({31}); // 0.2441 is not
    EXPECT_EQ(writes(parameter), (std::vector<std::string> {"set 0.2500", "set 0.2598", "set 0.2441"}));

    // A move that has only just picked the parameter up is written as is.
    controller.setTakeoverState(ParameterController::KnobBelow);
    // With the value at 0.25 and the knob marked as below it, position 32 (0.2520) reaches the
    // value and picks it up in the same move. It is as close to the reference as before, but the
    // snap applies only to a knob that already had control when the move began.
    parameter->value = 0.25f;
    parameter->calls.clear();
    burst({32});
    EXPECT_EQ(writes(parameter), (std::vector<std::string> {"set 0.2520"}));
}

TEST_F(Controller, ScalesOntoTheParametersOwnRange)
{
    FakeParameter* parameter = continuous(0.0f, -24.0f, 24.0f);
    bind(controller, parameter);
    EXPECT_DOUBLE_EQ(controller.stepSize(), 48.0 / 127.0);
    EXPECT_DOUBLE_EQ(controller.valueFor7Bit(0), -24.0);
    EXPECT_DOUBLE_EQ(controller.valueFor7Bit(127), 24.0);
    // Position 63 maps to -24 + 63 * 48 / 127 = -0.19, less than one step of 0.38 away from the
    // value 0. The pickup distance therefore grows with the parameter's range.
    ASSERT_TRUE(controller.takeOver(63));
    EXPECT_TRUE(controller.isPickedUp());
    burst({127});
    EXPECT_EQ(writes(parameter), (std::vector<std::string> {"set 24.0000"}));
    EXPECT_FLOAT_EQ(controller.lastValue(), 24.0f);
}

TEST(ControllerBuckets, TheSevenBitRangeIsCutIntoOneBucketPerStep)
{
    struct Case {
        int32 steps;
        int32 step;
        int32 low;
        int32 high;
    };
    // The 127 positions are shared out as whole numbers, and the remainder goes one each to the
    // first buckets. For 11 steps, 127 = 11 * 11 + 6, so the first six buckets are 12 wide and end
    // at 72, and the other five are 11 wide: 83, 94, 105, 116, 127. The upper bound is exclusive,
    // which is why each bucket's high is the next one's low.
    const Case cases[] = {
        {1, 0, 0, 127}, {2, 0, 0, 64},   {2, 1, 64, 127}, {3, 0, 0, 43},   {3, 1, 43, 85},  {3, 2, 85, 127},
        {4, 0, 0, 32},  {4, 3, 96, 127}, {11, 0, 0, 12},  {11, 5, 60, 72}, {11, 6, 72, 83}, {11, 10, 116, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " steps, step " + std::to_string(c.step));
        // Starting at -1, which is no valid bound, shows that bucket() sets both results.
        int32 low = -1;
        int32 high = -1;
        ParameterController::bucket(c.steps, c.step, &low, &high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
    // Consecutive buckets tile 0..126 for every step count.
    for (int32 steps = 1; steps <= 11; ++steps) {
        // Carries the end of one bucket over as the required start of the next, so a gap or an
        // overlap fails at the step where it occurs. The end at 127 is exclusive, so position 127
        // itself needs separate treatment by the code that uses the buckets.
        int32 expectedLow = 0;
        for (int32 s = 0; s < steps; ++s) {
            int32 low = 0;
            int32 high = 0;
            ParameterController::bucket(steps, s, &low, &high);
            EXPECT_EQ(low, expectedLow) << steps << " steps";
            expectedLow = high;
        }
        EXPECT_EQ(expectedLow, 127) << steps << " steps";
    }
}

TEST_F(Controller, SteppedParametersPickUpInTheirBucketAndWriteSteps)
{
    FakeParameter* parameter = stepped(0, 2, 1);
    bind(controller, parameter);
    EXPECT_TRUE(controller.isDiscrete());
    int32 low = 0;
    int32 high = 0;
    ASSERT_TRUE(controller.currentBucket(&low, &high));
    EXPECT_EQ(low, 43);
    EXPECT_EQ(high, 85);
    // Outside the bucket: no pickup, and the answer is false either way.
    EXPECT_FALSE(controller.takeOver(42));
    EXPECT_FALSE(controller.takeOver(85));
    EXPECT_FALSE(controller.takeOver(127));
    EXPECT_EQ(controller.takeoverState(), ParameterController::Undecided);
    burst({0}); // undecided: tries to take over at 0 and stays undecided
    EXPECT_THAT(writes(parameter), IsEmpty());
    EXPECT_EQ(controller.takeoverState(), ParameterController::Undecided);
    burst({60}); // inside the bucket: picked up, and step 1 is written
    EXPECT_EQ(writes(parameter), (std::vector<std::string> {"set 1.0000"}));
    ASSERT_TRUE(controller.isPickedUp());

    struct Case {
        int32 position;
        int32 step;
    };
    // Both sides of each bucket edge are covered. Position 127 lies past the last exclusive bound
    // and still has to give the highest step. Positions 0 and 42 both give step 0, and the second
    // is written again although the step has not changed.
    const Case cases[] = {{0, 0}, {42, 0}, {43, 1}, {84, 1}, {85, 2}, {126, 2}, {127, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The knob stays picked up from row to row, so the log is emptied to leave just this row's
        // write.
        parameter->calls.clear();
        burst({c.position});
        EXPECT_EQ(writes(parameter), (std::vector<std::string> {"set " + std::to_string(c.step) + ".0000"}));
    }
}

TEST_F(Controller, TheHighestStepPicksUpAtTheKnobsEnd)
{
    // The current step 1 of 0..1 has the bucket 64..127 with 127 excluded, so a plain bucket test
    // would never pick up a knob turned fully to its end. Position 127 is accepted when the
    // highest step is current; with step 1 of 0..2 it is refused.
    FakeParameter* parameter = stepped(0, 1, 1);
    bind(controller, parameter);
    // For stepped parameters takeOver answers false even when it picks up, so callers have to ask
    // isPickedUp.
    EXPECT_FALSE(controller.takeOver(127));
    EXPECT_TRUE(controller.isPickedUp());
    // A single step takes the whole range.
    FakeParameter* single = stepped(4, 4, 4);
    ParameterController2 other;
    bind(other, single);
    EXPECT_TRUE(other.isDiscrete());
    other.takeOver(127);
    EXPECT_TRUE(other.isPickedUp());
}

TEST_F(Controller, StepsCountFromTheLowestStep)
{
    // The bucket is chosen by the distance from minStep: step 2 is index 1 of three and gets
    // 43..84. Writing goes the other way and adds minStep back, so position 100 is index 2 and
    // writes 3, and position 0 is index 0 and writes 1.
    FakeParameter* parameter = stepped(1, 3, 2); // three steps, the middle one
    bind(controller, parameter);
    int32 low = 0;
    int32 high = 0;
    ASSERT_TRUE(controller.currentBucket(&low, &high));
    EXPECT_EQ(low, 43);
    EXPECT_EQ(high, 85);
    controller.takeOver(60);
    ASSERT_TRUE(controller.isPickedUp());
    burst({100});
    burst({0});
    EXPECT_EQ(writes(parameter), (std::vector<std::string> {"set 3.0000", "set 1.0000"}));
}

TEST_F(Controller, AHighestStepBelowTheLowestIsNoSteppedParameter)
{
    // Eleven or more steps, and ranges whose highest step lies below the
    // lowest, are continuous: no bucket of a negative step count is cut.
    struct Case {
        int32 minStep;
        int32 maxStep;
        bool discrete;
    };
    // A span of 10, that is eleven steps, is still discrete, and a span of 11 is not. The last two
    // rows have spans that do not fit into 32 bits. For the last one, -2147483647 - 2147483647
    // would wrap around to 2 and look like an ordinary three-step parameter, so the bounds cannot
    // simply be subtracted as int32.
    const Case cases[] = {{0, 10, true},
                          {0, 11, false},
                          {5, 2, false},
                          {0, -1, false},
                          {3, 3, true},
                          {-2147483647, 2147483647, false},
                          {2147483647, -2147483647, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minStep) + ".." + std::to_string(c.maxStep));
        FakeParameter* parameter = stepped(c.minStep, c.maxStep, c.minStep);
        parameter->low = 0.0f;
        parameter->high = 1.0f;
        ParameterController2 subject;
        bind(subject, parameter);
        EXPECT_EQ(subject.isDiscrete(), c.discrete);
        int32 low = 0;
        int32 high = 0;
        EXPECT_EQ(subject.currentBucket(&low, &high), c.discrete);
        // Sends each parameter through takeover, a move and the end of the edit with no expected
        // values. What matters is that odd step ranges get through these paths at all.
        subject.takeOver(64);
        subject.pushStep(100);
        subject.onKnobMove(&host.application(), true, 1);
        subject.endEdit();
    }
}

TEST_F(Controller, EditGesturesEndTwoSecondsAfterTheLastWrite)
{
    FakeParameter* parameter = continuous(0.5f);
    bind(controller, parameter);
    controller.takeOver(64);
    burst({70});
    EXPECT_TRUE(controller.isEditing());
    host.idleRegistry().advance(1500);
    burst({80}); // renews the touch, opens nothing new
    EXPECT_THAT(parameter->calls, ElementsAre("begin", "set 0.5512", "set 0.6299"));
    // A negative delay does not end the gesture, not even at once.
    EXPECT_FALSE(controller.endEditAfter(&host.application(), -1));
    // The time counts from the second write, at 1500 ms. 1999 ms later the gesture is 3499 ms old
    // and still open, and at exactly 2000 ms after that write it may end.
    host.idleRegistry().advance(1999);
    EXPECT_FALSE(controller.endEditAfter(&host.application(), 2000));
    EXPECT_TRUE(controller.isEditing());
    host.idleRegistry().advance(1);
    // The delay has already run out here, so the missing application alone keeps the gesture open:
    // without it there is no clock to ask.
    EXPECT_FALSE(controller.endEditAfter(nullptr, 2000));
    EXPECT_TRUE(controller.endEditAfter(&host.application(), 2000));
    EXPECT_FALSE(controller.isEditing());
    // The end re-writes the display value unchanged.
    EXPECT_THAT(parameter->calls, ElementsAre("begin", "set 0.5512", "set 0.6299", "end", "display 0.6299"));
    // With the gesture closed, both ways of ending it answer false and add nothing to the log, so
    // callers may keep polling.
    EXPECT_FALSE(controller.endEdit());
    EXPECT_FALSE(controller.endEditAfter(&host.application(), 2000));
}

TEST_F(Controller, OwnWritesAreToldFromChangesMadeInTheHost)
{
    FakeParameter* parameter = continuous(0.5f);
    EXPECT_FALSE(controller.isUnchanged()); // unbound
    bind(controller, parameter);
    // False covers three situations: unbound, nothing written yet, and a value that differs from
    // the last write. It does not by itself prove that the host changed something.
    EXPECT_FALSE(controller.isUnchanged()); // nothing written yet
    controller.takeOver(64);
    burst({100});
    EXPECT_TRUE(controller.isUnchanged());
    parameter->changeInHost(0.1f);
    EXPECT_FALSE(controller.isUnchanged());
}

TEST_F(Controller, BindTakesTheHandedReferenceAndReleasesWhatItHeld)
{
    FakeParameter* first = continuous(0.5f);
    FakeParameter* second = continuous(0.2f);
    {
        ParameterController2 subject;
        bind(subject, first);
        EXPECT_EQ(first->refCount(), 2u);
        bind(subject, second);
        EXPECT_EQ(first->refCount(), 1u);
        EXPECT_EQ(second->refCount(), 2u);
        // An object that is no host parameter: its reference goes back, the
        // binding stays.
        auto* value = host.make<FakeHostValue>("plain", 3);
        // The count goes to 2 and the refused bind() brings it back to 1. The handed reference is
        // consumed on failure too, so a caller must not release it again afterwards.
        value->addRef();
        EXPECT_FALSE(subject.bind(static_cast<IHostValue*>(value), ParameterController::Absolute, 0));
        EXPECT_EQ(value->refCount(), 1u);
        EXPECT_EQ(subject.parameter(), static_cast<IHostParameter*>(second));
        EXPECT_FALSE(subject.bind(nullptr, ParameterController::Absolute, 0));
        EXPECT_TRUE(subject.isBound());
    }
    // The controller's end gives its parameter back.
    EXPECT_EQ(second->refCount(), 1u);
}

TEST_F(Controller, BindingModeAndUnbinding)
{
    FakeParameter* parameter = continuous(0.5f);
    // Binding with the mode Unbound leaves the choice to the parameter: its kind, 1, is what
    // mode() reports below.
    parameter->kind = 1;
    parameter->addRef();
    ASSERT_TRUE(controller.bind(static_cast<IHostValue*>(parameter), ParameterController::Unbound,
                                ParameterController::NoTakeover));
    EXPECT_EQ(controller.mode(), 1);
    // NoTakeover counts as picked up from the start, without any takeOver call.
    EXPECT_EQ(controller.takeoverState(), ParameterController::NoTakeover);
    EXPECT_TRUE(controller.isPickedUp());
    // Leaves a position in the queue so that unbind has something to discard. Otherwise it would
    // be applied to whichever parameter is bound next.
    controller.pushStep(3);
    controller.unbind();
    EXPECT_FALSE(controller.isBound());
    EXPECT_EQ(controller.mode(), ParameterController::Unbound);
    EXPECT_EQ(controller.takeoverState(), ParameterController::Undecided);
    EXPECT_FALSE(controller.hasPendingSteps());
    EXPECT_EQ(controller.lastValue(), ParameterController::NoLastValue);
    EXPECT_EQ(parameter->refCount(), 1u);

    // Nothing on an unbound controller reaches a parameter.
    float value = 0.0f;
    EXPECT_FALSE(controller.getValue(&value, true));
    // Without a parameter the position is dropped rather than queued, so it cannot show up after a
    // later bind.
    controller.pushStep(5);
    EXPECT_FALSE(controller.hasPendingSteps());
    EXPECT_FALSE(controller.onKnobMove(&host.application(), true, 1));
    EXPECT_FALSE(controller.watch(&host.application(), nullptr));
    EXPECT_FALSE(controller.isDiscrete());
    EXPECT_DOUBLE_EQ(controller.stepSize(), -1.0);
}

TEST_F(Controller, AGestureLeftOpenIsNotCarriedToTheNextParameter)
{
    FakeParameter* first = continuous(0.5f);
    FakeParameter* second = continuous(0.5f);
    bind(controller, first);
    controller.takeOver(64);
    burst({70});
    ASSERT_TRUE(controller.isEditing());
    controller.unbind(); // as when the project closes: no display write-back
    bind(controller, second);
    EXPECT_FALSE(controller.isEditing());
    controller.takeOver(64);
    burst({80});
    // Counted from the write to the second parameter. The earlier gesture's time must not carry
    // over, just as its open state does not.
    host.idleRegistry().advance(2000);
    EXPECT_TRUE(controller.endEditAfter(&host.application(), 2000));
    // The new parameter sees a whole gesture of its own.
    EXPECT_THAT(second->calls, ElementsAre("begin", "set 0.6299", "end", "display 0.6299"));
}

// Every gesture the controller begins is ended exactly once, whichever way
// the controller lets go of its parameter: by the timed end, by endEdit, by
// unbinding it (no display write-back then: the parameter may be going
// away) or by binding another parameter in its place.
TEST_F(Controller, EveryGestureBegunIsEndedOnce)
{
    // Each row lets go of the parameter in its own way and lists the complete log expected on it.
    // The rows differ in whether "display" follows "end": it does when the edit is ended while
    // bound, and does not when the parameter is dropped or replaced.
    struct Case {
        const char* name;
        std::function<void(ParameterController2&, FakeParameter* next)> letGo;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"timed end",
         [this](ParameterController2& subject, FakeParameter*) {
             host.idleRegistry().advance(2000);
             subject.endEditAfter(&host.application(), 2000);
             subject.unbind();
         },
         {"begin", "set 0.5512", "end", "display 0.5512"}},
        {"endEdit, then unbind",
         [](ParameterController2& subject, FakeParameter*) {
             subject.endEdit();
             subject.unbind();
         },
         {"begin", "set 0.5512", "end", "display 0.5512"}},
        {"unbind",
         [](ParameterController2& subject, FakeParameter*) { subject.unbind(); },
         {"begin", "set 0.5512", "end"}},
        {"bind another",
         [this](ParameterController2& subject, FakeParameter* next) { bind(subject, next); },
         {"begin", "set 0.5512", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeParameter* parameter = continuous(0.5f);
        FakeParameter* next = continuous(0.5f);
        {
            ParameterController2 subject;
            bind(subject, parameter);
            subject.takeOver(64);
            subject.pushStep(70);
            subject.onKnobMove(&host.application(), true, 1);
            // Makes sure that a gesture is really open, since without one the row would say
            // nothing about how it ends.
            ASSERT_TRUE(parameter->editing);
            c.letGo(subject, next);
            // Nothing the controller does later ends it a second time.
            subject.endEdit();
            // Well over the 2000 ms asked for below, so a gesture still wrongly held as open would
            // be ended again here and leave a second "end" in the log.
            host.idleRegistry().advance(5000);
            subject.endEditAfter(&host.application(), 2000);
            // A repeated unbind has to be harmless, as most rows have already done it. In the
            // "bind another" row it releases the second parameter.
            subject.unbind();
        }
        EXPECT_FALSE(parameter->editing);
        EXPECT_EQ(parameter->calls, c.calls);
        // Being bound must not touch the new parameter: the old gesture's "end" belongs in the old
        // parameter's log.
        EXPECT_THAT(next->calls, IsEmpty());
    }
    // A controller that goes while its gesture is open ends it as well.
    FakeParameter* parameter = continuous(0.5f);
    {
        ParameterController2 subject;
        bind(subject, parameter);
        subject.takeOver(64);
        subject.pushStep(70);
        subject.onKnobMove(&host.application(), true, 1);
    }
    EXPECT_THAT(parameter->calls, ElementsAre("begin", "set 0.5512", "end"));
}

// The host's clock may not be readable when a write opens the gesture; the
// gesture is still ended: at once by endEdit, or 2 s after the clock can be
// read again.
TEST_F(Controller, AGestureOpenedWithoutAClockStillEnds)
{
    // The clock is withdrawn only around the burst, so the gesture opens and the value is written
    // with no start time on record. It is provided again before the checks, which leaves the
    // controller with an open gesture and a clock it can now read.
    const auto openWithoutClock = [this](FakeParameter* parameter) {
        bind(controller, parameter);
        controller.takeOver(64);
        host.application().withdraw(IIdleRegistry::iid);
        burst({70});
        host.application().provide(IIdleRegistry::iid, static_cast<IIdleRegistry*>(&host.idleRegistry()));
        ASSERT_TRUE(controller.isEditing());
        ASSERT_TRUE(parameter->editing);
    };

    FakeParameter* ended = continuous(0.5f);
    openWithoutClock(ended);
    EXPECT_TRUE(controller.endEdit());
    EXPECT_THAT(ended->calls, ElementsAre("begin", "set 0.5512", "end", "display 0.5512"));
    controller.unbind();

    FakeParameter* timed = continuous(0.5f);
    openWithoutClock(timed);
    // More than 2000 ms pass here, but the controller has not read the clock yet, so they do not
    // count. The first endEditAfter call only sets the starting point, and the gesture ends 1999 +
    // 1 ms after it.
    host.idleRegistry().advance(5000);
    // The 2 s count from the first time the clock could be read.
    EXPECT_FALSE(controller.endEditAfter(&host.application(), 2000));
    host.idleRegistry().advance(1999);
    EXPECT_FALSE(controller.endEditAfter(&host.application(), 2000));
    EXPECT_TRUE(controller.isEditing());
    host.idleRegistry().advance(1);
    EXPECT_TRUE(controller.endEditAfter(&host.application(), 2000));
    EXPECT_FALSE(timed->editing);
    EXPECT_THAT(timed->calls, ElementsAre("begin", "set 0.5512", "end", "display 0.5512"));
}

TEST_F(Controller, WatchRegistersTheParameterWithTheHost)
{
    FakeParameter* parameter = continuous(0.5f);
    bind(controller, parameter);
    // A minimal listener that counts its notifications, so the test can tell exactly one from none
    // or several.
    struct Dependent : Fake<IDependent> {
        Dependent() : Fake("dependent") {}
        int updates = 0;
        void update(FUnknown*, int32) override { ++updates; }
    };
    auto* watcher = host.make<Dependent>();
    EXPECT_TRUE(controller.watch(&host.application(), watcher));
    EXPECT_TRUE(host.updateRegistry().isWatched(static_cast<IHostParameter*>(parameter)));
    parameter->changeInHost(0.2f);
    // The count is checked only after the posted changes have been delivered.
    host.updateRegistry().deliverPosted();
    EXPECT_EQ(watcher->updates, 1);
    EXPECT_TRUE(controller.unwatch(&host.application(), watcher));
    EXPECT_FALSE(host.updateRegistry().isWatched(static_cast<IHostParameter*>(parameter)));
    // The first unwatch removed the registration, so a second one finds nothing to remove and says
    // so.
    EXPECT_FALSE(controller.unwatch(&host.application(), watcher));
}
