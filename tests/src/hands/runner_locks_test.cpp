// The element/step runner and the hands: its start clip keeps permanent grabs out
// until it has ended, and its finger-collider blink leaves no contact behind.
#include "hand_scene.hpp"

namespace rehabvr::hands::testing {
namespace {

json clip(const char* name, double length) { return {{"name", name}, {"length", length}}; }

// A runner whose start clip lasts `start_clip` seconds, with one element of one step,
// blinking the right hand's finger tips on OffOnFingerCol.
json runner_nodes(double start_clip) {
  json runner = {
      {"type", "ProgressManagerTesting"},
      {"audioSource", {{"node", "Progress_Manager"}, {"component", "AudioSource"}}},
      {"GM", "Platform"},
      {"FingerColliders",
       json::array({{{"node", "CameraRig/TrackingSpace/RightHand/Finger1"}, {"component", "Collider"}},
                    {{"node", "CameraRig/TrackingSpace/RightHand/Finger2"}, {"component", "Collider"}}})},
      {"mainKroky", json::array({{{"name", "E"}, {"steps", json::array({{{"name", "S"}, {"DelayToNext", 0.5}}})}}})}};
  for (const char* lang : {"CZE", "ENG", "DE", "UA"}) {
    runner[std::string("startClip") + lang] = clip("start", start_clip);
    runner[std::string("finalClip") + lang] = clip("final", 1.0);
  }
  return json::array(
      {{{"name", "Platform"}, {"components", json::array({{{"type", "RestCommunication"}}})}},
       {{"name", "Progress_Manager"}, {"components", json::array({{{"type", "AudioSource"}}, runner})}}});
}

json with(json a, const json& b) {
  for (const auto& x : b) a.push_back(x);
  return a;
}

TEST_F(HandScene, TheRunnersStartClipRefusesPermanentGrabsUntilItEnds) {
  load(with(runner_nodes(2.0), json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}})})),
       json::array({grip(0.5, "Right", 0.04), grip(1.0, "Right", 0.1), grip(1.5, "Right", 0.04),
                    grip(1.8, "Right", 0.1), grip(2.3, "Right", 0.04)}));
  auto& g = grabbable_of("Obj");
  run_until(0.9);
  EXPECT_FALSE(MyGrabbableObject_2::canGrabRight);
  EXPECT_EQ(g.HandGrabbed(), Hand::None) << "gripped during the start clip: refused";
  EXPECT_TRUE(g.isInGrabbingTriggerRight);
  run_until(1.9);
  EXPECT_EQ(g.HandGrabbed(), Hand::None) << "and again";
  run_until(2.2);
  EXPECT_TRUE(MyGrabbableObject_2::canGrabRight) << "the clip has ended";
  EXPECT_TRUE(MyGrabbableObject_2::canGrabLeft);
  run_until(2.6);
  EXPECT_EQ(g.HandGrabbed(), Hand::Right);
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"});
}

TEST_F(HandScene, BlinkingTheFingerCollidersLeavesNoStaleContact) {
  // The open hand's tips touch the object (gap 0.06, over GrabDistance); the runner
  // switches them off, the hand moves away meanwhile and they come back on far from it
  // (no leave is ever sent); the hand then closes there.
  load(
      with(runner_nodes(0.0), json::array({grabbable("Obj", vec(0, 1, 0))})),
      json::array({grip(0.02, "Right", 0.06), call(0.3, "Progress_Manager", "ProgressManagerTesting", "OffOnFingerCol"),
                   carry(0.34, "RightHand", vec(0, 1, -0.5f), 0), grip(0.6, "Right", 0.03)}));
  auto& g = grabbable_of("Obj");
  run_until(0.28);
  ASSERT_TRUE(g.pravy_palec && g.pravy_prst) << "touching";
  ASSERT_EQ(g.HandGrabbed(), Hand::None);
  run_until(1.0);
  EXPECT_FALSE(g.pravy_palec || g.pravy_prst);
  EXPECT_EQ(g.HandGrabbed(), Hand::None) << "a pinch 0.5 m away grabs nothing";
  EXPECT_TRUE(labels().empty());
}

TEST_F(HandScene, TheRunnersFingerBlinkDuringAPhysicsHoldKeepsTheObjectInTheHand) {
  // The tips are switched off for 0.1 s while they hold the object, and come back on
  // still around it: their contacts are kept meanwhile and confirmed when they are on.
  load(
      with(runner_nodes(0.0), json::array({grabbable("Obj", vec(0, 1, 0))})),
      json::array({grip(0.02, "Right", 0.04), call(0.3, "Progress_Manager", "ProgressManagerTesting", "OffOnFingerCol"),
                   carry(0.32, "RightHand", vec(0.2f, 1.1f, 0), 0.3), grip(0.8, "Right", 0.1)}));
  auto& g = grabbable_of("Obj");
  const auto& thumb = *node("CameraRig/TrackingSpace/RightHand/Finger1").get_component<host::Collider>();
  run_until(0.36);
  ASSERT_FALSE(thumb.enabled()) << "the blink is under way";
  EXPECT_EQ(g.HandGrabbed(), Hand::Right);
  run_until(0.7);
  ASSERT_TRUE(thumb.enabled());
  EXPECT_TRUE(g.pravy_palec && g.pravy_prst) << "on again, and touching";
  EXPECT_EQ(g.HandGrabbed(), Hand::Right);
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  EXPECT_NEAR(node("Obj").position().x, 0.2f, 0.01f) << "carried on through the blink";
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"});
  run_until(1.0);
  EXPECT_EQ(g.HandGrabbed(), Hand::None) << "the opened hand lets go";
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop"}));
}

}  // namespace
}  // namespace rehabvr::hands::testing
