// The development report receiver, fed by the real report client.
#include "tools/report_receiver.hpp"

#include <fmt/format.h>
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

// A raw connection to the receiver: what is sent, byte for byte, and what comes back.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot connect to the receiver");
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  // False once the receiver has closed the connection.
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything until the receiver closes (or resets) the connection.
  std::string answer() {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

 private:
  int fd_ = -1;
};

std::string chunk(const std::string& data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

TEST(ReportReceiver, TheLimitHoldsForChunkedBodiesToo) {
  TempDir out;
  Events events;
  ReportReceiver receiver({0, out.path()}, events.callback());  // the default limit, 1 MiB
  const std::string head =
      "POST /reports HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  {
    // 3 MiB in 64 KiB chunks: the receiver stops reading after the first MiB.
    RawClient client(receiver.port());
    ASSERT_TRUE(client.send(head));
    const std::string piece(64 * 1024, 'x');
    int sent = 0;
    while (sent < 48 && client.send(chunk(piece))) ++sent;
    if (sent == 48) client.send("0\r\n\r\n");
    const std::string answer = client.answer();
    // The answer may be lost to the reset of a connection whose rest was not
    // read; when it comes, it is 413.
    if (!answer.empty()) EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
  }
  {
    // A chunked body within the limit is taken whole.
    RawClient client(receiver.port());
    const std::string a(600 * 1024, 'a'), b(400 * 1024, 'b');
    ASSERT_TRUE(client.send(head + chunk(a) + chunk(b) + "0\r\n\r\n"));
    const std::string answer = client.answer();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
  }
  const auto got = events.wait_for(1);
  ASSERT_EQ(got.size(), 1u) << "the oversized body was neither stored nor handed on";
  EXPECT_EQ(got[0].body.size(), 1000u * 1024u);
  EXPECT_EQ(got[0].sequence, 1);
  EXPECT_EQ(read(out.path() / "0001-report.json"), std::string(600 * 1024, 'a') + std::string(400 * 1024, 'b'));
  EXPECT_EQ(receiver.received(), 1u);
}

TEST(ReportReceiver, ARequestThatCannotBeStoredWholeIsAnswered507AndNothingOfItStays) {
  TempDir out;
  Events events;
  ReportReceiver receiver({0, out.path()}, events.callback());
  // The first report's file lands on a full device.
  fs::create_symlink("/dev/full", out.path() / ".0001-report.json.tmp");
  host::http::HttpClient http;
  auto post = [&](const std::string& body) {
    host::http::Response answer;
    EXPECT_TRUE(http.send_and_wait(
        {"POST", receiver.url("/reports"), {{"Content-Type", "application/json"}}, body},
        [&](const host::http::Response& r) { answer = r; }, 10s));
    return answer;
  };
  const auto full = post("{\"sessionId\":\"A\"}");
  EXPECT_EQ(full.status, 507) << full.body;
  auto got = events.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 507);
  EXPECT_TRUE(got[0].files.empty());
  EXPECT_FALSE(fs::exists(out.path() / "0001-report.json"));
  const std::string shown = FormatEvent(got[0]);
  EXPECT_NE(shown.find("answered 507, not stored (cannot write " + (out.path() / "0001-report.json").string() +
                       ": No space left on device)"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("stored in"), std::string::npos) << shown;

  // Space again: the next one is stored whole, under the number left free.
  fs::remove(out.path() / ".0001-report.json.tmp");
  const auto stored = post("{\"sessionId\":\"B\"}");
  EXPECT_EQ(stored.status, 200);
  got = events.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(read(out.path() / "0001-report.json"), "{\"sessionId\":\"B\"}");
}

TEST(ReportReceiver, PrintsRequestPathsEscaped) {
  const std::vector<std::pair<std::string, std::string>> table{
      {"/reports", "/reports"},
      {"/r\x1b[2J\x1b]0;owned\x07", "/r\\x1b[2J\\x1b]0;owned\\x07"},
      {"/a\nReport #9: POST /fake", "/a\\x0aReport #9: POST /fake"},
      {"/\xe2\x80\xae/back\\slash", "/\\xe2\\x80\\xae/back\\\\slash"},
      {std::string("/nul\0x", 6), "/nul\\x00x"},
  };
  for (const auto& [raw, escaped] : table) EXPECT_EQ(Escaped(raw), escaped);

  // Through the server, which decodes %-escapes in the path before it is printed.
  TempDir out;
  Events events;
  ReportReceiver receiver({0, out.path()}, events.callback());
  RawClient client(receiver.port());
  ASSERT_TRUE(
      client.send("PUT /finished%1b%5b31m%e2%80%aeForged%07 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"
                  "Connection: close\r\n\r\n{}"));
  const std::string answer = client.answer();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  const auto got = events.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  const std::string shown = FormatEvent(got[0]);
  EXPECT_TRUE(shown.starts_with("Finished notice #1: PUT /finished\\x1b[31m\\xe2\\x80\\xaeForged\\x07 (2 bytes)"))
      << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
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
