// `rehabvr run` as a user meets its outbox and its stop: an outbox that cannot be
// written (a full filesystem, a read-only mount, a directory it may not write, a
// file in its place) is said at the start, the lost requests at the end, and the
// run exits 6; a relaunched session's interim report leaves the earlier run's
// final report in place; Ctrl-C or SIGTERM ends the run in order, a second one at once.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli_process.hpp"
#include "host/http/outbox.hpp"
#include "http_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using rehabvr::test_support::kScenes;
using rehabvr::test_support::q;
using rehabvr::test_support::rehabvr;
using rehabvr::test_support::Result;
using rehabvr::test_support::run_process;
using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;
using rehabvr::testing::LoopbackServer;
using rehabvr::testing::RefusingPort;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
namespace http = rehabvr::host::http;

// The bundled launch record, its endpoints on `base` (http://127.0.0.1:port).
std::string launch_record(const TempDir& dir, const std::string& base) {
  auto record = nlohmann::json::parse(slurp(kScenes + "/linear/Linear/launch.json"));
  record["reportsUrl"] = base + "/reports";
  record["finishedUrl"] = base + "/finished";
  record["sessionUrl"] = base + "/session";
  return dir.write("launch.json", record.dump());
}

std::string linear_run(const std::string& launch, const std::string& outbox, const std::string& script) {
  return "run Linear --scenes " + q(kScenes + "/linear") + " --script " + q(script) + " --launch " + q(launch) +
         " --outbox " + q(outbox) + " --end-wait 0";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool can_mount_in_a_namespace() { return std::system("unshare -rm true >/dev/null 2>&1") == 0; }

TEST(RunOutbox, AnOutboxThatCannotBeWrittenIsSaidAtTheStartAndItsLossAtTheEnd) {
  struct Case {
    std::string name;
    std::string reason;  // in the start line
    bool needs_mount;
  };
  const std::vector<Case> cases{
      {"a file in its place", "cannot create the outbox directory", false},
      {"a directory it may not write", "Permission denied", false},
      {"a read-only mount", "Read-only file system", true},
      {"a full filesystem", "No space left on device", true},
  };
  RefusingPort server_down;
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_mount && !can_mount_in_a_namespace()) {
      skipped.push_back(c.name);
      continue;
    }
    TempDir dir;
    const std::string launch = launch_record(dir, server_down.url(""));
    const fs::path box = dir.path() / "outbox";
    const std::string args = linear_run(launch, box.string(), kScenes + "/linear/Linear/trainee.json");
    Result r;
    if (c.name == "a file in its place") {
      dir.write("outbox", "not a directory");
      r = rehabvr(args, dir);
    } else if (c.name == "a directory it may not write") {
      fs::create_directory(box);
      fs::permissions(box, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
      // The superuser may write anywhere: the run is made without that power then.
      const std::string as = ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
      r = run_process("sh", q(dir.write("run.sh", as + q(REHABVR_EXE) + " " + args + "\n")), dir, "-u REHABVR_SCENES");
    } else {
      fs::create_directory(box);
      // A tmpfs of its own in a mount namespace, read-only or filled to the last byte.
      std::string script = c.name == "a read-only mount"
                               ? "mount -t tmpfs -o ro tmpfs " + q(box.string()) + " || exit 99\n"
                               : "mount -t tmpfs -o size=64k tmpfs " + q(box.string()) + " || exit 99\n" +
                                     "head -c 1048576 /dev/zero > " + q((box / "fill").string()) + " 2>/dev/null\n";
      script += "exec " + q(REHABVR_EXE) + " " + args + "\n";
      r = run_process("unshare", "-rm sh " + q(dir.write("run.sh", script)), dir, "-u REHABVR_SCENES");
    }
    EXPECT_EQ(r.status, 6) << r.out << r.err;
    // At the start, before the first frame's lines: the directory and why.
    const auto said = r.out.find("Outbox: " + box.string() + " cannot be written (");
    ASSERT_NE(said, std::string::npos) << r.out;
    EXPECT_THAT(r.out.substr(said, r.out.find('\n', said) - said), HasSubstr(c.reason));
    EXPECT_LT(said, r.out.find("WEBREQUEST BEFORE WEBREQUEST")) << r.out;
    // At the end: each request lost, by name; the final report stood for the interim one.
    EXPECT_EQ(occurrences(r.out, "lost: not delivered, and it could not be stored in " + box.string()), 2u) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Outbox: POST " + server_down.url("/reports") + " ("));
    EXPECT_THAT(r.out, HasSubstr("Outbox: PUT " + server_down.url("/finished") + " ("));
    EXPECT_THAT(r.out, Not(HasSubstr("sent at the next start")));
    EXPECT_THAT(r.err, HasSubstr("rehabvr run: 2 request(s) of the session lost: the outbox could not be written"));
  }
  if (!skipped.empty())
    GTEST_SKIP() << "no mount namespace can be made here (unshare -rm): " << skipped.size() << " case(s) not run";
}

TEST(RunOutbox, ARelaunchedSessionDeliversTheEarlierRunsFinalReportFirstAndKeepsIt) {
  TempDir dir;
  RefusingPort port;  // the clinic's server is down during both runs
  const std::string launch = launch_record(dir, port.url(""));
  const std::string box = dir / "outbox";
  // Run 1 completes the session: the final report (100 %) and the finished notice wait.
  const Result run1 = rehabvr(linear_run(launch, box, kScenes + "/linear/Linear/trainee.json"), dir);
  ASSERT_EQ(run1.status, 0) << run1.out << run1.err;
  EXPECT_THAT(run1.out, HasSubstr("Outbox: 2 request(s) waiting and 0 kept aside"));
  // Run 2 with the same launch record loses focus once and quits: a 0 % interim report.
  const std::string relaunch =
      dir.write("relaunch.json",
                R"({"actions":[{"at":0.5,"action":"focus","focused":false},{"at":0.6,"action":"focus","focused":true},)"
                R"({"at":1.0,"action":"quit"}]})");
  const Result run2 = rehabvr(linear_run(launch, box, relaunch), dir);
  // It quits before its final report: the stall status.
  ASSERT_EQ(run2.status, 4) << run2.out << run2.err;
  EXPECT_THAT(run2.out, Not(HasSubstr("superseded")));
  EXPECT_THAT(run2.out, HasSubstr("Outbox: 3 request(s) waiting and 0 kept aside"));

  // The server is back: a third start delivers everything, the earlier run first.
  port.release();
  LoopbackServer server(port.port());
  const Result run3 = rehabvr("run example --until 0 --end-wait 20 --outbox " + q(box), dir);
  ASSERT_EQ(run3.status, 0) << run3.out << run3.err;
  const auto got = server.received();
  ASSERT_EQ(got.size(), 3u) << run3.out;
  auto rate = [](const LoopbackServer::Received& r) {
    const auto envelope = nlohmann::json::parse(r.body);
    return nlohmann::json::parse(envelope.at("reportData").get<std::string>()).at("successRate").get<std::string>();
  };
  EXPECT_EQ(got[0].method + " " + got[0].path, "POST /reports");
  EXPECT_EQ(rate(got[0]), "100 %");
  EXPECT_EQ(got[1].method + " " + got[1].path + " " + got[1].body, "PUT /finished {\"completed\":true}");
  EXPECT_EQ(got[2].method + " " + got[2].path, "POST /reports");
  EXPECT_EQ(rate(got[2]), "0 %");
}

// A loopback port that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on a loopback port");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Waits until a client has connected.
  bool wait_for_a_client(std::chrono::milliseconds max) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(max.count())) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// `rehabvr run` in the background, its output in files of `dir`.
class RunProcess {
 public:
  RunProcess(const TempDir& dir, const std::vector<std::string>& args) : out_(dir / "run.out"), err_(dir / "run.err") {
    std::vector<std::string> argv{REHABVR_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int none = ::open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || none < 0) ::_exit(127);
      ::dup2(none, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(REHABVR_EXE, raw.data());
      ::_exit(127);
    }
  }
  ~RunProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RunProcess(const RunProcess&) = delete;
  RunProcess& operator=(const RunProcess&) = delete;
  void signal(int sig) const { ::kill(pid_, sig); }
  // The raw wait status once it ended within `max`, else -1.
  int wait(std::chrono::milliseconds max) {
    for (const auto deadline = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < deadline;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return status;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  // Waits (at most 20 s) until its error stream holds `part`.
  bool wait_for_error_line(const std::string& part) const {
    for (const auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
      if (err().find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// An outbox holding one report of an earlier run, to a server that never answers:
// the run sends it at its first frame and the report stays under way.
std::string outbox_with_a_report_to(const TempDir& dir, const SilentServer& server) {
  std::string box = dir / "outbox";
  rehabvr::host::Log log;
  http::HttpClient client;
  http::Outbox::Options o;
  o.resend = false;
  http::Outbox outbox(client, log, box, o);
  outbox.submit({"POST", server.url("/reports"), {{"Content-Type", "application/json"}}, "{}"});
  return box;
}

TEST(RunSignals, TheFirstSignalEndsTheRunInOrder) {
  for (const int sig : {SIGINT, SIGTERM}) {
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    SCOPED_TRACE(name);
    TempDir dir;
    SilentServer server;
    const std::string box = outbox_with_a_report_to(dir, server);
    const std::string trace = dir / "trace.jsonl";
    RunProcess run(dir, {"run", "example", "--realtime", "--trace", trace, "--outbox", box, "--end-wait", "1"});
    // The frames run: the stored report has gone out.
    ASSERT_TRUE(server.wait_for_a_client(20s)) << run.out() << run.err();
    run.signal(sig);
    const int status = run.wait(30s);
    ASSERT_NE(status, -1) << "the run did not end";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << run.err();
    EXPECT_THAT(run.err(), HasSubstr("rehabvr run: " + name + ": stopping after this frame (again to end at once)"));
    const std::string out = run.out();
    EXPECT_THAT(out, HasSubstr("info: Stopped by " + name + ": the run ends after frame "));
    EXPECT_THAT(out, HasSubstr("1 request(s) still under way at the end of the run"));
    EXPECT_THAT(out, HasSubstr("Outbox: 1 request(s) waiting and 0 kept aside in " + box));
    // The whole trace: every line complete, the stop, then the quit lifecycle, then
    // the end-of-run lines.
    const std::string events = slurp(trace);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), '\n');
    std::istringstream lines(events);
    std::vector<std::string> kinds;
    std::string stop_text;
    for (std::string line; std::getline(lines, line);) {
      const auto e = nlohmann::json::parse(line);
      kinds.push_back(e.at("kind").get<std::string>());
      if (kinds.back() == "log" && e.at("data").at("text").get<std::string>().starts_with("Stopped by"))
        kinds.back() = "stop";
    }
    const auto stop = std::find(kinds.begin(), kinds.end(), "stop");
    ASSERT_NE(stop, kinds.end());
    EXPECT_NE(std::find(stop, kinds.end(), "quit"), kinds.end()) << "no quit lifecycle after the stop";
    EXPECT_EQ(kinds.back(), "log");
  }
}

TEST(RunSignals, ASecondSignalEndsTheRunAtOnce) {
  TempDir dir;
  SilentServer server;
  const std::string box = outbox_with_a_report_to(dir, server);
  // A long wait at the end for the report that never gets its answer.
  RunProcess run(dir, {"run", "example", "--realtime", "--outbox", box, "--end-wait", "120"});
  ASSERT_TRUE(server.wait_for_a_client(20s)) << run.out() << run.err();
  run.signal(SIGTERM);
  ASSERT_TRUE(run.wait_for_error_line("SIGTERM: stopping after this frame")) << run.err();
  EXPECT_EQ(run.wait(300ms), -1) << "the run waits for its report";
  run.signal(SIGTERM);
  const int status = run.wait(10s);
  ASSERT_NE(status, -1) << "the second signal did not end the run";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
