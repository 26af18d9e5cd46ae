// TriggerStay: a hand staying in the volume runs the door's animation, leaving pauses
// it and stops the sound, and the animation running out fires doEvent once.
#include <gmock/gmock.h>

#include "trigger_scene.hpp"
#include "triggers/TriggerStay.hpp"

namespace rehabvr::triggers::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Checks how a hand in a volume drives an animation and a sound on two other nodes, and when the
// end of the animation is reported. Tests load a scene, usually through build, then move colliders
// with in and out, each taking one frame. Progress is read from the Animator as normalized time,
// where 1.0 is the end of the state. With a 1 s state, one 0.02 s step of stay adds 0.02 to it.
class TriggerStayTest : public TriggerScene {
 protected:
  void build(bool with_sound = true) {
    json stay = {{"type", "TriggerStay"},
                 {"tagName", "Hand"},
                 {"anim", "Door"},
                 {"nameOfAnimation", "Open"},
                 {"doEvent", hit("done")}};
    if (with_sound) {
      stay["source"] = "Speaker";
      // The clip outlasts the 1 s animation, so silence at the animation's end can only come from
      // a stop, not from the clip running out.
      stay["clip"] = {{"name", "creak"}, {"length", 5}};
    }
    load({volume("Handle", 0, {stay}),
          animated("Door", "Open", 1.0),
          {{"name", "Speaker"}, {"components", json::array({{{"type", "AudioSource"}}})}},
          finger("Finger"),
          finger("Box", "Object")});
  }
  TriggerStay& stay() { return component<TriggerStay>("Handle"); }
  host::Animator& door() { return component<host::Animator>("Door"); }
  host::AudioSource& speaker() { return component<host::AudioSource>("Speaker"); }
  double opened() { return door().current_state().normalized_time; }
  void in(const std::string& who) {
    move(who, 0);
    step();
  }
  void out(const std::string& who) {
    move(who, -5);
    step();
  }
};

TEST_F(TriggerStayTest, EntryPlaysTheClipAndStayingRunsTheAnimation) {
  build();
  in("Finger");
  EXPECT_TRUE(speaker().is_playing());
  ASSERT_NE(speaker().clip, nullptr);
  EXPECT_EQ(speaker().clip->asset_name(), "creak");
  EXPECT_EQ(opened(), 0.0);  // the entry step is no stay
  step(10);
  EXPECT_NEAR(opened(), 0.2, 1e-6);  // ten steps of 0.02 s on a 1 s state
  EXPECT_EQ(door().get_float("speed"), 1.0f);
}

TEST_F(TriggerStayTest, RunningOutFiresDoEventOnceRestsTheAnimationAndStopsTheSound) {
  build();
  in("Finger");
  // The loop below is capped at 100 frames, so a missing event fails the assertion instead of
  // hanging the test.
  const long long entered = world.frame();
  while (count("done") == 0 && world.frame() < entered + 100) step();
  ASSERT_THAT(labels(), ElementsAre("done"));
  // Fifty stay steps of 0.02 s only reach 1.0, and the event needs more than that, hence the 51st.
  // The upper bound leaves two frames for rounding and for the order of update and animation.
  EXPECT_GE(world.frame(), entered + 51);  // past the end only after a full second of stay
  EXPECT_LE(world.frame(), entered + 53);
  EXPECT_GT(opened(), 1.0);
  EXPECT_EQ(door().get_float("speed"), 0.0f);
  EXPECT_FALSE(stay().enabled());
  EXPECT_FALSE(speaker().is_playing());  // the 5 s clip was cut short
  out("Finger");
  in("Finger");
  step(20);
  EXPECT_THAT(labels(), ElementsAre("done"));  // switched off: the frame check has ended
}

TEST_F(TriggerStayTest, LeavingHalfWayPausesAndReEnteringRestartsTheClipAndResumes) {
  build();
  in("Finger");
  step(25);
  const double half = opened();
  EXPECT_NEAR(half, 0.5, 1e-6);
  out("Finger");
  EXPECT_FALSE(speaker().is_playing());
  EXPECT_EQ(door().get_float("speed"), 0.0f);
  // These 30 frames would add 0.6 if the speed had not been set to 0.
  step(30);
  EXPECT_DOUBLE_EQ(opened(), half);
  in("Finger");
  EXPECT_TRUE(speaker().is_playing());
  EXPECT_EQ(speaker().play_count(), 2);
  EXPECT_DOUBLE_EQ(speaker().started_at(), world.time());  // from the beginning
  // The entry step adds nothing again, so ten stay steps take the animation from 0.5 to 0.7.
  step(10);
  EXPECT_NEAR(opened(), 0.7, 1e-6);
  EXPECT_THAT(labels(), IsEmpty());
}

TEST_F(TriggerStayTest, ControllerInAnotherStateFiresDoEventOnThatFrame) {
  build();
  // The component waits for the state named in nameOfAnimation. Any other current state counts as
  // finished, even with no hand in the volume.
  door().Play("Other");
  step();
  EXPECT_THAT(labels(), ElementsAre("done"));
  EXPECT_FALSE(stay().enabled());
}

TEST_F(TriggerStayTest, CollidersOfOtherTagsDriveNothing) {
  build();
  in("Box");
  step(20);
  out("Box");
  EXPECT_FALSE(speaker().is_playing());
  EXPECT_EQ(opened(), 0.0);
  EXPECT_TRUE(errors().empty()) << joined(errors());
}

TEST_F(TriggerStayTest, WithoutSoundTheEntrySkipsItAndTheLeaveReportsTheMissingSource) {
  build(/*with_sound=*/false);
  // A missing source is no error on entry, and staying still drives the animation. Only the leave
  // below needs the source.
  in("Finger");
  step(10);
  EXPECT_NEAR(opened(), 0.2, 1e-6);
  EXPECT_TRUE(errors().empty()) << joined(errors());
  out("Finger");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_THAT(errors()[0], HasSubstr("Scene-authoring error in Handle (TriggerStay.on_trigger_exit)"));
  EXPECT_EQ(door().get_float("speed"), 0.0f);  // set before the step stopped
  step(10);
  EXPECT_NEAR(opened(), 0.2, 1e-6);
}

TEST_F(TriggerStayTest, WithoutAnAnimatorEveryFrameReportsIt) {
  // The scene has no anim entry and no finger, so the errors come from the frame update alone and
  // not from an entry or a stay.
  load({volume(
      "Handle", 0,
      {{{"type", "TriggerStay"}, {"tagName", "Hand"}, {"nameOfAnimation", "Open"}, {"doEvent", hit("done")}}})});
  step(3);
  // One error per frame, the load's own frame included, shows that a failed update neither
  // switches the component off nor silences later reports.
  EXPECT_EQ(errors().size(), 4u);  // the first frame's update and three more
  for (const auto& e : errors()) EXPECT_THAT(e, HasSubstr("(TriggerStay.update)"));
  EXPECT_THAT(labels(), IsEmpty());
}

}  // namespace
}  // namespace rehabvr::triggers::testing
