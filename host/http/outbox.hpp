#pragma once
// The outbox: requests that must reach their server. Each one is stored as a
// file in a directory before its first attempt and resent, with growing pauses,
// while the application runs and again at its next start, until the server
// answers 2xx (delivered) or 4xx (rejected: final, logged). A transport failure,
// a 5xx or any other answer keeps the request for another attempt. The stored
// file is never rewritten, so every attempt sends the same bytes.
//
// Everything runs on the main thread: submit() and tick() are called there, and
// the attempts complete through HttpClient::poll().
#include <chrono>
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

  struct Entry {
    std::string id;  // also the file name (id + ".req")
    Request request;
    int attempts = 0;  // attempts made in this run
  };

  enum class Outcome {
    Delivered,  // 2xx: the file is removed
    Rejected,   // 4xx, or a request that can never be sent (bad URL): final, the file is removed
    Retry,      // transport failure, 5xx, anything else: kept, sent again later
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

  struct Options {
    std::chrono::milliseconds first_pause{2'000};  // pause after the first failed attempt
    std::chrono::milliseconds max_pause{300'000};  // pauses double up to this
    Clock clock;                                   // default: std::chrono::steady_clock::now
  };

  // Opens (creating it if needed) the outbox directory and takes over every
  // request stored there by an earlier run; they are due at the first tick().
  // Throws std::runtime_error naming the directory when it cannot be created.
  Outbox(HttpClient& http, Log& log, std::filesystem::path dir);
  Outbox(HttpClient& http, Log& log, std::filesystem::path dir, Options options);
  // Attempts still under way are abandoned; their files stay for the next start.
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // $XDG_STATE_HOME/rehabvr/outbox, else $HOME/.local/state/rehabvr/outbox,
  // else ./rehabvr-outbox.
  static std::filesystem::path default_directory();

  // Stores the request and makes its first attempt at once. With `max_wait`
  // the caller is blocked (real time) until that attempt has finished or the
  // time is up (see HttpClient::send_and_wait); returns true when it finished.
  // When the request cannot be stored, that is logged as an error and it is
  // still sent, once.
  bool submit(Request request, std::optional<std::chrono::milliseconds> max_wait = std::nullopt);

  // Makes an attempt for every stored request whose pause is over and which
  // has no attempt under way. Called once per frame.
  void tick();

  void set_observer(std::shared_ptr<Observer> observer);

  const std::filesystem::path& directory() const;
  // Requests kept (stored or under way), oldest first.
  std::vector<Entry> entries() const;
  std::size_t size() const;

  // The pause before attempt n + 1 after n failed attempts (n >= 1).
  std::chrono::milliseconds pause_after(int failed_attempts) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace rehabvr::host::http
