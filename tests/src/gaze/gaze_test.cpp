// Gaze activation from scene files: the eye's ray through the host's ray cast, the
// dwell time on gaze objects (broken, resumed, carried over), the layer ray casts skip,
// the ray's length and a target destroyed while looked at. Frames of 0.02 s.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "gaze/EyeCast.hpp"
#include "gaze/EyeCastObject.hpp"
#include "host/physics/collider.hpp"
#include "src/triggers/trigger_scene.hpp"

namespace rehabvr::gaze {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using triggers::testing::hit;
using triggers::testing::json;
using triggers::testing::position;

// A 1 m solid box at (x, 0, 5) with a gaze object.
json gazeable(const std::string& name, float x, double seconds) {
  return {{"name", name},
          {"position", position(x, 0, 5)},
          {"components",
           json::array({{{"type", "Collider"}, {"size", position(1, 1, 1)}},
                        {{"type", "EyeCastObject"}, {"activatedTime", seconds}, {"events", hit(name.c_str())}}})}};
}

class GazeTest : public triggers::testing::TriggerScene {
 protected:
  // The eye at the origin looks along +Z through a visor (the head's own collider) on
  // the layer ray casts skip. A and B are gaze objects (2 s), Wall a box without one,
  // and at (0, 0, -5) behind the eye there is nothing at all.
  // The eye starts looking away from everything.
  void build(int distance = 100, int visor_layer = host::kIgnoreRaycastLayer, const json& extra = json::array()) {
    json nodes = {
        {{"name", "Eye"},
         {"rotation", position(0, 180, 0)},
         {"components", json::array({{{"type", "EyeCast"}, {"distance", distance}}})}},
        {{"name", "Visor"},
         {"position", position(0, 0, 0.5f)},
         {"components", json::array({{{"type", "Collider"}, {"size", position(4, 1, 0.1f)}, {"layer", visor_layer}}})}},
        gazeable("A", 0, 2.0),
        gazeable("B", 3, 2.0),
        {{"name", "Wall"},
         {"position", position(-3, 0, 5)},
         {"components", json::array({{{"type", "Collider"}, {"size", position(1, 1, 1)}}})}}};
    for (const auto& n : extra) nodes.push_back(n);
    load(nodes);
  }
  // Turns the eye towards a point (or away from everything with nullptr).
  void look_at(const char* target) {
    const host::Vec3 to = target ? node(target).position() : host::Vec3(0, 0, -5);
    const host::Vec3 d = glm::normalize(to - node("Eye").position());
    node("Eye").set_rotation(host::quat_from_euler({0.0f, glm::degrees(std::atan2(d.x, d.z)), 0.0f}));
  }
  void gaze(const char* target, double seconds) {
    look_at(target);
    run_for(seconds);
  }
  EyeCast& eye() { return component<EyeCast>("Eye"); }
};

TEST_F(GazeTest, ABrokenDwellStartsAgainAndAnUnbrokenOneActivatesOnce) {
  build();
  gaze("A", 1.5);
  EXPECT_TRUE(eye().active);
  EXPECT_NEAR(eye().activeTime, 1.5f, 1e-4f);
  EXPECT_EQ(eye().hitTarget(), &node("A"));
  gaze(nullptr, 0.1);
  EXPECT_FALSE(eye().active);
  EXPECT_EQ(eye().activeTime, 0.0f);
  EXPECT_EQ(eye().hitTarget(), nullptr);
  gaze("A", 1.5);
  EXPECT_THAT(labels(), IsEmpty());
  gaze(nullptr, 0.1);
  gaze("A", 2.1);
  EXPECT_THAT(labels(), ElementsAre("A"));
  EXPECT_TRUE(component<EyeCastObject>("A").activated);
  gaze("A", 1.0);
  gaze(nullptr, 0.1);  // looking away clears activated; the object stays done
  EXPECT_FALSE(component<EyeCastObject>("A").activated);
  gaze("A", 2.5);
  EXPECT_THAT(labels(), ElementsAre("A"));
  EXPECT_TRUE(component<EyeCastObject>("A").done());
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(GazeTest, TheDwellCarriesOverFromOneTargetToTheNextAndOverOtherNodes) {
  build();
  gaze("A", 3.0);
  ASSERT_THAT(labels(), ElementsAre("A"));
  look_at("B");
  const long long switched = world.frame();
  step();
  EXPECT_TRUE(component<EyeCastObject>("B").activated);  // on the first frame on B
  step();  // B fires in its own update, which may come before the eye's in a frame
  ASSERT_THAT(labels(), ElementsAre("A", "B"));
  EXPECT_LE(probe().calls[1].frame, switched + 2);
  EXPECT_GT(eye().activeTime, 3.0f);
}

TEST_F(GazeTest, ANodeWithoutGazeObjectKeepsTheDwellAndAddsNothingToIt) {
  build();
  gaze("B", 1.5);
  gaze("Wall", 0.4);
  EXPECT_TRUE(eye().active);
  EXPECT_EQ(eye().hitTarget(), &node("Wall"));
  EXPECT_NEAR(eye().activeTime, 1.5f, 1e-4f);
  gaze("B", 0.6);  // 2.1 s in all: the wall did not reset the time
  EXPECT_EQ(count("B"), 1u);
}

struct RayCase {
  const char* name;
  int distance;
  bool visor_on_ray_layer;  // the head's collider moved off the layer ray casts skip
  const char* expected_target;
};

class GazeRay : public GazeTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(GazeRay, TheRayReachesDistanceAndSkipsTheIgnoredLayer) {
  const RayCase& c = GetParam();
  build(c.distance, c.visor_on_ray_layer ? 0 : host::kIgnoreRaycastLayer);
  gaze("A", 0.1);
  if (c.expected_target)
    EXPECT_EQ(eye().hitTarget(), &node(c.expected_target));
  else
    EXPECT_EQ(eye().hitTarget(), nullptr);
  EXPECT_EQ(eye().active, c.expected_target && std::string(c.expected_target) == "A");
}

INSTANTIATE_TEST_SUITE_P(Rays, GazeRay,
                         ::testing::Values(RayCase{"LongEnough", 100, false, "A"},
                                           RayCase{"JustLongEnough", 5, false, "A"},
                                           RayCase{"TooShort", 4, false, nullptr},
                                           RayCase{"AVisorOnARayLayerBlocksTheView", 100, true, "Visor"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GazeTest, ATargetDestroyedWhileLookedAtReadsAsNoTarget) {
  build();
  gaze("A", 1.0);
  ASSERT_EQ(eye().hitTarget(), &node("A"));
  node("A").destroy();
  step();
  EXPECT_EQ(eye().hitTarget(), nullptr);
  EXPECT_FALSE(eye().active);
  EXPECT_EQ(eye().activeTime, 0.0f);
  run_for(1.0);
  EXPECT_THAT(errors(), IsEmpty());
  EXPECT_THAT(labels(), IsEmpty());
}

// A gaze object in front of the wall destroys itself when activated (its own hook, after
// the eye's update): from the next frame the ray hits the wall behind it, and, as on any
// wall, the dwell is kept: active, its time neither reset nor growing.
TEST_F(GazeTest, ATargetDestroyedWithAWallBehindKeepsTheDwell) {
  json front = gazeable("Front", -1.8f, 2.0);
  front["position"] = position(-1.8f, 0, 3);
  front["components"][1]["events"].push_back({{"target", "Front"}, {"operation", "Destroy"}});
  build(100, host::kIgnoreRaycastLayer, json::array({front}));
  node("Eye").set_rotation(host::quat_from_euler({0.0f, glm::degrees(std::atan2(-0.6f, 1.0f)), 0.0f}));
  run_for(2.1);
  EXPECT_THAT(labels(), ElementsAre("Front"));
  ASSERT_EQ(world.find_any("Front"), nullptr);
  step();
  EXPECT_EQ(eye().hitTarget(), &node("Wall"));
  EXPECT_TRUE(eye().active);
  const float kept = eye().activeTime;
  EXPECT_GT(kept, 2.0f);
  run_for(1.0);
  EXPECT_EQ(eye().activeTime, kept);
  EXPECT_TRUE(eye().active);
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(GazeTest, TracesTheStartOfEachDwellAndEachActivation) {
  std::vector<json> events;
  world.set_trace([&](const host::TraceEvent& e) {
    if (e.kind == "gaze") events.push_back(e.data);
  });
  build();
  gaze("A", 2.1);
  look_at("B");
  step();
  gaze(nullptr, 0.1);
  std::vector<std::string> seen;
  for (const auto& e : events) seen.push_back(e["event"].get<std::string>() + " " + e["target"].get<std::string>());
  EXPECT_THAT(seen, ElementsAre("dwell_start A", "activated A", "dwell_start B", "activated B", "dwell_end B"));
  EXPECT_EQ(events[0]["node"], "Eye");
}

}  // namespace
}  // namespace rehabvr::gaze
