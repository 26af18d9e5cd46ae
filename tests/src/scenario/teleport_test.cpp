// Teleport stations with both runners: the counter goes up at once, the rig moves at
// 2.0 s and the arrival hook sees the new place, the runner hears the completion at
// 3.4 s; recentering again goes to the start before a teleport and to the station
// reached last after it. Stations missing a field change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "linear_support.hpp"
#include "placement/TeleportAndBool.hpp"
#include "scenario/ProgressManager.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr::testing {
namespace {

class TeleportTest : public ::testing::Test {
 protected:
  placement::TeleportAndBool& station(const std::string& name) { return s.component<placement::TeleportAndBool>(name); }
  host::SceneNode& rig() { return *s.world().find("CameraRig"); }
  host::SceneNode& eye() { return *s.world().find("CenterEyeAnchor"); }
  host::SceneNode& place(const std::string& name) { return *s.world().find(name); }
  Probe& probe() { return s.component<Probe>("Probe"); }
  bool warned(const std::string& part) {
    for (const auto& w : s.log().texts(host::LogLevel::Warning))
      if (w.find(part) != std::string::npos) return true;
    return false;
  }
  // The eye stands over `spot` at the rig's eye height (1.2 m).
  void expect_at(const std::string& spot) {
    SCOPED_TRACE(spot);
    EXPECT_EQ(rig().parent(), &place(spot));
    EXPECT_NEAR(eye().position().x, place(spot).position().x, 1e-4);
    EXPECT_NEAR(eye().position().z, place(spot).position().z, 1e-4);
    EXPECT_NEAR(eye().position().y, place(spot).position().y + 1.2, 1e-4);
  }
  // A recenter request through the runner, then the 3.4 s of its sequence.
  void recenter_through(host::Component& runner, const char* op) {
    s.call(runner, op);
    s.run_until(s.world().time() + 3.5);
  }

  Session s;
};

TEST_F(TeleportTest, LinearRunnerCounterAtOnceMoveAt2sFlagAt3_4s) {
  LinearRecipe recipe;
  recipe.entries = {{"Walk", 0.0, 1, false, 0.0}, {"Look", 0.0, 2, false, 0.0}};
  s.load(make_linear_scene(recipe));
  auto& r = s.component<scenario::ProgressManager>("Progress_Manager");
  s.run_until(1.0);
  recenter_through(r, "znovuRecenter");
  expect_at("RecenterStart");  // before any teleport: the start recenter component
  const double t0 = s.world().time();
  s.call(station("StationA"), "teleport");
  EXPECT_EQ(r.teleportIndex(), 1) << "the counter moves before anything is seen";
  s.run_until(t0 + 2.0 - Session::kFrame);
  EXPECT_EQ(rig().parent(), &place("RecenterStart"));
  EXPECT_EQ(probe().count("arrived:StationA"), 0);
  s.run_until(t0 + 2.0);
  expect_at("StationA");
  EXPECT_NEAR(probe().first("arrived:StationA"), t0 + 2.0, 1e-9);
  s.run_until(t0 + 3.4 - Session::kFrame);
  EXPECT_FALSE(r.progress[0].bools[0]);
  s.run_until(t0 + 3.4 + Session::kFrame);
  EXPECT_TRUE(r.progress[0].bools[0]) << "TeleportDone is True(0) of the current entry";
  s.run_until(t0 + 4.0);
  EXPECT_EQ(r.index, 1);
  // Recentering again now goes to station A, with and without rotation.
  place("StationA").set_position({2.5f, 0, 0.5f});
  eye().set_local_position({0.4f, 0.1f, -0.3f});  // the trainee walked in the room
  recenter_through(r, "znovuRecenterNoRot");
  expect_at("StationA");
  recenter_through(r, "znovuRecenter");
  expect_at("StationA");
  EXPECT_NEAR(yaw_diff(eye().yaw(), 90.0), 0.0, 1e-3);
  EXPECT_EQ(s.log().texts(host::LogLevel::Error).size(), 0u);
}

TEST_F(TeleportTest, ElementStepRunnerCompletesItsTeleportStepAndRecentersAtTheStation) {
  SceneRecipe recipe;
  recipe.elements = json::array({element("E0", json::array({step("Teleport", 0.5, "T"), step("Other", 0.0, "O")}))});
  recipe.startClip = 1.0;
  s.load(make_scene(recipe));
  auto& r = s.component<scenario::ProgressManagerTesting>("Progress_Manager");
  s.run_until(2.0);
  recenter_through(r, "znovuRecenterNoRot");
  expect_at("RecenterStart");
  double t0 = s.world().time();
  s.call(station("StationA"), "teleport");
  EXPECT_EQ(r.teleportIndex(), 1);
  s.run_until(t0 + 3.4 + 0.5 + 2 * Session::kFrame);
  EXPECT_NEAR(probe().first("T"), t0 + 3.4 + 0.5, 2 * Session::kFrame)
      << "TeleportDone completes the step \"Teleport\"";
  recenter_through(r, "znovuRecenterNoRot");
  expect_at("StationA");
  t0 = s.world().time();
  s.call(station("StationB"), "teleport");
  s.run_until(t0 + 4.5);
  EXPECT_EQ(r.teleportIndex(), 2);
  expect_at("StationB");
  recenter_through(r, "znovuRecenterNoRot");
  expect_at("StationB");
  // With rotation this runner always uses its start recenter component.
  recenter_through(r, "znovuRecenter");
  expect_at("RecenterStart");
  EXPECT_EQ(s.log().texts(host::LogLevel::Error).size(), 0u);
}

TEST_F(TeleportTest, AStationMissingItsSphereOrRecenterCountsTheTeleportAndStops) {
  LinearRecipe recipe;
  recipe.entries = {{"Walk", 0.0, 1, false, 0.0}};
  json scene = make_linear_scene(recipe);
  // StationA loses its fade sphere, StationB its recenter component; a third points at
  // something that is not a runner.
  for (auto& n : scene["nodes"]) {
    if (n["name"] == "StationA") n["components"][1].erase("koule");
    if (n["name"] == "StationB") n["components"][1].erase("recenter");
  }
  json odd = testing::station("StationC", {5, 0, 5}, 0, "ProgressManager");
  odd["components"][1]["progress"] = {{"node", "Probe"}, {"component", "Probe"}};
  scene["nodes"].push_back(odd);
  s.load(scene);
  auto& r = s.component<scenario::ProgressManager>("Progress_Manager");
  s.run_until(1.0);
  EXPECT_TRUE(warned("is not a scenario runner")) << "StationC is said at load";
  for (const char* name : {"StationA", "StationB", "StationC"}) {
    SCOPED_TRACE(name);
    auto& st = station(name);
    EXPECT_FALSE(s.world().guarded(st, "teleport", [&] { s.call(st, "teleport"); }));
    EXPECT_EQ(st.running_routines(), 0);
  }
  s.run_until(6.0);
  EXPECT_EQ(r.teleportIndex(), 2) << "A and B count their teleport before stopping; C, without a runner, does not";
  EXPECT_EQ(rig().parent(), nullptr) << "nobody moved";
  EXPECT_FALSE(r.progress[0].bools[0]) << "and no step flag was set";
  // Recentering again now goes to the station fired last, B (A would miss its sphere
  // instead): it cannot recenter either.
  EXPECT_FALSE(s.world().guarded(r, "znovuRecenter", [&] { s.call(r, "znovuRecenter"); }));
  const auto errors = s.log().texts(host::LogLevel::Error);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return e.find("recenterDo: recenter (the station's recenter component) is not set") != std::string::npos;
  }));
  EXPECT_EQ(rig().parent(), nullptr);
}

TEST_F(TeleportTest, CounterAtItsMaximumIsNotRaised) {
  LinearRecipe recipe;
  recipe.entries = {{"Walk", 0.0, 1, false, 0.0}};
  s.load(make_linear_scene(recipe));
  auto& r = s.component<scenario::ProgressManager>("Progress_Manager");
  s.run_until(1.0);
  r.SetTeleportIndex(std::numeric_limits<std::int32_t>::max());
  s.call(station("StationA"), "teleport");
  EXPECT_EQ(r.teleportIndex(), std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(warned("the teleport counter is at its maximum"));
  s.run_until(5.0);
  expect_at("StationA");  // the teleport itself goes on
}

}  // namespace
}  // namespace rehabvr::testing
