// The end of a linear run and its reports over a real HTTP server on loopback: one
// final report and one finished notice whatever triggers the end, the time limit at
// 600 s and 900 s, GameTime rounding, the success rate, interim reports at focus losses
// with one record of this scene that each report replaces.
#include <gtest/gtest.h>

#include <tuple>

#include "linear_support.hpp"
#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/MistakePlatform.hpp"
#include "scenario/ProgressManager.hpp"

namespace rehabvr::testing {
namespace {

using scenario::ProgressManager;

LinearRecipe two_entries() {
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.0, 1, false, 1.0}, {"B", 0.5, 1, false, 1.0}};
  return recipe;
}

class LinearEndTest : public ::testing::Test {
 protected:
  ProgressManager& runner() { return s.component<ProgressManager>("Progress_Manager"); }
  Probe& probe() { return s.component<Probe>("Probe"); }
  void True(int k) { s.call(runner(), "True", static_cast<double>(k)); }
  // Completes both entries of two_entries(): the closing clip starts at 3.5 s.
  void finish_entries() {
    s.run_until(1.5);
    True(0);
    s.run_until(3.0);
    True(0);
  }

  ReportServer server;
  Session s;
};

TEST_F(LinearEndTest, OneFinalReportAndOneFinishedNoticeWhateverEndsTheRun) {
  struct Case {
    const char* what;
    bool authored_end_during_closing;  // a hook calls ApplicationEnd while the closing clip plays
    bool time_limit_after;             // the time limit is reached after the end
  };
  for (const Case& c :
       {Case{"the closing clip only", false, false}, Case{"an authored ApplicationEnd as well", true, false},
        Case{"the time limit as well", false, true}}) {
    SCOPED_TRACE(c.what);
    ReportServer srv;
    set_launch_record(launch_record(&srv));
    Session run;
    run.load(make_linear_scene(two_entries()));
    auto& r = run.component<ProgressManager>("Progress_Manager");
    run.run_until(1.5);
    run.call(r, "True", 0.0);
    run.run_until(3.0);
    run.call(r, "True", 0.0);
    run.run_until(3.5);
    ASSERT_TRUE(r.konec);
    const double closing = run.component<Probe>("Probe").first("end");
    EXPECT_NEAR(closing, 3.5, 1e-9);
    if (c.authored_end_during_closing) {
      run.run_until(4.0);
      run.call(r, "ApplicationEnd");  // the first end: it reports
      ASSERT_TRUE(run.run_until_received(srv, 2));
    }
    run.run_until(closing + 6.0 - Session::kFrame);
    EXPECT_EQ(srv.count(), c.authored_end_during_closing ? 2u : 0u)
        << "the end routine reports 6 s after the closing clip starts";
    run.run_until(closing + 6.0);
    ASSERT_TRUE(run.run_until_received(srv, 2));
    if (c.time_limit_after) r.AppTime = 600.5f;  // counting stopped at the end; the limit is met on the next frame
    run.run_until(closing + 20.0);  // the closing clip's end starts the end routine again
    ASSERT_TRUE(run.run_until_received(srv, 2));
    const auto reports = reports_of(srv);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(finished_of(srv), 1u);
    EXPECT_EQ(reports[0]["InfoText"], "Dokončeno");
    EXPECT_EQ(reports[0]["Mistakes"].size(), 1u) << "the scene's record once";
    EXPECT_TRUE(run.log().contains("The final report of this session was sent already; this end posts nothing"));
  }
}

TEST_F(LinearEndTest, TimeLimitPostsTheFinalReportOnceAndTheTraineeGoesOn) {
  struct Case {
    const char* runTime;
    float limit;
  };
  for (const Case& c : {Case{"10min", 600.0f}, Case{"15min", 900.0f}}) {
    SCOPED_TRACE(c.runTime);
    ReportServer srv;
    json record = launch_record(&srv);
    record["runTime"] = c.runTime;
    set_launch_record(record);
    Session run;
    run.load(make_linear_scene(two_entries()));
    auto& r = run.component<ProgressManager>("Progress_Manager");
    run.run_until(0.0);
    EXPECT_EQ(r.LevelTime, c.limit);
    run.run_until(c.limit - 1.0);
    EXPECT_EQ(srv.count(), 0u);
    run.run_until(c.limit + 1.0);
    ASSERT_TRUE(run.run_until_received(srv, 2));
    EXPECT_FALSE(r.controllingEnd);
    auto reports = reports_of(srv);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["InfoText"], "Nedokončeno");
    EXPECT_EQ(reports[0]["GameTime"], c.limit);
    // The scenario goes on; no interim report follows a loss of focus, no second final report.
    run.call(r, "True", 0.0);
    run.world().set_focus(false);
    run.world().set_focus(true);
    run.run_until(c.limit + 20.0);
    EXPECT_EQ(r.index, 1);
    ASSERT_TRUE(run.run_until_received(srv, 2));
    EXPECT_EQ(srv.count(), 2u);
  }
}

TEST_F(LinearEndTest, GameTimeRoundsHalvesToEvenAndTheRateIsExact) {
  struct Case {
    float app_time;
    double game_time;
  };
  for (const Case& c :
       {Case{12.5f, 12.0}, Case{13.5f, 14.0}, Case{600.5f, 600.0}, Case{601.5f, 602.0}, Case{0.25f, 0.0}}) {
    SCOPED_TRACE(c.app_time);
    ReportServer srv;
    set_launch_record(launch_record(&srv));
    Session run;
    run.load(make_linear_scene(two_entries()));
    auto& r = run.component<ProgressManager>("Progress_Manager");
    run.run_until(0.5);
    r.AppTime = c.app_time;
    run.call(r, "ApplicationEnd");
    ASSERT_TRUE(run.run_until_received(srv, 2));
    const auto reports = reports_of(srv);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["GameTime"], c.game_time);
    // The scene's mistake "Entry" was not avoided: 0 of 1.
    EXPECT_EQ(reports[0]["successRate"], "0 %");
    EXPECT_EQ(reports[0]["InfoText"], "Nedokončeno");
    EXPECT_EQ(platform::GlobalsManager::LastGameScore().OdkryvaniId, 11111);
  }
}

TEST_F(LinearEndTest, FocusLossesPostInterimReportsThatReplaceTheScenesRecord) {
  set_launch_record(launch_record(&server));
  s.load(make_linear_scene(two_entries()));
  // Two records of earlier minigame parts are in the list before this scene reports.
  auto& list = *s.component<minigames::MinigameManager>("Minigames").minigames->mistakePlatform;
  for (auto [name, correct, total] : {std::tuple{"Part1", 1, 2}, std::tuple{"Part2", 1, 1}}) {
    platform::MistakePlatform m;
    m.sceneName = name;
    m.correctCount = correct;
    m.totalCount = total;
    list.push_back(m);
  }
  s.run_until(1.0);
  s.world().set_focus(false);
  ASSERT_EQ(server.count(), 1u) << "the interim report is synchronous";
  s.world().set_focus(true);
  s.run_until(2.0);
  s.world().set_focus(false);
  ASSERT_EQ(server.count(), 2u);
  finish_entries();
  s.run_until(12.0);
  ASSERT_TRUE(s.run_until_received(server, 4));
  s.world().set_focus(false);  // after the end, interim reports go on while controllingEnd is set
  ASSERT_EQ(server.count(), 5u);

  const auto reports = reports_of(server);
  ASSERT_EQ(reports.size(), 4u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(reports[i]["Mistakes"].size(), 3u) << "the two earlier parts and this scene once";
    EXPECT_EQ(reports[i]["Mistakes"][2]["sceneName"], "Linear");
    // 2 of 4 over the records: the earlier parts' 1/2 and 1/1 and this scene's 0/1.
    EXPECT_EQ(reports[i]["successRate"], "50 %");
  }
  EXPECT_EQ(reports[0]["InfoText"], "Nedokončeno");
  EXPECT_EQ(reports[2]["InfoText"], "Dokončeno");
  EXPECT_EQ(finished_of(server), 1u);
  EXPECT_EQ(s.component<minigames::MinigameManager>("Minigames").minigames->mistakePlatform->size(), 3u);
}

}  // namespace
}  // namespace rehabvr::testing
