// `rehabvr run --start-time` (the session's wall clock starts there and advances with
// scene time) and the stall diagnosis: a session whose runner posts no final report
// says what the runner waits for and exits with status 4.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.hpp"

namespace rehabvr::test_support {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct Bundled {
  std::string scene_dir, scene, script, until;
};

// Every bundled scene with a trainee script; those whose script does not quit get an end.
const std::vector<Bundled>& bundled() {
  static const std::vector<Bundled> list = {
      {"", "example", "example/trainee.json", ""},
      {"demo", "WoundDressing", "WoundDressing/trainee.json", ""},
      {"demo", "WoundDressing", "WoundDressing/missed.trainee.json", ""},
      {"linear", "Linear", "Linear/trainee.json", ""},
      {"linear", "Linear", "Linear/left.trainee.json", ""},
      {"minigames", "Hub", "Hub/trainee.json", ""},
      {"panel_check", "PanelCheck", "PanelCheck/trainee.json", ""},
      {"session", "session", "session/trainee.json", "20"},
      {"voice", "VoiceQuestions", "VoiceQuestions/trainee.json", ""},
  };
  return list;
}

// The trace has the session's dates from the start time on: the final report's
// DateAndTime is the start time plus the scene time at which it was made.
TEST(StartTime, TwoRunsOfEveryBundledSceneGiveByteIdenticalTraces) {
  TempDir dir;
  for (const auto& b : bundled()) {
    SCOPED_TRACE(b.script);
    const std::string scenes = b.scene_dir.empty() ? kScenes : kScenes + "/" + b.scene_dir;
    auto run = [&](const std::string& trace) {
      std::string args = fmt::format("run {} --scenes {} --script {} --trace {} --start-time 2027-01-04T09:00:00+01:00",
                                     b.scene, q(scenes), q(scenes + "/" + b.script), q(dir / trace));
      if (!b.until.empty()) args += " --until " + b.until;
      return rehabvr(args, dir);
    };
    const Result first = run("a.jsonl");
    const Result second = run("b.jsonl");
    ASSERT_EQ(first.status, second.status) << first.err << second.err;
    const std::string a = slurp(dir / "a.jsonl"), b2 = slurp(dir / "b.jsonl");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b2) << "the traces differ";
    EXPECT_EQ(first.out, second.out);
  }
}

TEST(StartTime, TheReportCarriesTheStartTimePlusSceneTimeInTheGivenOffset) {
  TempDir dir;
  const std::string scenes = kScenes + "/session";
  const Result r = rehabvr(fmt::format("run session --scenes {} --script {} --until 20 --start-time "
                                       "2027-01-04T09:00:00.25+01:00",
                                       q(scenes), q(scenes + "/session/trainee.json")),
                           dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The report is made at 17.5 s of scene time.
  EXPECT_THAT(r.out, HasSubstr(R"(\"DateAndTime\":\"2027-01-04T09:00:17.7500000+01:00\")")) << r.out;

  for (const char* bad : {"2027-01-04", "2027-02-30T09:00:00Z", "2027-01-04T25:00:00", "2027-01-04T09:00:00+1",
                          "tomorrow", "2027-01-04T09:00:00Zjunk"}) {
    const Result refused =
        rehabvr(fmt::format("run session --scenes {} --until 1 --start-time '{}'", q(scenes), bad), dir);
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_THAT(refused.err, HasSubstr("--start-time must be an ISO 8601 date and time")) << bad;
  }
  // "Z" and no offset are UTC.
  const Result utc = rehabvr(fmt::format("run session --scenes {} --script {} --until 20 --start-time "
                                         "2027-01-04T23:59:50Z",
                                         q(scenes), q(scenes + "/session/trainee.json")),
                             dir);
  EXPECT_THAT(utc.out, HasSubstr(R"(\"DateAndTime\":\"2027-01-05T00:00:07.5000000+00:00\")")) << utc.out;
}

// The author's misspelt completion: the runner never gets its step and the run says so.
TEST(StallDiagnosis, ARunWithoutItsFinalReportSaysWhatTheRunnerWaitsFor) {
  TempDir dir;
  const std::string scenes = kScenes + "/session";
  const std::string script = dir.write("typo.json", R"({"actions": [
    {"at": 4.0, "action": "call", "node": "Progress_Manager", "component": "ProgressManagerTesting",
     "operation": "StepComplete", "arg": "OpenBx"},
    {"at": 8.0, "action": "quit"}]})");
  Result r = rehabvr(fmt::format("run session --scenes {} --script {}", q(scenes), q(script)), dir);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "rehabvr run: no final report was posted: the runner waits for step OpenBox of element 0 since 3 s "
            "(then TakeBandage); the last completion it ignored was OpenBx at 4 s: no such step\n");

  // Ended by --until while the start clip plays.
  r = rehabvr(fmt::format("run session --scenes {} --until 1", q(scenes)), dir);
  EXPECT_EQ(r.status, 4);
  EXPECT_THAT(r.err, HasSubstr("the runner waits for its start clip to end"));

  // The linear runner, left after a loss of focus.
  const std::string linear = kScenes + "/linear";
  r = rehabvr(fmt::format("run Linear --scenes {} --script {}", q(linear), q(linear + "/Linear/left.trainee.json")),
              dir);
  EXPECT_EQ(r.status, 4);
  EXPECT_THAT(r.err, HasSubstr("no final report was posted: the runner waits for entry 2 \"Walk\" since 5.667 s"));

  // A session that reported, and a scene without a scenario runner: 0.
  r = rehabvr(
      fmt::format("run session --scenes {} --script {} --until 20", q(scenes), q(scenes + "/session/trainee.json")),
      dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = rehabvr("run example --scenes " + q(kScenes) + " --until 1", dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace rehabvr::test_support
