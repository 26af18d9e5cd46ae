#pragma once
// The outbox: requests that must reach their server. Each one is stored as a
// file in a directory before its first attempt and resent, with growing pauses,
// while the application runs and again at its next start, until the server
// gives a final answer. The stored file is never rewritten, so every attempt
// sends the same bytes.
//
// Answers: 2xx delivered (the file is removed); a request that can never be
// sent (a URL without a scheme or host, or of a scheme other than http and
// https) and every 4xx except 408 and 429 rejected (final, logged, the file is
// removed); 3xx final (logged, the file is kept aside for inspection, not
// resent); anything else (a transfer that failed in any way, 408, 429, 5xx) is
// resent after a pause, no shorter than the server's Retry-After within the
// schedule, until the request is older than the horizon: then it is kept aside
// as well.
//
// Runs: every outbox object is one run, with an id of its own that is stored in
// its request files. A process takes over the files of an earlier run only
// when that run's writer is gone: each run holds a lock file in the directory
// (".owner-<run>.lock", flock) while it has files there, and files of a run
// whose lock is held by a live process are left to it (also its interrupted
// writes).
//
// Order: requests of one session (Order::session) to one URL go out one at a
// time, in the order they were made: a request waits until every earlier
// request of its session to its URL (with Order::after_all: to any URL; of an
// earlier run: to any URL) has been delivered, superseded, rejected or kept
// aside. A request with a replace key supersedes every earlier request of its
// session and run with the same key that still waits (dropped with a log line),
// except that an interim one never supersedes one that is not; one whose
// attempt is under way is dropped when that attempt fails. Requests without a
// session are sent on their own, unordered.
//
// A directory that cannot be written: the requests are kept in memory and sent
// while the application runs; unwritable() says why and lost() lists what was
// neither delivered nor stored.
//
// Everything runs on the main thread: submit() and tick() are called there, and
// the attempts complete through HttpClient::poll().
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/http/http_client.hpp"
#include "host/log.hpp"

namespace rehabvr::host::http {

class Outbox {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Where a request stands among the others (stored with it).
  struct Order {
    std::string session;      // empty: not ordered with any other request
    std::string replace_key;  // empty: never superseded
    std::string origin;       // who made it in this run, for the observer (not stored)
    // Waits for every earlier request of its session, whatever its endpoint
    // (the finished notice); otherwise only for those to the same URL.
    bool after_all = false;
    // An interim report: it never supersedes a request that is not interim (a
    // final report stays what the server gets last of its run).
    bool interim = false;
    // The run that made it (set by submit() to the outbox's run; stored).
    std::string run{};
  };

  struct Entry {
    std::string id;  // also the file name (id + ".req", or id + ".held" once kept aside)
    Request request;
    Order order;
    std::chrono::system_clock::time_point created{};  // when the request was made
    int attempts = 0;                                 // attempts made in this run
    bool in_flight = false;
    bool held = false;  // kept aside: not sent again unless asked to (send_now)
    bool stored = false;  // has a file in the directory (false: held in memory only)
  };

  enum class Outcome {
    Delivered,  // 2xx: the file is removed
    Rejected,   // 4xx but 408 and 429, or a URL that can never work: final, the file is removed
    Retry,      // a failed transfer, 408, 429, 5xx, ...: sent again later (kept aside past the horizon)
    Redirected, // 3xx: final, the file is kept aside
  };

  // Told about every attempt, on the main thread: the report client uses it to
  // write its request lines for each attempt (also for requests stored by an
  // earlier run).
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void before_attempt(const Entry& entry) = 0;
    virtual void after_attempt(const Entry& entry, const Response& response, Outcome outcome) = 0;
  };

  // Three days: how long a request is resent before it is kept aside.
  static constexpr std::chrono::hours kDefaultHorizon{72};

  struct Options {
    std::chrono::milliseconds first_pause{2'000};  // pause after the first failed attempt
    std::chrono::milliseconds max_pause{300'000};  // pauses double up to this
    Clock clock{};                                 // default: std::chrono::steady_clock::now
    // A request that fails when it is at least this old (by `wall_clock`, from
    // when it was made, across restarts) is kept aside instead of resent.
    std::chrono::milliseconds horizon = kDefaultHorizon;
    WallClock wall_clock{};  // default: std::chrono::system_clock::now
    // Called with the temporary file once a request is written and synced and
    // before it is renamed to its final name (tests interrupt the write here).
    std::function<void(const std::filesystem::path&)> before_rename{};
    // False: nothing is sent on its own (no first attempt at submit, nothing
    // at tick()); only send_now() sends. The `rehabvr outbox` tool uses it.
    bool resend = true;
    // True: a directory that cannot be created or read does not throw; the
    // requests are kept in memory (unwritable() says why).
    bool keep_in_memory = false;
  };

  // Opens (creating it if needed) the outbox directory and takes over every
  // request stored there by an earlier run whose process is gone; they are due
  // at the first tick(). Throws std::runtime_error naming the directory when it
  // cannot be created (unless Options::keep_in_memory). A directory that cannot
  // be written is logged as an error, naming the reason.
  Outbox(HttpClient& http, Log& log, std::filesystem::path dir);
  Outbox(HttpClient& http, Log& log, std::filesystem::path dir, Options options);
  // Attempts still under way are abandoned; their files stay for the next start.
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // $XDG_STATE_HOME/rehabvr/outbox, else $HOME/.local/state/rehabvr/outbox,
  // else ./rehabvr-outbox.
  static std::filesystem::path default_directory();
  // True when `dir` holds a stored request (waiting, not kept aside) or an
  // interrupted write; false when it does not exist.
  static bool holds_requests(const std::filesystem::path& dir);
  // Why a request could not be stored in `dir` (created if needed): a small
  // file is written, synced and removed. Empty when it can be.
  static std::string write_problem(const std::filesystem::path& dir);
  // Whether `url` can never be sent: no scheme, no host, or a scheme other
  // than http and https.
  static bool url_can_never_work(const std::string& url);

  // Stores the request, supersedes what it replaces and makes its first attempt
  // at once unless an earlier request of its session still waits. With
  // `max_wait` the caller is blocked (real time) until that first attempt has
  // finished or the time is up (meanwhile the completions of the client are
  // delivered); returns true when it finished. When the request cannot be
  // stored, that is logged as an error and it is still sent (resent while the
  // application runs).
  bool submit(Request request, std::optional<std::chrono::milliseconds> max_wait = std::nullopt);
  bool submit(Request request, Order order, std::optional<std::chrono::milliseconds> max_wait = std::nullopt);

  // Makes an attempt for every waiting request whose pause is over, which has
  // no attempt under way and which no earlier request of its session holds
  // back. Called once per frame.
  void tick();

  // Makes the request due now, whatever its pause and the requests before it;
  // one kept aside is taken back first. False when there is no such request.
  bool send_now(const std::string& id);
  // Removes a waiting (not under way) or kept-aside request, with a log line.
  // False when there is no such request or its attempt is under way.
  bool drop(const std::string& id);

  void set_observer(std::shared_ptr<Observer> observer);

  const std::filesystem::path& directory() const;
  // Requests waiting (stored or under way), oldest first.
  std::vector<Entry> entries() const;
  std::size_t size() const;
  // Requests kept aside, oldest first.
  std::vector<Entry> held() const;
  // Waiting requests with no attempt under way that are due now (their pause is
  // over and nothing earlier of their session holds them back).
  std::size_t due() const;
  // Attempts under way.
  std::size_t in_flight() const;
  // Why requests could not be stored (empty while every one could).
  const std::string& unwritable() const;
  // Requests that could not be stored and have not been delivered: waiting in
  // memory only, or given up on (past the horizon, a redirect). They are gone
  // when the outbox is.
  std::vector<Entry> lost() const;
  // The id of this run, stored with its requests.
  const std::string& run_id() const;

  // The pause before attempt n + 1 after n failed attempts (n >= 1).
  std::chrono::milliseconds pause_after(int failed_attempts) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace rehabvr::host::http
