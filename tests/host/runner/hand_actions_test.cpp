// The trainee script's hand actions: grip, carry, and moves in the parent's or the
// tracking space, played on a rig read from a scene file, one 0.02 s frame at a time.
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/runner/trainee_script.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The right hand at (0, 1, 0) in the rig's tracking space, its thumb tip Finger1 and
// finger tip Finger2 10 cm apart on the hand's x axis.
constexpr const char* kHandScene = R"({"nodes": [
  {"name": "CameraRig", "components": [{"type": "XrRig"}], "children": [
    {"name": "TrackingSpace", "children": [
      {"name": "CenterEyeAnchor", "position": [0, 1.6, 0]},
      {"name": "RightHand", "position": [0, 1, 0], "components": [{"type": "XrHand", "hand": "Right"}], "children": [
        {"name": "Finger1", "position": [-0.05, 0, 0]},
        {"name": "Finger2", "position": [0.05, 0, 0]}]}]}]},
  {"name": "Box", "position": [2, 0, 0]}]})";

// A test calls play once and then steps the world with run_until; the script does its work at the
// beginning of each of those frames.
class HandActions : public ::testing::Test {
 protected:
  HandActions() : world(&registry(), settings()), files(registry(), ".") {}

  // Built on first use and shared by the tests of this fixture, which do not change it. Being
  // static, it is ready before the members are constructed and outlives each world that points to
  // it.
  static Registry& registry() {
    static Registry r = [] {
      Registry reg;
      testing::register_test_components(reg);
      return reg;
    }();
    return r;
  }
  // Frame and physics step are both 0.02 s, so times in the scripts that are multiples of it fall
  // on a frame.
  static WorldSettings settings() {
    WorldSettings s;
    s.frame_duration = 0.02;
    s.physics_step = 0.02;
    return s;
  }

  // The actions go through text and parse_script as a script file would, so they meet the same
  // checks on reading. Call it once per test, since each call adds another frame callback.
  void play(json actions) {
    auto errs = files.load_text(world, kHandScene, "scene.json");
    ASSERT_TRUE(errs.empty()) << errs.front();
    player = std::make_unique<ScriptPlayer>(
        parse_script(json{{"actions", actions}}.dump(), "trainee.json", ActionTable::standard()), world, registry(),
        nullptr);
    // The callback looks up player through the fixture when a frame begins, so player has to stay
    // in place as long as the world is stepped.
    world.add_frame_begin([this] { player->frame_begin(); });
  }
  // Sums of 0.02 can end a hair below the wanted time; the 1e-9 keeps that from adding one more
  // frame.
  void run_until(double t) {
    while (world.time() + 1e-9 < t) world.step();
  }
  SceneNode& node(const char* name) { return *world.find_any(name); }
  // Measured between world positions, so it holds wherever the hand has been carried.
  float gap() { return glm::distance(node("Finger1").position(), node("Finger2").position()); }

  World world;
  SceneFiles files;
  std::unique_ptr<ScriptPlayer> player;
};

void expect_near(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The wanted distance between the tips in metres, and the seconds taken to reach it from the 0.1 m
// of the scene.
struct GripCase {
  double gap, duration;
};
class Grip : public HandActions, public ::testing::WithParamInterface<GripCase> {};

TEST_P(Grip, BringsTheTipsToTheGapAboutTheirMidpointOverTheDuration) {
  const auto c = GetParam();
  play(json::array({{{"at", 0.2}, {"action", "grip"}, {"hand", "Right"}, {"gap", c.gap}, {"duration", c.duration}}}));
  // A grip without a duration is done at once and has no half way. Otherwise the gap changes
  // evenly: from 0.1 to 0.03 it is 0.065 after half the time.
  if (c.duration > 0) {
    run_until(0.2 + c.duration / 2);
    EXPECT_NEAR(gap(), (0.1 + c.gap) / 2, 1e-5) << "half way";
  }
  // Two frames beyond the end, so the last pose has been set and the player has had the chance to
  // report that it is finished.
  run_until(0.2 + c.duration + 0.04);
  EXPECT_NEAR(gap(), c.gap, 1e-6);
  // Both tips must have moved equally: their midpoint is still the hand's centre, where it was at
  // the start.
  expect_near((node("Finger1").position() + node("Finger2").position()) * 0.5f, {0, 1, 0});
  EXPECT_TRUE(player->finished());
  EXPECT_FALSE(player->failed()) << player->failure();
}

// These cover closing, closing at once, opening beyond the starting 0.1 m, and a quick close that
// lasts just four frames.
INSTANTIATE_TEST_SUITE_P(Cases, Grip,
                         ::testing::Values(GripCase{0.03, 0.2}, GripCase{0.05, 0.0}, GripCase{0.2, 0.4},
                                           GripCase{0.01, 0.08}));

// Both actions start at 0.1, but the grip runs until 0.5 and the carry ends at 0.4, so the fingers
// go on closing after the hand has stopped.
TEST_F(HandActions, AGripFollowsTheHandWhileItIsCarried) {
  play(json::array({{{"at", 0.1}, {"action", "grip"}, {"hand", "Right"}, {"gap", 0.04}, {"duration", 0.4}},
                    {{"at", 0.1},
                     {"action", "carry"},
                     {"node", "RightHand"},
                     {"path", json::array({json::array({0.5, 1.2, 0}), json::array({0.5, 1.2, 0.4})})},
                     {"duration", 0.3}}}));
  run_until(0.3);
  // While both go on, the tips stay on the hand's axis about its centre.
  const Vec3 hand = node("RightHand").position();
  // Compared with where the hand is now. Tips steered towards world positions fixed at the start
  // of the grip would lag behind it.
  expect_near((node("Finger1").position() + node("Finger2").position()) * 0.5f, hand);
  run_until(0.6);
  expect_near(node("RightHand").position(), {0.5f, 1.2f, 0.4f});
  // The final gap of 0.04 is shared evenly about the hand at x = 0.5, so the tips are at 0.48 and
  // 0.52.
  expect_near(node("Finger1").position(), {0.48f, 1.2f, 0.4f});
  expect_near(node("Finger2").position(), {0.52f, 1.2f, 0.4f});
}

TEST_F(HandActions, CarryGoesThroughThePathAtAnEvenSpeed) {
  // From (2, 0, 0): 1 m along x, then 3 m along z; 4 m in 0.8 s.
  play(json::array({{{"at", 0.2},
                     {"action", "carry"},
                     {"node", "Box"},
                     {"path", json::array({json::array({3, 0, 0}), json::array({3, 0, 3})})},
                     {"duration", 0.8}}}));
  // After 0.2 of the 0.8 s the box has gone 1 of the 4 metres. If each leg took the same time
  // instead, it would be only half way to the corner, at x = 2.5.
  run_until(0.4);  // a quarter: the corner
  expect_near(node("Box").position(), {3, 0, 0});
  run_until(0.6);  // half: 1 m past the corner
  expect_near(node("Box").position(), {3, 0, 1});
  // The carry ended at 1.0, and the box must stay on the last point of the path.
  run_until(1.2);
  expect_near(node("Box").position(), {3, 0, 3});
}

// The hand arrives at (1, 1, 1) at 0.3 while the finger is still moving until 0.5. The finger's
// target is an offset from the hand, so it ends at (1, 1, 1) + (0, 0, 0.1) in the world.
TEST_F(HandActions, AMoveInParentSpaceKeepsItsPlaceOnAMovingParent) {
  play(json::array({{{"at", 0.1},
                     {"action", "move"},
                     {"node", "Finger2"},
                     {"space", "parent"},
                     {"to", json::array({0, 0, 0.1})},
                     {"duration", 0.4}},
                    {{"at", 0.1},
                     {"action", "carry"},
                     {"node", "RightHand"},
                     {"path", json::array({json::array({1, 1, 1})})},
                     {"duration", 0.2}}}));
  run_until(0.6);
  expect_near(node("Finger2").position(), {1, 1, 1.1f});
  expect_near(node("Finger2").local_position(), {0, 0, 0.1f});
}

TEST_F(HandActions, APoseInTrackingSpaceSurvivesARecenter) {
  play(json::array({{{"at", 0.1},
                     {"action", "move"},
                     {"node", "Box"},
                     {"space", "tracking"},
                     {"to", json::array({0.2, 1, 0.3})},
                     {"duration", 0.4}}}));
  run_until(0.3);
  // Half way through the move, so the second half has to be worked out from the new place of the
  // rig. A target turned into world space once at the start would miss.
  node("CameraRig").set_position({1, 0, 0});  // the rig is recentered during the move
  node("CameraRig").set_rotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0)));
  run_until(0.6);
  // (0.2, 1, 0.3) in the turned and moved tracking space.
  const Vec3 expected = Vec3(1, 0, 0) + glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0)) * Vec3(0.2f, 1, 0.3f);
  expect_near(node("Box").position(), expected);
}

struct BadHandAction {
  const char* what;
  json action;
  const char* error;
};
class BadHandActions : public ::testing::TestWithParam<BadHandAction> {};

TEST_P(BadHandActions, AreRefusedWhenTheScriptIsRead) {
  const auto& c = GetParam();
  json a = c.action;
  // Each action gets a valid time here, so a missing "at" cannot be the reason for the refusal.
  a["at"] = 0;
  try {
    parse_script(json{{"actions", json::array({a})}}.dump(), "trainee.json", ActionTable::standard());
    // Reached only if the script was accepted. Reading alone must refuse it, as no world or player
    // exists in this test.
    ADD_FAILURE() << c.what << ": no error";
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.what(), HasSubstr(c.error)) << c.what;
  }
}

// Each case has one mistake, and the expected text is just the part of the message that points to
// it. Hand names are case-sensitive, so "right" is refused, and "rig" is accepted only together
// with the tracking space.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHandActions,
    ::testing::Values(
        BadHandAction{
            "grip without hand", {{"action", "grip"}, {"gap", 0.03}}, "needs \"hand\": \"Left\" or \"Right\""},
        BadHandAction{"grip of a third hand", {{"action", "grip"}, {"hand", "right"}, {"gap", 0.03}}, "needs \"hand\""},
        BadHandAction{"negative gap", {{"action", "grip"}, {"hand", "Left"}, {"gap", -0.01}}, "needs \"gap\""},
        BadHandAction{"closed to nothing", {{"action", "grip"}, {"hand", "Left"}, {"gap", 0}}, "more than 0 metres"},
        BadHandAction{"no fingers",
                      {{"action", "grip"}, {"hand", "Left"}, {"gap", 0.01}, {"fingers", json::array()}},
                      "\"fingers\" must be a non-empty array"},
        BadHandAction{"negative duration",
                      {{"action", "grip"}, {"hand", "Left"}, {"gap", 0.01}, {"duration", -1}},
                      "\"duration\" must be 0 or more seconds"},
        BadHandAction{"carry without path", {{"action", "carry"}, {"node", "Box"}}, "needs \"path\""},
        BadHandAction{"carry along an empty path",
                      {{"action", "carry"}, {"node", "Box"}, {"path", json::array()}},
                      "needs \"path\""},
        BadHandAction{"carry to a short point",
                      {{"action", "carry"}, {"node", "Box"}, {"path", json::array({json::array({1, 2})})}},
                      "\"path[0]\" must be an array of 3 numbers"},
        BadHandAction{"unknown space",
                      {{"action", "move"}, {"node", "Box"}, {"to", json::array({0, 0, 0})}, {"space", "local"}},
                      "\"space\" must be \"world\", \"parent\" or \"tracking\""},
        BadHandAction{"rig outside tracking space",
                      {{"action", "carry"},
                       {"node", "Box"},
                       {"path", json::array({json::array({0, 0, 0})})},
                       {"rig", "CameraRig"}},
                      "\"rig\" belongs to \"space\": \"tracking\""}));

// Thumb and finger are the same node, so their midpoint is the tip itself and there is no
// direction to move it in. This depends on the scene, so the script reads without error and fails
// while it runs.
TEST_F(HandActions, AGripWithATipAtItsCentreFailsTheScript) {
  play(json::array({{{"at", 0.1},
                     {"action", "grip"},
                     {"hand", "Right"},
                     {"gap", 0.03},
                     {"thumb", "Finger1"},
                     {"fingers", json::array({"Finger1"})}}}));
  // The failure is kept in the player and does not come out of step as an exception.
  run_until(0.2);
  EXPECT_TRUE(player->failed());
  EXPECT_THAT(player->failure(), HasSubstr("at the grip's centre"));
}

}  // namespace
}  // namespace rehabvr::host::runner
