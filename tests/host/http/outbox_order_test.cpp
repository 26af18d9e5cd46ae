// What the server sees of one session's requests when it goes down, answers
// 500 or 302, hangs or comes back, also across a restart of the process: the
// order they were made in, a newer report in place of an older one that still
// waited, the finished notice last, nothing retried for ever, nothing lost.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "outbox_test_support.hpp"

namespace rehabvr::host::http {
namespace {

using namespace outbox_test;

// As the report client orders them: one session, reports replace each other.
Outbox::Order report_order() { return Outbox::Order{"session ABC", "report", {}}; }
Outbox::Order notice_order() { return Outbox::Order{"session ABC", "", {}, true}; }

struct ManualWallClock {
  std::chrono::system_clock::time_point now{std::chrono::hours(24 * 365 * 50)};
  Outbox::WallClock function() {
    return [this] { return now; };
  }
};

struct OrderTest : ::testing::Test {
  TempDir dir;
  ManualClock clock;
  ManualWallClock wall;
  Log log;
  Outbox::Options options() {
    Outbox::Options o;
    o.clock = clock.function();
    o.wall_clock = wall.function();
    return o;
  }
};

TEST_F(OrderTest, ANewerReportSupersedesTheOneThatWaitedAndTheNoticeGoesLast) {
  RefusingPort port;
  HttpClient http;
  Outbox outbox(http, log, dir.path(), options());
  // Focus lost while the server is down: the interim report waits for a retry.
  outbox.submit(post(port.url("/r"), "interim"), report_order());
  ASSERT_EQ(deliver(http, 1), 1u);
  ASSERT_EQ(outbox.size(), 1u);
  const std::string interim_id = outbox.entries()[0].id;

  // Back before the end: the final report replaces the interim one.
  port.release();
  LoopbackServer server(port.port());
  outbox.submit(post(port.url("/r"), "final"), report_order());
  EXPECT_TRUE(log.contains("Outbox: POST " + port.url("/r") + " (" + interim_id + ") superseded by the newer " +
                           outbox.entries()[0].id + " of its session; not sent"));
  outbox.submit(notice(port.url("/f")), notice_order());
  EXPECT_EQ(http.pending(), 1u) << "the notice waits for the report before it";
  ASSERT_EQ(deliver(http, 2), 2u);
  EXPECT_EQ(seen(server), (std::vector<std::string>{"POST final", "PUT {\"completed\":true}"}));
  EXPECT_EQ(outbox.size(), 0u);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Nothing of the interim report comes later.
  clock.advance(1h);
  outbox.tick();
  EXPECT_EQ(http.pending(), 0u);
  EXPECT_EQ(server.received().size(), 2u);
}

TEST_F(OrderTest, AReportUnderWayOnAHangingServerIsFollowedNotOvertaken) {
  LoopbackServer server;
  // The first answer hangs beyond the client's time-out, then the server answers 500 once, then 200.
  // The client's time-out leaves the prompt answers room for a sanitized build on a busy machine.
  server.answer_with({{200, "late", 5000ms}, {500, "busy", 0ms}, {200, "ok", 0ms}});
  HttpClient http(HttpClient::Options{1500ms, 1500ms});
  Outbox outbox(http, log, dir.path(), options());
  outbox.submit(post(server.url("/r"), "first"), report_order());
  outbox.submit(post(server.url("/r"), "second"), report_order());
  outbox.submit(notice(server.url("/f")), notice_order());
  EXPECT_EQ(http.pending(), 1u) << "one request of the session at a time";
  // The hanging attempt fails: the newer report stands for it and goes next.
  ASSERT_EQ(deliver(http, 2), 2u);
  EXPECT_TRUE(mentions(log, "superseded by the newer"));
  EXPECT_EQ(outbox.size(), 2u);
  // It got 500: it is resent after its pause, and the notice still waits for it.
  clock.advance(2s);
  outbox.tick();
  ASSERT_EQ(deliver(http, 2), 2u);
  EXPECT_EQ(seen(server),
            (std::vector<std::string>{"POST first", "POST second", "POST second", "PUT {\"completed\":true}"}));
  EXPECT_EQ(outbox.size(), 0u);
}

TEST_F(OrderTest, ARedirectIsFinalAndKeptAsideUntilSentOrDroppedByHand) {
  LoopbackServer server;
  server.answer_with({{302, "moved", 0ms}, {200, "ok", 0ms}});
  std::string id;
  {
    HttpClient http;
    Outbox outbox(http, log, dir.path(), options());
    outbox.submit(post(server.url("/r"), "report"), report_order());
    id = outbox.entries()[0].id;
    outbox.submit(notice(server.url("/f")), notice_order());
    ASSERT_EQ(deliver(http, 2), 2u) << "the redirect is final: the notice goes after it";
    EXPECT_TRUE(log.contains(LogLevel::Error, "Outbox: POST " + server.url("/r") +
                                                  " answered with status 302 (a redirect is not followed): not sent "
                                                  "again; kept aside as " +
                                                  (dir.path() / (id + ".held")).string() +
                                                  " (rehabvr outbox send|drop " + id + ")"));
    clock.advance(24h);
    outbox.tick();
    EXPECT_EQ(http.pending(), 0u) << "never resent on its own";
    ASSERT_EQ(outbox.held().size(), 1u);
  }
  EXPECT_EQ(files_ending_in(dir.path(), ".held"), 1u);
  EXPECT_EQ(files_ending_in(dir.path(), ".req"), 0u);

  // After a restart it is still there, listed, and sent when asked for.
  Log log2;
  HttpClient http;
  Outbox outbox(http, log2, dir.path(), options());
  EXPECT_TRUE(log2.contains("Outbox: 1 request(s) kept aside in " + dir.path().string() + " (rehabvr outbox list)"));
  outbox.tick();
  EXPECT_EQ(http.pending(), 0u);
  ASSERT_EQ(outbox.held().size(), 1u);
  EXPECT_EQ(outbox.held()[0].id, id);
  EXPECT_EQ(outbox.held()[0].request.body, "report");
  ASSERT_TRUE(outbox.send_now(id));
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_TRUE(outbox.held().empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(seen(server).back(), "POST report");

  // Dropping one kept aside removes its file, with a line.
  server.answer_with({{307, "", 0ms}});
  outbox.submit(post(server.url("/r"), "again"), report_order());
  ASSERT_EQ(deliver(http, 1), 1u);
  ASSERT_EQ(outbox.held().size(), 1u);
  const std::string again = outbox.held()[0].id;
  EXPECT_FALSE(outbox.drop("no-such-id"));
  ASSERT_TRUE(outbox.drop(again));
  EXPECT_TRUE(log2.contains("Outbox: POST " + server.url("/r") + " (" + again + ") kept aside, dropped on request"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(OrderTest, AnEndless500StopsAtTheHorizonAndIsKeptAside) {
  LoopbackServer server;
  server.answer_with({{500, "down", 0ms}});
  HttpClient http;
  Outbox::Options o = options();
  o.horizon = 10min;
  Outbox outbox(http, log, dir.path(), o);
  outbox.submit(post(server.url("/r"), "report"), report_order());
  int attempts = 1;
  ASSERT_EQ(deliver(http, 1), 1u);
  while (outbox.size() == 1 && attempts < 100) {
    clock.advance(5min);
    wall.now += 5min;
    outbox.tick();
    ASSERT_EQ(deliver(http, 1), 1u);
    ++attempts;
  }
  EXPECT_EQ(attempts, 3) << "attempts at 0, 5 and 10 minutes";
  EXPECT_EQ(outbox.size(), 0u);
  ASSERT_EQ(outbox.held().size(), 1u);
  EXPECT_EQ(files_ending_in(dir.path(), ".held"), 1u);
  EXPECT_TRUE(mentions(log, "not delivered (status 500) and older than 600 s: not sent again", LogLevel::Error));
  clock.advance(24h);
  outbox.tick();
  EXPECT_EQ(http.pending(), 0u);
}

TEST_F(OrderTest, TheOrderHoldsAcrossARestart) {
  {
    // The server hangs: the interim report is under way when the process stops,
    // with the final report and the notice waiting behind it.
    LoopbackServer hanging;
    hanging.answer_with({{200, "", 10000ms}});
    HttpClient http(HttpClient::Options{5000ms, 1000ms});
    Outbox outbox(http, log, dir.path(), options());
    outbox.submit(post(hanging.url("/r"), "interim"), report_order());
    outbox.submit(post(hanging.url("/r"), "final"), report_order());
    outbox.submit(notice(hanging.url("/f")), notice_order());
    ASSERT_TRUE(hanging.wait_for(1));
    EXPECT_EQ(outbox.size(), 3u);
  }
  EXPECT_EQ(files_ending_in(dir.path(), ".req"), 3u);

  // The next start: the stored requests point at a server that is up now. The
  // URLs are rewritten to reach it, as a server moving back to its port would.
  LoopbackServer server;
  std::vector<fs::path> stored;
  for (const auto& e : fs::directory_iterator(dir.path())) stored.push_back(e.path());
  for (const auto& p : stored) {
    std::ifstream in(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto at = text.find("http://127.0.0.1:");
    const auto end = text.find('/', at + 17);
    text = text.substr(0, at) + server.url("") + text.substr(end);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  Log log2;
  HttpClient http;
  Outbox outbox(http, log2, dir.path(), options());
  EXPECT_TRUE(mentions(log2, "superseded by the newer")) << "the final report stands for the interim one";
  EXPECT_EQ(outbox.size(), 2u);
  outbox.tick();
  EXPECT_EQ(http.pending(), 1u);
  ASSERT_EQ(deliver(http, 2), 2u);
  EXPECT_EQ(seen(server), (std::vector<std::string>{"POST final", "PUT {\"completed\":true}"}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(OrderTest, ARequestMadeAfterARestartSortsAfterTheStoredOnes) {
  // A stored request made an hour "later" (the wall clock was set back since),
  // by a process whose id sorts after any other.
  const auto later =
      std::chrono::duration_cast<std::chrono::milliseconds>((std::chrono::system_clock::now() + 1h).time_since_epoch())
          .count();
  const std::string stored_id = fmt::format("{:013d}-99999999-000001", later);
  const std::string body = "old";
  std::ofstream(dir.path() / (stored_id + ".req"), std::ios::binary)
      << "REHABVR-OUTBOX 1\n{\"method\":\"POST\",\"url\":\"http://127.0.0.1:1/r\",\"headers\":[],\"bodyBytes\":3,"
         "\"session\":\"session ABC\",\"replaceKey\":\"\"}\n"
      << body;
  Outbox::Options o = options();
  o.resend = false;
  {
    HttpClient http;
    Outbox outbox(http, log, dir.path(), o);
    outbox.submit(post("http://127.0.0.1:1/r", "new"), notice_order());
  }
  HttpClient http;
  Outbox outbox(http, log, dir.path(), o);
  const auto entries = outbox.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, stored_id);
  EXPECT_EQ(entries[1].request.body, "new") << entries[1].id;
}

// A process killed after the request was written and synced, before the rename:
// the complete request is finished at the next start and sent.
TEST(OutboxKill, ACompleteRequestLeftBeforeTheRenameIsSentAtTheNextStart) {
  TempDir dir;
  // No thread may run at the fork: the server starts on the port afterwards.
  RefusingPort port;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Log log;
    HttpClient http;
    Outbox::Options o;
    o.before_rename = [](const fs::path&) { ::kill(::getpid(), SIGKILL); };
    Outbox outbox(http, log, dir.path(), o);
    outbox.submit(post(port.url("/r"), "the report"), report_order());
    ::_exit(3);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(files_ending_in(dir.path(), ".tmp"), 1u);
  port.release();
  LoopbackServer server(port.port());

  // A second file, cut off in the middle of its body, is removed.
  std::ofstream(dir.path() / ".0000000000001-1-000001.req.tmp")
      << "REHABVR-OUTBOX 1\n{\"method\":\"POST\",\"url\":\"http://x/\",\"headers\":[],\"bodyBytes\":99}\nshort";
  Log log;
  HttpClient http;
  Outbox outbox(http, log, dir.path());
  EXPECT_TRUE(mentions(log, "finished the complete request"));
  EXPECT_TRUE(mentions(log, "removed the incomplete file", LogLevel::Warning));
  EXPECT_EQ(outbox.size(), 1u);
  EXPECT_EQ(files_ending_in(dir.path(), ".tmp"), 0u);
  EXPECT_EQ(files_ending_in(dir.path(), ".req"), 1u);
  outbox.tick();
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(seen(server), (std::vector<std::string>{"POST the report"}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace rehabvr::host::http
