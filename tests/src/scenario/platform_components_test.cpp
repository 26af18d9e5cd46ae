// The platform-setup components: GameManager's start and its two operations,
// RestCommunication's label, StreamingServerSetup's delayed hook.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/text_label.hpp"
#include "platform/GameManager.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/RestCommunication.hpp"
#include "session_support.hpp"

namespace rehabvr::testing {
namespace {

// A loopback port that is bound but not listening: connections are refused.
struct RefusingPort {
  // The zero-initialised address asks for port 0, which lets the system pick a free one;
  // getsockname then reads back which it was. Since listen is not called, a connection attempt is
  // turned away at once instead of running into a timeout.
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Socket addresses hold network byte order, hence htonl here and ntohs when the port is read
    // back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // The descriptor stays open for as long as the object lives. Closing it earlier would let
  // another process take the port and perhaps answer on it.
  ~RefusingPort() { ::close(fd); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  int fd = -1;
  int port = 0;
};

// RestCommunication and GameManager share the label on "Labels", while "Errors" is used by
// GameManager alone. The shared label starts with the text "before", so a test can tell an
// untouched label from one that was cleared or written.
json platform_scene(bool reportToLabel) {
  return {
      {"nodes",
       json::array({{{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}},
                    {{"name", "Platform"},
                     {"components", json::array({{{"type", "RestCommunication"},
                                                  {"reportToLabel", reportToLabel},
                                                  {"TmErrory", {{"node", "Labels"}, {"component", "TextLabel"}}}},
                                                 {{"type", "GameManager"},
                                                  {"DebugText", {{"node", "Labels"}, {"component", "TextLabel"}}},
                                                  {"ErrorText", {{"node", "Errors"}, {"component", "TextLabel"}}}}})}},
                    {{"name", "Labels"}, {"components", json::array({{{"type", "TextLabel"}, {"text", "before"}}})}},
                    {{"name", "Errors"}, {"components", json::array({{{"type", "TextLabel"}}})}}})}};
}

TEST(GameManager, SendsTheCurrentScoreAndTheFinishedNotice) {
  ReportServer server(200, "thanks");
  // The record has to be in place before run_until(0.0), because the start steps look for it and
  // clear the debug label once they have it.
  set_launch_record(launch_record(&server, "cs-CZ", "G-7"));
  Session s;
  s.load(platform_scene(true));
  s.run_until(0.0);
  auto& gm = s.component<platform::GameManager>("Platform");
  EXPECT_EQ(s.component<host::TextLabel>("Labels").text, "") << "the debug label is cleared at start";
  // The score record lives outside the session, so what is written here is what the next report
  // carries.
  platform::GlobalsManager::LastGameScore().GameTime = 42.0f;
  s.call(gm, "MetodaKdyzChciPosilatVysledky");
  ASSERT_EQ(server.count(), 1u) << "the report is synchronous";
  // The notice is not expected to have arrived when the call returns, unlike the report. That is
  // why the test waits for the second request instead of checking the count straight away.
  s.call(gm, "UkonceniAplikace");
  ASSERT_TRUE(s.run_until_received(server, 2));
  auto got = server.received();
  EXPECT_EQ(got[0].method, "POST");
  // With start position 0, rfind can match at the beginning of the text alone, so it serves as a
  // prefix test. The spaces are compared too, which fixes the envelope byte for byte up to the
  // score.
  EXPECT_EQ(got[0].body.rfind(R"({ "sessionId": "G-7","version": "1.0.0","ordinal": 1,"reportData": ")", 0), 0u);
  // The score is JSON text inside a JSON string, so its quotes arrive escaped. The value 42 is
  // written with its decimal part, as 42.0.
  EXPECT_NE(got[0].body.find(R"(\"GameTime\":42.0)"), std::string::npos) << got[0].body;
  EXPECT_EQ(got[1].method, "PUT");
  EXPECT_EQ(got[1].body, R"({"completed":true})");
  EXPECT_EQ(s.component<host::TextLabel>("Labels").text, "Received: thanks");
  EXPECT_EQ(s.component<host::TextLabel>("Errors").text, "");
}

TEST(GameManager, FinishedNoticeWithoutLaunchRecordShowsTheError) {
  // Both sources of a record are shared by the whole process and may still hold what an earlier
  // test set, so both are emptied before the scene starts.
  host::LaunchIntent::current().clear();
  platform::GlobalsManager::SetConfigurationManager({});
  Session s;
  s.load(platform_scene(true));
  s.run_until(0.0);
  EXPECT_TRUE(s.log().contains("No intend. No config."));
  EXPECT_EQ(s.component<host::TextLabel>("Labels").text, "before") << "the debug label keeps its text";
  // This operation does not let the failure out. It shows it in the error label as the exception
  // type, a colon and the message, which is why the checks below look for a prefix and then for a
  // part of the text.
  s.call(s.component<platform::GameManager>("Platform"), "UkonceniAplikace");
  const std::string shown = s.component<host::TextLabel>("Errors").text;
  EXPECT_EQ(shown.rfind("std::invalid_argument: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("URL is not set"), std::string::npos) << shown;
  EXPECT_FALSE(s.log().texts(host::LogLevel::Error).empty()) << "also in the log";
  // Sending the score without a URL fails outward: the caller's error.
  EXPECT_THROW(s.call(s.component<platform::GameManager>("Platform"), "MetodaKdyzChciPosilatVysledky"),
               std::invalid_argument);
}

// The failure is logged in both cases; reportToLabel decides just whether the label shows it as
// well.
TEST(RestCommunication, LabelShowsOutcomesOnlyWhenAsked) {
  RefusingPort down;
  struct Case {
    bool toLabel;
    const char* starts;
  };
  for (const Case& c : {Case{true, "Error While Sending: "}, Case{false, "before"}}) {
    SCOPED_TRACE(c.toLabel);
    json record = launch_record(nullptr);
    // The record is made without a server, and the refusing port's address is then put in as the
    // reports URL, so that the send has a target but cannot connect.
    record["reportsUrl"] = down.url("/reports");
    set_launch_record(record);
    Session s;
    s.load(platform_scene(c.toLabel));
    // GameManager shares this label and would clear it at the start, since a launch record is
    // present. With its reference reset beforehand, the second case can still expect "before".
    s.world().find("Platform")->get_component<platform::GameManager>()->DebugText.reset();
    s.run_until(0.0);
    auto& rest = s.component<platform::RestCommunication>("Platform");
    const auto t0 = std::chrono::steady_clock::now();
    // PostData has finished by the time it returns, success or not. So sending() is false and the
    // label can be read without running another frame.
    rest.PostData(platform::GlobalsManager::LastGameScore());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "a refused connection ends the wait";
    EXPECT_FALSE(rest.sending());
    const std::string shown = s.component<host::TextLabel>("Labels").text;
    EXPECT_EQ(shown.rfind(c.starts, 0), 0u) << shown;
    bool logged = false;
    // The |= keeps a match found on an earlier line, so other errors in the log do not disturb the
    // result.
    for (const auto& line : s.log().texts(host::LogLevel::Error)) logged |= line.rfind("Error While Sending: ", 0) == 0;
    EXPECT_TRUE(logged);
  }
}

// Both labels are checked after each of the two requests. An outcome or label reference shared
// between the components would show up in the wrong label.
TEST(RestCommunication, TwoComponentsEachShowTheirOwnOutcomes) {
  ReportServer server(200, "thanks");
  RefusingPort down;
  set_launch_record(launch_record(&server));
  auto rest = [](const std::string& label) {
    return json{{"type", "RestCommunication"},
                {"reportToLabel", true},
                {"TmErrory", {{"node", label}, {"component", "TextLabel"}}}};
  };
  auto label = [](const std::string& name) {
    return json{{"name", name}, {"components", json::array({{{"type", "TextLabel"}, {"text", "before"}}})}};
  };
  Session s;
  s.load({{"nodes", json::array({{{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}},
                                 {{"name", "RestA"}, {"components", json::array({rest("LabelA")})}},
                                 {{"name", "RestB"}, {"components", json::array({rest("LabelB")})}},
                                 label("LabelA"),
                                 label("LabelB")})}});
  s.run_until(0.0);
  auto& a = s.component<platform::RestCommunication>("RestA");
  auto& b = s.component<platform::RestCommunication>("RestB");
  a.PostJsonRequestSynchronous(server.url("/a"), "{}");
  EXPECT_EQ(s.component<host::TextLabel>("LabelA").text, "Received: thanks");
  EXPECT_EQ(s.component<host::TextLabel>("LabelB").text, "before");
  // The second request fails while the first succeeded, so the two outcomes differ and LabelA has
  // to keep its earlier text.
  b.PostJsonRequestSynchronous(down.url("/b"), "{}");
  EXPECT_EQ(s.component<host::TextLabel>("LabelA").text, "Received: thanks");
  const std::string shown = s.component<host::TextLabel>("LabelB").text;
  EXPECT_EQ(shown.rfind("Error While Sending: ", 0), 0u) << shown;
}

TEST(StreamingServerSetup, FiresItsHookOnceAfterTheTimeToInit) {
  auto scene = [](bool destroy_holder) {
    json nodes = json::array(
        {{{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}},
         {{"name", "Setup"},
          {"components",
           json::array(
               {{{"type", "StreamingServerSetup"},
                 {"TimeToInit", 3},
                 {"AfterFewSeconds",
                  json::array(
                      {{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", "late"}}})}}})}}});
    (void)destroy_holder;
    return json{{"nodes", nodes}};
  };
  {
    Session s;
    s.load(scene(false));
    // Running on to 10 s, well past the 3 s delay, shows that the hook does not repeat.
    s.run_until(10.0);
    auto& probe = s.component<Probe>("Probe");
    EXPECT_EQ(probe.count("late"), 1);
    EXPECT_NEAR(probe.first("late"), 3.0, 1e-9);
  }
  {
    Session s;
    s.load(scene(true));
    s.run_until(2.0);
    // The node goes at 2 s, one second before the hook is due. The pending delay has to end with
    // its holder, so running on to 10 s brings no hit.
    s.world().find("Setup")->destroy();
    s.run_until(10.0);
    EXPECT_EQ(s.component<Probe>("Probe").count("late"), 0);
  }
}

}  // namespace
}  // namespace rehabvr::testing
