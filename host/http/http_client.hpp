#pragma once
// The HTTP client of the platform layer (libcurl). Transfers run on a worker
// thread of the client; their completions are queued and handed to their
// callbacks on the main thread by poll(), which the frame loop calls once per
// frame. send_and_wait() additionally blocks its caller for a bounded real
// time while the transfer goes on.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rehabvr::host::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // "GET", "POST", "PUT", ... (sent as given)
  std::string url;
  Headers headers;
  std::string body;  // sent byte for byte (not for GET)

  friend bool operator==(const Request&, const Request&) = default;
};

struct Response {
  // False when the transfer failed (no connection, name not resolved, time-out,
  // connection lost, bad URL); `error` then holds the reason. True when the
  // server answered, whatever the status.
  bool completed = false;
  int curl_code = 0;  // CURLcode of the transfer (0 on success)
  std::string error;
  long status = 0;    // HTTP status when completed
  std::string body;   // response body as received
  // The answer's Retry-After (seconds, or an HTTP date turned into seconds from
  // now); zero when it has none.
  std::chrono::seconds retry_after{0};
};

class HttpClient {
 public:
  using Completion = std::function<void(const Response&)>;
  using Id = std::uint64_t;

  struct Options {
    // Upper bound of one transfer (connect, send, wait for and read the answer).
    std::chrono::milliseconds timeout{60'000};
    std::chrono::milliseconds connect_timeout{10'000};
    // Nothing leaves: every transfer fails at once, without a connection, with the
    // error kOfflineError (a world that must send nothing, `rehabvr snapshot`).
    bool offline = false;
  };
  static constexpr const char* kOfflineError = "requests are off in this run";

  HttpClient();
  explicit HttpClient(Options options);
  // Stops the worker; transfers still under way are abandoned and their
  // completions are not delivered.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a transfer in the background and returns at once. `on_done` runs on
  // the thread that calls poll(), once the transfer has finished.
  Id send(Request request, Completion on_done);

  // Starts a transfer and blocks the caller until it has finished or `max_wait`
  // of real time has passed. Returns true when it finished in time; its
  // completion (and every other finished one, in order) has then been delivered
  // before the return. When it did not finish in time the transfer goes on and
  // its completion is delivered later by poll().
  bool send_and_wait(Request request, Completion on_done, std::chrono::milliseconds max_wait);

  // Delivers every completion that has arrived, in the order the transfers
  // finished. Returns the number delivered. Safe to call from a completion.
  std::size_t poll();

  // Blocks until a completion is ready for poll(), or nothing is under way, or
  // `max_wait` has passed. Returns true when a completion is ready.
  bool wait(std::chrono::milliseconds max_wait);

  // Transfers started whose completion has not been delivered yet.
  std::size_t pending() const;

 private:
  struct Transfer;
  struct Done {
    Id id;
    Response response;
    Completion on_done;
  };

  void run();
  Id enqueue(Request request, Completion on_done);
  bool is_done_locked(Id id) const;

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable done_cv_;
  std::deque<std::unique_ptr<Transfer>> incoming_;  // started, not yet handed to curl
  std::deque<Done> done_;                           // finished, not yet delivered
  std::size_t pending_ = 0;
  Id next_id_ = 1;
  bool stop_ = false;
  struct MultiDeleter {
    void operator()(void* multi) const;
  };
  std::unique_ptr<void, MultiDeleter> multi_;  // the CURLM of the worker
  std::thread worker_;
};

}  // namespace rehabvr::host::http
