#pragma once
// The command line run as a real process, its output caught in files of a test's
// temporary directory.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "support/temp_dir.hpp"

namespace rehabvr::test_support {

struct Result {
  int status = -1;  // the exit status; -1 when the process did not exit normally
  std::string out, err;
};

// Single-quoted for the shell.
inline std::string q(const std::string& s) { return "'" + s + "'"; }

// Runs `exe args` through env(1) with `env` ("-u NAME", "NAME=value", ... or ""), no
// standard input, standard output and error to files of `dir`.
inline Result run_process(const std::string& exe, const std::string& args, const TempDir& dir,
                          const std::string& env = "") {
  const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string command = fmt::format("env {} {} {} >{} 2>{} </dev/null", env, q(exe), args, q(out), q(err));
  const int raw = std::system(command.c_str());
  Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

#ifdef REHABVR_SCENES_DIR
// The bundled scenes of the source tree.
inline const std::string kScenes = REHABVR_SCENES_DIR;
#endif

#ifdef REHABVR_EXE
// The rehabvr program of this build with `args`; REHABVR_SCENES is unset first, so that
// the scene directory a test sees never depends on who runs it.
inline Result rehabvr(const std::string& args, const TempDir& dir, const std::string& env = "") {
  return run_process(REHABVR_EXE, args, dir, "-u REHABVR_SCENES " + env);
}
#endif

#ifdef REHABVR_EXE
// `rehabvr receive` as a process of its own, on a free port, stopping after `count` requests.
class Receiver {
 public:
  Receiver(const TempDir& dir, int count) : log_(dir / "receive.txt") {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string out = dir / "received", n = std::to_string(count);
      if (!std::freopen(log_.c_str(), "w", stdout)) _exit(127);
      ::execl(REHABVR_EXE, REHABVR_EXE, "receive", "--port", "0", "--out", out.c_str(), "--count", n.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Receiver() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The URL it prints once it listens (empty when it does not within 10 s).
  std::string url() {
    const std::regex line(R"(Receiving on (http://127\.0\.0\.1:\d+/))");
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline;) {
      std::smatch m;
      const std::string text = slurp(log_);
      if (std::regex_search(text, m, line)) return m[1];
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  // Waits (at most 20 s) until it stopped by itself; its exit status, or -1.
  int wait() {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string output() const { return slurp(log_); }

 private:
  std::string log_;
  pid_t pid_ = -1;
  bool exited_ = false;
};
#endif

}  // namespace rehabvr::test_support
