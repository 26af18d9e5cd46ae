// The outbox against a real server on loopback, with an injected clock for the
// pauses between attempts.
#include "host/http/outbox.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "outbox_test_support.hpp"

namespace rehabvr::host::http {
namespace {

using namespace outbox_test;

// The explicit length keeps the bytes after the NUL, which a plain C string constructor would
// drop: 6 for the opening up to the second quote pair, 2 for the UTF-8 letter, 2 for the closing
// quote and brace, then newline, NUL and 4 for "tail", 16 in all. Change the literal and the
// length together. Tests call report("") when they need just this body to compare with.
Request report(const std::string& url) {
  // Non-ASCII, a NUL and a newline: the stored body must come back byte for byte.
  return Request{"POST", url, {{"Content-Type", "application/json"}}, std::string("{\"x\":\"\xC4\x8D\"}\n\0tail", 16)};
}

// Matches the end of the name, so the default counts stored requests but not ".req.tmp" or
// ".req.corrupt" files. Directory order is unspecified, so callers use just the number of results.
std::vector<fs::path> files(const fs::path& dir, const std::string& suffix = ".req") {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().ends_with(suffix)) out.push_back(e.path());
  return out;
}

// Counts lines, not occurrences, so a test can require that a message was logged exactly once
// rather than at least once.
std::size_t lines_containing(const Log& log, const std::string& part) {
  std::size_t n = 0;
  for (const auto& l : log.lines())
    if (l.text.find(part) != std::string::npos) ++n;
  return n;
}

// Turns the observer callbacks into short strings in call order, so one comparison checks the
// sequence, the attempt numbers, the outcomes and the statuses together.
struct Recorder : Outbox::Observer {
  std::vector<std::string> events;
  void before_attempt(const Outbox::Entry& e) override { events.push_back("before " + std::to_string(e.attempts)); }
  void after_attempt(const Outbox::Entry& e, const Response& r, Outbox::Outcome o) override {
    // Indexed by the numeric value of the outcome: the names must stay in the order of the
    // enumerators, and a new enumerator needs a name here.
    const char* names[] = {"delivered", "rejected", "retry", "redirected"};
    events.push_back("after " + std::to_string(e.attempts) + " " + names[static_cast<int>(o)] + " " +
                     std::to_string(r.status));
  }
};

using OutboxTest = OutboxFixture;

// No tick() is needed here: submit() both stores the request and starts its first attempt.
TEST_F(OutboxTest, DeliveredRequestLeavesNothingBehind) {
  LoopbackServer server;
  Outbox outbox(http, log, dir.path(), options());
  auto rec = std::make_shared<Recorder>();
  outbox.set_observer(rec);
  outbox.submit(report(server.url("/r")));
  EXPECT_EQ(files(dir.path()).size(), 1u);  // stored before the answer
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(outbox.size(), 0u);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(rec->events, (std::vector<std::string>{"before 1", "after 1 delivered 200"}));
  // A request delivered at the first attempt of the run that submitted it is not worth a log line.
  EXPECT_EQ(lines_containing(log, "Outbox:"), 0u);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].body, report("").body);
}

// On the manual clock the first attempt fails at 0 s and the second is due at 2 s. That one fails
// too, so the pause doubles to 4 s and the third is due at 6 s. Each due time is checked from both
// sides, just before and exactly on it.
TEST_F(OutboxTest, ResendsWithGrowingPausesUntilTheServerIsBack) {
  RefusingPort port;
  Outbox outbox(http, log, dir.path(), options());
  auto rec = std::make_shared<Recorder>();
  outbox.set_observer(rec);
  outbox.submit(report(port.url("/r")));
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(outbox.size(), 1u);
  EXPECT_EQ(files(dir.path()).size(), 1u);
  EXPECT_EQ(lines_containing(log, "not delivered"), 1u);
  EXPECT_EQ(lines_containing(log, "attempt 2 in 2 s"), 1u);

  // Not yet due: nothing is sent.
  clock.advance(1999ms);
  outbox.tick();
  EXPECT_EQ(http.pending(), 0u);
  clock.advance(1ms);
  outbox.tick();
  EXPECT_EQ(http.pending(), 1u);
  outbox.tick();  // an attempt under way is not doubled
  EXPECT_EQ(http.pending(), 1u);
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(lines_containing(log, "attempt 3 in 4 s"), 1u);

  // The server comes back on the same port.
  port.release();
  // Takes over the port number just released, so the URL already stored in the request now leads
  // to a live server.
  LoopbackServer server(port.port());
  // Now at 5 s, one second short of the third attempt.
  clock.advance(3s);
  outbox.tick();
  EXPECT_EQ(http.pending(), 0u);
  clock.advance(1s);
  outbox.tick();
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(outbox.size(), 0u);
  EXPECT_TRUE(files(dir.path()).empty());
  EXPECT_EQ(lines_containing(log, "delivered on attempt 3 (status 200)"), 1u);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].body, report("").body);
  EXPECT_EQ(server.received()[0].header("Content-Type"), "application/json");
  // Status 0 stands for an attempt that got no HTTP answer at all, as with the refused connections
  // here.
  EXPECT_EQ(rec->events, (std::vector<std::string>{"before 1", "after 1 retry 0", "before 2", "after 2 retry 0",
                                                   "before 3", "after 3 delivered 200"}));
}

// The scripted answers are used up one per attempt: 500 leads to a pause of 2 s, 503 to one of 4
// s, and 201 counts as delivered just as 200 does.
TEST_F(OutboxTest, ServerErrorsAreRetriedWithTheSameBytes) {
  LoopbackServer server;
  server.answer_with({{500, "down", 0ms}, {503, "busy", 0ms}, {201, "stored", 0ms}});
  Outbox outbox(http, log, dir.path(), options());
  outbox.submit(report(server.url("/r")));
  ASSERT_EQ(deliver(http, 1), 1u);
  clock.advance(2s);
  outbox.tick();
  ASSERT_EQ(deliver(http, 1), 1u);
  clock.advance(4s);
  outbox.tick();
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(outbox.size(), 0u);
  const auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) {
    EXPECT_EQ(r.body, report("").body);
    EXPECT_EQ(r.method, "POST");
  }
  EXPECT_EQ(lines_containing(log, "(status 500); attempt 2 in 2 s"), 1u);
  EXPECT_EQ(lines_containing(log, "(status 503); attempt 3 in 4 s"), 1u);
}

TEST_F(OutboxTest, ClientErrorIsFinalAndLogged) {
  LoopbackServer server;
  server.answer_with({{404, "no such session", 0ms}});
  Outbox outbox(http, log, dir.path(), options());
  outbox.submit(report(server.url("/r")));
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(outbox.size(), 0u);
  EXPECT_TRUE(files(dir.path()).empty());
  EXPECT_TRUE(log.contains(LogLevel::Error, "Outbox: POST " + server.url("/r") +
                                                " rejected with status 404: no such session; the request is final "
                                                "and not sent again"));
  // Far beyond the fixture's longest pause of 300 s, so a retry that had been scheduled by mistake
  // would be due by now.
  clock.advance(1h);
  outbox.tick();
  EXPECT_EQ(http.pending(), 0u);
  EXPECT_EQ(server.received().size(), 1u);
}

// The inner scope plays the first run: both attempts are refused, and destroying the outbox must
// leave both files for the next one to load.
TEST_F(OutboxTest, StoredRequestsAreSentAtTheNextStart) {
  RefusingPort port;
  {
    HttpClient first_run;
    Outbox outbox(first_run, log, dir.path(), options());
    outbox.submit(report(port.url("/a")));
    outbox.submit(Request{"PUT", port.url("/b"), {{"Content-Type", "application/json"}}, "{\"completed\":true}"});
    ASSERT_EQ(deliver(first_run, 2), 2u);
    EXPECT_EQ(outbox.size(), 2u);
  }  // the application stops
  ASSERT_EQ(files(dir.path()).size(), 2u);

  port.release();
  LoopbackServer server(port.port());
  // A fresh log, so that the counts below cover the second run alone.
  Log log2;
  Outbox outbox(http, log2, dir.path(), options());
  ASSERT_EQ(outbox.size(), 2u);
  // Loading restores the order of submission and the whole request, including the NUL in the body.
  EXPECT_EQ(outbox.entries()[0].request, report(port.url("/a")));
  EXPECT_EQ(outbox.entries()[1].request.method, "PUT");
  EXPECT_TRUE(log2.contains("Outbox: 2 stored request(s) from an earlier run in " + dir.path().string() +
                            ", sent in this run (rehabvr outbox list)"));
  EXPECT_EQ(http.pending(), 0u);  // nothing is sent before the first tick
  outbox.tick();
  ASSERT_EQ(deliver(http, 2), 2u);
  EXPECT_EQ(outbox.size(), 0u);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  const auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  std::vector<std::string> seen{got[0].method + " " + got[0].path + " " + got[0].body,
                                got[1].method + " " + got[1].path + " " + got[1].body};
  // Both requests are under way at once and may arrive in either order. Sorting puts "POST" before
  // "PUT".
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen[0], "POST /a " + report("").body);
  EXPECT_EQ(seen[1], "PUT /b {\"completed\":true}");
  // Attempts are counted anew in each run, so the failed one of the first run does not show.
  // Unlike a fresh request, one left by an earlier run is logged even when its first attempt
  // succeeds.
  EXPECT_EQ(lines_containing(log2, "delivered on attempt 1"), 2u);
}

// Three kinds of leftover: a file without the header, one whose body is shorter than its header
// says (5 bytes against 99), and a temporary file cut off within its header. The first two are
// renamed and kept, with an error each; the last is deleted.
TEST_F(OutboxTest, DamagedFilesAreSetAsideAndInterruptedWritesRemoved) {
  std::ofstream(dir.path() / "0000000000001-1-000001.req") << "not an outbox file";
  std::ofstream(dir.path() / "0000000000002-1-000002.req")
      << "REHABVR-OUTBOX 1\n{\"method\":\"POST\",\"url\":\"http://x/\",\"headers\":[],\"bodyBytes\":99}\nshort";
  std::ofstream(dir.path() / ".0000000000003-1-000003.req.tmp") << "REHABVR-OUTBOX 1\n{";
  Outbox outbox(http, log, dir.path(), options());
  EXPECT_EQ(outbox.size(), 0u);
  EXPECT_TRUE(fs::exists(dir.path() / "0000000000001-1-000001.req.corrupt"));
  EXPECT_TRUE(fs::exists(dir.path() / "0000000000002-1-000002.req.corrupt"));
  EXPECT_FALSE(fs::exists(dir.path() / ".0000000000003-1-000003.req.tmp"));
  EXPECT_EQ(log.texts(LogLevel::Error).size(), 2u);
  EXPECT_EQ(lines_containing(
                log, (dir.path() / "0000000000002-1-000002.req").string() + ": body has 5 bytes, the header says 99"),
            1u);
  EXPECT_EQ(lines_containing(log, "interrupted write"), 1u);
}

TEST_F(OutboxTest, RequestThatCannotBeStoredIsStillSentAndSaysSo) {
  LoopbackServer server;
  server.answer_with({{500, "", 0ms}, {200, "", 0ms}});
  Outbox outbox(http, log, dir.path(), options());
  // Done after the constructor, which needs a usable directory. A plain file in its place makes
  // storing fail even for root, whom permission bits would not stop.
  fs::remove_all(dir.path());
  std::ofstream(dir.path()) << "a file where the directory was";
  outbox.submit(report(server.url("/r")));
  EXPECT_EQ(lines_containing(log, "Outbox: cannot store POST " + server.url("/r")), 1u);
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(outbox.size(), 1u);  // kept in memory, resent while the application runs
  clock.advance(2s);
  outbox.tick();
  ASSERT_EQ(deliver(http, 1), 1u);
  EXPECT_EQ(outbox.size(), 0u);
  EXPECT_EQ(server.received().size(), 2u);
  fs::remove(dir.path());
}

// No directory can be created below a plain file, so the constructor has to throw, and the message
// must name the path that was asked for.
TEST_F(OutboxTest, UnusableDirectoryIsAClearError) {
  const fs::path file = dir.path() / "plain-file";
  std::ofstream(file) << "x";
  try {
    Outbox outbox(http, log, file / "outbox", options());
    // Reached just when the constructor did not throw.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((file / "outbox").string()), std::string::npos) << e.what();
  }
}

// The pause is 2 s doubled once per further failure, then capped: 5 failures give 32 s, 6 would
// give 64 s and are held at 60 s. The entry for 1000 checks that the doubling cannot overflow on
// the way to the cap.
TEST_F(OutboxTest, PausesDoubleUpToTheLimit) {
  Outbox outbox(http, log, dir.path(), Outbox::Options{.first_pause = 2s, .max_pause = 60s, .clock = clock.function()});
  const std::vector<std::pair<int, std::chrono::milliseconds>> table{{1, 2s},  {2, 4s},  {3, 8s},  {4, 16s},
                                                                     {5, 32s}, {6, 60s}, {7, 60s}, {1000, 60s}};
  for (const auto& [failed, pause] : table) EXPECT_EQ(outbox.pause_after(failed), pause) << failed;
}

TEST(OutboxDirectory, DefaultFollowsTheUsersStateDirectory) {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // Copies, because setenv() may invalidate the strings getenv() returned. Afterwards the two
  // pointers serve just to tell whether a variable was set.
  const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";
  ::setenv("XDG_STATE_HOME", "/state", 1);
  ::setenv("HOME", "/home/trainer", 1);
  EXPECT_EQ(Outbox::default_directory(), fs::path("/state/rehabvr/outbox"));
  ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
  // A relative XDG_STATE_HOME is treated as if it were unset, and the path under HOME is used.
  EXPECT_EQ(Outbox::default_directory(), fs::path("/home/trainer/.local/state/rehabvr/outbox"));
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(Outbox::default_directory(), fs::path("/home/trainer/.local/state/rehabvr/outbox"));
  // If the variable was unset at the start, the unsetenv() above has already put that back.
  if (xdg) ::setenv("XDG_STATE_HOME", saved_xdg.c_str(), 1);
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace rehabvr::host::http
