// Which answers end a request and which keep it: only a URL that can never work
// and the refusing 4xx are final; a server that does not speak HTTP, 408 and 429
// keep it, and the server's Retry-After sets the pause within the schedule.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "outbox_test_support.hpp"

namespace rehabvr::host::http {
namespace {

using namespace outbox_test;

// Takes one outbox request per case through a first answer and checks whether it was kept or
// ended, by the outbox's size, its .req files and the log. submit() starts the first attempt, and
// deliver() lets the completion reach the outbox, which then decides. A kept request goes out
// again once the test has advanced the clock and called tick(). Each case has its own directory,
// log and outbox but shares the HTTP client, so its transfers are delivered before the next case
// starts.
Request a_report(const std::string& url) { return post(url, "{}"); }

using AnswersTest = OutboxFixture;

TEST_F(AnswersTest, AServerThatDoesNotSpeakHttpKeepsTheRequestUntilItDoes) {
  struct Case {
    const char* name;
    std::string reply;
  };
  // The first reply is given its length of 7 because its fourth byte is zero; without the length
  // the string would end after three bytes.
  const std::vector<Case> cases{
      {"TLS alert", std::string("\x15\x03\x01\x00\x02\x02\x46", 7)},
      {"SSH banner", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"},
      {"HTML without a status line", "<html><body>It works!</body></html>\n"},
      {"HTTP/2.5", "HTTP/2.5 200 OK\r\nContent-Length: 2\r\n\r\nok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir box;
    Log case_log;
    RawReplyServer server;
    server.reply_with(c.reply);
    Outbox outbox(http, case_log, box.path(), options());
    outbox.submit(a_report(server.url("/reports")));
    ASSERT_EQ(deliver(http, 1), 1u);
    EXPECT_EQ(outbox.size(), 1u);
    EXPECT_EQ(files_ending_in(box.path(), ".req"), 1u) << "the report is kept";
    // The first pause of the schedule is 2 s, which is what the clock is advanced by below.
    EXPECT_TRUE(mentions(case_log, "; attempt 2 in 2 s", LogLevel::Warning));
    EXPECT_FALSE(mentions(case_log, "final", LogLevel::Error));
    // The service behind the port is fixed: the same request goes through.
    server.reply_with("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    clock.advance(2s);
    outbox.tick();
    ASSERT_EQ(deliver(http, 1), 1u);
    EXPECT_EQ(outbox.size(), 0u);
    EXPECT_EQ(files_ending_in(box.path(), ".req"), 0u);
    // One connection per attempt. The server counts before it replies, so a hidden extra try would
    // show here.
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_TRUE(mentions(case_log, "delivered on attempt 2 (status 200)", LogLevel::Info));
  }
}

TEST_F(AnswersTest, OnlyAUrlThatCanNeverWorkIsFinal) {
  struct Case {
    std::string url;
    bool never;
  };
  const std::vector<Case> cases{
      {"127.0.0.1:1/reports", true},           // no scheme
      {"reports", true},                       // no scheme, no host
      {"gopher://127.0.0.1:1/reports", true},  // a scheme not spoken
      {"ftp://127.0.0.1:1/reports", true},
      {"http://:8080/reports", true},  // no host
      {"http://", true},
      {"http://[/reports", true},  // a host that is no host
      {"http://127.0.0.1:1/reports", false},  // refused, but it could work
      {"HTTPS://127.0.0.1:1/reports", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The URL check is tried on its own first; the same verdict is then expected from a whole
    // submit and completion.
    EXPECT_EQ(Outbox::url_can_never_work(c.url), c.never);
    TempDir box;
    Log case_log;
    Outbox outbox(http, case_log, box.path(), options());
    outbox.submit(a_report(c.url));
    // Even a hopeless URL ends through a completion from the client, so one delivery is expected
    // either way.
    ASSERT_EQ(deliver(http, 1), 1u);
    EXPECT_EQ(outbox.size(), c.never ? 0u : 1u);
    EXPECT_EQ(files_ending_in(box.path(), ".req"), c.never ? 0u : 1u);
    // The flag is the expected value itself, so for URLs that could work these lines check that no
    // final error was logged.
    EXPECT_EQ(mentions(case_log, "cannot be sent (", LogLevel::Error), c.never);
    EXPECT_EQ(mentions(case_log, "the request is final and not sent again", LogLevel::Error), c.never);
  }
}

TEST_F(AnswersTest, TimeOutAndTooManyRequestsAreResentAfterTheServersRetryAfter) {
  struct Case {
    int status;
    std::string retry_after;          // "" none
    std::chrono::milliseconds pause;  // before the second attempt
    std::string note;
  };
  // The expected pause is the longer of the 2 s schedule and Retry-After, capped at 300 s: 30
  // gives 30 s, 1 gives 2 s, and 86400 gives 300 s.
  const std::vector<Case> cases{
      {429, "30", 30s, "attempt 2 in 30 s (the server asked for 30 s)"},
      {429, "", 2s, "attempt 2 in 2 s"},
      {408, "1", 2s, "attempt 2 in 2 s"},  // shorter than the schedule: the schedule wins
      {503, "120", 120s, "attempt 2 in 120 s (the server asked for 120 s)"},
      {429, "86400", 300s, "attempt 2 in 300 s (the server asked for 86400 s)"},  // within the longest pause
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " Retry-After " + c.retry_after);
    TempDir box;
    Log case_log;
    LoopbackServer server;
    LoopbackServer::Answer first{c.status, "slow down", 0ms};
    // An empty string stands for no header at all, not for a header with an empty value.
    if (!c.retry_after.empty()) first.headers.emplace("Retry-After", c.retry_after);
    server.answer_with({first, {200, "", 0ms}});
    Outbox outbox(http, case_log, box.path(), options());
    outbox.submit(a_report(server.url("/reports")));
    ASSERT_EQ(deliver(http, 1), 1u);
    EXPECT_EQ(outbox.size(), 1u);
    EXPECT_EQ(files_ending_in(box.path(), ".req"), 1u);
    EXPECT_TRUE(mentions(case_log, fmt::format("(status {}); {}", c.status, c.note), LogLevel::Warning));
    // Stops 1 ms short, for example at 29,999 ms of 30 s, where tick() must send nothing. The next
    // 1 ms lands exactly on the pause, and the request is due.
    clock.advance(c.pause - 1ms);
    outbox.tick();
    EXPECT_EQ(http.pending(), 0u) << "sent before the pause was over";
    clock.advance(1ms);
    outbox.tick();
    ASSERT_EQ(deliver(http, 1), 1u);
    EXPECT_EQ(outbox.size(), 0u);
    EXPECT_EQ(server.received().size(), 2u);
  }
}

TEST_F(AnswersTest, OtherClientErrorsStayFinal) {
  // 408 and 429 are left out because the outbox resends them, as the test above shows.
  for (const int status : {400, 401, 403, 404, 409, 410, 413, 422}) {
    SCOPED_TRACE(status);
    TempDir box;
    Log case_log;
    LoopbackServer server;
    server.answer_with({{status, "no", 0ms}});
    Outbox outbox(http, case_log, box.path(), options());
    outbox.submit(a_report(server.url("/reports")));
    ASSERT_EQ(deliver(http, 1), 1u);
    EXPECT_EQ(outbox.size(), 0u);
    EXPECT_EQ(files_ending_in(box.path(), ".req"), 0u);
    EXPECT_TRUE(mentions(case_log, fmt::format("rejected with status {}", status), LogLevel::Error));
  }
}

}  // namespace
}  // namespace rehabvr::host::http
