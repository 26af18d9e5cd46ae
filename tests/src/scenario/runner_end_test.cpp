// The end of a session and its reports over a real HTTP server on loopback:
// the final clip and the report 5 s later, the finished notice, focus loss
// (interim reports, one mistake record per scene kept up to date), language choice,
// rounding of GameTime, success rates, the missing launch record, and the
// resend of a report that got a 5xx answer.
#include <gtest/gtest.h>

#include <regex>

#include "host/text_label.hpp"
#include "minigames/MinigameManager.hpp"
#include "minigames/MistakesManager.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/MistakePlatform.hpp"
#include "platform/ReportChannel.hpp"
#include "platform/RestCommunication.hpp"
#include "scenario/ProgressManagerTesting.hpp"
#include "session_support.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::testing {
namespace {

using scenario::ProgressManagerTesting;
// Tolerance for comparing scene times held in floating point.
constexpr double kEps = 1e-9;

// One element with one step "Go" (1 s); the step closes the only element.
SceneRecipe one_step(json mistakes = json::array({mistake("Go", 0, "did not go")})) {
  // The usual timetable on this scene: the start clip is over by 3 s, "Go" completed at that time
  // is carried out at 4 s, and the end report follows at 9 s. The default mistake watches "Go", so
  // the scene scores 0 of 1 before the step is done and 1 of 1 after it.
  SceneRecipe recipe;
  recipe.elements = json::array({element("E0", json::array({step("Go", 1.0, "go")}))});
  recipe.mistakes = std::move(mistakes);
  return recipe;
}

// The report is JSON text inside a JSON string, hence the two parses. The ordered form keeps the
// fields as they were sent, which the comparison of a dumped record further down relies on.
nlohmann::ordered_json report_data(const std::string& body) {
  return nlohmann::ordered_json::parse(json::parse(body).at("reportData").get<std::string>());
}

// The accessors look their component up on each call, so they can be used once a scene is loaded
// and not before.
class EndTest : public ::testing::Test {
 protected:
  ProgressManagerTesting& runner() { return s.component<ProgressManagerTesting>("Progress_Manager"); }
  minigames::MinigameManager& minigames() { return s.component<minigames::MinigameManager>("Minigames"); }
  host::AudioSource& audio() { return s.component<host::AudioSource>("Progress_Manager"); }

  // Declared before the session because members are destroyed in reverse order: the server is
  // still there while the session that sends to it is taken down.
  ReportServer server;
  Session s;
};

TEST_F(EndTest, FinalClipThenReportAndFinishedNoticeFiveSecondsLater) {
  set_launch_record(launch_record(&server, "en-US", "ABC"));
  // Through an outbox, as a session sends: it holds the notice until the report is answered.
  rehabvr::test_support::TempDir dir;
  platform::ReportChannel::AttachOwned(s.world(), dir.path());
  s.load(make_scene(one_step()));
  minigames().minigames->firstStart = false;  // as a minigame runner leaves it
  s.run_until(3.0);
  s.call(runner(), "StepComplete", std::string("Go"));
  s.run_until(4.0);  // the step is carried out: the element closes, the final clip starts
  ASSERT_TRUE(audio().clip);
  EXPECT_EQ(audio().clip->asset_name(), "finalENG");
  EXPECT_NEAR(audio().started_at(), 4.0, kEps);
  EXPECT_TRUE(runner().mainKroky[0].correct);
  // One frame short of 9 s, neither the sending nor the reset of firstStart may have happened.
  // Together with the checks at 9.0 this pins the delay to five seconds after the element closed
  // at 4.0.
  s.run_until(9.0 - Session::kFrame);
  EXPECT_EQ(server.count(), 0u);
  EXPECT_FALSE(minigames().minigames->firstStart);
  s.run_until(9.0);
  EXPECT_TRUE(minigames().minigames->firstStart) << "the next minigame run starts afresh";
  // The value is copied at the end and compared exactly after running on to 12 s. A clock that was
  // still counting would have moved it.
  const float stopped = runner().AppTime;
  ASSERT_TRUE(s.run_until_received(server, 2));
  s.run_until(12.0);
  EXPECT_EQ(runner().AppTime, stopped) << "the session time stops at the end";

  auto got = server.received();
  // The list is read after running on to 12 s, so exactly two requests also means that the end
  // steps did not run a second time.
  ASSERT_EQ(got.size(), 2u);
  // The finished notice goes only once the report before it is delivered.
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/reports");
  EXPECT_EQ(got[0].content_type, "application/json");
  // The raw string keeps the backslashes before the inner quotes. The envelope is compared as
  // bytes, so a change in spacing or field order fails here.
  const std::string prefix =
      R"({ "sessionId": "ABC","version": "1.0.0","ordinal": 1,"reportData": "{\"DateAndTime\":\")";
  EXPECT_EQ(got[0].body.substr(0, prefix.size()), prefix);
  const auto score = report_data(got[0].body);
  // Seven digits of fraction and a numeric offset such as +01:00 are required; a time that ends in
  // Z would not match.
  EXPECT_TRUE(std::regex_match(score["DateAndTime"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}[+-]\d\d:\d\d)")));
  EXPECT_EQ(score["GameTime"], 9.0);
  EXPECT_EQ(score["InfoText"], "") << "this runner leaves InfoText unset";
  EXPECT_EQ(score["successRate"], "100 %");
  ASSERT_EQ(score["Mistakes"].size(), 1u);
  // The dump writes the fields in the order in which they arrived, so this checks order as well as
  // values. The inner list of mistakes is empty because "Go" was done, which gives 1 of 1.
  EXPECT_EQ(
      score["Mistakes"][0].dump(),
      R"({"sceneName":"TestScene","mistakes":[],"successRate":"100 %","onTime":"Stihl","correctCount":1,"totalCount":1})");
  EXPECT_EQ(got[1].method, "PUT");
  EXPECT_EQ(got[1].path, "/finished");
  EXPECT_EQ(got[1].content_type, "application/json");
  EXPECT_EQ(got[1].body, R"({"completed":true})");

  auto& log = s.log();
  EXPECT_TRUE(log.contains(got[0].body)) << "the report text is logged before it is sent";
  EXPECT_TRUE(log.contains("WEBREQUEST BEFORE WEBREQUEST"));
  EXPECT_TRUE(log.contains("WEBREQUEST URL" + server.url("/reports")));
  EXPECT_TRUE(log.contains("WEBREQUEST Received: 200:stored"));
  EXPECT_TRUE(log.contains("Received: stored"));
  // The expected line is built from the AppTime read at 9 s, so the logged session time has to
  // agree with the stopped clock.
  EXPECT_TRUE(log.contains(platform::TileGameScore::SessionTimeLogLine(stopped)));
  EXPECT_EQ(s.component<host::TextLabel>("Platform/Errors").text, "Received: stored");
  EXPECT_EQ(platform::GlobalsManager::LastGameScore().OdkryvaniId, 11111);
  EXPECT_EQ(platform::GlobalsManager::LastGameScore().Mistakes, minigames().minigames->mistakePlatform)
      << "the score record shares the sequence's list";
}

TEST_F(EndTest, EveryFocusLossSendsAnInterimReportAndTheSceneKeepsOneRecord) {
  set_launch_record(launch_record(&server));
  SceneRecipe recipe = one_step();
  s.load(make_scene(recipe));
  // A record of an earlier minigame part stays as it is.
  platform::MistakePlatform earlier;
  // With 2 of 2 in this record, the totals over both records are 2 of 3 while "Go" is missing and
  // 3 of 3 once it is done.
  earlier.sceneName = "Part1";
  earlier.correctCount = 2;
  earlier.totalCount = 2;
  minigames().minigames->mistakePlatform->push_back(earlier);
  // At 3 s "Go" has not been done yet, so the first interim report has to list its mistake.
  s.run_until(3.0);
  s.world().set_focus(false);
  // The interim report is synchronous: it has arrived when the call returns.
  ASSERT_EQ(server.count(), 1u);
  EXPECT_FALSE(s.component<platform::RestCommunication>("Platform").sending());
  s.world().set_focus(true);  // gaining focus does nothing
  s.run_until(3.5);
  EXPECT_EQ(server.count(), 1u);
  s.world().set_focus(false);
  ASSERT_EQ(server.count(), 2u);
  const float at_second = runner().AppTime;
  // Completed at 3.5 s, the step is carried out at 4.5 s and the end report is due at 9.5 s, so
  // running to 10 s covers it. The four requests are two interim reports, the final report and the
  // finished notice.
  s.call(runner(), "StepComplete", std::string("Go"));
  s.run_until(5.0);
  EXPECT_GT(runner().AppTime, at_second) << "time keeps counting after a loss of focus";
  s.run_until(10.0);
  ASSERT_TRUE(s.run_until_received(server, 4));

  std::vector<nlohmann::ordered_json> reports;
  for (const auto& r : server.received())
    if (r.method == "POST") reports.push_back(report_data(r.body));
  ASSERT_EQ(reports.size(), 3u);
  // Each report shows the scene's state at its moment, in one record after the earlier part's.
  for (const auto& r : reports) {
    ASSERT_EQ(r["Mistakes"].size(), 2u);
    EXPECT_EQ(r["Mistakes"][0]["sceneName"], "Part1");
    EXPECT_EQ(r["Mistakes"][1]["sceneName"], "TestScene");
  }
  EXPECT_EQ(reports[0]["Mistakes"][1]["mistakes"], json::array({"did not go"}));
  EXPECT_EQ(reports[1]["Mistakes"][1]["correctCount"], 0);
  // (2 + 0) of (2 + 1) is 66.67 percent; the fraction is cut off, not rounded up to 67.
  EXPECT_EQ(reports[1]["successRate"], "66 %");
  // The scene's record was brought up to date in place: the count went from 0 to 1, and the
  // mistake listed in the first report is gone again.
  EXPECT_EQ(reports[2]["Mistakes"][1]["correctCount"], 1);
  EXPECT_EQ(reports[2]["Mistakes"][1]["mistakes"], json::array());
  EXPECT_EQ(reports[2]["successRate"], "100 %") << "every step was right: two losses of focus change nothing";
  EXPECT_EQ(reports[0]["GameTime"], 3.0);
  EXPECT_EQ(minigames().minigames->mistakePlatform->size(), 2u);
}

TEST_F(EndTest, TheEndStillReportsWithoutTheAudioSource) {
  set_launch_record(launch_record(&server));
  rehabvr::test_support::TempDir dir;
  platform::ReportChannel::AttachOwned(s.world(), dir.path());
  SceneRecipe recipe = one_step();
  // With null here the runner has no source to play on, so both the start clip and the final clip
  // have to be passed over without stopping the course of the scene.
  recipe.runner["audioSource"] = nullptr;
  s.load(make_scene(recipe));
  s.run_until(3.0);  // the start clip is skipped: element 0 is current
  EXPECT_EQ(runner().prvekIndex, 0);
  // Counted before the end because the skipped start clip may have logged errors of its own. The
  // difference then belongs to the end alone.
  const auto errors_before = s.log().texts(host::LogLevel::Error).size();
  s.call(runner(), "StepComplete", std::string("Go"));
  s.run_until(4.0);
  // The final clip is skipped with one error; the report goes 5 s later.
  EXPECT_EQ(s.log().texts(host::LogLevel::Error).size(), errors_before + 1);
  s.run_until(9.0);
  ASSERT_TRUE(s.run_until_received(server, 2));
  auto got = server.received();
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(report_data(got[0].body)["successRate"], "100 %");
  EXPECT_EQ(got[1].method, "PUT");
}

TEST_F(EndTest, NoInterimReportWhenTheRunnerDoesNotControlTheEnd) {
  set_launch_record(launch_record(&server));
  SceneRecipe recipe = one_step();
  // With this field false, a loss of focus brings neither a request nor a new mistake record in
  // the shared list; the checks below look at both.
  recipe.runner["controllingEnd"] = false;
  s.load(make_scene(recipe));
  s.run_until(3.0);
  s.world().set_focus(false);
  s.run_until(3.5);
  EXPECT_EQ(server.count(), 0u);
  EXPECT_TRUE(minigames().minigames->mistakePlatform->empty());
}

TEST_F(EndTest, LanguageChoosesClipsAndCode) {
  struct Case {
    const char* lang;
    const char* code;
    const char* start;
    const char* final;
  };
  // "ua-UA" is the text that selects the UA clips. "uk-UA" matches none of the known texts and
  // ends up with the same clips and code as "cs-CZ".
  const Case cases[] = {
      {"cs-CZ", "cs", "startCZE", "finalCZE"}, {"en-US", "en", "startENG", "finalENG"},
      {"de-DE", "de", "startDE", "finalDE"},   {"ua-UA", "ua", "startUA", "finalUA"},
      {"uk-UA", "cs", "startCZE", "finalCZE"},  // not recognised: the default, Czech
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    // The configuration is global and outlives a session. Emptying it before each case keeps the
    // previous case's language from passing for the current one.
    platform::GlobalsManager::SetConfigurationManager({});
    set_launch_record(launch_record(&server, c.lang));
    Session fresh;
    fresh.load(make_scene(one_step()));
    fresh.run_until(0.0);
    auto& r = fresh.component<ProgressManagerTesting>("Progress_Manager");
    auto& a = fresh.component<host::AudioSource>("Progress_Manager");
    EXPECT_EQ(r.language, c.code);
    ASSERT_TRUE(a.clip);
    EXPECT_EQ(a.clip->asset_name(), c.start);
    EXPECT_TRUE(a.is_playing());
    // EndApp is called directly at 0 s, which puts the final clip in place of the start clip
    // without playing the scene through.
    fresh.call(r, "EndApp");
    EXPECT_EQ(a.clip->asset_name(), c.final);
    EXPECT_EQ(r.LevelTime, 600.0f);
  }
}

TEST_F(EndTest, GameTimeIsRoundedHalfToEven) {
  set_launch_record(launch_record(&server));
  s.load(make_scene(one_step()));
  s.run_until(0.0);
  // A half goes to the even neighbour: 600.5 gives 600, but 601.5 gives 602. The values 599.75 and
  // 0.25 show ordinary rounding up and down. The inputs are exact in binary floating point, so the
  // halves are true ties.
  const std::pair<float, float> cases[] = {{600.5f, 600.0f}, {601.5f, 602.0f},  {12.5f, 12.0f},
                                           {13.5f, 14.0f},   {599.75f, 600.0f}, {0.25f, 0.0f}};
  std::size_t expected_requests = 0;
  for (const auto& [app_time, game_time] : cases) {
    SCOPED_TRACE(app_time);
    // AppTime is set directly and no frame runs before the report, so the value that gets rounded
    // is the one written here.
    runner().AppTime = app_time;
    s.world().set_focus(false);
    ++expected_requests;
    ASSERT_EQ(server.count(), expected_requests);
    EXPECT_EQ(platform::GlobalsManager::LastGameScore().GameTime, game_time);
    EXPECT_EQ(report_data(server.received().back().body)["GameTime"], game_time);
    // Focus has to come back before the next pass can lose it again.
    s.world().set_focus(true);
  }
}

TEST_F(EndTest, SuccessRateOverEveryRecordOfTheList) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> earlier;  // (correctCount, totalCount) of records already in the list
    json mistakes;                             // the scene's watched mistakes
    const char* expected;
  };
  // The rate divides the sum of the correct counts by the sum of the totals: (1 + 1) of (2 + 1)
  // gives 66, where the mean of 50 and 100 percent would give 75. A total of 0 gives "0 %". In the
  // case with three mistakes, two watch "Go" and count, while the third watches "No", which is not
  // done.
  const Case cases[] = {
      {"no definitions, no records", {}, json::array(), "0 %"},
      {"earlier (1,2), scene (1,1)", {{1, 2}}, json::array({mistake("Go", 0, "x")}), "66 %"},
      {"scene two of three",
       {},
       json::array({mistake("Go", 0, "a"), mistake("Go", 0, "b"), mistake("No", 0, "c")}),
       "66 %"},
      {"earlier (0,0), scene (1,1)", {{0, 0}}, json::array({mistake("Go", 0, "x")}), "100 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session fresh;
    fresh.load(make_scene(one_step(c.mistakes)));
    auto& mm = fresh.component<minigames::MinigameManager>("Minigames");
    for (auto [correct, total] : c.earlier) {
      platform::MistakePlatform r;
      r.correctCount = correct;
      r.totalCount = total;
      mm.minigames->mistakePlatform->push_back(r);
    }
    auto& r = fresh.component<ProgressManagerTesting>("Progress_Manager");
    fresh.run_until(3.0);
    fresh.call(r, "StepComplete", std::string("Go"));
    fresh.run_until(4.0);
    // The end without URLs: the score is filled, then the report cannot be sent.
    set_launch_record(launch_record(nullptr));
    // ApplicationEnd is called at 4 s instead of waiting for 9 s. The call goes through guarded
    // because the send fails, and the score filled in before that can still be read afterwards.
    fresh.world().guarded(r, "ApplicationEnd", [&] { fresh.call(r, "ApplicationEnd"); });
    // successRate is optional, so a rate that was not filled in fails the comparison as "unset".
    EXPECT_EQ(platform::GlobalsManager::LastGameScore().successRate.value_or("unset"), c.expected);
    // The end adds exactly one record, the scene's own, after those that were already in the list.
    EXPECT_EQ(mm.minigames->mistakePlatform->size(), c.earlier.size() + 1);
  }
}

TEST_F(EndTest, MissingLaunchRecord) {
  struct Case {
    bool production;
    bool quits;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.production);
    // Neither the launch intent nor the configuration may supply a record left by another test, so
    // both are emptied for each case.
    host::LaunchIntent::current().clear();
    platform::GlobalsManager::SetConfigurationManager({});
    Session fresh;
    SceneRecipe recipe = one_step();
    recipe.runner["productionBuild"] = c.production;
    fresh.load(make_scene(recipe));
    fresh.run_until(0.0);
    auto& r = fresh.component<ProgressManagerTesting>("Progress_Manager");
    EXPECT_TRUE(fresh.log().contains("No intend. No config."));
    // Without a record, the production build asks to quit and the other build does not. The
    // request does not cut the start short, so the language, the level time and startCheking come
    // out the same in both cases.
    EXPECT_EQ(fresh.world().quit_requested(), c.quits);
    EXPECT_EQ(r.language, "cs");
    EXPECT_EQ(r.LevelTime, 600.0f);
    EXPECT_TRUE(r.startCheking) << "the remaining start steps still run";
    EXPECT_EQ(fresh.component<host::TextLabel>("Platform/Debug").text, "debug") << "the label keeps its text";
  }
}

TEST_F(EndTest, FifteenMinuteSession) {
  json record = launch_record(&server);
  // The text "15min" becomes 900 seconds, against the 600 seconds seen in the other tests.
  record["runTime"] = "15min";
  set_launch_record(record);
  s.load(make_scene(one_step()));
  s.run_until(0.0);
  EXPECT_EQ(runner().LevelTime, 900.0f);
  EXPECT_EQ(s.component<host::TextLabel>("Platform/Debug").text, "") << "a read record clears the debug label";
}

TEST_F(EndTest, AReportAnswered500IsResentByTheOutboxWithTheSameBytes) {
  // An answer of 500 counts as a failed delivery, even though the server did receive the request.
  server.set_status(500);
  set_launch_record(launch_record(&server));
  // The process id keeps runs at the same time apart, and the removal clears what an interrupted
  // run may have left in the directory.
  const auto dir = std::filesystem::temp_directory_path() / ("rehabvr-session-outbox-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  host::http::Outbox::Options options;
  // The outbox takes its time from this variable, captured by reference, so the pause before a
  // retry passes when the test moves now and not in real time.
  options.clock = [&now] { return now; };
  platform::ReportChannel::AttachOwned(s.world(), dir, {}, options);
  s.load(make_scene(one_step()));
  s.run_until(3.0);
  s.call(runner(), "StepComplete", std::string("Go"));
  s.run_until(9.0);
  ASSERT_TRUE(s.run_until_received(server, 1));
  auto* outbox = platform::ReportChannel::Of(s.world()).outbox();
  ASSERT_NE(outbox, nullptr);
  EXPECT_TRUE(s.log().contains("WEBREQUEST Received: 500:stored"));
  EXPECT_EQ(outbox->size(), 2u) << "the report is kept for another attempt, the finished notice waits for it";
  // The clock has not moved since the first attempt, so no retry is due yet.
  EXPECT_EQ(server.count(), 1u);
  server.set_status(200);
  // Three seconds are enough to get past the first retry pause. The count of 3 below is made up of
  // the failed report, its second sending and the notice that waited behind it.
  now += std::chrono::seconds(3);
  ASSERT_TRUE(s.run_until_received(server, 3));
  EXPECT_EQ(outbox->size(), 0u);
  auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[1].method, "POST");
  EXPECT_EQ(got[1].body, got[0].body);
  EXPECT_EQ(got[2].method, "PUT") << "the finished notice goes after the report";
  EXPECT_TRUE(s.log().contains("WEBREQUEST Received: 200:stored"));
  std::filesystem::remove_all(dir);
}

// The server fails the interim report and is back before the end: it receives
// the final report, then the finished notice, and never the stale interim one.
TEST_F(EndTest, AnInterimReportThatFailedNeverArrivesAfterTheFinalOne) {
  server.set_status(500);
  set_launch_record(launch_record(&server));
  rehabvr::test_support::TempDir dir;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  host::http::Outbox::Options options;
  options.clock = [&now] { return now; };
  platform::ReportChannel::AttachOwned(s.world(), dir.path(), {}, options);
  s.load(make_scene(one_step()));
  s.run_until(3.0);
  s.world().set_focus(false);
  // With an outbox attached, the interim report is still attempted before set_focus returns, so
  // the failed request is counted at once.
  ASSERT_EQ(server.count(), 1u);
  s.world().set_focus(true);
  // The server recovers while the outbox's clock stands still. The interim report is therefore
  // still waiting for its retry when the final report is added and takes its place.
  server.set_status(200);
  s.call(runner(), "StepComplete", std::string("Go"));
  s.run_until(9.0);
  ASSERT_TRUE(s.run_until_received(server, 3));
  // Moving the clock far ahead would make a copy that was still kept due for sending. Running on
  // and then finding three requests and an empty outbox shows that none was left.
  now += std::chrono::hours(1);  // every pause is over
  s.run_until(10.0);
  auto* outbox = platform::ReportChannel::Of(s.world()).outbox();
  EXPECT_EQ(outbox->size(), 0u);
  const auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[1].method, "POST");
  // A resend has the same bytes, as the test before this one shows, so different bodies mean that
  // the second POST is not the interim report again.
  EXPECT_NE(got[1].body, got[0].body);
  EXPECT_EQ(report_data(got[1].body)["successRate"], "100 %");
  EXPECT_EQ(got[2].method, "PUT");
  std::size_t superseded = 0;
  for (const auto& l : s.log().lines()) superseded += l.text.find("superseded by the newer") != std::string::npos;
  // Exactly one report was replaced, and the log says so: the interim report was dropped on
  // purpose, not lost.
  EXPECT_EQ(superseded, 1u);
}

}  // namespace
}  // namespace rehabvr::testing
