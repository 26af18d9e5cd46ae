#include "rehabvr/streaming/TickThread.hpp"

namespace rehabvr::streaming {

TickThread::TickThread(Sender& sender) : sender_(sender) {
  thread_ = std::thread([this] {
    sender_.tickReceiver();
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
  });
}

TickThread::~TickThread() { stop(); }

bool TickThread::waitUntilFinished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, timeout, [this] { return finished_.load(); });
}

void TickThread::stop() {
  if (!thread_.joinable()) {
    return;
  }
  // Repeated, see the class comment; each pass waits a little longer than the
  // loop needs to enter and set `running` itself.
  do {
    sender_.running = false;
  } while (!waitUntilFinished(std::chrono::milliseconds(20)));
  thread_.join();
}

}  // namespace rehabvr::streaming
