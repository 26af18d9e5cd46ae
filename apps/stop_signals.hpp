#pragma once
// Ctrl-C and SIGTERM for a command that stops in order: while a StopSignals
// lives, SIGINT and SIGTERM are taken by a thread of its own instead of ending
// the process. The first one calls `on_first` on that thread (the command asks
// its loop to stop at a safe point); a second one ends the process at once, by
// the signal's default action.
//
// Make it before any other thread of the process is started: threads inherit
// the blocked signals, so that none of them is picked for the signal.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <thread>
#include <utility>

namespace rehabvr::cli {

class StopSignals {
 public:
  explicit StopSignals(std::function<void(int)> on_first) : on_first_(std::move(on_first)) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    // An ignored signal (SIGINT of a background job) would be dropped instead of
    // waiting to be taken: the default action is set, and never runs while the
    // signals stay blocked.
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigaction(SIGINT, &deflt, &old_int_);
    sigaction(SIGTERM, &deflt, &old_term_);
    thread_ = std::thread([this] { watch(); });
  }

  ~StopSignals() {
    done_ = true;
    thread_.join();
    // A signal that came after the command was done is taken here, not at the unblocking.
    const timespec none{0, 0};
    while (sigtimedwait(&signals_, nullptr, &none) > 0) {
    }
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void watch() {
    const timespec tick{0, 100'000'000};
    int taken = 0;
    while (!done_) {
      const int sig = sigtimedwait(&signals_, nullptr, &tick);
      if (sig != SIGINT && sig != SIGTERM) continue;
      if (++taken == 1) {
        if (on_first_) on_first_(sig);
        continue;
      }
      // The second one: its default action, now.
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      signal(sig, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
    }
  }

  std::function<void(int)> on_first_;
  sigset_t signals_{};
  sigset_t previous_{};
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace rehabvr::cli
