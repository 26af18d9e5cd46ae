#pragma once
// The development report receiver: a small HTTP server on a loopback port that
// stands in for the clinic's server. It answers every report (POST) and
// finished notice (PUT) with 200, decodes it (the envelope, then the score
// record inside its "reportData" string), stores it in an output directory and
// hands it to a callback. A body beyond the limit (with a Content-Length or
// chunked) is answered 413, and one that cannot be stored whole 507, so that
// the client keeps its copy.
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
  std::string path;  // as the server decoded it (escaped when printed)
  std::string body;  // exactly as received
  int status = 200;  // the answer: 200, or 507 when it could not be stored
  std::string not_stored;  // why it could not be stored (with 507)
  // The decoded body; for a report the envelope, whose reportData is also
  // decoded into `score`. Missing when the body does not decode; `error` says why.
  std::optional<nlohmann::ordered_json> envelope;
  std::optional<nlohmann::ordered_json> score;
  std::string error;
  std::vector<std::filesystem::path> files;  // what was stored (nothing when not stored whole)
};

// `text` for a terminal: printable ASCII as it is, a backslash doubled, every
// other byte (control characters, bytes above 126) as \xNN.
std::string Escaped(std::string_view text);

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
    // A larger body, announced or chunked, is answered 413 and neither stored
    // nor printed; no more of it is read.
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
