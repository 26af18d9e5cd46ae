// A script that grows while the scene runs (RunOptions::live_script, as `rehabvr play`
// feeds it): added actions run when due, in time order, numbered by their place, and
// the same actions written as a file replay to the same trace.
#include <memory>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/runner/session_runner.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using ::testing::HasSubstr;

class LiveScript : public ::testing::Test {
 protected:
  LiveScript() {
    testing::register_test_components(registry);
    dir.write("scenes/rig.json", testing::kRigScene);
  }

  std::unique_ptr<SessionRunner> make(const std::string& trace, const std::string& script = "") {
    RunOptions o;
    o.scene = "rig";
    o.scenes_dir = dir / "scenes";
    o.fps = 50;
    o.trace_file = dir / trace;
    o.script_file = script;
    o.live_script = script.empty();
    auto r = std::make_unique<SessionRunner>(registry, std::move(o));
    r->set_output(out, err);
    return r;
  }

  // One action as the reader makes it.
  ScriptAction action(SessionRunner& r, const std::string& json) {
    return parse_script(R"({"actions": [)" + json + "]}", "live", r.actions()).actions.at(0);
  }

  Registry registry;
  testing::TempDir dir;
  std::ostringstream out, err;
};

TEST_F(LiveScript, AddedActionsRunWhenDueInTimeOrderAndReplayFromAFile) {
  auto live = make("live.jsonl");
  ASSERT_EQ(live->prepare(), kExitOk) << err.str();
  ScriptPlayer* player = live->script_player();
  ASSERT_NE(player, nullptr);
  player->add(action(*live, R"({"at": 0.1, "action": "focus", "focused": false})"));
  player->add(action(*live, R"({"at": 0.3, "action": "call", "node": "ProbeNode", "component": "Probe",
                                 "operation": "Say", "arg": "late"})"));
  // Added after the one at 0.3 but due before it: it comes first.
  player->add(action(*live, R"({"at": 0.1, "action": "call", "node": "ProbeNode", "component": "Probe",
                                 "operation": "Say", "arg": "early"})"));
  while (live->world().time() < 0.2 - 1e-9) ASSERT_TRUE(live->step());
  EXPECT_THROW(player->add(action(*live, R"({"at": 0.1, "action": "quit"})")), ScriptError);
  player->add(action(*live, R"({"at": 0.5, "action": "quit"})"));
  while (live->step()) {
  }
  ASSERT_EQ(live->finish(), kExitOk) << err.str();
  const auto& actions = player->actions();
  ASSERT_EQ(actions.size(), 4u);
  for (std::size_t i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i].index, i);
  EXPECT_EQ(actions[1].fields["arg"], "early");
  EXPECT_EQ(actions[2].fields["arg"], "late");
  const auto log = live->world().log().texts(LogLevel::Info);
  EXPECT_THAT(log, ::testing::Contains("say early"));
  EXPECT_NEAR(live->world().time(), 0.5, 1e-9);

  // The same actions as a file.
  nlohmann::json file{{"actions", nlohmann::json::array()}};
  for (const auto& a : actions) file["actions"].push_back(a.fields);
  auto replay = make("replay.jsonl", dir.write("played.json", file.dump()));
  ASSERT_EQ(replay->run(), kExitOk) << err.str();
  const std::string played = testing::slurp(dir / "live.jsonl");
  EXPECT_THAT(played, HasSubstr(R"("kind":"script","data":{"action":"call","arg":"early")"));
  EXPECT_EQ(played, testing::slurp(dir / "replay.jsonl"));
}

}  // namespace
}  // namespace rehabvr::host::runner
