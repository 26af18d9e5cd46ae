// TriggerAction: entries by tag fire akce (or RightAction while a right answer is
// pending) after Delayed seconds, each entry in a routine of its own.
#include <gmock/gmock.h>

#include "trigger_scene.hpp"
#include "triggers/TriggerAction.hpp"

namespace rehabvr::triggers::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives a component with colliders entering its volume and checks which hook fires, in which
// frame and how often. Tests call build first, since it creates the scene and runs the first
// frame, then use enter and leave, each of which costs one frame. The hooks land in the Probe's
// list, which labels and probe().calls read back. An entry frame plus the delay counted in 0.02 s
// frames gives the expected firing frame.
class TriggerActionTest : public TriggerScene {
 protected:
  void build(double delayed, bool enabled = true) {
    json action = {{"type", "TriggerAction"},
                   {"selectedTag", "Hand"},
                   {"akce", hit("akce")},
                   {"RightAction", hit("right")},
                   {"Delayed", delayed}};
    // The key is written only to switch the component off, so the other tests run with its own
    // default.
    if (!enabled) action["enabled"] = false;
    load({volume("Button", 0, {action}), finger("Finger"), finger("Box", "Object")});
  }
  TriggerAction& action() { return component<TriggerAction>("Button"); }
  // Moves the collider into the button and returns the frame in which it entered.
  long long enter(const std::string& who) {
    move(who, 0);
    step();
    return world.frame();
  }
  void leave(const std::string& who) {
    move(who, -5);
    step();
  }
};

struct DelayCase {
  double delayed;
  long long frames_after_entry;  // 0.02 s frames
};

class TriggerActionDelay : public TriggerActionTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(TriggerActionDelay, TaggedEntryFiresAkceAfterTheDelayOnALaterFrame) {
  build(GetParam().delayed);
  const long long entered = enter("Finger");
  EXPECT_THAT(labels(), IsEmpty());  // never in the entry frame, even without a delay
  // The extra 0.5 s is 25 frames past the expected firing, so a repeated call would show up in the
  // labels too.
  run_for(GetParam().delayed + 0.5);
  ASSERT_THAT(labels(), ElementsAre("akce"));
  EXPECT_EQ(probe().calls[0].frame, entered + GetParam().frames_after_entry);
}

// A delay of 0.5 s is 0.5 / 0.02 = 25 frames and 2.0 s is 100, while a delay of 0 still costs one
// frame.
INSTANTIATE_TEST_SUITE_P(Delays, TriggerActionDelay,
                         ::testing::Values(DelayCase{0.0, 1}, DelayCase{0.5, 25}, DelayCase{2.0, 100}));

TEST_F(TriggerActionTest, OtherTagsAreIgnored) {
  build(0.1);
  enter("Box");
  run_for(1.0);
  EXPECT_THAT(labels(), IsEmpty());
  EXPECT_EQ(action().running_routines(), 0);
}

TEST_F(TriggerActionTest, PendingRightAnswerIsClearedAtTheEntryAndTheNextEntryIsOrdinary) {
  build(0.5);
  registry.call(action(), "RightChoice", {});
  ASSERT_TRUE(action().right);
  const long long first = enter("Finger");
  EXPECT_FALSE(action().right);  // at the entry, not after the wait
  leave("Finger");
  const long long second = enter("Finger");  // before the first routine has finished
  EXPECT_EQ(action().running_routines(), 2);
  run_for(1.0);
  ASSERT_THAT(labels(), ElementsAre("right", "akce"));
  // The leave and the second entry take one frame each, so the second firing comes two frames
  // after the first, and each keeps the choice made at its own entry.
  EXPECT_EQ(probe().calls[0].frame, first + 25);
  EXPECT_EQ(probe().calls[1].frame, second + 25);
}

TEST_F(TriggerActionTest, BadChoiceWithdrawsThePendingRightAnswer) {
  build(0.0);
  registry.call(action(), "RightChoice", {});
  registry.call(action(), "BadChoice", {});
  enter("Finger");
  step(2);
  EXPECT_THAT(labels(), ElementsAre("akce"));
}

TEST_F(TriggerActionTest, EveryEntryWaitsInItsOwnRoutine) {
  build(0.5);
  enter("Finger");
  leave("Finger");
  enter("Finger");
  enter("Box");  // ignored
  leave("Finger");
  enter("Finger");
  // The last entry comes five frames after the first, well inside the 25 frames of the delay, so
  // none has finished yet.
  EXPECT_EQ(action().running_routines(), 3);
  run_for(1.0);
  EXPECT_THAT(labels(), ElementsAre("akce", "akce", "akce"));
  EXPECT_EQ(action().running_routines(), 0);
}

TEST_F(TriggerActionTest, SwitchedOffItStillReactsToItsVolume) {
  build(0.2, /*enabled=*/false);
  ASSERT_FALSE(action().enabled());
  enter("Finger");
  run_for(0.5);
  EXPECT_THAT(labels(), ElementsAre("akce"));
}

TEST_F(TriggerActionTest, WaitingActionsEndWithTheComponentsNode) {
  build(0.5);
  enter("Finger");
  ASSERT_EQ(action().running_routines(), 1);
  // Routines end at once when the node goes inactive, so the count is read before another frame
  // runs.
  node("Button").set_active(false);
  EXPECT_EQ(action().running_routines(), 0);
  run_for(1.0);
  EXPECT_THAT(labels(), IsEmpty());
}

}  // namespace
}  // namespace rehabvr::triggers::testing
