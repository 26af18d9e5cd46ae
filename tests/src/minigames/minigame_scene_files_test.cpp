// The minigame runner across real scene files loaded over frames: a large part scene
// takes several frames to make, the runner logs "Loading the Scene" in each, and the
// hand-over reaches the new scene's "RecenterStart" only once every node exists; only
// the runner was kept from the old scene, not the root it shares with the old spot and rig.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "minigames/MinigameManager.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "scenario/IProgress.hpp"
#include "stub_progress.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::minigames {
namespace {

using nlohmann::json;

using test_stubs::StubProgress;

const host::Registry& minigame_registry() {
  static const host::Registry r = [] {
    host::Registry reg;
    register_all_components(reg);
    reg.add_component<StubProgress>();
    return reg;
  }();
  return r;
}

// A part scene: the rig, the recenter spot and the runner (under "HUD") share one root,
// "Stage"; `filler` extra nodes follow it.
json part_scene(const std::string& name, int filler) {
  json fill = json::array();
  for (int i = 0; i < filler; ++i)
    fill.push_back({{"name", "F" + std::to_string(i)}, {"components", {{{"type", "TextLabel"}}}}});
  const json cover = {{"name", "Cover"},
                      {"components",
                       {{{"type", "Animator"},
                         {"controller",
                          {{"parameters", {{{"name", "Up"}, {"type", "Trigger"}}}},
                           {"states", {{{"name", "Clear"}, {"length", 1}}}}}}}}}};
  const json rig = {
      {"name", "CameraRig"},
      {"components", {{{"type", "XrRig"}}}},
      {"children",
       {{{"name", "CenterEyeAnchor"}, {"position", {0, 1.6, 0}}, {"rotation", {0, 30.4, 0}}, {"children", {cover}}}}}};
  const json runner = {{"name", "Minigame"},
                       {"components",
                        {{{"type", "AudioSource"}},
                         {{"type", "MinigameManager"},
                          {"minigames", "sequence.json"},
                          {"effectTime", true},
                          {"mistakesManager", {{"node", "Mistakes"}, {"component", "MistakesManager"}}}}}}};
  return {{"nodes",
           {{{"name", "Progress_Manager"}, {"components", {{{"type", "StubProgress"}}}}},
            {{"name", "Stage"},
             {"children",
              {rig,
               {{"name", "HUD"}, {"children", {runner}}},
               {{"name", "RecenterStart"},
                {"components",
                 {{{"type", "Recenter_CameraUplneNovy"},
                   {"m_RigComponent", {{"node", "Stage/CameraRig"}, {"component", "XrRig"}}}}}}}}}},
            {{"name", "Filler"}, {"children", fill}},
            {{"name", "Mistakes"},
             {"components",
              {{{"type", "MistakesManager"},
                {"minigameMan", {{"node", "Stage/HUD/Minigame"}, {"component", "MinigameManager"}}},
                {"sceneName", name}}}}}}}};
}

TEST(MinigameSceneFiles, TheHandOverWaitsForEveryNodeOfALargeScene) {
  test_support::TempDir dir;
  dir.write("sequence.json", json{{"type", "Minigames"},
                                  {"start", {{"scenesToLoadNames", {"P0"}}}},
                                  {"parts", {{{"scenesToLoadNames", {"P0"}}}, {{"scenesToLoadNames", {"P1"}}}}},
                                  {"end", {{"scenesToLoadNames", {"P0"}}}}}
                                 .dump());
  dir.write("P0.json", part_scene("P0", 0).dump());
  dir.write("P1.json", part_scene("P1", 300).dump());
  host::WorldSettings settings;
  settings.frame_duration = 0.1;
  settings.load_units_per_frame = 40;
  host::World world(&minigame_registry(), settings);
  host::SceneFiles files(minigame_registry(), dir.path().string());
  files.install(world);
  std::vector<std::string> errors;
  std::vector<long long> loading_frames;
  world.log().add_sink([&](const host::LogLine& l) {
    if (l.level == host::LogLevel::Error) errors.push_back(l.text);
    if (l.text == "Loading the Scene") loading_frames.push_back(l.frame);
  });
  long long loaded_at = -1, handed_over_at = -1;
  int recenter_spots_at_hand_over = -1;
  std::function<int(const std::string&)> count_named = [&](const std::string& name) {
    int n = 0;
    std::function<void(const host::SceneNode&)> walk = [&](const host::SceneNode& s) {
      if (!s.destroyed() && s.name() == name) ++n;
      for (const auto& c : s.children()) walk(*c);
    };
    for (const auto& r : world.roots()) walk(*r);
    return n;
  };
  world.add_trace_listener([&](const host::TraceEvent& e) {
    if (e.kind == "scene_loaded") loaded_at = e.frame;
    if (e.kind == "minigame" && e.data.value("event", "") == "hand_over") {
      handed_over_at = e.frame;
      recenter_spots_at_hand_over = count_named("RecenterStart");
    }
  });
  world.load_scene("P0");
  world.step();
  ASSERT_EQ(errors, std::vector<std::string>{});
  MinigameManager* old = world.find_component<MinigameManager>();
  ASSERT_NE(old, nullptr);
  std::weak_ptr<host::Component> old_weak = old->weak_from_this();
  old->NextPart();
  for (int i = 0; i < 200 && handed_over_at < 0; ++i) world.step();
  world.step();
  ASSERT_GT(handed_over_at, 0) << "the hand-over happened";
  EXPECT_EQ(world.current_scene(), "P1");
  EXPECT_GT(loaded_at, 0);
  EXPECT_GT(handed_over_at, loaded_at) << "only after the load was done";
  // 300 filler nodes and their labels at 40 units a frame: many frames, each logged.
  EXPECT_GE(loading_frames.size(), 15u);
  for (std::size_t i = 1; i < loading_frames.size(); ++i) EXPECT_EQ(loading_frames[i], loading_frames[i - 1] + 1);
  EXPECT_EQ(recenter_spots_at_hand_over, 1) << "the old scene's spot was not kept";
  EXPECT_EQ(count_named("CenterEyeAnchor"), 1) << "nor its rig";
  EXPECT_EQ(count_named("Minigame"), 1);
  EXPECT_TRUE(old_weak.expired() || old_weak.lock()->destroyed());
  auto* spot = world.find("RecenterStart");
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot->get_component<placement::Recenter_CameraUplneNovy>()->degree, 30);
  EXPECT_NEAR(spot->position().y, 1.6f, 1e-5f);
  EXPECT_EQ(world.find("Minigame")->get_component<MinigameManager>()->minigames->currentPart, 1);
  EXPECT_EQ(world.find("Minigame")->get_component<MinigameManager>()->minigames->mistakePlatform->size(), 1u);
  EXPECT_EQ(errors, std::vector<std::string>{}) << "the recenter moved the rig over the spot";
  EXPECT_EQ(world.find("CameraRig")->parent(), spot) << "ResetVRPosition put the rig under the new spot";
}

}  // namespace
}  // namespace rehabvr::minigames
