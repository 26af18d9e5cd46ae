// Reports and finished notices over real HTTP on loopback.
#include "platform/ReportClient.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http_test_support.hpp"
#include "platform/GlobalsManager.hpp"

namespace rehabvr::platform {
namespace {

using namespace std::chrono_literals;
using host::LogLevel;
using rehabvr::testing::deliver;
using rehabvr::testing::LoopbackServer;
using rehabvr::testing::ManualClock;
using rehabvr::testing::RefusingPort;
using rehabvr::testing::TempDir;

void configure(const std::optional<std::string>& id, const std::optional<std::string>& reports,
               const std::optional<std::string>& finished) {
  // The configuration is shared by the whole process and keeps what an earlier test left. All
  // three values are therefore written each time, and nullopt clears one.
  auto& c = GlobalsManager::ConfigurationManager();
  c.SetSessionID(id);
  c.SetReportsUrl(reports);
  c.SetFinishedUrl(finished);
}

TileGameScore score_without_mistakes() {
  TileGameScore s;
  // A fixed date makes separately built scores equal, so a test can post one and compare the body
  // with a report built from another.
  s.DateAndTime = "2024-05-01T12:34:56.1234567+02:00";
  s.GameTime = 125.0f;
  s.successRate = "0 %";
  return s;
}

// Index of the first line equal to `text` at or after `from`, or npos.
std::size_t find_line(const host::Log& log, const std::string& text, std::size_t from = 0) {
  // A start of npos is past every line, so the loop does not run and the answer is npos again. A
  // failed search can thus be handed on as the start of the next one.
  for (std::size_t i = from; i < log.lines().size(); ++i)
    if (log.lines()[i].text == text) return i;
  return std::string::npos;
}

std::size_t count_prefix(const host::Log& log, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& l : log.lines())
    if (l.text.starts_with(prefix)) ++n;
  return n;
}

// The tests create outbox and client as locals, so these are destroyed before the log, the HTTP
// client and the label list they refer to.
struct ReportTest : ::testing::Test {
  host::Log log;
  host::http::HttpClient http;
  std::vector<std::string> label;
  TempDir outbox_dir;
  ManualClock clock;
  // An outbox in a directory of the test's whose pauses (2 s, doubling up to
  // 5 min) go by the clock the test moves.
  host::http::Outbox outbox_on_clock() {
    // Since its clock is the manual one, a waiting request becomes due only when a test advances
    // that clock, and it goes out at the following tick.
    return host::http::Outbox(
        http, log, outbox_dir.path(),
        host::http::Outbox::Options{.first_pause = 2s, .max_pause = 300s, .clock = clock.function()});
  }
  void watch_label(ReportClient& client) {
    // The switch and the sink are both needed; a sink alone receives nothing. The sink captures
    // the fixture, which outlives the client.
    client.SetReportToLabel(true);
    client.SetLabelSink([this](const std::string& t) { label.push_back(t); });
  }
  // The four lines of one finished POST, in order, starting at `from`; returns the index after them.
  std::size_t expect_post_lines(const std::string& url, std::size_t bytes, const std::string& outcome,
                                std::size_t from = 0) {
    // Each search starts where the one before ended, which is what checks the order. If a line is
    // missing, the searches after it fail as well, so the first failed expectation names the
    // missing one.
    const auto before = find_line(log, "WEBREQUEST BEFORE WEBREQUEST", from);
    const auto sending = find_line(log, "WEBREQUEST Sending data: " + std::to_string(bytes) + " bytes", before);
    const auto at = find_line(log, "WEBREQUEST URL" + url, sending);
    const auto result = find_line(log, outcome, at);
    EXPECT_NE(before, std::string::npos);
    EXPECT_NE(sending, std::string::npos);
    EXPECT_NE(at, std::string::npos);
    EXPECT_NE(result, std::string::npos) << outcome;
    // npos is passed on unchanged, because npos + 1 wraps to 0 and a following call would search
    // from the start of the log.
    return result == std::string::npos ? result : result + 1;
  }
};

TEST_F(ReportTest, ReportAndFinishedNoticeOnTheWire) {
  LoopbackServer server;
  configure("ABC", server.url("/api/reports"), server.url("/api/sessions/ABC/finished"));
  // Without an outbox the two requests are independent of each other: both go out at once and the
  // notice does not wait for the report.
  ReportClient client(http, log);
  watch_label(client);
  const TileGameScore score = score_without_mistakes();
  client.PostDataFinish(score);
  client.ThisSceneEnd();
  ASSERT_EQ(deliver(http, 2), 2u);

  const std::string body = ReportClient::BuildReport("ABC", score);
  EXPECT_TRUE(
      body.starts_with(R"({ "sessionId": "ABC","version": "1.0.0","ordinal": 1,"reportData": "{\"DateAndTime\":\")"));
  EXPECT_TRUE(body.ends_with(R"(\"Mistakes\":[]}"})"));
  // The other tests take their expected body from BuildReport itself; this literal pins the actual
  // bytes, including the uneven spacing after the commas. The score is a string inside the
  // envelope, so its quotes are escaped.
  EXPECT_EQ(
      body,
      R"({ "sessionId": "ABC","version": "1.0.0","ordinal": 1,"reportData": "{\"DateAndTime\":\"2024-05-01T12:34:56.1234567+02:00\",\"GameTime\":125.0,\"InfoText\":\"\",\"successRate\":\"0 %\",\"Mistakes\":[]}"})");

  auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  if (got[0].method != "POST") std::swap(got[0], got[1]);  // the two may arrive in either order
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/api/reports");
  EXPECT_EQ(got[0].body, body);
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[1].method, "PUT");
  EXPECT_EQ(got[1].path, "/api/sessions/ABC/finished");
  EXPECT_EQ(got[1].body, "{\"completed\":true}");
  EXPECT_EQ(got[1].header("Content-Type"), "application/json");

  // The report text is logged before it is sent, then the request lines.
  const auto text = find_line(log, body);
  ASSERT_NE(text, std::string::npos);
  // Nothing may come between the report text and the first request line.
  EXPECT_EQ(find_line(log, "WEBREQUEST BEFORE WEBREQUEST"), text + 1);
  expect_post_lines(server.url("/api/reports"), body.size(), "WEBREQUEST Received: 200:{\"ok\":true}", text);
  EXPECT_EQ(log.count("Received: {\"ok\":true}"), 1u);  // the PUT's only line
  EXPECT_EQ(log.count("WEBREQUEST BEFORE WEBREQUEST"), 1u);
  // The label gets the same text for POST and PUT, the body without a status. The POST's status is
  // found only in the log.
  EXPECT_EQ(label, (std::vector<std::string>(2, "Received: {\"ok\":true}")));
  EXPECT_FALSE(client.sending());
}

TEST_F(ReportTest, EnvelopeCarriesTheScoreAsAnAsciiString) {
  TileGameScore score = score_without_mistakes();
  score.Mistakes->push_back(MistakePlatform{"Kuchy\xC5\x88",
                                            {"\xC4\x8D"
                                             "ist\xC3\xA1 ruka"},
                                            "0 %",
                                            "Stihl",
                                            0,
                                            1});
  const std::string body = ReportClient::BuildReport("ABC", score);
  for (char c : body) ASSERT_LT(static_cast<unsigned char>(c), 128u) << body;
  // The score's own JSON keeps these letters as UTF-8. They are escaped once, when that JSON
  // becomes a string in the envelope, so a single backslash is expected here.
  EXPECT_NE(body.find("\\u010dist\\u00e1 ruka"), std::string::npos) << body;
  const auto envelope = nlohmann::ordered_json::parse(body);
  EXPECT_EQ(envelope.size(), 4u);
  EXPECT_EQ(envelope.at("sessionId"), "ABC");
  EXPECT_EQ(envelope.at("version"), "1.0.0");
  EXPECT_EQ(envelope.at("ordinal"), 1);
  // Parsing the envelope undoes the outer escaping and gives the score's JSON text exactly. That
  // text has to be parsed a second time to reach its fields.
  EXPECT_EQ(envelope.at("reportData").get<std::string>(), score.ToJson());
  EXPECT_EQ(nlohmann::json::parse(envelope.at("reportData").get<std::string>())["Mistakes"][0]["mistakes"][0],
            "\xC4\x8D"
            "ist\xC3\xA1 ruka");
}

// A session id from the launch record cannot break out of its string.
TEST_F(ReportTest, SessionIdIsAJsonString) {
  // The third id would, if pasted in as it is, close its string and add a second ordinal and a
  // further member. The checks for four members and ordinal 1 would then fail.
  const std::vector<std::string> ids{
      "A\"B", "back\\slash", "x\",\"ordinal\": 2,\"injected\":\"", "line\nbreak", "\xC5\xA0\xC3\xA1rka", "tab\tand\x01",
      "",     "a-1-B-22"};
  const TileGameScore score = score_without_mistakes();
  for (const auto& id : ids) {
    const std::string body = ReportClient::BuildReport(id, score);
    nlohmann::ordered_json envelope;
    ASSERT_NO_THROW(envelope = nlohmann::ordered_json::parse(body)) << body;
    EXPECT_EQ(envelope.size(), 4u) << body;
    EXPECT_EQ(envelope.at("sessionId"), id);
    EXPECT_EQ(envelope.at("ordinal"), 1);
  }
  // Plain ids give the bytes the server has always seen; no id gives "".
  EXPECT_TRUE(ReportClient::BuildReport("a-1-B-22", score).starts_with(R"({ "sessionId": "a-1-B-22","version")"));
  // A missing id and an empty one give the same envelope, so the receiver cannot tell them apart.
  EXPECT_TRUE(ReportClient::BuildReport(std::nullopt, score).starts_with(R"({ "sessionId": "","version")"));
}

TEST_F(ReportTest, ServerErrorIsLoggedWithItsStatus) {
  LoopbackServer server;
  // This one scripted answer serves both requests of the test: the PUT at the end gets boom as
  // well.
  server.answer_with({{500, "boom", 0ms}});
  configure("ABC", server.url("/r"), server.url("/f"));
  ReportClient client(http, log);
  watch_label(client);
  client.PostData(score_without_mistakes());  // the answer is in before it returns
  EXPECT_FALSE(client.sending());
  const std::string body = ReportClient::BuildReport("ABC", score_without_mistakes());
  expect_post_lines(server.url("/r"), body.size(), "WEBREQUEST Received: 500:boom");
  EXPECT_EQ(label, std::vector<std::string>{"Received: boom"});
  // With no outbox, the notice is sent although the report before it was answered with 500.
  client.ThisSceneEnd();
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_TRUE(log.contains("Received: boom"));
}

TEST_F(ReportTest, LabelStaysUntouchedUnlessAskedFor) {
  LoopbackServer server;
  configure("ABC", server.url("/r"), server.url("/f"));
  ReportClient client(http, log);
  client.SetLabelSink([this](const std::string& t) { label.push_back(t); });
  client.PostData(score_without_mistakes());
  client.ThisSceneEnd();
  // Only the PUT is left to deliver, as PostData has already waited for its own answer.
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_TRUE(label.empty());
  EXPECT_FALSE(client.reportToLabel());
}

TEST_F(ReportTest, EmptyPutBodyIsAnEmptyObject) {
  LoopbackServer server;
  ReportClient client(http, log);
  // The URL is passed in directly, so this test does not depend on the shared configuration.
  client.PostJsonRequestNotAsync(server.url("/f"), "");
  ASSERT_EQ(deliver(http, 1), 1u);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].method, "PUT");
  EXPECT_EQ(server.received()[0].body, "{}");
  EXPECT_EQ(count_prefix(log, "WEBREQUEST"), 0u);  // a PUT writes no request lines
}

TEST_F(ReportTest, MissingOrUnusableUrlsFailAtTheCall) {
  configure("ABC", std::nullopt, std::nullopt);
  TempDir dir;
  // The outbox is here to show that a refused call leaves nothing behind in it.
  host::http::Outbox outbox(http, log, dir.path());
  ReportClient client(http, log, &outbox);
  EXPECT_THROW(client.PostData(score_without_mistakes()), std::invalid_argument);
  EXPECT_THROW(client.PostDataFinish(score_without_mistakes()), std::invalid_argument);
  try {
    client.ThisSceneEnd();
    // Reached only if the call returns without throwing; the handler below would then never run
    // and the test would pass without checking anything.
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(DescribeException(e),
              "std::invalid_argument: cannot send the finished notice: its URL is not set (no launch record?)");
    // The overload for an exception_ptr has to give the same text. std::current_exception() is
    // non-null only while an exception is being handled, so the check belongs inside the handler.
    EXPECT_EQ(DescribeException(std::current_exception()), DescribeException(e));
  }
  // An empty URL is refused like an unset one, and so is one whose scheme is not HTTP.
  configure("ABC", "", "ftp://host/f");
  EXPECT_THROW(client.PostData(score_without_mistakes()), std::invalid_argument);
  EXPECT_THROW(client.ThisSceneEnd(), std::invalid_argument);
  EXPECT_THROW(client.PostJsonRequest("file:///etc/passwd", "x"), std::invalid_argument);
  // The URL is checked before a request is started or stored, so neither the HTTP client nor the
  // outbox holds anything after the throws.
  EXPECT_FALSE(client.sending());
  EXPECT_EQ(http.pending(), 0u);
  EXPECT_EQ(outbox.size(), 0u);
  // Only the final report's text, which is logged before its URL is checked.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, ReportClient::BuildReport("ABC", score_without_mistakes()));
}

TEST_F(ReportTest, ServerDownThenBackDeliversTheSameReport) {
  RefusingPort port;
  configure("S-7", port.url("/r"), port.url("/f"));
  host::http::Outbox outbox = outbox_on_clock();
  ReportClient client(http, log, &outbox);
  watch_label(client);
  const TileGameScore score = score_without_mistakes();
  const auto t0 = std::chrono::steady_clock::now();
  client.PostData(score);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);  // a refused connection ends the wait at once
  EXPECT_FALSE(client.sending());
  const std::string body = ReportClient::BuildReport("S-7", score);
  ASSERT_EQ(count_prefix(log, "Error While Sending: "), 1u);
  // The wording of a connection error depends on the system, so the expected line is taken from
  // the log's own first error and only its place in the order is checked.
  expect_post_lines(port.url("/r"), body.size(), log.texts(LogLevel::Error).at(0));
  ASSERT_EQ(label.size(), 1u);
  EXPECT_TRUE(label[0].starts_with("Error While Sending: "));
  client.ThisSceneEnd();
  // The finished notice waits until the report before it is delivered.
  EXPECT_EQ(http.pending(), 0u);
  EXPECT_EQ(outbox.size(), 2u);

  // The port has to be free before the server can bind to it. Using the same number keeps the
  // stored requests' URLs valid.
  port.release();
  LoopbackServer server(port.port());
  // Exactly the first pause, so the report is due again at the next tick. No real time has to
  // pass.
  clock.advance(2s);
  outbox.tick();
  // Delivering the report is what lets the notice start, so the single tick is enough for both. It
  // also fixes their order, and the arrivals need no swap as they do without an outbox.
  ASSERT_EQ(deliver(http, 2), 2u);
  EXPECT_EQ(outbox.size(), 0u);
  auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].body, body);
  EXPECT_EQ(got[1].body, "{\"completed\":true}");
  // Every attempt writes the same request lines.
  EXPECT_EQ(log.count("WEBREQUEST BEFORE WEBREQUEST"), 2u);
  EXPECT_EQ(log.count("WEBREQUEST URL" + port.url("/r")), 2u);
  EXPECT_EQ(log.count("WEBREQUEST Received: 200:{\"ok\":true}"), 1u);
  EXPECT_EQ(log.count("Received: {\"ok\":true}"), 1u);
  EXPECT_EQ(label.back().rfind("Received: ", 0), 0u);
}

TEST_F(ReportTest, AnInterimReportNeverTakesThePlaceOfTheFinalOne) {
  RefusingPort port;
  configure("S-8", port.url("/r"), port.url("/f"));
  host::http::Outbox outbox = outbox_on_clock();
  ReportClient client(http, log, &outbox);
  TileGameScore score = score_without_mistakes();
  score.successRate = "50 %";
  client.PostData(score);  // a loss of focus: interim
  score.successRate = "100 %";
  client.PostDataFinish(score);  // the end: the final report stands for the interim one
  client.ThisSceneEnd();
  // The port still refuses, so this only lets the attempts under way fail; their requests stay in
  // the outbox.
  deliver(http, http.pending());
  client.PostData(score);  // focus lost after the end: interim again, kept beside the final one
  deliver(http, http.pending());
  const auto waiting = outbox.entries();
  // Four requests were made but three are left, as the final report replaced the first interim
  // one. The last interim report came after the final one and replaces nothing.
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_FALSE(waiting[0].order.interim);
  EXPECT_EQ(waiting[1].request.method, "PUT");
  EXPECT_TRUE(waiting[2].order.interim);
  std::size_t superseded = 0;
  for (const auto& l : log.lines()) superseded += l.text.find("superseded by the newer") != std::string::npos;
  EXPECT_EQ(superseded, 1u);

  port.release();
  LoopbackServer server(port.port());
  // Each round advances the clock by the longest pause, so whatever waits is due at its tick. The
  // limit of ten ends the loop if the outbox does not drain; the count below then fails.
  for (int i = 0; i < 10 && outbox.size() > 0; ++i) {
    clock.advance(300s);
    outbox.tick();
    deliver(http, http.pending());
  }
  const auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  // The score did not change after the final report, so the later interim report has the same
  // body. The superseded one said 50 % and must not arrive.
  EXPECT_EQ(got[0].body, ReportClient::BuildReport("S-8", score));
  // The notice and the later interim report each wait only for the final report, so
  // they go out together and may reach the server in either order.
  EXPECT_THAT((std::vector<std::string>{got[1].body, got[2].body}),
              ::testing::UnorderedElementsAre("{\"completed\":true}", ReportClient::BuildReport("S-8", score)));
}

TEST_F(ReportTest, ReportRejectedByTheServerIsFinal) {
  LoopbackServer server;
  server.answer_with({{400, "bad report", 0ms}});
  configure("ABC", server.url("/r"), server.url("/f"));
  host::http::Outbox outbox = outbox_on_clock();
  ReportClient client(http, log, &outbox);
  client.PostData(score_without_mistakes());
  EXPECT_TRUE(log.contains("WEBREQUEST Received: 400:bad report"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "Outbox: POST " + server.url("/r") +
                                                " rejected with status 400: bad report; the request is final and not "
                                                "sent again"));
  // An hour is far beyond the longest pause of five minutes, so a request still kept would be sent
  // by this tick.
  clock.advance(1h);
  outbox.tick();
  EXPECT_EQ(http.pending(), 0u);
  EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(ReportTest, CompletionAfterTheClientIsGoneIsStillLogged) {
  LoopbackServer server;
  server.answer_with({{200, "late", 300ms}});
  configure("ABC", server.url("/r"), server.url("/f"));
  {
    ReportClient client(http, log);
    watch_label(client);
    // PostDataFinish returns without waiting for the answer. The 300 ms delay makes the client's
    // destruction come first.
    client.PostDataFinish(score_without_mistakes());
  }
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_TRUE(log.contains("WEBREQUEST Received: 200:late"));
  // The log belongs to the fixture and still gets the line, while the label sink must not be
  // called once its client is gone.
  EXPECT_TRUE(label.empty());
}

// The synchronous report gives up after its bound of real time (here a short one),
// and the answer that comes later is still logged.
TEST_F(ReportTest, SynchronousReportReturnsAfterItsBoundAndTheLateAnswerIsLogged) {
  LoopbackServer server;
  // Three seconds lie well beyond the 300 ms bound set below, so PostData must give up before the
  // answer.
  server.answer_with({{200, "finally", 3s}});
  configure("ABC", server.url("/r"), server.url("/f"));
  host::http::Outbox outbox = outbox_on_clock();
  ReportClient::Options options;
  options.synchronous_wait = 300ms;
  ReportClient client(http, log, &outbox, options);
  watch_label(client);
  const auto t0 = std::chrono::steady_clock::now();
  client.PostData(score_without_mistakes());
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 2s);  // well before the answer, with room for a busy machine
  // Giving up ends only the wait, not the request: it stays under way and still counts as sending.
  EXPECT_TRUE(client.sending());
  EXPECT_TRUE(log.contains("WEBREQUEST BEFORE WEBREQUEST"));
  EXPECT_EQ(count_prefix(log, "WEBREQUEST Received"), 0u);
  // The attempt under way is not doubled by the outbox meanwhile.
  clock.advance(1h);
  outbox.tick();
  // The hour passed on the outbox's clock only, and the first attempt is still open. A second
  // pending request here would mean the report is sent twice.
  EXPECT_EQ(http.pending(), 1u);

  ASSERT_EQ(deliver(http, 1, 10s), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_TRUE(log.contains("WEBREQUEST Received: 200:finally"));
  EXPECT_FALSE(client.sending());
  EXPECT_EQ(label, std::vector<std::string>{"Received: finally"});
  // The late success still counts as delivery and clears the stored report, so the server has
  // received it once and no retry follows.
  EXPECT_EQ(outbox.size(), 0u);
  EXPECT_EQ(server.received().size(), 1u);
}

// On the headset the synchronous report blocks for at most 10 s.
TEST(ReportClientOptions, TheSynchronousBoundIsTenSecondsByDefault) {
  // The test above shortens this bound through Options; clients created without options of their
  // own depend on this default.
  EXPECT_EQ(ReportClient::Options{}.synchronous_wait, std::chrono::milliseconds(10'000));
}

}  // namespace
}  // namespace rehabvr::platform
