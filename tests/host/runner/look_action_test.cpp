// The trainee script's "look" action: the head turns towards a node or a point over a
// duration, by scene time, in the rig's tracking space, following a moving node; and
// what a script may not ask of it.
#include <cmath>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/runner/look_action.hpp"
#include "host/runner/session_runner.hpp"
#include "host/scene_node.hpp"
#include "host/xr/xr_rig.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// The name becomes part of the test's name, so it must be unique and made of letters and digits
// without spaces.
struct BadLook {
  const char* name;
  const char* action;
  const char* message;
};

class BadLooks : public ::testing::TestWithParam<BadLook> {};

TEST_P(BadLooks, AreRefusedWhenTheScriptIsRead) {
  try {
    parse_script(std::string(R"({"actions": [)") + GetParam().action + "]}", "trainee.json", ActionTable::standard());
    ADD_FAILURE() << "accepted";
  } catch (const ScriptError& e) {
    // The front part is the same for each case: the file, the position of the action counted from
    // 0, and its kind, so an author can find the action in a long script.
    EXPECT_THAT(e.what(), HasSubstr(std::string("trainee.json: actions[0] (look): ") + GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadLooks,
    ::testing::Values(
        BadLook{"NoTarget", R"({"at": 0, "action": "look"})", "needs either \"node\" (a node to look at) or \"point\""},
        BadLook{"BothTargets", R"({"at": 0, "action": "look", "node": "Zone", "point": [0, 0, 1]})", "needs either"},
        BadLook{"ShortPoint", R"({"at": 0, "action": "look", "point": [0, 1]})",
                "\"point\" must be an array of 3 numbers"},
        BadLook{"EmptyNode", R"({"at": 0, "action": "look", "node": ""})",
                "\"node\" must be the name or path of a node"},
        BadLook{"NegativeDuration", R"({"at": 0, "action": "look", "point": [0, 0, 1], "duration": -1})",
                "\"duration\" must be a number of seconds, 0 or more"},
        BadLook{"TextDuration", R"({"at": 0, "action": "look", "point": [0, 0, 1], "duration": "1s"})", "\"duration\""},
        BadLook{"UnknownKey", R"({"at": 0, "action": "look", "point": [0, 0, 1], "speed": 2})",
                "unknown key \"speed\""}),
    [](const auto& info) { return std::string(info.param.name); });

class LookTest : public ::testing::Test {
 protected:
  LookTest() {
    testing::register_test_components(registry);
    dir.write("scenes/rig.json", testing::kRigScene);
  }
  // Writes the same script.json each time, so a test that calls it again replaces the earlier
  // script. The session is not started: the caller either calls run, or prepare, step and finish
  // in that order.
  std::unique_ptr<SessionRunner> make(const std::string& actions) {
    RunOptions o;
    o.scene = "rig";
    o.scenes_dir = dir / "scenes";
    o.fps = 50;
    o.script_file = dir.write("script.json", R"({"actions": [)" + actions + "]}");
    auto r = std::make_unique<SessionRunner>(registry, std::move(o));
    // Keeps the messages of the session in the fixture, where tests read them and failed
    // assertions show them.
    r->set_output(out, err);
    return r;
  }
  // Stops early when step reports that the run is over, since the time would then no longer
  // advance and the loop would not end.
  static void step_to(SessionRunner& r, double t) {
    while (r.world().time() < t - 1e-9)
      if (!r.step()) break;
  }
  // Angle in degrees between the eye's forward direction and the direction to `point`.
  static float off_by(SessionRunner& r, const Vec3& point) {
    SceneNode& eye = *r.world().find("CenterEyeAnchor");
    const Vec3 to = glm::normalize(point - eye.position());
    // Rounding can take the dot product of two unit vectors slightly past 1, where acos gives NaN;
    // the clamp keeps an exact hit at 0 degrees.
    return glm::degrees(std::acos(std::clamp(glm::dot(eye.forward(), to), -1.0f, 1.0f)));
  }

  Registry registry;
  TempDir dir;
  std::ostringstream out, err;
};

TEST_F(LookTest, TheHeadTurnsByTheSceneTimeAndEndsLookingAtThePoint) {
  // The point lies straight along +Z at the height of the eye, so the turn is pure yaw, from 90 to
  // 0 degrees between 0.2 and 1.2 s.
  auto r = make(R"({"at": 0, "action": "head", "rotation": [0, 90, 0]},
                   {"at": 0.2, "action": "look", "point": [0, 1.5, 10], "duration": 1.0})");
  ASSERT_EQ(r->prepare(), kExitOk) << err.str();
  step_to(*r, 0.2);
  SceneNode& eye = *r->world().find("CenterEyeAnchor");
  EXPECT_NEAR(eye.yaw(), 90.0f, 1e-3f);  // the turn starts where the head is
  step_to(*r, 0.7);
  EXPECT_NEAR(eye.yaw(), 45.0f, 1e-2f);  // half the time, half the turn
  step_to(*r, 1.2);
  EXPECT_LT(off_by(*r, {0, 1.5f, 10}), 1e-2f);
  EXPECT_NEAR(eye.euler_angles().z, 0.0f, 1e-3f);  // no roll
  step_to(*r, 1.4);
  EXPECT_TRUE(r->script()->finished());
  EXPECT_EQ(r->finish(), kExitOk);
}

TEST_F(LookTest, LooksDownAtANodeAndFollowsItWhileTurning) {
  auto r = make(R"({"at": 0, "action": "look", "node": "Zone"},
                   {"at": 0.1, "action": "look", "node": "Stick", "duration": 0.5},
                   {"at": 0.2, "action": "move", "node": "Stick", "to": [2, 3, 1], "duration": 0.2})");
  ASSERT_EQ(r->prepare(), kExitOk) << err.str();
  ASSERT_TRUE(r->step());
  EXPECT_LT(off_by(*r, {0, 1, 1}), 1e-2f);  // at once without a duration
  // The eye is at height 1.5 and the zone 0.5 lower at a distance of 1, so the pitch is atan(0.5),
  // about 26.6 degrees; a positive x angle looks down.
  EXPECT_NEAR(r->world().find("CenterEyeAnchor")->euler_angles().x, glm::degrees(std::atan(0.5f)),
              1e-2f);  // pitch down
  // The stick arrives at 0.4, before the look ends at 0.6, so the last part of the turn aims at
  // its final place.
  step_to(*r, 0.6);
  EXPECT_LT(off_by(*r, {2, 3, 1}), 1e-2f);  // where the node is now, not where it was
}

TEST_F(LookTest, TheTurnIsInTheRigsTrackingSpace) {
  auto r = make(R"({"at": 0.1, "action": "look", "point": [5, 1.5, 0]})");
  ASSERT_EQ(r->prepare(), kExitOk) << err.str();
  // Turned after prepare but before the action is due at 0.1, so the look has to use the rig as it
  // stands when it starts.
  r->world().find("CameraRig")->set_euler_angles({0, 90, 0});  // recentered: the rig faces +X
  step_to(*r, 0.1);
  EXPECT_LT(off_by(*r, {5, 1.5f, 0}), 1e-2f);
  EXPECT_NEAR(r->world().find_component<XrRig>()->head_rotation().w, 1.0f, 1e-4f);  // straight ahead in tracking space
}

TEST_F(LookTest, ATargetDestroyedDuringTheTurnFailsTheRun) {
  // The zone disappears half way through the turn. The look needs its position in each frame, so
  // the action fails, and with it the run.
  auto r = make(R"({"at": 0, "action": "look", "node": "Zone", "duration": 1},
                   {"at": 0.5, "action": "call", "node": "Zone", "operation": "Destroy"})");
  EXPECT_EQ(r->run(), kExitBadInput);
  EXPECT_THAT(err.str(), HasSubstr("actions[0] (look): the node \"Zone\" was destroyed while the head turned to it"));
}

TEST_F(LookTest, ASceneWithoutRigOrTargetFailsTheAction) {
  // The first case lacks the node to look at; in the second the node Lamp exists but carries no
  // rig.
  for (const auto& [action, message] : std::vector<std::pair<std::string, std::string>>{
           {R"({"at": 0, "action": "look", "node": "Nowhere"})", "actions[0] (look): no node named \"Nowhere\""},
           {R"({"at": 0, "action": "look", "point": [0, 0, 1], "rig": "Lamp"})",
            "the node \"Lamp\" has no XrRig component"}}) {
    // Both runs write to the same stream, so the text of the first is removed before the second is
    // checked.
    err.str("");
    EXPECT_EQ(make(action)->run(), kExitBadInput);
    EXPECT_THAT(err.str(), HasSubstr(message));
  }
}

TEST(LookRotation, HasNoRollAndGivesIdentityForNoDirection) {
  // look_rotation gives a rotation relative to this space, so it is multiplied by the space again
  // before it is compared with the world direction.
  const Quat space = quat_from_euler({0, 30, 0});
  // The directions have different lengths, which must not matter, and none points straight up or
  // down, where a level right vector would not fix the rotation.
  for (const Vec3& d : {Vec3(1, 0, 0), Vec3(0, -1, 1), Vec3(-2, 3, -4), Vec3(0, 0, 1)}) {
    const Quat q = space * look_rotation(space, d);
    EXPECT_LT(glm::length(q * kForward - glm::normalize(d)), 1e-5f);
    EXPECT_NEAR(glm::dot(q * kRight, kUp), 0.0f, 1e-5f);  // the right vector stays level
  }
  // A zero vector cannot be normalized, so it is answered with the exact identity, written with w
  // first, whatever the space is.
  EXPECT_EQ(look_rotation(space, Vec3(0.0f)), Quat(1, 0, 0, 0));
}

}  // namespace
}  // namespace rehabvr::host::runner
