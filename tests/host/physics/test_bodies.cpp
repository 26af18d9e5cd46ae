// Rigid bodies simulated through a real World, one physics step (0.02 s) per frame.
#include <glm/gtc/constants.hpp>

#include "physics_test_support.hpp"

namespace rehabvr::host::testing {
namespace {

class BodyTest : public PhysicsTest {
 protected:
  // Steps n frames (n physics steps).
  void run(int n) {
    for (int i = 0; i < n; ++i) world.step();
  }
  Rigidbody& ball(SceneNode& n, float radius = 0.5f) {
    sphere(n, radius, false);
    return n.add_component<Rigidbody>();
  }
};

TEST_F(BodyTest, FallsUnderGravity) {
  auto& n = node("Ball", {0, 10, 0});
  auto& rb = ball(n);
  run(50);  // one second
  // Bullet integrates velocity first, then position: the drop after n steps is
  // g dt^2 n (n + 1) / 2, a little more than g t^2 / 2.
  EXPECT_NEAR(rb.velocity.y, -9.81f, 1e-3f);
  EXPECT_NEAR(10.0f - n.position().y, 9.81f * 0.02f * 0.02f * 50 * 51 / 2, 1e-3f);
  EXPECT_NEAR(n.position().x, 0.0f, 1e-6f);
}

TEST_F(BodyTest, TheGravityOfTheServerApplies) {
  world.physics().gravity = {0, 0, 2};
  auto& n = node("Ball", {0, 0, 0});
  auto& rb = ball(n);
  run(50);
  EXPECT_NEAR(rb.velocity.z, 2.0f, 1e-4f);
  EXPECT_NEAR(n.position().y, 0.0f, 1e-6f);
}

TEST_F(BodyTest, WithoutGravityKeepsItsVelocity) {
  auto& n = node("Ball", {0, 1, 0});
  auto& rb = ball(n);
  rb.useGravity = false;
  rb.velocity = {1, 0, -2};
  run(50);
  EXPECT_NEAR(n.position().x, 1.0f, 1e-4f);
  EXPECT_NEAR(n.position().y, 1.0f, 1e-6f);
  EXPECT_NEAR(n.position().z, -2.0f, 1e-4f);
  EXPECT_NEAR(rb.velocity.x, 1.0f, 1e-5f);
  // A velocity written between steps is taken over by the next step.
  rb.velocity = {0, 0, 0};
  run(10);
  EXPECT_NEAR(n.position().x, 1.0f, 1e-4f);
}

TEST_F(BodyTest, AngularVelocityTurnsTheNode) {
  auto& n = node("Wheel", {0, 0, 0});
  auto& rb = ball(n);
  rb.useGravity = false;
  rb.angularVelocity = {0, glm::half_pi<float>(), 0};  // a quarter turn per second about +Y
  run(50);
  EXPECT_NEAR(n.yaw(), 90.0f, 0.1f);
  EXPECT_NEAR(rb.angularVelocity.y, glm::half_pi<float>(), 1e-4f);
  EXPECT_NEAR(n.position().x, 0.0f, 1e-5f);
}

TEST_F(BodyTest, ComesToRestOnAStaticCollider) {
  auto& floor = node("Floor", {0, -0.5f, 0});
  box(floor, {10, 1, 10}, false);
  auto& n = node("Ball", {0, 2, 0});
  auto& rb = ball(n, 0.5f);
  run(150);
  EXPECT_NEAR(n.position().y, 0.5f, 0.02f);
  EXPECT_NEAR(rb.velocity.y, 0.0f, 0.05f);
  EXPECT_NEAR(floor.position().y, -0.5f, 1e-6f);  // static colliders stay where their node is
}

TEST_F(BodyTest, FallsThroughTriggers) {
  auto& v = node("Volume", {0, 0, 0});
  box(v, {10, 1, 10}, true);
  auto& n = node("Ball", {0, 2, 0});
  ball(n, 0.5f);
  run(50);
  EXPECT_LT(n.position().y, -2.0f);
}

TEST_F(BodyTest, KinematicFollowsItsNodeAndPushesDynamicBodies) {
  auto& paddle = node("Paddle", {-2, 0, 0});
  box(paddle, {1, 1, 1}, false);
  auto& kin = paddle.add_component<Rigidbody>();
  kin.isKinematic = true;  // gravity stays on, but a kinematic body does not fall
  auto& n = node("Ball", {0, 0, 0});
  auto& rb = ball(n, 0.25f);
  rb.useGravity = false;
  for (int i = 0; i < 60; ++i) {
    paddle.set_position({-2.0f + 0.04f * i, 0, 0});  // 2 m/s along +X
    world.step();
    EXPECT_NEAR(paddle.position().y, 0.0f, 1e-6f);
    EXPECT_NEAR(paddle.position().x, -2.0f + 0.04f * i, 1e-5f);
  }
  EXPECT_GT(rb.velocity.x, 1.0f);
  EXPECT_GT(n.position().x, 0.5f);
}

TEST_F(BodyTest, SwitchingKinematicStopsAndStartsTheSimulation) {
  auto& n = node("Ball", {0, 5, 0});
  auto& rb = ball(n);
  run(10);
  const float y = n.position().y;
  rb.isKinematic = true;
  run(10);
  EXPECT_EQ(n.position().y, y);
  rb.isKinematic = false;
  rb.velocity = {0, 0, 0};
  run(1);
  // Starts from rest where the node was.
  EXPECT_NEAR(n.position().y, y - 9.81f * 0.02f * 0.02f, 1e-5f);
}

TEST_F(BodyTest, ANodeMovedByItsParentTakesTheBodyAlong) {
  // A held object: dynamic, no gravity, child of the hand; its velocity zeroed every frame.
  auto& hand = node("Hand", {0, 1, 0});
  auto& n = node("Cube", {0, 1, 0.1f}, &hand);
  box(n, {0.1f, 0.1f, 0.1f}, false);
  auto& rb = n.add_component<Rigidbody>();
  rb.useGravity = false;
  for (int i = 1; i <= 20; ++i) {
    hand.set_position({0.05f * i, 1, 0});
    rb.velocity = {0, 0, 0};
    world.step();
    EXPECT_NEAR(n.position().x, 0.05f * i, 1e-5f) << "frame " << i;
    EXPECT_NEAR(n.position().z, 0.1f, 1e-5f);
  }
}

TEST_F(BodyTest, ASwitchedOffBodyLeavesItsNodeAlone) {
  auto& n = node("Ball", {0, 5, 0});
  auto& rb = ball(n);
  rb.set_enabled(false);
  run(20);
  EXPECT_EQ(n.position().y, 5.0f);
  rb.set_enabled(true);
  run(1);
  EXPECT_LT(n.position().y, 5.0f);
}

TEST_F(BodyTest, CollidersOfChildNodesBelongToTheBody) {
  // The child's solid collider moves with the body and lands it on the floor; without
  // being part of the body it would be a static obstacle holding the body up.
  auto& floor = node("Floor", {0, -0.5f, 0});
  box(floor, {10, 1, 10}, false);
  auto& n = node("Body", {0, 2, 0});
  n.add_component<Rigidbody>();
  auto& foot = node("Foot", {0, 1.5f, 0}, &n);
  sphere(foot, 0.25f, false);
  run(150);
  EXPECT_NEAR(foot.position().y, 0.25f, 0.03f);
  EXPECT_NEAR(n.position().y, 0.75f, 0.03f);
}

}  // namespace
}  // namespace rehabvr::host::testing
