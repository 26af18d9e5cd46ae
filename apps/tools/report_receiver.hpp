#pragma once
// The development report receiver: a small HTTP server on a loopback port that
// stands in for the clinic's server. It answers every report (POST) and
// finished notice (PUT) with 200, decodes it (the envelope, then the score
// record inside its "reportData" string), stores it in an output directory and
// hands it to a callback.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rehabvr::tools {

struct ReceivedEvent {
  enum class Kind { Report, Finished };
  Kind kind = Kind::Report;
  int sequence = 0;  // 1, 2, ... in the order of arrival (continuing the numbers in the output directory)
  std::string method;
  std::string path;
  std::string body;  // exactly as received
  // The decoded body; for a report the envelope, whose reportData is also
  // decoded into `score`. Missing when the body does not decode; `error` says why.
  std::optional<nlohmann::ordered_json> envelope;
  std::optional<nlohmann::ordered_json> score;
  std::string error;
  std::vector<std::filesystem::path> files;  // what was stored
};

// The event as the receive command prints it: a heading line, then the
// envelope and the score record pretty-printed (or the error). Each printed
// part is cut after kExcerptBytes, with a note of what was left out (the
// stored files hold everything).
inline constexpr std::size_t kExcerptBytes = 16 * 1024;
std::string FormatEvent(const ReceivedEvent& event);

class ReportReceiver {
 public:
  struct Options {
    int port = 0;  // 0: any free port
    std::filesystem::path out_dir = "received-reports";
    // A larger body is answered 413 and neither stored nor printed.
    std::size_t max_body = kDefaultMaxBody;
    // A client that sends or reads nothing for this long is dropped.
    std::chrono::milliseconds io_timeout{1000};
    // Connections served at once: a few slow clients leave enough for the session.
    int workers = 64;
  };
  static constexpr std::size_t kDefaultMaxBody = 1 << 20;  // 1 MiB: a report is a few kB
  // Called on the receiver's own threads, one event at a time.
  using Callback = std::function<void(const ReceivedEvent&)>;

  // Binds 127.0.0.1:port and starts answering. Throws std::runtime_error
  // naming the address or the directory when either cannot be used.
  ReportReceiver(Options options, Callback callback);
  ~ReportReceiver();
  ReportReceiver(const ReportReceiver&) = delete;
  ReportReceiver& operator=(const ReportReceiver&) = delete;

  int port() const;
  // http://127.0.0.1:<port><path>
  std::string url(std::string_view path = "/") const;
  // Requests handled so far.
  std::size_t received() const;
  // Stops answering (also done by the destructor).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rehabvr::tools
