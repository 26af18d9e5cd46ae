#pragma once
// The web server of the development pages (the live view, `rehabvr play`): a small
// HTTP/1.1 and WebSocket server on Boost.Beast that holds against any browser.
//
// - Every connection is served asynchronously by one thread: a stream (an MJPEG
//   stream, a WebSocket) holds no worker, so pages and their figures are answered
//   whatever the streams do.
// - A stream always has a read pending on its socket, so a client that left is
//   noticed at once, with or without frames to send; a write that does not finish
//   within write_timeout ends the connection (a client that stopped reading).
// - A request's head must arrive whole within header_timeout, a connection with no
//   request for idle_timeout is closed, and at most max_connections are open.
// - A request with a body is refused (413) unless its route takes one, and a route
//   takes at most its own limit, whether the length is given or the body is chunked.
// - Only the Host names of the bound address are served (for a loopback bind also
//   "localhost" and the other loopback names, for 0.0.0.0 any IPv4 address), plus
//   the names the operator allows: a page of another site that a DNS-rebinding name
//   points at this address is refused with 421.
// - With a token, every request must carry it (query "token=..."); others get 403.
// - Nothing is served by path: only the routes added.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rehabvr::tools {

struct WebRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target without its query
  std::map<std::string, std::string, std::less<>> query;  // decoded
  std::string body;
};

struct WebResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static WebResponse text(int status, std::string body);
};

struct WebServerOptions {
  std::string address = "127.0.0.1";  // IPv4 address to bind
  int port = 0;                       // 0: the system picks a free port
  std::vector<std::string> host_names;  // more Host names to serve (lower case, without port)
  std::string token;                    // non-empty: every request carries "token=<this>"
  std::chrono::milliseconds header_timeout{10000};
  std::chrono::milliseconds idle_timeout{15000};
  std::chrono::milliseconds write_timeout{10000};
  std::size_t max_connections = 512;
  std::size_t max_header = 8192;  // bytes of a request's head
};

// The newest picture of a stream, published by one thread and sent by the server to
// every client of the stream. A slow client skips pictures; none is queued.
class FrameChannel {
 public:
  FrameChannel();
  ~FrameChannel();
  FrameChannel(const FrameChannel&) = delete;
  FrameChannel& operator=(const FrameChannel&) = delete;

  void publish(std::shared_ptr<const std::string> jpeg);
  std::shared_ptr<const std::string> newest() const;
  std::uint64_t count() const;

  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// One WebSocket client. Its methods may be called from any thread; after the client
// left they do nothing.
class WebSocketPeer {
 public:
  virtual ~WebSocketPeer() = default;
  virtual std::uint64_t id() const = 0;
  // Text messages are sent in order; a client that lets more than a few MiB wait is
  // disconnected.
  virtual void send_text(std::string text) = 0;
  // Binary pictures: only the newest one waits, older ones are skipped.
  virtual void send_picture(std::shared_ptr<const std::string> picture) = 0;
  virtual void close() = 0;
  virtual bool open() const = 0;
};

struct WebSocketHandlers {
  // All are called on the server's thread and must be quick.
  std::function<void(const std::shared_ptr<WebSocketPeer>&)> opened;
  std::function<void(const std::shared_ptr<WebSocketPeer>&, std::string_view text)> text;
  std::function<void(const std::shared_ptr<WebSocketPeer>&, std::string_view data)> binary;
  std::function<void(const std::shared_ptr<WebSocketPeer>&)> closed;
  std::size_t max_message = 1 << 20;
};

class WebServer {
 public:
  using Handler = std::function<WebResponse(const WebRequest&)>;

  // Checks the options (std::invalid_argument naming the bad one); serves nothing yet.
  explicit WebServer(WebServerOptions options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Routes, added before start(). Handlers run on the server's thread.
  void get(std::string path, Handler handler);
  void post(std::string path, std::size_t max_body, Handler handler);
  void mjpeg(std::string path, std::shared_ptr<FrameChannel> channel);
  void websocket(std::string path, WebSocketHandlers handlers);

  // Binds and starts serving; std::runtime_error when the address cannot be bound.
  void start();
  void stop();

  int port() const;
  std::string url(std::string_view path = "/") const;  // http://ADDRESS:PORT/path (with the token)
  // Open connections (pages, streams and idle ones), for tests and the benchmarks.
  std::size_t connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace rehabvr::tools
