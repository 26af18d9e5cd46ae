// The hand rig: the thumb-to-finger distance of the two hand components and the
// hand visibility of RootPosition under the tracked flags the trainee script sets.
#include <cmath>

#include "hand_scene.hpp"
#include "hands/MyLeftHandTracking.hpp"
#include "hands/MyRightHandTracking.hpp"
#include "hands/RootPosition.hpp"

namespace rehabvr::hands::testing {
namespace {

// One parameter set. The offsets are signed, but a distance is not, so `expected` is the mean of
// their absolute values: 0.02 and -0.04 give (0.02 + 0.04) / 2 = 0.03, where a signed mean would
// give -0.01.
struct DistanceCase {
  const char* name;
  std::vector<float> finger_x;  // the other finger tips, on the x axis from the thumb
  float expected;
};

// HandScene already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class InterFingersDistance : public HandScene, public ::testing::WithParamInterface<DistanceCase> {};

// A bare node without the collider and "Hand" tag that tip() gives, since this measurement only
// needs positions. The position is relative to the parent node.
json tip_at(const std::string& name, float x) { return {{"name", name}, {"position", vec(x, 0, 0)}}; }

TEST_P(InterFingersDistance, IsTheMeanOfTheThumbToFingerDistances) {
  const DistanceCase& c = GetParam();
  json fingers = json::array();
  json children = json::array({tip_at("T", 0)});
  // The same index names the child node and its path in `fingers`, so F0 is reached as
  // "Measured/F0". The two must stay in step or the component reference will not resolve.
  for (std::size_t i = 0; i < c.finger_x.size(); ++i) {
    const std::string n = "F" + std::to_string(i);
    children.push_back(tip_at(n, c.finger_x[i]));
    fingers.push_back("Measured/" + n);
  }
  // The parent is moved and turned but not scaled, so the distances between its children stay
  // those of the case. Both components sit on this one node and share its tips, so one scene
  // measures both.
  load(json::array(
      {{{"name", "Measured"},
        {"position", vec(3, 1, 2)},
        {"rotation", vec(0, 40, 10)},
        {"components",
         json::array({{{"type", "MyRightHandTracking"}, {"Thumb", "Measured/T"}, {"OtherFingers", fingers}},
                      {{"type", "MyLeftHandTracking"}, {"Thumb", "Measured/T"}, {"OtherFingers", fingers}}})},
        {"children", children}}}));
  // Taken by node, not by a search of the world for the component: load() also adds the usual rig,
  // whose hands carry the same two component types.
  auto& n = node("Measured");
  EXPECT_NEAR(n.get_component<MyRightHandTracking>()->RightInterFingersDistance(), c.expected, 1e-6);
  EXPECT_NEAR(n.get_component<MyLeftHandTracking>()->LeftInterFingersDistance(), c.expected, 1e-6);
  EXPECT_TRUE(errors().empty());
}

// ThreeFingers works out as (0.01 + 0.02 + 0.06) / 3 = 0.03. The last argument turns each case's
// name into the test's suffix, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, InterFingersDistance,
                         ::testing::Values(DistanceCase{"TwoFingers", {0.02f, -0.04f}, 0.03f},
                                           DistanceCase{"OneFinger", {0.07f}, 0.07f},
                                           DistanceCase{"ThreeFingers", {0.01f, 0.02f, 0.06f}, 0.03f},
                                           DistanceCase{"Touching", {0.0f}, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandScene, AnEmptyFingerListIsAnAuthoringErrorAndNeverComparesANaN) {
  // The right hand's rig loses its other fingers: its distance has no mean.
  load(json::array({grabbable("Obj", vec(0, 1, 0))}), json::array({grip(0.02, "Right", 0.03)}));
  auto& right = *node("RightHand").get_component<MyRightHandTracking>();
  // Cleared after load() has run the first frame, so start has already seen a filled list and the
  // failure comes from later use. The object lies at the right hand's own position and the grip
  // closes to 0.03 by 0.12 s, well before the checks at 0.4 s.
  right.OtherFingers.clear();
  EXPECT_THROW(right.RightInterFingersDistance(), host::AuthoringError);
  run_until(0.4);
  EXPECT_EQ(grabbable_of("Obj").HandGrabbed(), Hand::None) << "no grip without a distance";
  EXPECT_TRUE(labels().empty());
  ASSERT_FALSE(errors().empty());
  EXPECT_NE(errors().front().find("OtherFingers is empty"), std::string::npos) << errors().front();
}

TEST_F(HandScene, AnEmptyFingerListIsReportedAtStart) {
  host::SceneFiles f(registry, ".");
  // Loaded directly, without load(), so the scene holds just this one hand and the errors can be
  // counted exactly. No script player exists here, so frames must be stepped by hand: run_until()
  // dereferences `player`.
  auto errs = f.load_text(
      world,
      json{
          {"nodes", json::array({{{"name", "H"},
                                  {"children", json::array({{{"name", "T"}}})},
                                  {"components", json::array({{{"type", "MyLeftHandTracking"}, {"Thumb", "H/T"}}})}}})}}
          .dump(),
      "rig.json");
  // The omitted OtherFingers passes loading; the error appears only once the first step runs
  // start.
  ASSERT_TRUE(errs.empty());
  world.step();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("MyLeftHandTracking.start"), std::string::npos) << errors()[0];
}

// --- RootPosition

// Hands with two mesh nodes each, a watch and grab parents with `right_children` /
// `left_children` children.
class Visibility : public HandScene {
 protected:
  void load_rig(int right_children, int left_children, json actions) {
    // Children are numbered from 0, so the fourth child of "RGrab" is "RGrabC3".
    auto grab_parent = [](const char* name, int n) {
      json kids = json::array();
      for (int i = 0; i < n; ++i) kids.push_back({{"name", std::string(name) + "C" + std::to_string(i)}});
      return json{{"name", name}, {"children", kids}};
    };
    // The two XrHand references point into the rig that load() adds next to this node, so these
    // paths must match the names in rig().
    load(json::array(
             {{{"name", "Rig"},
               {"components",
                json::array(
                    {{{"type", "RootPosition"},
                      {"levaRukaGrabParent", "Rig/LGrab"},
                      {"pravaRukaGrabParent", "Rig/RGrab"},
                      {"levaRukaMesh", json::array({"Rig/LMesh0", "Rig/LMesh1"})},
                      {"pravaRukaMesh", json::array({"Rig/RMesh0", "Rig/RMesh1"})},
                      {"hodinky", "Rig/Watch"},
                      {"levaRukaHand", {{"node", "CameraRig/TrackingSpace/LeftHand"}, {"component", "XrHand"}}},
                      {"pravaRukaHand", {{"node", "CameraRig/TrackingSpace/RightHand"}, {"component", "XrHand"}}}}})},
               {"children", json::array({{{"name", "LMesh0"}},
                                         {{"name", "LMesh1"}},
                                         {{"name", "RMesh0"}},
                                         {{"name", "RMesh1"}},
                                         {{"name", "Watch"}},
                                         grab_parent("LGrab", left_children),
                                         grab_parent("RGrab", right_children)})}}}),
         std::move(actions));
  }
  // Reads the node's own flag, so these checks expect the node itself to be switched, not merely
  // an ancestor.
  bool on(const std::string& path) { return node(path).active_self(); }
};

json tracked(double at, const char* side, bool on) {
  return {{"at", at}, {"action", "hand"}, {"hand", side}, {"tracked", on}};
}

TEST_F(Visibility, LosingTheRightHandHidesOnlyItsMeshesAndItsHeldObject) {
  load_rig(4, 4, json::array({tracked(0.1, "Right", false)}));
  run_until(0.2);
  EXPECT_FALSE(on("Rig/RMesh0"));
  EXPECT_FALSE(on("Rig/RMesh1"));
  EXPECT_FALSE(on("Rig/RGrab/RGrabC3"));
  EXPECT_TRUE(on("Rig/RGrab/RGrabC2"));
  EXPECT_TRUE(on("Rig/LMesh0"));
  EXPECT_TRUE(on("Rig/Watch")) << "the watch follows the left hand only";
  EXPECT_TRUE(on("Rig/LGrab/LGrabC3"));
  EXPECT_TRUE(errors().empty());
}

TEST_F(Visibility, TheLeftHandAndItsWatchComeBackOnTheFirstTrackedFrame) {
  load_rig(4, 4, json::array({tracked(0.1, "Left", false), tracked(0.3, "Left", true)}));
  run_until(0.2);
  EXPECT_FALSE(on("Rig/LMesh0"));
  EXPECT_FALSE(on("Rig/LMesh1"));
  EXPECT_FALSE(on("Rig/Watch"));
  EXPECT_FALSE(on("Rig/LGrab/LGrabC3"));
  // Something else shows a hidden node while tracking is lost: hidden again every frame.
  node("Rig/LMesh1").set_active(true);
  world.step();
  EXPECT_FALSE(on("Rig/LMesh1"));
  // The extra step above moved time from 0.2 to 0.22, so this runs four more frames and stops at
  // 0.3. Stopping later would no longer prove that one tracked frame is enough.
  run_until(0.3);  // the frame tracking returns in
  EXPECT_TRUE(on("Rig/LMesh0"));
  EXPECT_TRUE(on("Rig/LMesh1"));
  EXPECT_TRUE(on("Rig/Watch"));
  EXPECT_TRUE(on("Rig/LGrab/LGrabC3"));
}

TEST_F(Visibility, ATrackedHandDoesNotShowAgainWhatSomethingElseHid) {
  load_rig(4, 4, json::array());
  // Only the second mesh is hidden. With the first still on, the hand does not count as hidden and
  // nothing is restored; in the test above the first mesh was off, which brought the whole set
  // back.
  node("Rig/RMesh1").set_active(false);
  run_until(0.2);
  EXPECT_FALSE(on("Rig/RMesh1")) << "the first mesh node is the only memory";
  EXPECT_TRUE(on("Rig/RMesh0"));
}

struct ChildCountCase {
  int children;
  bool fourth_switched;
};
class GrabParentChildren : public Visibility, public ::testing::WithParamInterface<ChildCountCase> {};

TEST_P(GrabParentChildren, OnlyAParentOfExactlyFourChildrenHasItsFourthSwitched) {
  const auto c = GetParam();
  // Both hands are lost at the same moment, so one run covers both grab parents.
  load_rig(c.children, c.children, json::array({tracked(0.1, "Right", false), tracked(0.1, "Left", false)}));
  run_until(0.2);
  for (int i = 0; i < c.children; ++i) {
    // Index 3 is the fourth child. With 5 children it exists but must stay on, which tells
    // "exactly four" from "at least four".
    const bool hidden = c.fourth_switched && i == 3;
    EXPECT_EQ(on("Rig/RGrab/RGrabC" + std::to_string(i)), !hidden) << i;
    EXPECT_EQ(on("Rig/LGrab/LGrabC" + std::to_string(i)), !hidden) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, GrabParentChildren,
                         ::testing::Values(ChildCountCase{3, false}, ChildCountCase{4, true}, ChildCountCase{5, false},
                                           ChildCountCase{0, false}));

TEST_F(Visibility, AnEmptyMeshListFailsThatFrameOnly) {
  load_rig(4, 4, json::array({tracked(0.1, "Right", false)}));
  // Emptied between the first frame and the loss of tracking at 0.1 s, so the scene itself loads
  // and starts with a full list.
  world.find_component<RootPosition>()->pravaRukaMesh.clear();
  run_until(0.2);
  EXPECT_FALSE(errors().empty());
  // Looks at the last error and sets no count, as the list stays empty for the rest of the run.
  // Reaching this line also shows that the failure was logged and did not stop the frames.
  EXPECT_NE(errors().back().find("RootPosition.update"), std::string::npos) << errors().back();
}

}  // namespace
}  // namespace rehabvr::hands::testing
