// The bundled example scenes/voice/VoiceQuestions.json run by the session runner with
// its trainee script: the spoken "ano" and "ne" WAVs (22050 Hz, resampled by the say
// action) are answered yes and no, complete the two steps, and the report leaves
// with both steps correct.
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::voice::testing {
namespace {

TEST(VoiceExample, SpokenAnswersCompleteTheStepsAndTheReportShowsThem) {
  rehabvr::test_support::TempDir dir;
  host::Registry registry;
  register_all_components(registry);
  const std::string scenes = std::string(REHABVR_SCENES_DIR) + "/voice";
  host::runner::RunOptions o;
  o.scene = "VoiceQuestions";
  o.scenes_dir = scenes;
  o.script_file = scenes + "/VoiceQuestions/trainee.json";
  o.launch_file = scenes + "/VoiceQuestions/launch.json";
  o.outbox_dir = dir / "outbox";
  o.until = 16.0;
  host::runner::SessionRunner runner(registry, o);
  std::ostringstream out, err;
  runner.set_output(out, err);
  ASSERT_EQ(runner.prepare(), host::runner::kExitOk) << err.str();
  std::vector<std::pair<double, std::string>> answers;
  runner.world().add_trace_listener([&](const host::TraceEvent& e) {
    if (e.kind == "voice" && e.data.value("event", "") == "answer") answers.emplace_back(e.time, e.data["answer"]);
  });
  while (runner.step()) {
  }
  // Each recording stops 1.08 s after the last loud sample of its voice, 0.78 s after the
  // file ends (72 frames per second).
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].second, "ANO");
  EXPECT_NEAR(answers[0].first, 381.0 / 72, 1e-9);
  EXPECT_EQ(answers[1].second, "NE");
  EXPECT_NEAR(answers[1].first, 741.0 / 72, 1e-9);
  // The report as the session platform logs it before sending.
  std::string report;
  for (const auto& t : runner.world().log().texts(host::LogLevel::Info))
    if (t.find("\"reportData\"") != std::string::npos) report = t;
  ASSERT_FALSE(report.empty()) << out.str();
  const auto envelope = nlohmann::json::parse(report);
  const auto score = nlohmann::json::parse(envelope.at("reportData").get<std::string>());
  EXPECT_EQ(score.at("successRate"), "100 %");
  ASSERT_EQ(score.at("Mistakes").size(), 1u);
  EXPECT_EQ(score["Mistakes"][0].at("correctCount"), 2);
  EXPECT_EQ(score["Mistakes"][0].at("totalCount"), 2);
  EXPECT_TRUE(score["Mistakes"][0].at("mistakes").empty());
  runner.finish();
}

}  // namespace
}  // namespace rehabvr::voice::testing
