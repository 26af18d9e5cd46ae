// TriggerStay_v2: a lid animation driven by two sub-volumes that both need a finger;
// style normal rests when a finger leaves, style retreat runs back to the start.
#include <gmock/gmock.h>

#include "trigger_scene.hpp"
#include "triggers/ControllerOfAnimation.hpp"
#include "triggers/TriggerStay_v2.hpp"

namespace rehabvr::triggers::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks an animation that runs only while two separate sub-volumes are both occupied, in its two
// styles. At start the component puts a reporter on each sub-volume; the reporters turn its zone
// flags on and off, and the frame update sets the Animator's speed from those flags and from how
// far the animation has run. Tests call build with a style first, then place fingers with to,
// which runs one frame. At speed 2 a 0.02 s frame adds 0.04 to the normalized time of the 1 s
// state, and at -1 it takes off 0.02.
class TriggerStayV2Test : public TriggerScene {
 protected:
  // Sub-volumes: Panel/SubA around x = -1 and Panel/SubB around x = +1.
  void build(const char* style, json colls = json::array({"Panel/SubA", "Panel/SubB"})) {
    // Panel has no collider of its own and depends on its children for entries and leaves. Their 1
    // m boxes span -1.5 to -0.5 and 0.5 to 1.5, so one small finger cannot occupy both.
    json panel = {{"name", "Panel"},
                  {"components", json::array({{{"type", "TriggerStay_v2"},
                                               {"aniStyle", style},
                                               {"colls", colls},
                                               {"speed", 2},
                                               {"retreatSpeed", -1},
                                               {"tagName", "Hand"},
                                               {"anim", "Lid"},
                                               {"doEvent", hit("done")}}})},
                  {"children", json::array({volume("SubA", -1, json::array()), volume("SubB", 1, json::array())})}};
    load({panel, animated("Lid", "Lift", 1.0), finger("F1"), finger("F2"), finger("Thumb"), finger("Box", "Object")});
  }
  TriggerStay_v2& v2() { return component<TriggerStay_v2>("Panel"); }
  host::Animator& lid() { return component<host::Animator>("Lid"); }
  float speed() { return lid().get_float("speed"); }
  double lifted() { return lid().current_state().normalized_time; }
  void to(const std::string& who, float x) {
    move(who, x);
    step();
  }
};

TEST_F(TriggerStayV2Test, AtStartEverySubVolumeGetsAReporterToThisComponent) {
  build("normal");
  for (const char* sub : {"Panel/SubA", "Panel/SubB"}) {
    // The load has already run the first frame, so the start step that adds the reporters is over
    // by now.
    auto* reporter = node(sub).get_component<ControllerOfAnimation>();
    ASSERT_NE(reporter, nullptr) << sub;
    EXPECT_EQ(reporter->manager.get(), &v2()) << sub;
  }
  EXPECT_EQ(v2().zone_flags(), (std::vector<bool>{false, false}));
  EXPECT_TRUE(errors().empty()) << joined(errors());
}

TEST_F(TriggerStayV2Test, NormalRunsOnlyWhileEverySubVolumeIsOccupied) {
  build("normal");
  to("F1", -1);
  EXPECT_EQ(v2().zone_flags(), (std::vector<bool>{true, false}));
  step();
  EXPECT_EQ(speed(), 0.0f);
  to("F2", 1);
  EXPECT_TRUE(v2().in_zone());
  step(10);
  EXPECT_EQ(speed(), 2.0f);
  // Eleven frames of 0.04 give 0.44.
  EXPECT_NEAR(lifted(), 0.44, 1e-6);  // eleven frames at rate 2: the second entry's frame ran too
  to("F1", -5);
  step(10);
  EXPECT_EQ(speed(), 0.0f);
  EXPECT_NEAR(lifted(), 0.44, 1e-6);  // the leave came before that frame's update
}

TEST_F(TriggerStayV2Test, NormalFiresDoEventOnEveryFrameWhileRunOut) {
  build("normal");
  to("F1", -1);
  to("F2", 1);
  while (count("done") == 0 && world.frame() < 100) step();
  ASSERT_EQ(count("done"), 1u);
  EXPECT_GT(lifted(), 1.0);
  EXPECT_EQ(speed(), 0.0f);
  step(5);
  // One more call for each of the five frames. The leave's frame and the four after it add five
  // again, giving 11. Unlike retreat, this style does not switch itself off when the animation has
  // run out.
  EXPECT_EQ(count("done"), 6u);
  to("F1", -5);  // the hands leaving does not end it
  step(4);
  EXPECT_EQ(count("done"), 11u);
  EXPECT_TRUE(v2().enabled());
}

TEST_F(TriggerStayV2Test, RetreatRunsBackToTheStartAndRestsThere) {
  build("retreat");
  to("F1", -1);
  step();
  EXPECT_EQ(speed(), 0.0f);  // at its start with one finger: resting
  EXPECT_EQ(lifted(), 0.0);
  to("F2", 1);
  step(9);  // ten frames at rate 2
  // The frame of the second entry and nine more make ten, and 10 x 0.04 = 0.4.
  EXPECT_NEAR(lifted(), 0.4, 1e-6);
  to("F2", 5);
  EXPECT_EQ(speed(), -1.0f);
  step(9);
  // The leave's frame already runs backwards, so ten frames of 0.02 bring 0.4 down to 0.2.
  EXPECT_NEAR(lifted(), 0.2, 1e-6);
  // Ten frames would cover the remaining 0.2. The other five leave room for the one that steps
  // past the start and for the stop.
  step(15);
  EXPECT_EQ(speed(), 0.0f);
  const double rest = lifted();
  EXPECT_LE(rest, 0.0);
  EXPECT_GT(rest, -0.03);  // at most one frame past the start
  step(20);
  EXPECT_DOUBLE_EQ(lifted(), rest);
  EXPECT_THAT(labels(), IsEmpty());
}

TEST_F(TriggerStayV2Test, RetreatRunOutFiresOnceAndSwitchesOffWhileTheReportersGoOn) {
  build("retreat");
  to("F1", -1);
  to("F2", 1);
  // The end is passed after about 26 frames at 0.04 each, so more than 30 frames are left in which
  // a second call would show.
  step(60);
  EXPECT_THAT(labels(), ElementsAre("done"));
  EXPECT_FALSE(v2().enabled());
  EXPECT_EQ(speed(), 0.0f);
  const double end = lifted();
  to("F2", 5);
  step(10);
  EXPECT_FALSE(v2().in_zone());   // the sub-volumes still report
  EXPECT_DOUBLE_EQ(lifted(), end);  // but nothing runs the lid back
  v2().set_enabled(true);  // switched on again, it resumes as it was
  step(2);
  // The lid still stands where it ran out, so being switched on fires the hook again at once,
  // though SubB is empty. Only one call in two frames shows that it switched itself off again.
  EXPECT_THAT(labels(), ElementsAre("done", "done"));
}

TEST_F(TriggerStayV2Test, AFlagIsPlainOnOffSoAnyLeaveClearsIt) {
  build("normal");
  to("F1", -1);
  to("Thumb", -0.9f);  // a second finger in SubA
  to("F2", 1);
  EXPECT_TRUE(v2().in_zone());
  // The flag keeps no count of fingers: an entry sets it and a leave clears it, whoever is still
  // inside.
  to("Thumb", -5);  // F1 is still inside, but the flag is off
  EXPECT_EQ(v2().zone_flags(), (std::vector<bool>{false, true}));
  EXPECT_FALSE(v2().in_zone());
}

TEST_F(TriggerStayV2Test, CollidersOfOtherTagsDoNotOccupy) {
  build("normal");
  to("Box", -1);
  // F2 shows that the reporters work in this scene, so the first flag stays off because of the
  // Box's tag.
  to("F2", 1);
  step(5);
  EXPECT_EQ(v2().zone_flags(), (std::vector<bool>{false, true}));
  EXPECT_EQ(speed(), 0.0f);
}

TEST_F(TriggerStayV2Test, SubVolumesOfOneNameAllSetTheFirstFlag) {
  // Two sub-volumes called "Sub" under different parents.
  json left = {
      {"name", "Left"}, {"position", position(-1)}, {"children", json::array({volume("Sub", 0, json::array())})}};
  json right = {
      {"name", "Right"}, {"position", position(1)}, {"children", json::array({volume("Sub", 0, json::array())})}};
  json panel = {{"name", "Panel"},
                {"components", json::array({{{"type", "TriggerStay_v2"},
                                             {"colls", {"Left/Sub", "Right/Sub"}},
                                             {"tagName", "Hand"},
                                             {"anim", "Lid"}}})}};
  // A report finds its flag by the sub-volume's name, and the first match wins. With both called
  // Sub, either one sets flag 0, flag 1 stays off, and the zone can never count as occupied.
  load({panel, left, right, animated("Lid", "Lift", 1.0), finger("F1"), finger("F2")});
  to("F2", 1);
  EXPECT_EQ(v2().zone_flags(), (std::vector<bool>{true, false}));
  to("F1", -1);
  EXPECT_EQ(v2().zone_flags(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(v2().in_zone());
}

TEST_F(TriggerStayV2Test, CheckBoolWithoutAMatchOrWithoutSubVolumesChangesNothing) {
  build("normal");
  // Called directly, as a reporter would, but with a name that matches no sub-volume.
  v2().CheckBool("Nobody", true);
  EXPECT_EQ(v2().zone_flags(), (std::vector<bool>{false, false}));
  EXPECT_FALSE(v2().in_zone());

  // A second world holds a component with no sub-volumes at all. Its single step runs the start
  // before the call.
  host::World w(&registry, one_step_per_frame());
  auto& n = w.create_node("Empty");
  auto& empty = n.add_component<TriggerStay_v2>();
  w.step();
  empty.CheckBool("Anything", true);
  // No flags at all means not in the zone. A plain check that all flags are set would come out
  // true for an empty list.
  EXPECT_FALSE(empty.in_zone());
}

TEST_F(TriggerStayV2Test, MissingSubVolumesAndSubVolumesWithoutTriggersAreReported) {
  json panel = {{"name", "Panel"},
                {"components", json::array({{{"type", "TriggerStay_v2"},
                                             {"colls", {nullptr, "Plain", "SubB"}},
                                             {"tagName", "Hand"},
                                             {"anim", "Lid"}}})}};
  // The three entries are a null, a node without a collider and a proper volume, so the first two
  // must be reported without keeping the third from being set up.
  load({panel, {{"name", "Plain"}}, volume("SubB", 1, json::array()), animated("Lid", "Lift", 1.0)});
  const auto errs = errors();
  ASSERT_EQ(errs.size(), 2u) << joined(errs);
  EXPECT_EQ(errs[0], "Scene-authoring error in Panel (TriggerStay_v2.start): colls[0] is missing");
  EXPECT_EQ(errs[1], "Scene-authoring error in Panel (TriggerStay_v2.start): colls[1] (Plain) has no trigger collider");
  EXPECT_NE(node("SubB").get_component<ControllerOfAnimation>(), nullptr);
  // Entries that failed keep their slot, so the flags still line up with colls by index.
  EXPECT_EQ(v2().zone_flags().size(), 3u);
}

}  // namespace
}  // namespace rehabvr::triggers::testing
