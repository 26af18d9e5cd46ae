// The XR rig and hand stand-ins and the keyboard's key-down test.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/input/keyboard.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/xr/xr_rig.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host {
namespace {

using ::testing::HasSubstr;

// Loads small scenes into a world and checks the rig and hands they create, then tests the
// keyboard through a plain world without a scene. The fixture registers the component types before
// a test loads anything, since the loader finds them through the registry. The registry is
// declared before the world that takes its address, so it is built first and destroyed last.
class XrTest : public ::testing::Test {
 protected:
  XrTest() { testing::register_test_components(registry); }
  // Returns the loader's error messages; an empty list means the scene loaded.
  std::vector<std::string> load(const std::string& text) {
    return SceneFiles(registry, ".").load_text(world, text, "x.json");
  }
  Registry registry;
  World world{&registry};
};

TEST_F(XrTest, TheCentreEyeFollowsTheHeadPoseInTheRigsTrackingSpace) {
  // An assertion, because the lines below dereference what the scene should have created.
  ASSERT_TRUE(load(testing::kRigScene).empty());
  XrRig& rig = *world.find_component<XrRig>();
  SceneNode& eye = *world.find("CenterEyeAnchor");
  EXPECT_EQ(&rig.center_eye(), &eye);
  EXPECT_EQ(rig.head_position(), Vec3(0, 1.5f, 0));  // the scene's pose until tracking reports one

  rig.set_head_pose({0.1f, 1.2f, -0.3f}, quat_from_euler({0, 350, 0}));
  EXPECT_EQ(eye.local_position(), Vec3(0.1f, 1.2f, -0.3f));
  // Yaw passes through a quaternion, so it is compared with a tolerance; it reads 350, not -10.
  EXPECT_NEAR(eye.yaw(), 350.0f, 1e-3f);

  // Turning and moving the rig (a recenter) carries the eye; the head pose stays.
  SceneNode& rigNode = *world.find("CameraRig");
  // The yaws add up: 20 + 350 = 370, which reads as 10. The rig stays at height 0 and turns about
  // the vertical axis, so the eye's world height remains 1.2.
  rigNode.set_position({2, 0, 0});
  rigNode.set_euler_angles({0, 20, 0});
  EXPECT_NEAR(eye.yaw(), 10.0f, 1e-3f);
  EXPECT_NEAR(eye.position().y, 1.2f, 1e-5f);
  EXPECT_EQ(rig.head_position(), Vec3(0.1f, 1.2f, -0.3f));
}

// The scene itself loads without errors; the missing node shows only when the head pose is set.
// The child "CenterEye" does not count, as the name must match in full.
TEST_F(XrTest, ARigWithoutCentreEyeIsAnAuthoringError) {
  ASSERT_TRUE(load(R"({"nodes": [{"name": "Rig", "components": [{"type": "XrRig"}],
                                  "children": [{"name": "CenterEye"}]}]})")
                  .empty());
  XrRig& rig = *world.find_component<XrRig>();
  try {
    rig.set_head_pose({0, 1, 0}, Quat(1, 0, 0, 0));
    ADD_FAILURE() << "no error";
  } catch (const AuthoringError& e) {
    EXPECT_STREQ(e.what(), "the XR rig Rig has no node named \"CenterEyeAnchor\"");
  }
}

// The right hand leaves out both keys and so shows the defaults: right side, tracked.
TEST_F(XrTest, HandsAreAuthoredWithTheirSideAndTrackedState) {
  ASSERT_TRUE(load(R"({"nodes": [
      {"name": "LeftHand", "components": [{"type": "XrHand", "hand": "Left", "tracked": false}]},
      {"name": "RightHand", "components": [{"type": "XrHand"}]}]})")
                  .empty());
  XrHand& left = *world.find("LeftHand")->get_component<XrHand>();
  XrHand& right = *world.find("RightHand")->get_component<XrHand>();
  EXPECT_EQ(left.hand, Hand::Left);
  EXPECT_FALSE(left.isTracked());
  EXPECT_EQ(right.hand, Hand::Right);
  EXPECT_TRUE(right.isTracked());
  left.set_tracked(true);
  EXPECT_TRUE(left.isTracked());

  // A second world keeps the faulty scene apart from the hands above. The bad value comes back as
  // a list entry, not as an exception.
  World other{&registry};
  const auto errors =
      SceneFiles(registry, ".")
          .load_text(other, R"({"nodes": [{"name": "H", "components": [{"type": "XrHand", "hand": "right"}]}]})",
                     "h.json");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("h.json: H: XrHand.hand: expected one of \"Left\", \"Right\", found \"right\""));
}

TEST(Keyboard, AKeyIsDownInTheFrameItWasPressedInOnly) {
  World world;
  input::Keyboard keyboard(world);
  // The keyboard exists, but key_down looks it up through the world, which has not been given it.
  EXPECT_FALSE(input::key_down(world, input::Key::Space));  // no keyboard attached yet
  world.provide<input::Keyboard>(&keyboard);
  bool pressed = false;
  // The press happens inside frame 3, before the step returns, so the check after that step must
  // already see it.
  world.add_frame_begin([&] {
    if (world.frame() == 3 && !pressed) {
      keyboard.press(input::Key::Space);
      pressed = true;
    }
  });
  // Five steps look at frames on both sides of the press, so a key that stayed down would add a
  // second entry.
  std::vector<long long> down, other;
  for (int i = 0; i < 5; ++i) {
    world.step();
    if (input::key_down(world, input::Key::Space)) down.push_back(world.frame());
    if (input::key_down(world, input::Key::Return)) other.push_back(world.frame());
  }
  EXPECT_EQ(down, std::vector<long long>{3});
  EXPECT_TRUE(other.empty());
  // Taking the keyboard away makes key_down answer false again.
  world.provide<input::Keyboard>(nullptr);
  EXPECT_FALSE(input::key_down(world, input::Key::Space));
}

TEST(Keyboard, KeysAreNamedOneToOne) {
  const auto names = input::key_names();
  // Adding or removing a key changes this count.
  EXPECT_EQ(names.size(), 57u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto key = input::key_from_name(names[i]);
    ASSERT_TRUE(key) << names[i];
    // The names are listed in the order of the enum's values, starting at 0, so a position
    // converts directly to a key.
    EXPECT_EQ(static_cast<std::size_t>(*key), i);
    EXPECT_EQ(input::to_string(*key), names[i]);
  }
  EXPECT_EQ(input::to_string(input::Key::Space), "Space");
  EXPECT_EQ(input::to_string(input::Key::Alpha1), "Alpha1");
  // Lookup is case-sensitive, and an unknown or empty name gives no key.
  EXPECT_FALSE(input::key_from_name("space"));
  EXPECT_FALSE(input::key_from_name(""));
}

}  // namespace
}  // namespace rehabvr::host
