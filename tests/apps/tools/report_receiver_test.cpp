// The development report receiver, fed by the real report client.
#include "tools/report_receiver.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "http_test_support.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/ReportClient.hpp"

namespace rehabvr::tools {
namespace {

using namespace std::chrono_literals;
using rehabvr::testing::deliver;
using rehabvr::testing::TempDir;
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Events {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<ReceivedEvent> list;
  ReportReceiver::Callback callback() {
    return [this](const ReceivedEvent& e) {
      std::lock_guard lock(mutex);
      list.push_back(e);
      cv.notify_all();
    };
  }
  std::vector<ReceivedEvent> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 10s, [&] { return list.size() >= n; });
    return list;
  }
};

platform::TileGameScore sample_score() {
  platform::TileGameScore s;
  s.DateAndTime = "2024-05-01T12:34:56.1234567+02:00";
  s.GameTime = 42.0f;
  s.successRate = "50 %";
  s.Mistakes->push_back(platform::MistakePlatform{"Kuchy\xC5\x88",
                                                  {"\xC4\x8D"
                                                   "ist\xC3\xA1 ruka"},
                                                  "50 %",
                                                  "Stihl",
                                                  1,
                                                  2});
  return s;
}

TEST(ReportReceiver, DecodesStoresAndAnswersAReportAndAFinishedNotice) {
  TempDir out;
  Events events;
  ReportReceiver receiver({0, out.path()}, events.callback());
  ASSERT_GT(receiver.port(), 0);

  auto& config = platform::GlobalsManager::ConfigurationManager();
  config.SetSessionID("S-\"1\"");
  config.SetReportsUrl(receiver.url("/reports"));
  config.SetFinishedUrl(receiver.url("/finished"));
  host::Log log;
  host::http::HttpClient http;
  platform::ReportClient client(http, log);
  const auto score = sample_score();
  client.PostData(score);
  client.ThisSceneEnd();
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_TRUE(log.contains("WEBREQUEST Received: 200:{\"received\":1}"));
  EXPECT_TRUE(log.contains("Received: {\"received\":2}"));

  const auto got = events.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  const ReceivedEvent& report = got[0];
  EXPECT_EQ(report.kind, ReceivedEvent::Kind::Report);
  EXPECT_EQ(report.sequence, 1);
  EXPECT_EQ(report.method, "POST");
  EXPECT_EQ(report.path, "/reports");
  EXPECT_TRUE(report.error.empty()) << report.error;
  EXPECT_EQ(report.body, platform::ReportClient::BuildReport("S-\"1\"", score));
  ASSERT_TRUE(report.envelope);
  EXPECT_EQ(report.envelope->at("sessionId"), "S-\"1\"");
  ASSERT_TRUE(report.score);
  EXPECT_EQ(*report.score, nlohmann::ordered_json::parse(score.ToJson()));
  ASSERT_EQ(report.files.size(), 2u);
  EXPECT_EQ(report.files[0], out.path() / "0001-report.json");
  EXPECT_EQ(read(report.files[0]), report.body);
  EXPECT_EQ(nlohmann::ordered_json::parse(read(report.files[1])), *report.score);

  const ReceivedEvent& finished = got[1];
  EXPECT_EQ(finished.kind, ReceivedEvent::Kind::Finished);
  EXPECT_EQ(finished.sequence, 2);
  EXPECT_EQ(finished.method, "PUT");
  EXPECT_EQ(finished.body, "{\"completed\":true}");
  ASSERT_EQ(finished.files.size(), 1u);
  EXPECT_EQ(read(out.path() / "0002-finished.json"), "{\"completed\":true}");
  EXPECT_EQ(receiver.received(), 2u);

  // What the command prints: the envelope, then the score record pretty-printed.
  const std::string text = FormatEvent(report);
  EXPECT_TRUE(text.starts_with("Report #1: POST /reports (")) << text;
  EXPECT_NE(text.find("\"sessionId\": \"S-\\\"1\\\"\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"reportData\": \"<the score record below>\""), std::string::npos) << text;
  EXPECT_NE(text.find("Score record (reportData):\n{\n  \"DateAndTime\": \"2024-05-01T12:34:56.1234567+02:00\",\n"
                      "  \"GameTime\": 42.0,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"sceneName\": \"Kuchy\xC5\x88\""), std::string::npos) << text;
  EXPECT_TRUE(FormatEvent(finished).starts_with("Finished notice #2: PUT /finished (18 bytes)"));
}

TEST(ReportReceiver, UndecodableBodiesAreStillAnsweredAndStored) {
  TempDir out;
  Events events;
  ReportReceiver receiver({0, out.path()}, events.callback());
  host::http::HttpClient http;
  const std::vector<std::pair<std::string, std::string>> bodies{
      {"not json", "the body is not JSON"},
      {"{\"sessionId\":\"x\"}", "the envelope has no \"reportData\""},
      {"{\"reportData\":5}", "\"reportData\" is not a string but number"},
      {"{\"reportData\":\"{broken\"}", "\"reportData\" does not hold JSON"},
      // Nesting beyond the limit is refused before anything recursive (decoding,
      // pretty-printing) sees it.
      {std::string(100000, '['), "the body is not JSON"},
      {"{\"reportData\":\"" + std::string(5000, '[') + "\"}", "\"reportData\" does not hold JSON"},
  };
  for (const auto& [body, why] : bodies) {
    host::http::Response answer;
    http.send_and_wait(
        {"POST", receiver.url("/r"), {{"Content-Type", "application/json"}}, body},
        [&](const host::http::Response& r) { answer = r; }, 10s);
    EXPECT_EQ(answer.status, 200) << body;
  }
  const auto got = events.wait_for(bodies.size());
  ASSERT_EQ(got.size(), bodies.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].error.starts_with(bodies[i].second)) << got[i].error;
    EXPECT_FALSE(got[i].score);
    EXPECT_EQ(read(got[i].files.at(0)), bodies[i].first);
    EXPECT_NE(FormatEvent(got[i]).find("Could not decode: " + bodies[i].second), std::string::npos);
  }
}

TEST(ReportReceiver, NumbersContinueAfterEarlierFilesAndNothingIsOverwritten) {
  TempDir out;
  std::ofstream(out.path() / "0007-report.json") << "earlier";
  std::ofstream(out.path() / "notes.txt") << "unrelated";
  Events events;
  ReportReceiver receiver({0, out.path()}, events.callback());
  host::http::HttpClient http;
  http.send_and_wait({"PUT", receiver.url("/f"), {}, "{\"completed\":true}"}, nullptr, 10s);
  const auto got = events.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sequence, 8);
  EXPECT_EQ(read(out.path() / "0007-report.json"), "earlier");
  EXPECT_TRUE(fs::exists(out.path() / "0008-finished.json"));
}

TEST(ReportReceiver, BusyPortAndUnusableDirectoryAreClearErrors) {
  TempDir out;
  ReportReceiver first({0, out.path()}, nullptr);
  try {
    ReportReceiver second({first.port(), out.path()}, nullptr);
    FAIL() << "a second receiver bound the same port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(first.port())), std::string::npos) << e.what();
  }
  std::ofstream(out.path() / "file") << "x";
  EXPECT_THROW(ReportReceiver({0, out.path() / "file" / "sub"}, nullptr), std::runtime_error);
  EXPECT_THROW(ReportReceiver({70000, out.path()}, nullptr), std::runtime_error);
}

TEST(ReportReceiver, ABodyBeyondTheLimitIsRefusedWith413AndNotStored) {
  TempDir out;
  Events events;
  ReportReceiver::Options options{0, out.path()};
  options.max_body = 1000;
  ReportReceiver receiver(options, events.callback());
  host::http::HttpClient http;
  struct Case {
    std::size_t bytes;
    long status;
  };
  for (const Case c : {Case{2000, 413}, Case{1000, 200}}) {
    host::http::Response answer;
    ASSERT_TRUE(http.send_and_wait(
        {"POST", receiver.url("/r"), {{"Content-Type", "application/json"}}, std::string(c.bytes, 'x')},
        [&](const host::http::Response& r) { answer = r; }, 10s));
    EXPECT_EQ(answer.status, c.status) << c.bytes;
  }
  const auto got = events.wait_for(1);
  ASSERT_EQ(got.size(), 1u) << "only the body within the limit arrived";
  EXPECT_EQ(got[0].body.size(), 1000u);
  EXPECT_EQ(receiver.received(), 1u);
}

TEST(ReportReceiver, SlowClientsDoNotStarveIt) {
  TempDir out;
  Events events;
  ReportReceiver::Options options{0, out.path()};
  options.io_timeout = 30s;  // the slow clients stay for the whole test
  ReportReceiver receiver(options, events.callback());
  // More slow clients than a default worker pool has threads, each holding a
  // connection with the first byte of a request.
  std::vector<int> slow;
  for (int i = 0; i < 40; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(receiver.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, "P", 1, 0), 1);
    slow.push_back(fd);
  }
  host::http::HttpClient http;
  host::http::Response answer;
  ASSERT_TRUE(http.send_and_wait(
      {"POST", receiver.url("/r"), {{"Content-Type", "application/json"}}, "{}"},
      [&](const host::http::Response& r) { answer = r; }, 20s));
  EXPECT_EQ(answer.status, 200);
  // Served while every slow client still holds its connection.
  for (int fd : slow) {
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "a slow client was dropped first";
    ::close(fd);
  }
}

TEST(ReportReceiver, PrintsABoundedExcerptOfALargeBody) {
  ReceivedEvent e;
  e.kind = ReceivedEvent::Kind::Report;
  e.sequence = 1;
  e.method = "POST";
  e.path = "/r";
  e.body = std::string(900 * 1024, 'x');
  e.error = "the body is not JSON";
  const std::string shown = FormatEvent(e);
  EXPECT_LT(shown.size(), kExcerptBytes + 1024);
  EXPECT_NE(shown.find("(" + std::to_string(e.body.size() - kExcerptBytes) + " more bytes not shown)"),
            std::string::npos);
}

}  // namespace
}  // namespace rehabvr::tools
