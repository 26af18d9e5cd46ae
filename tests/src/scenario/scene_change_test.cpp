// Scene changes over frames with real scenario scenes: nothing of the new scene runs
// before it is complete, so what its early scripts do sticks and the linear runner shows
// only the session language's texts, however many nodes the file has before the late
// ones; the old scene runs until the swap, so a loss of focus during a change reports.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "linear_support.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/ReportChannel.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::testing {
namespace {

// The size changes only the number of children under one root: padding(2) gives Padding with P0
// and P1, and padding(0) still gives Padding, with none.
json padding(int nodes) {
  json pad = json::array();
  for (int i = 0; i < nodes; ++i)
    pad.push_back({{"name", "P" + std::to_string(i)}, {"components", json::array({{{"type", "TextLabel"}}})}});
  return {{"name", "Padding"}, {"children", pad}};
}

// The linear scene with `pad` nodes after its runner and the texts after those.
json linear_with_late_texts(int pad) {
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.0, 1, false, 1.0}, {"B", 0.5, 1, false, 1.0}};
  json scene = make_linear_scene(recipe);
  json texts;
  // Texts is held back so that it can follow the padding; the other nodes keep their order. The
  // scene must have a node of that name, or texts stays null and a null entry ends the list.
  json nodes = json::array();
  for (const auto& n : scene["nodes"])
    if (n["name"] == "Texts")
      texts = n;
    else
      nodes.push_back(n);
  nodes.push_back(padding(pad));
  nodes.push_back(texts);
  scene["nodes"] = nodes;
  return scene;
}

// Each test has its own world, which loads scenes by name from a temporary directory, so a scene
// is written before it is loaded. dir_ is declared ahead of files_ because files_ is constructed
// from its path. Error lines collect in errors_ for the whole test, across its loops.
class SceneChange : public ::testing::Test {
 protected:
  SceneChange() : world_(&registry(), settings()), files_(registry(), dir_.path().string()) {
    platform::ReportChannel::AttachOwned(world_);
    files_.install(world_);
    world_.log().add_sink([this](const host::LogLine& l) {
      if (l.level == host::LogLevel::Error) errors_.push_back(l.text);
    });
    write("Hub", json{{"nodes", json::array({{{"name", "Hub"}}})}});
  }
  ~SceneChange() override {
    // Both are reached through static functions, not through world_, so what a test set there
    // would outlive its world.
    host::LaunchIntent::current().clear();
    platform::GlobalsManager::SetConfigurationManager({});
  }
  SceneChange(const SceneChange&) = delete;
  SceneChange& operator=(const SceneChange&) = delete;

  void write(const std::string& scene, const json& doc) const {
    // The stream is a temporary, closed at the end of this statement, so the scene can be loaded
    // straight after. Writing a name again replaces the file, as the loops over padding sizes do.
    std::ofstream(dir_.path() / (scene + ".json")) << doc.dump();
  }
  // Frames until the load is done; their number.
  int load_over_frames(const std::string& scene) {
    host::AsyncOperation op = world_.load_scene_async(scene);
    int frames = 0;
    // The cap turns a load that never ends into a failed expectation; an operation already done
    // gives 0.
    while (!op.is_done() && frames < 1000) {
      world_.step();
      ++frames;
    }
    EXPECT_TRUE(op.is_done());
    return frames;
  }
  bool active(const std::string& path) {
    const host::SceneNode* n = world_.find_path(path);
    // A missing node fails here, because false alone would let EXPECT_FALSE pass for a wrong path.
    EXPECT_NE(n, nullptr) << path;
    return n && n->active_in_hierarchy();
  }

  static host::Registry& registry() {
    static host::Registry r = test_support::registry_with<Probe>();
    return r;
  }
  static host::WorldSettings settings() {
    host::WorldSettings s;
    // 1/64 is exact in binary, so frame times add up without rounding: 64 steps make exactly 1 s.
    s.frame_duration = 1.0 / 64.0;
    return s;
  }

  test_support::TempDir dir_;
  host::World world_;
  host::SceneFiles files_;
  std::vector<std::string> errors_;
};

TEST_F(SceneChange, TheLinearRunnerShowsOnlyTheSessionLanguagesTextsAtEveryPaddingSize) {
  set_launch_record(launch_record(nullptr, "en-US"));
  for (const int pad : {0, 50, 80, 2000}) {
    SCOPED_TRACE(fmt::format("{} padding nodes", pad));
    write("Linear", linear_with_late_texts(pad));
    // Passing through Hub makes each size a change from the same small scene, not from the
    // previous Linear.
    world_.load_scene("Hub");
    world_.step();
    const int frames = load_over_frames("Linear");
    if (pad == 2000) EXPECT_GE(frames, 8) << "a change over many frames";
    for (int i = 0; i < 10; ++i) world_.step();
    EXPECT_TRUE(active("Texts/EN"));
    EXPECT_FALSE(active("Texts/CZ"));
    EXPECT_FALSE(active("Texts/DE"));
    EXPECT_FALSE(active("Texts/UA"));
  }
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

TEST_F(SceneChange, WhatAnEarlyDelayedCallDoesToLateNodesSticksAtEveryPaddingSize) {
  auto set_active = [](const char* target, bool on) {
    return json{{"target", target}, {"operation", "SetActive"}, {"arg", on}};
  };
  for (const int pad : {0, 50, 80, 5000}) {
    for (const bool staged : {false, true}) {
      SCOPED_TRACE(fmt::format("{} padding nodes, {}", pad, staged ? "over frames" : "at once"));
      // Early comes first and its targets last, with the padding between. LateOn starts inactive
      // and must end active, LateOff the reverse, so the checks fail if the call runs before the
      // targets exist or if their states from the file are applied after it.
      write("Toggles",
            json{{"nodes", json::array({{{"name", "Early"},
                                         {"components",
                                          json::array({{{"type", "InvokeDelay"},
                                                        {"Delay", 0.0},
                                                        {"Spustit", json::array({set_active("LateOn", true),
                                                                                 set_active("LateOff", false)})}}})}},
                                        padding(pad),
                                        {{"name", "LateOn"}, {"active", false}},
                                        {{"name", "LateOff"}}})}});
      world_.load_scene("Hub");
      world_.step();
      if (staged)
        load_over_frames("Toggles");
      else
        world_.load_scene("Toggles");
      for (int i = 0; i < 5; ++i) world_.step();
      EXPECT_TRUE(active("LateOn"));
      EXPECT_FALSE(active("LateOff"));
    }
  }
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

TEST_F(SceneChange, ALossOfFocusDuringALargeChangeReportsBeforeAndAfterTheSwap) {
  ReportServer server;
  set_launch_record(launch_record(&server));
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.0, 1, false, 1.0}, {"B", 0.5, 1, false, 1.0}};
  write("First", make_linear_scene(recipe));
  json second = make_linear_scene(recipe);
  second["nodes"].push_back(padding(3000));
  write("Second", second);
  world_.load_scene("First");
  world_.run_until(1.0);
  host::AsyncOperation op = world_.load_scene_async("Second");
  for (int i = 0; i < 4; ++i) world_.step();
  // If four frames were enough for the change, the first report could come from the new scene and
  // would show nothing about the old one.
  ASSERT_FALSE(op.is_done()) << "the change is under way";
  EXPECT_EQ(world_.current_scene(), "First");
  world_.set_focus(false);
  EXPECT_EQ(server.count(), 1u) << "the old scene's runner reports while the new scene is built";
  // Focus has to return before the next set_focus(false) can be a loss again.
  world_.set_focus(true);
  int frames = 4;
  for (; frames < 1000 && !op.is_done(); ++frames) world_.step();
  ASSERT_TRUE(op.is_done());
  EXPECT_GE(frames, 10);
  EXPECT_EQ(world_.current_scene(), "Second");
  // No step lies between the end of the load and this loss, so the new runner must be able to
  // report as soon as the load is done. The third loss repeats the check one frame later.
  world_.set_focus(false);
  EXPECT_EQ(server.count(), 2u) << "in the swap frame's aftermath the new scene's runner reports";
  world_.set_focus(true);
  world_.step();
  world_.set_focus(false);
  EXPECT_EQ(server.count(), 3u);
  const auto reports = reports_of(server);
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

}  // namespace
}  // namespace rehabvr::testing
