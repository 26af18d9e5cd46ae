// Recentering the camera rig: the eye ends over the recenter node at the eye height of
// the rig's creation, facing `degree` (or keeping its direction), whatever the
// trainee's real head height and heading; the rig becomes a child of the node.
#include <glm/gtc/quaternion.hpp>

#include "host/xr/xr_rig.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "placement_scene.hpp"

namespace rehabvr::testing {
namespace {

host::Quat yaw_rotation(float degrees) { return glm::angleAxis(glm::radians(degrees), host::Vec3(0, 1, 0)); }

class Recenter : public PlacementScene {
 protected:
  placement::Recenter_CameraUplneNovy& recenter(const std::string& name) {
    return component<placement::Recenter_CameraUplneNovy>(name);
  }
  void head(const host::Vec3& position, float yaw) {
    component<host::XrRig>("CameraRig").set_head_pose(position, yaw_rotation(yaw));
  }
  void expect_eye_over(const std::string& spot, double height) {
    const host::Vec3 p = node(spot).position();
    EXPECT_NEAR(eye().position().x, p.x, 1e-4);
    EXPECT_NEAR(eye().position().z, p.z, 1e-4);
    EXPECT_NEAR(eye().position().y, p.y + height, 1e-4);
  }
};

TEST_F(Recenter, EyeEndsOverTheNodeAtTheRigsEyeHeightFacingDegree) {
  struct Case {
    const char* spot;
    bool rotation;
    float head_height;  // local height of the tracked eye: standing 1.7, seated 1.1
    float head_yaw;
    int degree;
    float expected_yaw;  // with rotation: degree; without: the heading before
  };
  const Case cases[] = {
      {"Standing350", true, 1.7f, 350.0f, 0, 0.0f},  // turn by -350, the same as +10
      {"Seated350", true, 1.1f, 350.0f, 0, 0.0f},       {"AcrossZero", true, 1.7f, 10.0f, 350, 350.0f},
      {"HalfTurn", true, 1.1f, 0.0f, 180, 180.0f},      {"StandingNoRot", false, 1.7f, 35.0f, 180, 35.0f},
      {"SeatedNoRot", false, 1.1f, 300.0f, 90, 300.0f},
  };
  json nodes = json::array({camera_rig(1.2)});
  float x = 1.0f;
  for (const Case& c : cases) {
    nodes.push_back(recenter_node(c.spot, {x, 0.25 * x, -x}, c.degree));
    x += 1.5f;
  }
  load(nodes);
  run_until(0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spot);
    // The trainee stands somewhere in the room, looking somewhere; the head pose is
    // relative to the rig, whose own heading is whatever the previous case left.
    head({0.3f, c.head_height, -0.2f}, 0.0f);
    const float rig_yaw = rig().yaw();
    head({0.3f, c.head_height, -0.2f}, c.head_yaw - rig_yaw);
    ASSERT_NEAR(yaw_diff(eye().yaw(), c.head_yaw), 0.0, 1e-3);
    auto& r = recenter(c.spot);
    EXPECT_FLOAT_EQ(r.cameraDefaultYValue, 1.2f);
    if (c.rotation)
      call(r, "ResetVRPosition");
    else
      call(r, "ResetVRPositionNoRot");
    expect_eye_over(c.spot, 1.2);
    EXPECT_NEAR(yaw_diff(eye().yaw(), c.expected_yaw), 0.0, 1e-3);
    EXPECT_EQ(rig().parent(), &node(c.spot));
    EXPECT_NEAR(r.cameraY, 1.2f - c.head_height, 1e-5);
  }
  EXPECT_EQ(errors(), 0u);
}

TEST_F(Recenter, TheRigFollowsTheNodeThatRecenteredItLast) {
  load(json::array({camera_rig(1.2), recenter_node("First", {1, 0, 0}, 0), recenter_node("Second", {-2, 0, 4}, 90)}));
  run_until(0.0);
  head({0, 1.5f, 0}, 0.0f);
  call(recenter("First"), "ResetVRPosition");
  call(recenter("Second"), "ResetVRPosition");
  EXPECT_EQ(rig().parent(), &node("Second"));
  node("First").set_position({10, 0, 10});
  expect_eye_over("Second", 1.2);
  node("Second").set_position({-3, 0.5f, 4});
  expect_eye_over("Second", 1.2);  // moving the node moves the view with it
}

TEST_F(Recenter, PlayOnCreateRecentersAt0_1sAndClearsTheViewFrom0_3s) {
  json spot = recenter_node("Spot", {2, 0, 2}, 90, true);
  load(json::array({camera_rig(1.2, 0.4), spot}));
  head({0.2f, 1.6f, 0.1f}, 10.0f);
  run_until(0.1 - kFrame);
  EXPECT_EQ(rig().parent(), nullptr) << "not before resetPositionTime";
  EXPECT_FLOAT_EQ(alpha(), 0.4f) << "the sphere shows its authored alpha until the fade starts";
  run_until(0.1 + kFrame);
  EXPECT_EQ(rig().parent(), &node("Spot"));
  expect_eye_over("Spot", 1.2);
  EXPECT_NEAR(yaw_diff(eye().yaw(), 90.0), 0.0, 1e-3);
  run_until(0.3 - kFrame);
  EXPECT_FLOAT_EQ(alpha(), 0.4f) << "no covering ramp at scene start";
  run_until(0.3 + kFrame);
  EXPECT_GT(alpha(), 0.98f) << "the clearing ramp starts covered";
  run_until(0.3 + 0.9 + kFrame);
  EXPECT_NEAR(alpha(), 0.5f, 0.02f);
  run_until(0.3 + 1.8 + 2 * kFrame);
  EXPECT_EQ(alpha(), 0.0f);
  EXPECT_EQ(errors(), 0u);
}

TEST_F(Recenter, WithoutPlayOnCreateNothingHappensAtStart) {
  load(json::array({camera_rig(1.2, 0.4), recenter_node("Spot", {2, 0, 2}, 90, false)}));
  head({0.2f, 1.6f, 0.1f}, 10.0f);
  const host::Vec3 before = eye().position();
  run_until(3.0);
  EXPECT_EQ(rig().parent(), nullptr);
  EXPECT_EQ(eye().position(), before);
  EXPECT_FLOAT_EQ(alpha(), 0.4f);
}

TEST_F(Recenter, ARigListedAfterTheRecenterNodeIsFound) {
  load(json::array({recenter_node("Spot", {1, 0, 1}, 45, true), camera_rig(1.4)}));
  run_until(0.2);
  EXPECT_EQ(errors(), 0u);
  EXPECT_FLOAT_EQ(recenter("Spot").cameraDefaultYValue, 1.4f);
  expect_eye_over("Spot", 1.4);
  EXPECT_NEAR(yaw_diff(eye().yaw(), 45.0), 0.0, 1e-3);
}

TEST_F(Recenter, MissingEyeOrRigIsAnAuthoringErrorAndMovesNothing) {
  // No rig at all: no node named "CenterEyeAnchor".
  load(json::array({{{"name", "Spot"}, {"components", json::array({{{"type", "Recenter_CameraUplneNovy"}}})}}}));
  run_until(0.0);
  EXPECT_EQ(errors(), 1u);
  auto& r = recenter("Spot");
  EXPECT_FALSE(world().guarded(r, "recenterDo", [&] { call(r, "recenterDo"); }));
  EXPECT_FALSE(world().guarded(r, "ResetVRPosition", [&] { call(r, "ResetVRPosition"); }));
  EXPECT_EQ(r.running_routines(), 0);
}

}  // namespace
}  // namespace rehabvr::testing
