// What a component sees at its start depends on no other component's place in the scene
// file: sessions run by the session runner from a scene file, a trainee script and a
// launch record, with the nodes in both orders. The launch record's language reaches a
// BoundaryController that starts before the platform node; a text handed to a
// VariableText before its own start is discarded with a warning; a boundary without a
// clip for the language tries to play it once while lit, not on every frame.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/audio.hpp"
#include "host/launch_intent.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "host/text_label.hpp"
#include "host/world.hpp"
#include "platform/GlobalsManager.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::scene_scripts {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using Language = platform::ConfigurationManager::SimulationLanguage;

json launch_record(const std::string& lang) {
  return {{"sessionId", "order-1"}, {"side", "right"},      {"position", "sitting"},
          {"lang", lang},           {"difficulty", "easy"}, {"runTime", "10min"}};
}

// The platform node of the example scenes.
json platform_node() {
  return {{"name", "GameManager"},
          {"components", json::array({{{"type", "RestCommunication"}}, {{"type", "GameManager"}}})}};
}

// The boundary with its one volume at x = 0 and the wall; clips for the languages given.
json boundary_node(const std::vector<std::string>& clips) {
  json controller = {{"type", "BoundaryController"},
                     {"source", {{"node", "Boundary"}, {"component", "AudioSource"}}},
                     {"boundaryBools", {false}},
                     {"boundaries", {"Wall"}}};
  for (const auto& c : clips) controller[c + "Clip"] = {{"name", "warn-" + c}, {"length", 0.5}};
  const json volume = {
      {"name", "V"},
      {"components", json::array({{{"type", "Collider"}, {"shape", "Box"}, {"size", {1, 1, 1}}, {"isTrigger", true}},
                                  {{"type", "BoundaryTrigger"}}})}};
  const json volumes = {{"name", "Volumes"}, {"children", json::array({volume})}};
  return {{"name", "Boundary"},
          {"components", json::array({{{"type", "AudioSource"}}, controller})},
          {"children", json::array({volumes})}};
}

json wall_node() {
  return {{"name", "Wall"},
          {"components",
           json::array({{{"type", "MeshRenderer"}, {"sharedMaterial", {{"name", "wall"}, {"color", {1, 0, 0, 0}}}}}})}};
}

json head_node() {
  return {{"name", "Head"},
          {"tag", "Head"},
          {"position", {-5, 0, 0}},
          {"components", json::array({{{"type", "Collider"}, {"shape", "Sphere"}, {"radius", 0.05}}})}};
}

class StartOrder : public ::testing::Test {
 protected:
  StartOrder() {
    register_all_components(registry);
    platform::GlobalsManager::ConfigurationManager().SetApplicationLanguage(Language::Czech);
  }
  ~StartOrder() override {
    if (runner) runner->finish();
    host::LaunchIntent::current().clear();
    platform::GlobalsManager::ConfigurationManager().SetApplicationLanguage(Language::Czech);
  }

  void run(json nodes, json actions, double until, const std::string& lang = "en-US") {
    dir.write("Order.json", json{{"nodes", std::move(nodes)}}.dump(1));
    dir.write("trainee.json", json{{"actions", std::move(actions)}}.dump(1));
    dir.write("launch.json", launch_record(lang).dump());
    host::runner::RunOptions o;
    o.scene = "Order";
    o.scenes_dir = dir.path().string();
    o.script_file = dir / "trainee.json";
    o.launch_file = dir / "launch.json";
    o.outbox_dir = dir / "outbox";
    o.until = until;
    runner = std::make_unique<host::runner::SessionRunner>(registry, o);
    runner->set_output(out, err);
    ASSERT_EQ(runner->prepare(), host::runner::kExitOk) << err.str();
    runner->world().add_trace_listener([this](const host::TraceEvent& e) {
      if (e.kind == "audio_play") plays.push_back(e.data["clip"]);
    });
    while (runner->step()) {
    }
  }
  host::World& world() { return runner->world(); }
  std::vector<std::string> warnings() { return world().log().texts(host::LogLevel::Warning); }

  host::Registry registry;
  test_support::TempDir dir;
  std::ostringstream out, err;
  std::unique_ptr<host::runner::SessionRunner> runner;
  std::vector<std::string> plays;
};

json head_in_and_out() {
  return json::array({{{"at", 1.0}, {"action", "move"}, {"node", "Head"}, {"to", {0, 0, 0}}},
                      {{"at", 2.0}, {"action", "move"}, {"node", "Head"}, {"to", {-5, 0, 0}}}});
}

// The English launch record: the warning is the English clip whether the boundary comes
// before or after the platform node that reads the record.
TEST_F(StartOrder, BoundaryWarnsInTheLaunchRecordsLanguageWhateverTheNodeOrder) {
  for (const bool boundary_first : {true, false}) {
    SCOPED_TRACE(boundary_first ? "boundary first" : "platform first");
    plays.clear();
    platform::GlobalsManager::ConfigurationManager().SetApplicationLanguage(Language::Czech);
    json nodes = boundary_first ? json::array({boundary_node({"en", "cs", "de", "ua"}), platform_node()})
                                : json::array({platform_node(), boundary_node({"en", "cs", "de", "ua"})});
    nodes.push_back(wall_node());
    nodes.push_back(head_node());
    run(nodes, head_in_and_out(), 2.5);
    auto* source = world().find("Boundary")->get_component<host::AudioSource>();
    ASSERT_NE(source->clip, nullptr);
    EXPECT_EQ(source->clip->asset_name(), "warn-en");
    EXPECT_THAT(plays, ::testing::ElementsAre("warn-en", "warn-en"));  // 0.5 s clip, 1 s inside
    runner->finish();
    runner.reset();
  }
}

// German without a German clip: warned at start; lit for a second, the source is told
// to play the missing clip once, not on each of the 72 frames.
TEST_F(StartOrder, MissingClipIsPlayedOncePerLighting) {
  run({boundary_node({"en", "cs"}), platform_node(), wall_node(), head_node()},
      {{{"at", 1.0}, {"action", "move"}, {"node", "Head"}, {"to", {0, 0, 0}}},
       {{"at", 2.0}, {"action", "move"}, {"node", "Head"}, {"to", {-5, 0, 0}}},
       {{"at", 3.0}, {"action", "move"}, {"node", "Head"}, {"to", {0, 0, 0}}}},
      3.5, "de-DE");
  EXPECT_THAT(warnings(), ::testing::Contains(HasSubstr("no warning clip for the session language German")));
  EXPECT_THAT(plays, ::testing::ElementsAre("", ""));  // once for each time the head came in
}

// A decision tree that starts before its board hands the board its first text before
// the board's start: the text is discarded, and the warning says so. With the board
// first, the text is shown and nothing is warned.
TEST_F(StartOrder, TextHandedToAVariableTextBeforeItsStartIsDiscardedWithAWarning) {
  const json tree = {{"name", "Tree"},
                     {"components",
                      {{{"type", "DecisionTree"},
                        {"Nodes",
                         {{{"name", "Ask"},
                           {"followingIfTrue", 0},
                           {"followingIfFalse", 0},
                           {"nodeEvent",
                            {{{"target", "Board"},
                              {"component", "VariableText"},
                              {"operation", "changeText"},
                              {"arg", "Ready?"}}}}}}}}}}};
  const json board = {{"name", "Board"},
                      {"components", {{{"type", "TextLabel"}, {"text", "-"}}, {{"type", "VariableText"}}}}};
  for (const bool tree_first : {true, false}) {
    SCOPED_TRACE(tree_first ? "tree first" : "board first");
    run(tree_first ? json::array({tree, board}) : json::array({board, tree}), json::array(), 0.5);
    const std::string shown = world().find("Board")->get_component<host::TextLabel>()->text;
    std::vector<std::string> discarded;
    for (const auto& w : warnings())
      if (w.find("handed over before its start is discarded") != std::string::npos) discarded.push_back(w);
    if (tree_first) {
      EXPECT_EQ(shown, "-");
      EXPECT_THAT(discarded, ::testing::ElementsAre(HasSubstr("Board (VariableText): the text \"Ready?\"")));
    } else {
      EXPECT_EQ(shown, "Ready?");
      EXPECT_TRUE(discarded.empty());
    }
    runner->finish();
    runner.reset();
  }
}

}  // namespace
}  // namespace rehabvr::scene_scripts
