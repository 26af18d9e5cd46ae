// End to end: the bundled panel-check scene run by the session runner with its trainee
// script and launch record, as `rehabvr run` runs it. The trace shows the cable laid
// socket by socket, the gaze activating the sign, two photographs and a miss, the
// German warning repeating while the head is out, and the two answers; the scene ends
// in the state the script leads to.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/launch_intent.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/render/line_renderer.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/render/texture.hpp"
#include "host/runner/session_runner.hpp"
#include "host/text_label.hpp"
#include "host/world.hpp"
#include "scene_scripts/BoolsForTesting.hpp"
#include "scene_scripts/BoundaryController.hpp"

namespace rehabvr::scene_scripts {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

const std::string kDir = std::string(REHABVR_SCENES_DIR) + "/panel_check";

// "kind what" for the events of the components under test.
std::string summary(const host::TraceEvent& e) {
  const json& d = e.data;
  if (e.kind == "cable")
    return "cable " + d["anchor_node"].get<std::string>() + " by " + d["free_end"].get<std::string>();
  if (e.kind == "gaze") return "gaze " + d["event"].get<std::string>() + " " + d["target"].get<std::string>();
  if (e.kind == "photo")
    return "photo " + (d.contains("target") ? d["target"].get<std::string>() : d["result"].get<std::string>());
  if (e.kind == "decision")
    return "decision " + d["event"].get<std::string>() + " " + d["name"].get<std::string>() +
           (d.contains("answer") ? (d["answer"].get<bool>() ? " yes" : " no") : "");
  if (e.kind == "audio_play") return "audio " + d["clip"].get<std::string>();
  return "";
}

TEST(PanelCheckScene, TheTraineeScriptRunsThroughEveryComponent) {
  host::Registry registry;
  register_all_components(registry);
  host::runner::RunOptions options;
  options.scene = "PanelCheck";
  options.scenes_dir = kDir;
  options.script_file = kDir + "/PanelCheck/trainee.json";
  options.launch_file = kDir + "/PanelCheck/launch.json";
  host::runner::SessionRunner runner(registry, options);
  std::ostringstream out, err;
  runner.set_output(out, err);
  ASSERT_EQ(runner.prepare(), host::runner::kExitOk) << err.str();
  host::World& world = runner.world();

  std::vector<std::string> events;
  std::vector<double> warnings_at;
  world.add_trace_listener([&](const host::TraceEvent& e) {
    const std::string s = summary(e);
    if (!s.empty()) events.push_back(s);
    if (e.kind == "audio_play") warnings_at.push_back(e.time);
  });
  bool lit_while_out = false, dark_after = false;
  while (runner.step()) {
    auto* boundary = world.find("PlayArea")->get_component<BoundaryController>();
    if (world.time() > 10.0 && world.time() < 11.9) lit_while_out = boundary->lit();
    if (world.time() > 12.1) dark_after = !boundary->lit();
  }
  EXPECT_NEAR(world.time(), 16.0, 0.02);  // ended by AppEnding
  EXPECT_TRUE(world.quit_requested());

  EXPECT_THAT(events, ElementsAre("decision loaded Sockets", "cable Socket1 by Plug", "cable Socket2 by Plug",
                                  "cable Socket3 by Plug", "gaze dwell_start WarningSign", "gaze activated WarningSign",
                                  "gaze dwell_end WarningSign", "photo Gauge", "photo nothing", "photo Valve",
                                  "audio boundary-warning-de", "audio boundary-warning-de", "audio boundary-warning-de",
                                  "decision answer Sockets yes", "decision loaded Boundary",
                                  "decision answer Boundary yes", "decision loaded Done"));
  ASSERT_EQ(warnings_at.size(), 3u);
  EXPECT_NEAR(warnings_at[1] - warnings_at[0], 1.2, 0.02);  // the warning starts again as soon as it ends
  EXPECT_TRUE(lit_while_out);
  EXPECT_TRUE(dark_after);

  // No scene-authoring error; the error lines are the photography's own.
  for (const auto& line : world.log().texts(host::LogLevel::Error))
    EXPECT_EQ(line.find("Scene-authoring error"), std::string::npos) << line;
  EXPECT_TRUE(world.log().contains(host::LogLevel::Error, "Sensitivity: 0.8333333"));
  EXPECT_EQ(world.log().count("Nothing"), 1u);

  // The state the session ends in.
  auto& cable = *world.find("Cable")->get_component<host::render::LineRenderer>();
  ASSERT_EQ(cable.positionCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cable.GetPosition(i), world.find("Socket" + std::to_string(i + 1))->position());
  auto& lead = *world.find("Lead")->get_component<host::render::LineRenderer>();
  EXPECT_EQ(lead.GetPosition(1), world.find("Plug")->position());
  EXPECT_EQ(world.find("Monitor")->get_component<host::render::MeshRenderer>()->material().mainTexture->asset_name(),
            "photos-2");
  EXPECT_EQ(world.find("Checklist")->get_component<BoolsForTesting>()->true_count(), 3);
  EXPECT_EQ(world.find("StatusBoard")->get_component<host::TextLabel>()->text,
            "All checks done - answer the questions");
  EXPECT_EQ(world.find("QuestionBoard")->get_component<host::TextLabel>()->text, "Inspection complete");
  EXPECT_FALSE(world.find_any("ConfirmText")->active_self());  // shown at 14 s, hidden at 15.5 s
  EXPECT_FALSE(world.find_any("Viewfinder")->active_self());
  EXPECT_EQ(runner.finish(), host::runner::kExitOk);
  host::LaunchIntent::current().clear();  // the record is the process's: later tests start without it
}

}  // namespace
}  // namespace rehabvr::scene_scripts
