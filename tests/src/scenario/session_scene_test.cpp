// End to end: the bundled session scene loaded from its file, its trainee
// script's calls made at their scene times, the report and the finished notice
// arriving at a real HTTP server on loopback with exactly the expected bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ReportChannel.hpp"
#include "platform/ToLiteral.hpp"
#include "scenario/ProgressManagerTesting.hpp"
#include "session_support.hpp"

namespace rehabvr::testing {
namespace {

TEST(SessionScene, TheTraineeScriptLeadsToTheExactReport) {
  ReportServer server(200, "ok");
  set_launch_record(launch_record(&server, "en-US", "demo-session-0001"));

  host::Registry registry;
  register_all_components(registry);
  host::WorldSettings settings;
  settings.frame_duration = 1.0 / 72.0;
  host::World world(&registry, settings);
  platform::ReportChannel::AttachOwned(world);
  const std::string dir = std::string(REHABVR_SCENES_DIR) + "/session";
  host::SceneFiles files(registry, dir);
  files.install(world);
  world.load_scene("session");
  ASSERT_TRUE(world.log().texts(host::LogLevel::Error).empty());

  // The script's calls, made as the runner makes them: at the start of the
  // first frame whose time has reached the action's.
  std::ifstream in(dir + "/session/trainee.json");
  const json script = json::parse(in);
  struct Call {
    double at;
    host::Component* target;
    std::string operation, arg;
  };
  std::vector<Call> calls;
  for (const auto& a : script.at("actions")) {
    ASSERT_EQ(a.at("action"), "call");
    host::Component* target = nullptr;
    for (const auto& c : world.find(a.at("node").get<std::string>())->components())
      if (c->type_name() == a.at("component").get<std::string>()) target = c.get();
    ASSERT_NE(target, nullptr) << a.dump();
    calls.push_back(
        {a.at("at").get<double>(), target, a.at("operation").get<std::string>(), a.at("arg").get<std::string>()});
  }
  std::size_t next = 0;
  std::vector<double> made_at;
  world.add_frame_begin([&] {
    for (; next < calls.size() && calls[next].at <= world.time() + 1e-9; ++next) {
      registry.call(*calls[next].target, calls[next].operation, calls[next].arg);
      made_at.push_back(world.time());
    }
  });
  // Every frame before the report's (17.5 s): nothing has been sent yet.
  world.run_until(17.5 - 1e-6);
  ASSERT_EQ(made_at.size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_NEAR(made_at[i], calls[i].at, 1e-9) << i;
  EXPECT_EQ(server.count(), 0u);
  auto& http = platform::ReportChannel::Of(world).http();
  for (int i = 0; i < 500 && !(server.count() == 2 && http.pending() == 0); ++i) {
    world.step();
    http.wait(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server.count(), 2u);
  EXPECT_TRUE(world.log().texts(host::LogLevel::Error).empty());

  auto got = server.received();
  if (got[0].method != "POST") std::swap(got[0], got[1]);
  const auto envelope = nlohmann::ordered_json::parse(got[0].body);
  const auto score = nlohmann::ordered_json::parse(envelope.at("reportData").get<std::string>());
  const std::string date = score.at("DateAndTime");
  // The runner counts every frame from the first: 17.5 s of the report frame plus one frame.
  const std::string score_json =
      R"({"DateAndTime":")" + date +
      R"(","GameTime":18.0,"InfoText":"","successRate":"100 %","Mistakes":[{"sceneName":"Bandage","mistakes":[],"successRate":"100 %","onTime":"Stihl","correctCount":4,"totalCount":4}]})";
  const std::string expected = R"({ "sessionId": "demo-session-0001","version": "1.0.0","ordinal": 1,"reportData": )" +
                               platform::ToLiteral(score_json) + "}";
  EXPECT_EQ(got[0].body, expected);
  EXPECT_EQ(got[0].path, "/reports");
  EXPECT_EQ(got[1].method, "PUT");
  EXPECT_EQ(got[1].path, "/finished");
  EXPECT_EQ(got[1].body, R"({"completed":true})");
  EXPECT_EQ(got[1].content_type, "application/json");
  // Every hint the steps switched on was switched off again by their subEvents.
  for (const char* hint : {"Hints/Box", "Hints/Bandage", "Hints/Wrap", "Hints/Fix"})
    EXPECT_FALSE(world.find_path(hint)->active_self()) << hint;
}

}  // namespace
}  // namespace rehabvr::testing
