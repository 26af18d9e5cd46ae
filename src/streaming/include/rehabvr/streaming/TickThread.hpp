#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "rehabvr/streaming/Sender.hpp"

namespace rehabvr::streaming {

// Runs a sender's tick loop on a thread of its own and stops it when destroyed.
//
// A stop is `running = false`; if it came before the new thread had entered
// the loop, the loop would then set `running` again and never end. The stop
// here is therefore repeated until the loop has actually returned.
class TickThread {
 public:
  explicit TickThread(Sender& sender);
  ~TickThread();
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  // True once the tick loop has returned (stopped, or its socket could not be opened).
  bool finished() const { return finished_.load(); }

  // Waits until the loop has returned or `timeout` has passed; true when it has returned.
  bool waitUntilFinished(std::chrono::milliseconds timeout);

  // Asks the loop to end and waits until it has.
  void stop();

 private:
  Sender& sender_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace rehabvr::streaming
