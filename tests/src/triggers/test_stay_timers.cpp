// TriggerStayBasic (stay time by physics steps, re-armed by any leave) and
// TriggerStayExit (enter on every staying step, exit on leave).
#include <gmock/gmock.h>

#include "trigger_scene.hpp"
#include "triggers/TriggerStayBasic.hpp"
#include "triggers/TriggerStayExit.hpp"

namespace rehabvr::triggers::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TriggerStayBasicTest : public TriggerScene {
 protected:
  void build(const json& extra = json::object()) {
    json basic = {{"type", "TriggerStayBasic"}, {"tagHand", "Hand"}, {"Zapni", hit("zapni")}};
    basic.update(extra);
    load({volume("Pad", 0, {basic}), finger("Hand1"), finger("Hand2"), finger("Box", "Object")});
  }
  TriggerStayBasic& basic() { return component<TriggerStayBasic>("Pad"); }
  void in(const std::string& who) {
    move(who, 0);
    step();
  }
  void out(const std::string& who) {
    move(who, -5);
    step();
  }
  // Scene time from the last entry frame to the first firing.
  double fired_after(long long entry_frame) {
    return (probe().calls.at(0).frame - entry_frame) * world.frame_duration();
  }
};

TEST_F(TriggerStayBasicTest, ThreeSecondsTwiceWithALeaveBetweenDoNotFire) {
  build();
  EXPECT_EQ(basic().activeTime, 4.0f);  // the default
  in("Hand1");
  run_for(3.0);
  EXPECT_NEAR(basic().stay_time(), 3.0f, 1e-4);
  out("Hand1");
  EXPECT_EQ(basic().stay_time(), 0.0f);
  in("Hand1");
  run_for(3.0);
  out("Hand1");
  EXPECT_THAT(labels(), IsEmpty());
}

TEST_F(TriggerStayBasicTest, StayingPastTheActiveTimeFiresOnceAndNotAgainWithoutALeave) {
  build();
  in("Hand1");
  const long long entered = world.frame();
  run_for(4.1);
  ASSERT_THAT(labels(), ElementsAre("zapni"));
  EXPECT_GT(fired_after(entered), 4.0 - 1e-9);  // more than 200 steps of 0.02 s
  EXPECT_LT(fired_after(entered), 4.05);
  EXPECT_TRUE(basic().Check);
  run_for(6.0);
  EXPECT_THAT(labels(), ElementsAre("zapni"));
}

TEST_F(TriggerStayBasicTest, AnyLeaveReArmsItEvenOfAnotherTag) {
  build();
  in("Hand1");
  run_for(4.1);
  ASSERT_EQ(count("zapni"), 1u);
  in("Box");
  out("Box");  // a leave of an untagged collider
  EXPECT_FALSE(basic().Check);
  // Reset by the leave; the hand staying in that same step may have counted once since.
  EXPECT_LE(basic().stay_time(), 0.02f + 1e-6f);
  const long long rearmed = world.frame();
  run_for(4.1);
  ASSERT_EQ(count("zapni"), 2u);
  EXPECT_NEAR((probe().calls[1].frame - rearmed) * world.frame_duration(), 4.02, 0.03);
}

TEST_F(TriggerStayBasicTest, TwoTaggedCollidersCountTwice) {
  build();
  in("Hand1");
  in("Hand2");
  const long long both = world.frame();
  run_for(2.2);
  ASSERT_THAT(labels(), ElementsAre("zapni"));
  EXPECT_NEAR(fired_after(both), 2.0, 0.04);
}

TEST_F(TriggerStayBasicTest, UntaggedStayAddsNoTime) {
  build();
  in("Box");
  run_for(5.0);
  EXPECT_EQ(basic().stay_time(), 0.0f);
  EXPECT_THAT(labels(), IsEmpty());
}

TEST_F(TriggerStayBasicTest, StayTimeIsThePhysicsStepsWhateverTheFrameRate) {
  // Frames of 1/72 s against steps of 0.02 s: the time added is steps x 0.02.
  host::WorldSettings s;
  s.frame_duration = 1.0 / 72.0;
  s.physics_step = 0.02;
  host::World w(&registry, s);
  json scene = {{"nodes",
                 {volume("Pad", 0, {{{"type", "TriggerStayBasic"}, {"tagHand", "Hand"}, {"activeTime", 1.0}}}),
                  finger("Hand1", "Hand", 0)}}};
  ASSERT_TRUE(files.load_text(w, scene.dump(), "scene.json").empty());
  auto& b = *w.find_path("Pad")->get_component<TriggerStayBasic>();
  for (int i = 0; i < 36; ++i) w.step();  // scene time 35/72 s: steps at 0.02 .. 0.48
  // 24 steps: the first one is the entry, 23 stays
  EXPECT_NEAR(b.stay_time(), 23 * 0.02f, 1e-5);
}

TEST_F(TriggerStayBasicTest, SwitchedOffItStillCountsAndFires) {
  build({{"enabled", false}, {"activeTime", 0.5}});
  in("Hand1");
  run_for(0.6);
  EXPECT_THAT(labels(), ElementsAre("zapni"));
}

class TriggerStayExitTest : public TriggerScene {
 protected:
  TriggerStayExitTest() {
    load({volume("Gate", 0,
                 {{{"type", "TriggerStayExit"}, {"tagName", "Hand"}, {"enter", hit("enter")}, {"exit", hit("exit")}}}),
          finger("Hand1"), finger("Hand2"), finger("Box", "Object")});
  }
  TriggerStayExit& gate() { return component<TriggerStayExit>("Gate"); }
};

TEST_F(TriggerStayExitTest, EnterFiresOnEveryStayingStepAndExitOnTheLeave) {
  move("Hand1", 0);
  step();
  EXPECT_THAT(labels(), IsEmpty());  // the entry step itself is no stay
  step(5);
  EXPECT_EQ(count("enter"), 5u);
  EXPECT_FALSE(gate().enabled());  // switched off by the first, yet the others arrived
  move("Hand1", -5);
  step(3);
  EXPECT_EQ(count("enter"), 5u);
  EXPECT_EQ(count("exit"), 1u);
  EXPECT_EQ(labels().back(), "exit");
}

TEST_F(TriggerStayExitTest, EachStayingTaggedColliderFiresAndOthersDoNot) {
  move("Hand1", 0);
  move("Hand2", 0.1f);
  move("Box", -0.1f);
  step();
  step(4);
  EXPECT_EQ(count("enter"), 8u);
  move("Box", -5);
  step();
  EXPECT_EQ(count("exit"), 0u);
}

}  // namespace
}  // namespace rehabvr::triggers::testing
