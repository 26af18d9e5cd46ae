// The bundled minigame sequence as processes: `rehabvr demo minigames` end to end, and
// `rehabvr run --seed`: the same seed gives the same trace byte for byte, another
// seed may choose other candidate scenes.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;

using rehabvr::test_support::rehabvr;
using rehabvr::test_support::Result;

// Both tests run the program through rehabvr() in a temporary directory and judge it by exit
// status, printed output and trace files. The demo test follows a list of expected fragments
// through the output in order, then counts scene changes and report records. The seed test plays
// one scene with one script three times, varying just the seed and the trace name, and compares
// the files.
const std::string kMinigameScenes = std::string(REHABVR_SCENES_DIR) + "/minigames";

// The scenes the run changed to, in order, from its printed lines.
std::vector<std::string> scene_changes(const std::string& out) {
  std::vector<std::string> scenes;
  const std::string mark = ") to ";
  for (std::size_t at = out.find("scene change ("); at != std::string::npos; at = out.find("scene change (", at + 1)) {
    // Relies on each change line holding the mark: "scene change (NextLevel) to PartB" is cut
    // after ") to " and before the line end, which leaves "PartB".
    const auto to = out.find(mark, at) + mark.size();
    scenes.push_back(out.substr(to, out.find('\n', to) - to));
  }
  return scenes;
}

TEST(MinigamesDemo, RunsTheSequenceWithOneTimeOutAndReportsEveryPart) {
  TempDir dir;
  const Result r = rehabvr("demo minigames", dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> expected = {
      "scene loaded: Hub",
      "scene change (StartMinigamesCor) to PartA",
      "part 0 started: 20 s on the countdown",
      "countdown 00:60",
      "part 0 finished: Stihl",
      "record added: \"PartA",
      "scene change (NextLevel) to PartB",
      "part 1 started: 6 s on the countdown",
      "countdown 00:00",
      "time-out: the scenario runner is blocked, onFail fires",
      "scene change (FailedPart) to PartA",
      "hand-over to RecenterStart: heading 12 degrees",  // 12.5 rounds to the even 12
      "part 0 finished: Stihl",
      "scene change (NextLevel) to PartB",
      "part 1 finished: Stihl",
      "scene change (LoadEnd) to End",
      "scene loaded: End",
      "report sent: POST",
      "record added: \"End\" Stihl",
      "report answered: 200:",
  };
  std::size_t at = 0;
  for (const auto& line : expected) {
    // Each search starts at the previous hit, so a fragment that appears just before it counts as
    // missing. The hit itself is not skipped, so two equal neighbours in the list would match the
    // same text.
    const auto found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.out;
    at = found;
  }
  // The five are PartA, PartB, PartA again after the time-out, PartB and End.
  EXPECT_EQ(scene_changes(r.out).size(), 5u) << "one change per routine, none started twice";
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("error:"))) << "every hand-over recentred the rig";
  // The report carries the three finished parts and the end scene's own record.
  for (const char* scene : {"\"sceneName\": \"PartB", "\"sceneName\": \"End\""}) EXPECT_THAT(r.out, HasSubstr(scene));
  // Counting starts at the first Mistakes list, so scene names printed earlier are left out.
  const auto first = r.out.find("\"Mistakes\": [");
  ASSERT_NE(first, std::string::npos) << r.out;
  std::size_t records = 0;
  for (auto p = r.out.find("\"sceneName\"", first); p != std::string::npos; p = r.out.find("\"sceneName\"", p + 1))
    ++records;
  // PartA finishes twice, PartB once, and End adds its own: 4. The PartB attempt that timed out
  // adds none.
  EXPECT_EQ(records, 4u) << r.out;
  EXPECT_THAT(r.out, HasSubstr("the report and the finished notice arrived over HTTP"));
}

TEST(MinigamesRun, TheSameSeedGivesTheSameTraceAndAnotherSeedOtherScenes) {
  TempDir dir;
  auto run = [&](int seed, const std::string& trace) {
    return rehabvr(fmt::format("run Hub --scenes '{}' --script '{}/Hub/trainee.json' --until 50 --start-time "
                               "2027-01-04T09:00:00Z --seed {} --trace '{}'",
                               kMinigameScenes, kMinigameScenes, seed, (dir / trace)),
                   dir);
  };
  ASSERT_EQ(run(1, "a.jsonl").status, 0);
  ASSERT_EQ(run(1, "b.jsonl").status, 0);
  ASSERT_EQ(run(2, "c.jsonl").status, 0);
  const std::string a = slurp(dir / "a.jsonl"), b = slurp(dir / "b.jsonl"), c = slurp(dir / "c.jsonl");
  // Two empty traces would also compare equal.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b) << "same seed, same trace";
  // Seed 1 plays PartA2 first, seed 2 PartA1.
  EXPECT_THAT(a, HasSubstr(R"("scene":"PartA2")"));
  EXPECT_THAT(c, HasSubstr(R"("scene":"PartA1")"));
  EXPECT_NE(a, c);
  // Seeds outside the unsigned 32-bit range are refused with status 2: -1 lies below it, and
  // 4294967296 is 2^32, one past the largest.
  EXPECT_EQ(rehabvr("run Hub --seed -1", dir).status, 2);
  EXPECT_EQ(rehabvr("run Hub --seed 4294967296", dir).status, 2);
}

}  // namespace
