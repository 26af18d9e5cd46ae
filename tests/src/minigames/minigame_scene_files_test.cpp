// The minigame runner across real scene files loaded over frames: a large part scene
// takes several frames to make, the runner logs "Loading the Scene" in each, and the
// hand-over reaches the new scene's "RecenterStart" only once every node exists; only
// the runner was kept from the old scene, not the root it shares with the old spot and
// rig. Wherever a scene places its runner (a root of the kept runner's name, the root
// "HUD", the node "Progress_Manager", or under "HUD"), the new scene's references and
// hooks reach its own runner, never the kept one, through a whole sequence.
#include <gtest/gtest.h>

#include <algorithm>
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

// `count` nodes with a text label each, named prefix0, prefix1, ...
json text_label_nodes(const std::string& prefix, int count) {
  json nodes = json::array();
  for (int i = 0; i < count; ++i)
    nodes.push_back({{"name", prefix + std::to_string(i)}, {"components", {{{"type", "TextLabel"}}}}});
  return nodes;
}

// The eye's cover: an Animator whose trigger "Up" plays the one-second state "Clear".
json eye_cover_node() {
  return {{"name", "Cover"},
          {"components",
           {{{"type", "Animator"},
             {"controller",
              {{"parameters", {{{"name", "Up"}, {"type", "Trigger"}}}},
               {"states", {{{"name", "Clear"}, {"length", 1}}}}}}}}}};
}

// A part scene: the rig, the recenter spot and the runner (under "HUD") share one root,
// "Stage"; `filler` extra nodes follow it.
json part_scene(const std::string& name, int filler) {
  const json fill = text_label_nodes("F", filler);
  const json cover = eye_cover_node();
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

// Where a scene puts its runner: the node path, and whether the runner shares the
// node "Progress_Manager" with the scenario runner.
struct Layout {
  const char* name;
  std::string runner;  // "Minigame", "HUD", "Progress_Manager", "HUD/Minigame"
};

enum class SceneKind { Hub, Part, End };

// A scene of a sequence: hooks at its start reach the runner (the hub's starts the
// sequence; a part's starts the countdown at once and finishes the part a second
// later; the end's starts its countdown), then `padding` nodes, then the rest.
json layout_scene(const Layout& layout, const std::string& name, SceneKind kind, int padding) {
  auto call = [&](const char* operation) {
    return json::array({{{"target", layout.runner}, {"component", "MinigameManager"}, {"operation", operation}}});
  };
  json flow = json::array();
  if (kind == SceneKind::Hub)
    flow.push_back({{"type", "InvokeDelay"}, {"Delay", 0.2}, {"Spustit", call("StartMinigames")}});
  if (kind != SceneKind::Hub)
    flow.push_back({{"type", "InvokeDelay"}, {"Delay", 0.0}, {"Spustit", call("StartTimer")}});
  if (kind == SceneKind::Part) flow.push_back({{"type", "InvokeDelay"}, {"Delay", 1.0}, {"Spustit", call("NextPart")}});
  const json pad = text_label_nodes("P", padding);
  const json cover = eye_cover_node();
  const json manager = {{"type", "MinigameManager"},
                        {"minigames", "sequence.json"},
                        {"effectTime", true},
                        {"counterText", {{"node", "Counter"}, {"component", "TextLabel"}}},
                        {"mistakesManager", {{"node", "Mistakes"}, {"component", "MistakesManager"}}}};
  json progress = {{"name", "Progress_Manager"}, {"components", {{{"type", "StubProgress"}}}}};
  json nodes = {
      {{"name", "Flow"}, {"components", flow}},
      {{"name", "Padding"}, {"children", pad}},
      {{"name", "Counter"}, {"components", {{{"type", "TextLabel"}}}}},
      {{"name", "CameraRig"},
       {"components", {{{"type", "XrRig"}}}},
       {"children", {{{"name", "CenterEyeAnchor"}, {"position", {0, 1.6, 0}}, {"children", {cover}}}}}},
      {{"name", "RecenterStart"},
       {"components",
        {{{"type", "Recenter_CameraUplneNovy"}, {"m_RigComponent", {{"node", "CameraRig"}, {"component", "XrRig"}}}}}}},
      {{"name", "Mistakes"},
       {"components",
        {{{"type", "MistakesManager"},
          {"minigameMan", {{"node", layout.runner}, {"component", "MinigameManager"}}},
          {"sceneName", name}}}}}};
  const json runner_parts = {{{"type", "AudioSource"}}, manager};
  if (layout.runner == "Progress_Manager") {
    for (const auto& c : runner_parts) progress["components"].push_back(c);
  } else if (layout.runner == "HUD/Minigame") {
    nodes.push_back({{"name", "HUD"}, {"children", {{{"name", "Minigame"}, {"components", runner_parts}}}}});
  } else {
    nodes.push_back({{"name", layout.runner}, {"components", runner_parts}});
  }
  nodes.push_back(progress);
  return {{"nodes", nodes}};
}

TEST(MinigameSceneFiles, EveryRunnerLayoutRecordsEveryPartAndTheNewScenesHooksReachItsOwnRunner) {
  for (const Layout& layout : {Layout{"a root of the kept runner's name", "Minigame"}, Layout{"the root HUD", "HUD"},
                               Layout{"on Progress_Manager", "Progress_Manager"},
                               Layout{"under HUD, as the bundled scenes", "HUD/Minigame"}}) {
    for (const int padding : {0, 2000}) {
      SCOPED_TRACE(fmt::format("{}, {} padding nodes", layout.name, padding));
      test_support::TempDir dir;
      dir.write("sequence.json", json{{"type", "Minigames"},
                                      {"start", {{"scenesToLoadNames", {"P0"}}, {"realTime", 30}, {"shownTime", 30}}},
                                      {"parts",
                                       {{{"scenesToLoadNames", {"P0"}}, {"realTime", 30}, {"shownTime", 30}},
                                        {{"scenesToLoadNames", {"P1"}}, {"realTime", 20}, {"shownTime", 20}}}},
                                      {"end", {{"scenesToLoadNames", {"End"}}, {"realTime", 10}, {"shownTime", 10}}}}
                                     .dump());
      dir.write("Hub.json", layout_scene(layout, "Hub", SceneKind::Hub, 0).dump());
      dir.write("P0.json", layout_scene(layout, "P0", SceneKind::Part, padding).dump());
      dir.write("P1.json", layout_scene(layout, "P1", SceneKind::Part, padding).dump());
      dir.write("End.json", layout_scene(layout, "End", SceneKind::End, padding).dump());
      host::WorldSettings settings;
      settings.frame_duration = 1.0 / 64.0;
      host::World world(&minigame_registry(), settings);
      host::SceneFiles files(minigame_registry(), dir.path().string());
      files.install(world);
      std::vector<std::string> errors;
      world.log().add_sink([&](const host::LogLine& l) {
        if (l.level == host::LogLevel::Error) errors.push_back(l.text);
      });
      struct Event {
        std::string kind;
        long long frame;
        json data;
      };
      std::vector<Event> events;
      world.add_trace_listener([&](const host::TraceEvent& e) {
        if (e.kind == "scene_loaded") events.push_back({"loaded", e.frame, e.data});
        if (e.kind == "minigame") events.push_back({e.data.value("event", ""), e.frame, e.data});
      });
      world.load_scene("Hub");
      for (int i = 0; i < 64 * 30 && world.current_scene() != "End"; ++i) world.step();
      for (int i = 0; i < 64; ++i) world.step();
      ASSERT_EQ(world.current_scene(), "End");
      EXPECT_EQ(errors, std::vector<std::string>{});
      // Three changes, each: loaded, handed over, then (the frame after) the new runner's countdown.
      std::vector<std::string> kinds;
      for (const auto& e : events)
        if (e.kind != "scene_change") kinds.push_back(e.kind);
      EXPECT_EQ(kinds, (std::vector<std::string>{"loaded", "loaded", "hand_over", "timer_started", "part_finished",
                                                 "loaded", "hand_over", "timer_started", "part_finished", "loaded",
                                                 "hand_over", "timer_started"}));
      for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i].kind == "timer_started") {
          EXPECT_EQ(events[i - 1].kind, "hand_over");
          EXPECT_GT(events[i].frame, events[i - 1].frame) << "the countdown starts only after the hand-over";
          EXPECT_TRUE(events[i].data.value("running", false));
        }
      // The report's list: one record per part, each from its own scene's counter.
      MinigameManager* runner = world.find_component<MinigameManager>();
      ASSERT_NE(runner, nullptr);
      EXPECT_EQ(world.find_components<MinigameManager>().size(), 1u) << "the kept runners are gone";
      const auto& records = *runner->minigames->mistakePlatform;
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].sceneName, "P0");
      EXPECT_EQ(records[1].sceneName, "P1");
      EXPECT_EQ(records[1].onTime, "Stihl");
      // The end scene's runner works on its own scenario runner and counter.
      ASSERT_NE(runner->progressManager(), nullptr);
      auto* own = dynamic_cast<host::Component*>(runner->progressManager());
      ASSERT_NE(own, nullptr);
      EXPECT_FALSE(own->node().root().kept_across_scene_change());
      EXPECT_TRUE(runner->timerIsRunning);
      EXPECT_NE(world.find("Counter")->get_component<host::TextLabel>()->text, "");
    }
  }
}

}  // namespace
}  // namespace rehabvr::minigames
