// Runs and processes on one outbox: a report stands only for waiting reports of
// its own run, a final report is never given up for an interim one, an earlier
// run's requests reach the server first; a second process leaves alone the files
// of a run whose writer is alive (also a write paused before its rename) and
// takes over only those of a writer that is gone.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "outbox_test_support.hpp"

namespace rehabvr::host::http {
namespace {

using namespace outbox_test;

// As the report client orders them: one session; reports replace each other,
// interim ones (a loss of focus) only interim ones; the notice waits for all.
Outbox::Order final_report() { return Outbox::Order{"session ABC", "report /reports", {}, false, false}; }
Outbox::Order interim_report() { return Outbox::Order{"session ABC", "report /reports", {}, false, true}; }
Outbox::Order finished_notice() { return Outbox::Order{"session ABC", "", {}, true, false}; }

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Lets every attempt under way finish, then the pauses pass, until nothing is due.
void run_until_quiet(Outbox& outbox, HttpClient& http, ManualClock& clock) {
  for (int round = 0; round < 20 && (outbox.size() > 0 || http.pending() > 0); ++round) {
    outbox.tick();
    deliver(http, http.pending());
    clock.advance(300s);
  }
}

TEST(OutboxRuns, ARelaunchedSessionNeverPutsItsInterimReportInPlaceOfTheEarlierRunsFinalOne) {
  TempDir dir;
  ManualClock clock;
  RefusingPort port;  // the clinic's server is down during both runs
  const std::string reports = port.url("/reports"), finished = port.url("/finished");
  std::string run1;
  {
    // Run 1 completes: an interim report at a loss of focus, the final report
    // (100 %, which stands for the interim one), the finished notice.
    Log log;
    HttpClient http;
    Outbox outbox(http, log, dir.path(), {.clock = clock.function()});
    run1 = outbox.run_id();
    outbox.submit(post(reports, "run 1: interim, 50 %"), interim_report());
    deliver(http, 1);
    outbox.submit(post(reports, "run 1: final, 100 %"), final_report());
    EXPECT_TRUE(mentions(log, "superseded by the newer")) << "the final report stands for the interim one";
    outbox.submit(notice(finished), finished_notice());
    deliver(http, http.pending());
    // Within a run an interim report after the final one (focus lost at the end)
    // does not take its place either.
    outbox.submit(post(reports, "run 1: interim after the end, 100 %"), interim_report());
    ASSERT_EQ(outbox.size(), 3u);
    for (const auto& e : outbox.entries()) EXPECT_EQ(e.order.run, run1);
  }
  {
    // Run 2, same launch record: it loses focus once at the start.
    Log log;
    HttpClient http;
    Outbox outbox(http, log, dir.path(), {.clock = clock.function()});
    EXPECT_NE(outbox.run_id(), run1);
    ASSERT_EQ(outbox.size(), 3u);
    outbox.submit(post(reports, "run 2: interim, 0 %"), interim_report());
    EXPECT_FALSE(mentions(log, "superseded")) << "a report stands only for reports of its own run";
    EXPECT_EQ(http.pending(), 0u) << "run 2 waits for run 1's requests";
    outbox.tick();
    deliver(http, http.pending());
    EXPECT_EQ(outbox.size(), 4u);
  }
  // The server is back; a third start delivers, each run in order, the earlier first.
  port.release();
  LoopbackServer server(port.port());
  Log log;
  HttpClient http;
  Outbox outbox(http, log, dir.path(), {.clock = clock.function()});
  ASSERT_EQ(outbox.size(), 4u);
  EXPECT_EQ(outbox.entries()[0].order.run, run1);
  EXPECT_TRUE(outbox.entries()[3].order.interim);
  run_until_quiet(outbox, http, clock);
  auto got = seen(server);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "POST run 1: final, 100 %");
  // Both wait for the final report only (the notice for all before it, the
  // interim report for those to its endpoint), so they may cross.
  std::sort(got.begin() + 1, got.begin() + 3);
  EXPECT_EQ(got[1], "POST run 1: interim after the end, 100 %");
  EXPECT_EQ(got[2], "PUT {\"completed\":true}");
  EXPECT_EQ(got[3], "POST run 2: interim, 0 %") << "run 2 goes after everything of run 1";
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The writer's side of the two-process test: stores one request, then a second
// one, stopping itself between the write and the rename of the second; once it
// is continued it delivers both and exits 0 (1 when it cannot).
[[noreturn]] void writer(const fs::path& dir, const std::string& url) {
  Log log;
  HttpClient http;
  Outbox::Options o;
  o.first_pause = 20ms;
  o.max_pause = 20ms;
  int writes = 0;
  o.before_rename = [&writes](const fs::path&) {
    if (++writes == 2) ::raise(SIGSTOP);
  };
  Outbox outbox(http, log, dir, o);
  outbox.submit(post(url, "first"), final_report());
  outbox.submit(notice(url), finished_notice());
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       outbox.size() > 0 && std::chrono::steady_clock::now() < deadline;) {
    http.wait(20ms);
    http.poll();
    outbox.tick();
  }
  ::_exit(outbox.size() == 0 ? 0 : 1);
}

// Forks the writer (port: the server's, which only the parent keeps) and waits
// until it has stopped before its second rename.
void start_stopped_writer(const fs::path& dir, RefusingPort& port, const std::string& url, pid_t& child) {
  child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    port.release();  // the parent keeps the port
    writer(dir, url);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the writer stops between its write and its rename";
}

TEST(OutboxProcesses, ASecondProcessLeavesALiveWritersFilesAloneAndTakesOverOnlyAGoneOnes) {
  TempDir dir;
  RefusingPort port;  // no thread may run at the fork: the server starts later
  const std::string url = port.url("/reports");
  pid_t child = 0;
  ASSERT_NO_FATAL_FAILURE(start_stopped_writer(dir.path(), port, url, child));
  int status = 0;
  // The writer waits: its first request stored, its second one written, not renamed.
  ASSERT_EQ(files_ending_in(dir.path(), ".req"), 1u);
  ASSERT_EQ(files_ending_in(dir.path(), ".req.tmp"), 1u);
  const auto before = names(dir.path());

  {
    // The second process starts on the same outbox.
    Log log;
    HttpClient http;
    Outbox outbox(http, log, dir.path());
    EXPECT_EQ(outbox.size(), 0u) << "a live writer's requests are its own";
    EXPECT_TRUE(mentions(log, fmt::format("belong to run {}.", child))) << log.lines().size();
    EXPECT_TRUE(mentions(log, fmt::format("still under way in process {}; left to it", child)));
    EXPECT_FALSE(mentions(log, "interrupted write"));
    outbox.tick();
    EXPECT_EQ(http.pending(), 0u);
    // Its own request goes its own way.
    outbox.submit(post(url, "the second process's"), Outbox::Order{});
    deliver(http, 1);
    EXPECT_EQ(outbox.size(), 1u);
  }  // the second process ends with its request still waiting
  for (const auto& name : before)
    EXPECT_TRUE(fs::exists(dir.path() / name)) << name << " was touched by the second process";

  // The server comes back and the writer goes on: it renames its file and delivers both.
  port.release();
  LoopbackServer server(port.port());
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer could not deliver its requests";
  EXPECT_EQ(seen(server), (std::vector<std::string>{"POST first", "PUT {\"completed\":true}"}));

  // A later start finds only the second process's request (its writer is gone):
  // nothing of the first writer is sent twice.
  Log log;
  HttpClient http;
  Outbox outbox(http, log, dir.path());
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(outbox.entries()[0].request.body, "the second process's");
  outbox.tick();
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(seen(server),
            (std::vector<std::string>{"POST first", "PUT {\"completed\":true}", "POST the second process's"}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OutboxProcesses, AWriterKilledWhilePausedLeavesItsRequestsToTheNextStart) {
  TempDir dir;
  RefusingPort port;
  const std::string url = port.url("/reports");
  pid_t child = 0;
  ASSERT_NO_FATAL_FAILURE(start_stopped_writer(dir.path(), port, url, child));
  int status = 0;
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  // A run that ended before it stored anything left only its lock.
  std::ofstream(dir.path() / ".owner-1.00000000.lock") << "";
  port.release();
  LoopbackServer server(port.port());
  Log log;
  HttpClient http;
  ManualClock clock;
  Outbox outbox(http, log, dir.path(), {.clock = clock.function()});
  EXPECT_TRUE(mentions(log, "finished the complete request"));
  ASSERT_EQ(outbox.size(), 2u);
  run_until_quiet(outbox, http, clock);
  EXPECT_EQ(seen(server), (std::vector<std::string>{"POST first", "PUT {\"completed\":true}"}));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{}) << "the locks of gone writers are removed";
}

}  // namespace
}  // namespace rehabvr::host::http
