// Photography from scene files: the cone from the camera's field of view, the target
// nearest the view axis first, the one-second delay, "Nothing", the photography mode
// and a destroyed target. The log lines are those of the headset. Frames of 0.02 s.
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "components.hpp"
#include "gaze/PhotographyManager.hpp"
#include "host/runner/session_runner.hpp"
#include "src/triggers/trigger_scene.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::gaze {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using triggers::testing::hit;
using triggers::testing::json;
using triggers::testing::position;

json photo(const char* target) { return {{"objectToPhotograph", target}, {"OnPhotographed", hit(target)}}; }

// Each test loads a scene with build(), lets the one-second delay pass with run_for() and then
// calls take(). Results are read from labels() for the events that fired, photo_lines() for the
// log and remaining() for the list.
class PhotographyTest : public triggers::testing::TriggerScene {
 protected:
  // The camera at the origin looks along +Z. Near lies 0.1 m off the view axis, Far
  // 1 m off it (both 5 m ahead, inside the cone of a 60 degree camera), Side far
  // outside the cone.
  void build(json photos, double fov = 60.0, bool with_ui = true) {
    json manager = {{"type", "PhotographyManager"},
                    {"camera", "Cam"},
                    {"photos", std::move(photos)},
                    {"OnNothingPhotographed", hit("nothing")}};
    // The UI child starts inactive, so showing it is a visible change. Without the key the manager
    // has no user interface to switch, which the authoring-error test relies on.
    if (with_ui) manager["UI"] = "Cam/UI";
    load({{{"name", "Cam"},
           {"components", json::array({{{"type", "Camera"}, {"fieldOfView", fov}}, manager})},
           {"children", json::array({{{"name", "UI"}, {"active", false}}})}},
          {{"name", "Near"}, {"position", position(0.1f, 0, 5)}},
          {{"name", "Far"}, {"position", position(1, 0, 5)}},
          {{"name", "Side"}, {"position", position(5, 0, 0)}}});
  }
  PhotographyManager& manager() { return component<PhotographyManager>("Cam"); }
  // Goes through the registry by operation name, as the "call" action of the session test's script
  // does. A test that wants to see a thrown error calls the C++ method directly.
  void take() { world.registry()->call(manager(), "TakePhoto", {}); }
  // The manager writes its log at error level, so errors() also holds the sensitivity line and the
  // cosines. rfind(text, 0) == 0 is a prefix test that keeps only the lines about checks and
  // results, in log order.
  std::vector<std::string> photo_lines() {
    std::vector<std::string> out;
    for (const auto& l : errors())
      if (l.rfind("Checking: ", 0) == 0 || l.rfind("Photographed: ", 0) == 0 || l == "Nothing") out.push_back(l);
    return out;
  }
  // A photographed entry leaves the list, so this shows what can still be caught, in list order.
  // An entry whose target reads as null is shown as "-".
  std::vector<std::string> remaining() {
    std::vector<std::string> out;
    for (const auto& p : manager().photos) out.push_back(p.objectToPhotograph ? p.objectToPhotograph->name() : "-");
    return out;
  }
};

struct FovCase {
  double fov;
  const char* line;
};

class Sensitivity : public PhotographyTest, public ::testing::WithParamInterface<FovCase> {};

TEST_P(Sensitivity, ComesFromTheCamerasFieldOfViewAtStart) {
  // The list is empty and no photo is taken, so the sensitivity is the only line at error level
  // once the scene is loaded.
  build(json::array(), GetParam().fov);
  EXPECT_THAT(errors(), ElementsAre(GetParam().line));
}

// The sensitivity is 1 - fov / 360: 60 degrees gives 1 - 0.1667 = 0.8333333, 90 gives 0.75 and 36
// gives 0.9. The comparison is on text, so a change in how the number is formatted fails here too.
INSTANTIATE_TEST_SUITE_P(FieldsOfView, Sensitivity,
                         ::testing::Values(FovCase{60, "Sensitivity: 0.8333333"}, FovCase{90, "Sensitivity: 0.75"},
                                           FovCase{36, "Sensitivity: 0.9"}));

TEST_F(PhotographyTest, TheTargetNearestTheViewAxisIsTakenFirstThenTheOtherThenNothing) {
  // Near is listed last, so list order cannot be what makes it win. Its cosine is about 0.9998
  // against 0.9806 for Far, and Side, at 0, is under the sensitivity of 0.8333.
  build({photo("Far"), photo("Side"), photo("Near")});
  run_for(1.1);
  take();
  EXPECT_THAT(labels(), ElementsAre("Near"));
  EXPECT_THAT(remaining(), ElementsAre("Far", "Side"));
  // The whole list is checked before one target is taken, so a photo removes a single entry even
  // when two lie inside the cone.
  EXPECT_THAT(photo_lines(), ElementsAre("Checking: Far", "Checking: Side", "Checking: Near", "Photographed: Near"));
  run_for(1.1);
  take();
  run_for(1.1);
  take();
  EXPECT_THAT(labels(), ElementsAre("Near", "Far", "nothing"));
  // Side was outside the cone in all three photos. A photo that catches nothing leaves the list as
  // it is.
  EXPECT_THAT(remaining(), ElementsAre("Side"));
  EXPECT_EQ(photo_lines().back(), "Nothing");
  // Each check logs its cosine (twice: once per element of its result). Far: d = (-1, 0, -5) / |d|.
  const std::string far = fmt::format("{}", -5.0f / std::sqrt(26.0f));
  EXPECT_GE(world.log().count(far), 2u);
}

TEST_F(PhotographyTest, WithinTheDelayAPhotoDoesNothingAtAll) {
  build({photo("Near")});
  take();  // the first second after creation
  // A refused photo does not restart the delay: the attempt at 0.9 s is ignored, yet the one at
  // 1.1 s, only 0.2 s later, succeeds. The same holds below for the attempts at 0 and 0.5 s after
  // the photo.
  run_for(0.9);
  take();
  EXPECT_THAT(photo_lines(), IsEmpty());
  EXPECT_THAT(labels(), IsEmpty());
  run_for(0.2);
  take();
  EXPECT_THAT(labels(), ElementsAre("Near"));
  take();  // a new second has begun
  run_for(0.5);
  take();
  EXPECT_THAT(labels(), ElementsAre("Near"));
  EXPECT_EQ(photo_lines().size(), 2u);  // "Checking: Near", "Photographed: Near"
  run_for(0.6);
  take();
  EXPECT_THAT(labels(), ElementsAre("Near", "nothing"));  // an empty list catches nothing
}

// inside and value are the two elements of the check's result: 1 with the cosine for a target in
// the cone, or 0 with 999 for one outside. The cosine is negative because the direction runs from
// the target to the camera, so -1 is dead ahead and the lowest value is nearest the axis.
struct ConeCase {
  const char* name;
  double fov;
  host::Vec3 target;
  float inside;
  float value;
};

class Cone : public PhotographyTest, public ::testing::WithParamInterface<ConeCase> {};

TEST_P(Cone, CountsOnlyTargetsStrictlyInsideTheCone) {
  const ConeCase& c = GetParam();
  build(json::array(), c.fov);
  node("Near").set_position(c.target);
  // The check is called directly on a node that is not in the photo list, so neither the delay nor
  // the list plays a part.
  const auto result = manager().CheckIfPhotographed(node("Near"));
  EXPECT_EQ(result[0], c.inside);
  EXPECT_FLOAT_EQ(result[1], c.value);
}

// A target is inside when its value is below minus the sensitivity. At 360 degrees that limit is
// 0: (1, 0, 0) gives exactly 0 and is out, while (1, 0, 0.001) gives about -0.001 and is in. A
// target at the camera's own position has no direction and counts as outside.
INSTANTIATE_TEST_SUITE_P(Boundaries, Cone,
                         ::testing::Values(
                             // A 360 degree camera has sensitivity 0: a target square to the view lies on the boundary.
                             ConeCase{"SquareToTheViewOnTheBoundary", 360, {1, 0, 0}, 0, 999},
                             ConeCase{"JustAheadOfSquare",
                                      360,
                                      {1, 0, 0.001f},
                                      1,
                                      glm::dot(glm::normalize(host::Vec3(-1, 0, -0.001f)), host::Vec3(0, 0, 1))},
                             // A 0 degree camera has sensitivity 1: even the view axis itself lies on the boundary.
                             ConeCase{"OnTheAxisOfANarrowCamera", 0, {0, 0, 5}, 0, 999},
                             ConeCase{"OnTheAxis", 60, {0, 0, 5}, 1, -1}, ConeCase{"Behind", 60, {0, 0, -5}, 0, 999},
                             ConeCase{"AtTheCamera", 60, {0, 0, 0}, 0, 999}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhotographyTest, ADestroyedTargetIsReportedOnceAndSkippedTheOthersStillCount) {
  build({photo("Near"), photo("Far")});
  // The entry stays in the list with a target that is gone. The three photos below each meet it,
  // but only one report is expected, and a list holding nothing else yields "nothing".
  node("Near").destroy();
  run_for(1.1);
  take();
  EXPECT_THAT(labels(), ElementsAre("Far"));
  run_for(1.1);
  take();
  run_for(1.1);
  take();
  EXPECT_THAT(labels(), ElementsAre("Far", "nothing", "nothing"));
  std::vector<std::string> reported;
  for (const auto& l : errors())
    if (l.find("Scene-authoring error") == 0) reported.push_back(l);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_THAT(reported[0], HasSubstr("Cam (PhotographyManager.TakePhoto): photos[0].objectToPhotograph is missing"));
}

TEST_F(PhotographyTest, ThePhotographyModeShowsAndHidesTheUserInterface) {
  build(json::array());
  world.registry()->call(manager(), "StartPhotographyMode", {});
  EXPECT_TRUE(node("Cam/UI").active_self());
  world.registry()->call(manager(), "ExitPhotographyMode", {});
  EXPECT_FALSE(node("Cam/UI").active_self());
}

TEST_F(PhotographyTest, AMissingUserInterfaceOrCameraIsAnAuthoringError) {
  build(json::array(), 60, false);
  EXPECT_THROW(manager().StartPhotographyMode(), host::AuthoringError);
  EXPECT_THROW(manager().ExitPhotographyMode(), host::AuthoringError);

  // A second world is needed because this error comes from start: the text loads without findings,
  // since node M exists, and the missing Camera is only logged when the first step runs.
  host::World other(&registry, triggers::testing::one_step_per_frame());
  const char* scene = R"({"nodes": [{"name": "M", "components": [{"type": "PhotographyManager", "camera": "M"}]}]})";
  ASSERT_THAT(files.load_text(other, scene, "m.json"), IsEmpty());
  other.step();
  ASSERT_EQ(other.log().texts(host::LogLevel::Error).size(), 1u);
  EXPECT_THAT(other.log().texts(host::LogLevel::Error)[0],
              HasSubstr("M (PhotographyManager.start): the camera node M has no Camera"));
}

TEST_F(PhotographyTest, TracesEveryPhotoWithItsTargetOrNothing) {
  std::vector<json> events;
  world.set_trace([&](const host::TraceEvent& e) {
    if (e.kind == "photo") events.push_back(e.data);
  });
  build({photo("Near")});
  run_for(1.1);
  take();
  run_for(1.1);
  take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (json{{"node", "Cam"}, {"result", "photographed"}, {"target", "Near"}}));
  // The comparison is of whole objects, so a photo of nothing must have no "target" key at all.
  // The session test below depends on that when it supplies "nothing" as the default.
  EXPECT_EQ(events[1], (json{{"node", "Cam"}, {"result", "nothing"}}));
}

// A session at several frame rates: the trainee script takes a photo every second,
// exactly one second apart. A second of frames counts the delay down whatever the frame
// rate, so every call is a photo: the two targets, then nothing.
TEST(PhotographySession, APhotoExactlyOneSecondAfterTheLastIsTakenAtEveryFrameRate) {
  host::Registry registry;
  register_all_components(registry);
  test_support::TempDir dir;
  dir.write("Photos.json",
            json{{"nodes",
                  {{{"name", "Cam"},
                    {"components",
                     {{{"type", "Camera"}, {"fieldOfView", 60}},
                      {{"type", "PhotographyManager"},
                       {"camera", "Cam"},
                       {"photos", {{{"objectToPhotograph", "Near"}}, {{"objectToPhotograph", "Far"}}}}}}}},
                   {{"name", "Near"}, {"position", {0.1, 0, 5}}},
                   {{"name", "Far"}, {"position", {1, 0, 5}}}}}}
                .dump());
  json actions = json::array();
  for (int at = 1; at <= 5; ++at)
    actions.push_back({{"at", at},
                       {"action", "call"},
                       {"node", "Cam"},
                       {"component", "PhotographyManager"},
                       {"operation", "TakePhoto"}});
  dir.write("trainee.json", json{{"actions", actions}}.dump());
  // Most frame lengths, such as 1/60 or 1/144 s, have no exact binary value, so a delay summed
  // from them could end just after the next call is due. One refused call would leave fewer than
  // five photos.
  for (const double fps : {50.0, 60.0, 72.0, 90.0, 100.0, 120.0, 144.0}) {
    host::runner::RunOptions o;
    o.scene = "Photos";
    o.scenes_dir = dir.path().string();
    o.script_file = dir / "trainee.json";
    o.outbox_dir = dir / "outbox";
    o.fps = fps;
    // Half a second beyond the last call at 5 s, so that call's frame is run at each rate.
    o.until = 5.5;
    host::runner::SessionRunner runner(registry, o);
    std::ostringstream out, err;
    runner.set_output(out, err);
    ASSERT_EQ(runner.prepare(), host::runner::kExitOk) << err.str();
    std::vector<std::pair<double, std::string>> photos;
    // The listener is added after prepare(), when the world is ready, and before the first step,
    // so no photo is missed.
    runner.world().add_trace_listener([&](const host::TraceEvent& e) {
      if (e.kind == "photo") photos.emplace_back(e.time, e.data.value("target", "nothing"));
    });
    while (runner.step()) {
    }
    ASSERT_EQ(photos.size(), 5u) << fps << " fps";
    for (std::size_t i = 0; i < photos.size(); ++i) EXPECT_NEAR(photos[i].first, 1.0 + i, 1e-9) << fps << " fps";
    EXPECT_EQ(photos[0].second, "Near");
    EXPECT_EQ(photos[1].second, "Far");
    EXPECT_EQ(photos[4].second, "nothing");
    runner.finish();
  }
}

}  // namespace
}  // namespace rehabvr::gaze
