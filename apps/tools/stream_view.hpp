#pragma once
// The operator's live view: receives the view stream (sending the ticks that
// keep it on) and serves a small web page that shows the newest frame as it
// arrives, with the frame rate, the frame size, the frames lost and the time
// since the last frame. When frames stop coming the page says so.
//
// The page is served by the WebServer (web_server.hpp): streams hold no worker, a
// client that left is noticed at once, bodies are refused, only the address's Host
// names are served. Pages and streams: "/" the page; "/stream.mjpg" the frames as a
// multipart/x-mixed-replace JPEG stream (the newest frame at once, then every
// new one); "/frame.jpg" the newest frame; "/status.json" the figures.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rehabvr/streaming/StreamReceiver.hpp"

namespace rehabvr::tools {

struct StreamViewOptions {
  // Where the page is served. Loopback by default: the view shows a patient.
  std::string httpAddress = "127.0.0.1";
  int httpPort = 8080;  // 0: the system picks a free port
  // Host names the page answers for besides those of the address (DNS rebinding guard).
  std::vector<std::string> httpHostNames;
  std::chrono::milliseconds tickInterval{1000};
  // No frame for this long and the page says the stream has stopped.
  std::chrono::milliseconds stalledAfter{3000};
  streaming::ReceiverSettings receiver;  // where frames arrive and where ticks go
};

struct StreamViewStatus {
  std::uint64_t frames = 0;       // complete frames received
  double fps = 0;                 // complete frames per second over the last two seconds
  int width = 0;                  // of the newest frame (0 when none, or its header cannot be read)
  int height = 0;
  std::size_t bytes = 0;          // of the newest frame
  std::int32_t lastFrameId = 0;
  std::uint64_t lost = 0;         // frame ids that never came whole (gaps between complete frames)
  std::optional<double> sinceLastFrameMs;  // none before the first frame
  bool stalled = false;           // frames came and then stopped for stalledAfter
  std::string tickError;          // the last failure to send a tick, empty while ticks go out
  std::string viewer;             // differs for every run of the viewer: the page reconnects when it changes
};

// The status as the page reads it (JSON).
std::string ToJson(const StreamViewStatus& status);

class StreamView {
 public:
  // The clock of the page's figures (frame rate, time since the last frame);
  // ticks and waits use the real clock.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Opens the sockets, binds the page's address and starts receiving and
  // serving. Throws std::invalid_argument naming a bad setting, and
  // std::runtime_error when a socket or the page's address cannot be bound.
  explicit StreamView(StreamViewOptions options, Clock clock = &std::chrono::steady_clock::now);
  ~StreamView();
  StreamView(const StreamView&) = delete;
  StreamView& operator=(const StreamView&) = delete;

  int httpPort() const;
  std::string url(std::string_view path = "/") const;  // http://ADDRESS:PORT/path
  streaming::Endpoint listenEndpoint() const;

  StreamViewStatus status() const;
  // Waits until `count` complete frames have arrived; false when `timeout` passed first.
  bool waitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const;
  // Stops receiving and serving (the destructor does it too).
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace rehabvr::tools
