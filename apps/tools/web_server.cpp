/*
 * Serves HTTP pages, multipart JPEG streams and WebSocket connections from a single io_context
 * thread. An accepted socket starts as an HttpSession, which checks host, token and route, then
 * method and body, and calls a handler or moves the socket into an MjpegSession or
 * WebSocketSession. Sessions stay alive through the shared pointers in their pending callbacks.
 * Those callbacks run on the one thread, so session state needs no lock; other threads reach it
 * through net::post. FrameChannel links a publishing thread to the streams. Routes must be
 * registered before start(), since the table is read without a lock.
 */
#include "tools/web_server.hpp"

#include <arpa/inet.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace rehabvr::tools {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr const char* kBoundary = "rehabvrframe";
// Text messages a WebSocket client may leave unread before it is dropped.
constexpr std::size_t kMaxQueuedText = 8u << 20;
// A WebSocket client that answers no ping within this time has gone.
constexpr auto kWebSocketIdle = std::chrono::seconds(4);

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // Applies to the path as well as the query, so a literal plus has to arrive as %2B.
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void split_target(std::string_view target, WebRequest& request) {
  const auto q = target.find('?');
  // Split first and decoded after, so an encoded '?', '&' or '=' stays part of its name or value.
  // Without a '?' the whole target is the path.
  request.path = percent_decode(target.substr(0, q));
  if (q == std::string_view::npos) return;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // A repeated name keeps its last value and a name without '=' gets an empty one:
    // "/a?x=1&y&x=2" gives x = "2" and y = "".
    request.query[percent_decode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
}

// The host name of a Host header, lower case, without the port.
std::string host_name(std::string_view host) {
  // An IPv6 address is bracketed because it holds colons itself: "[::1]:8080" gives "::1". Other
  // hosts are cut at the last colon, so "LOCALHOST:8080" gives "localhost".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    return lower(host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  const auto colon = host.rfind(':');
  return lower(host.substr(0, colon));
}

bool is_ipv4(const std::string& s) {
  in_addr a{};
  return ::inet_pton(AF_INET, s.c_str(), &a) == 1;
}

// Same time whatever the text holds, so that a guess learns nothing from the answer's time.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

WebResponse WebResponse::text(int status, std::string body) {
  WebResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// ---------------------------------------------------------------- frame channel

namespace {
// What a FrameChannel hands its pictures to. An implementation has to pass the picture on to its
// own thread and return quickly, since the publisher calls the sinks one after another.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Called from the publishing thread.
  virtual void offer(std::shared_ptr<const std::string> picture) = 0;
};
}  // namespace

struct FrameChannel::Impl {
  mutable std::mutex mutex;
  std::shared_ptr<const std::string> newest;
  std::uint64_t count = 0;
  // Weak, so the channel does not keep a stream alive after its connection has ended.
  std::vector<std::weak_ptr<PictureSink>> sinks;

  void add(const std::shared_ptr<PictureSink>& sink) {
    std::lock_guard lock(mutex);
    // Expired entries are swept out here, when a new sink joins; publish() merely skips them.
    sinks.erase(std::remove_if(sinks.begin(), sinks.end(), [](const auto& w) { return w.expired(); }), sinks.end());
    sinks.push_back(sink);
  }
};

FrameChannel::FrameChannel() : impl_(std::make_shared<Impl>()) {}
FrameChannel::~FrameChannel() = default;

void FrameChannel::publish(std::shared_ptr<const std::string> jpeg) {
  // The sinks are collected under the lock and called after it is released, so offer() does not
  // run with the channel locked. The strong pointers keep a session from vanishing between the two
  // steps. The sinks share one picture, with no copy per client.
  std::vector<std::shared_ptr<PictureSink>> live;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->newest = jpeg;
    ++impl_->count;
    for (const auto& w : impl_->sinks) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (const auto& s : live) s->offer(jpeg);
}

std::shared_ptr<const std::string> FrameChannel::newest() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->newest;
}

std::uint64_t FrameChannel::count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->count;
}

// ---------------------------------------------------------------- server

struct WebServer::Impl {
  enum class Kind { Get, Post, Mjpeg, WebSocket };
  struct Route {
    Kind kind = Kind::Get;
    Handler handler;
    std::size_t max_body = 0;
    std::shared_ptr<FrameChannel> channel;
    WebSocketHandlers ws;
  };

  // One open connection, counted while it lives.
  class Slot {
   public:
    // Counts by lifetime, so a session that ends for whatever reason gives its place back. While a
    // connection passes from HttpSession to a stream session both hold a Slot, and it briefly
    // counts twice.
    explicit Slot(Impl& impl) : impl_(impl) { ++impl_.open; }
    ~Slot() { --impl_.open; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    Impl& impl_;
  };

  WebServerOptions options;
  // Filled before start() and unchanged afterwards; sessions look routes up and hold references
  // into it without a lock.
  std::map<std::string, Route, std::less<>> routes;
  std::vector<std::string> allowed_hosts;
  bool any_ipv4_host = false;
  // Atomic because connections() may be called from outside the server's thread.
  std::atomic<std::size_t> open{0};
  std::atomic<std::uint64_t> next_peer{1};
  int port = 0;
  bool started = false;
  bool stopped = false;
  // Destroyed first: the sessions its handlers hold go before what they refer to.
  net::io_context ioc{1};
  // Refers to ioc, so it is declared after it and destroyed before it.
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;

  bool host_allowed(std::string_view header) const {
    const std::string name = host_name(header);
    // A Host header with an empty name is refused before the list is searched.
    if (name.empty()) return false;
    if (std::find(allowed_hosts.begin(), allowed_hosts.end(), name) != allowed_hosts.end()) return true;
    return any_ipv4_host && is_ipv4(name);
  }

  void accept();
};

namespace {

using Impl = WebServer::Impl;
using Request = http::request<http::string_body>;

// A template because a stream's header has an empty body type and page answers have a string one.
template <class Body>
void common_headers(http::response<Body>& res) {
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "DENY");
  res.set("Referrer-Policy", "no-referrer");
}

// Sends a channel's pictures to one client as parts of an endless response. One write is under way
// at a time, and a picture that arrives meanwhile waits in pending_, where a newer one replaces
// it. A client that reads slowly therefore skips pictures instead of falling behind.
class MjpegSession : public PictureSink, public std::enable_shared_from_this<MjpegSession> {
 public:
  MjpegSession(Impl& impl, beast::tcp_stream stream, std::shared_ptr<FrameChannel> channel)
      : impl_(impl), slot_(impl), stream_(std::move(stream)), channel_(std::move(channel)) {}

  void run() {
    auto self = shared_from_this();
    // Joined before the header is sent: take() drops pictures that come during that write, and the
    // callback then fetches the newest, so none published in between is missed for good.
    channel_->impl_->add(self);
    header_.result(http::status::ok);
    header_.set(http::field::content_type, fmt::format("multipart/x-mixed-replace; boundary={}", kBoundary));
    common_headers(header_);
    // The response has no length, so closing the connection is what marks its end.
    header_.keep_alive(false);
    serializer_.emplace(header_);
    stream_.expires_after(impl_.options.write_timeout);
    http::async_write_header(stream_, *serializer_, [self](beast::error_code ec, std::size_t) {
      if (ec) return self->end();
      // Pictures may be far apart, so no deadline runs between them; write() sets one for each
      // part.
      self->stream_.expires_never();
      self->watch();
      if (auto newest = self->channel_->newest()) self->take(std::move(newest));
    });
  }

  void offer(std::shared_ptr<const std::string> picture) override {
    // Called on the publishing thread; the post moves the work to the server's thread, where the
    // session's members may be touched.
    net::post(stream_.get_executor(),
              [self = shared_from_this(), p = std::move(picture)]() mutable { self->take(std::move(p)); });
  }

 private:
  // Whatever the client sends, or its leaving, ends the stream.
  void watch() {
    auto self = shared_from_this();
    // Reads on the socket itself, outside the timer of stream_, because this read stays pending
    // for as long as the stream lasts. It also keeps the session alive between pictures.
    stream_.socket().async_read_some(net::buffer(scratch_), [self](beast::error_code, std::size_t) { self->end(); });
  }

  void take(std::shared_ptr<const std::string> picture) {
    if (ended_ || !serializer_ || !serializer_->is_header_done()) return;
    if (writing_) {
      // If pictures 2, 3 and 4 come while 1 is being written, 4 is the next to go out.
      pending_ = std::move(picture);
      return;
    }
    write(std::move(picture));
  }

  void write(std::shared_ptr<const std::string> picture) {
    writing_ = true;
    // The picture, head and tail are kept in members because the buffers merely point at them and
    // must stay valid until the write completes.
    current_ = std::move(picture);
    // Each part ends with the boundary that opens the next one, so that a browser
    // shows it at once instead of when the next picture comes.
    part_head_ = fmt::format("{}Content-Type: image/jpeg\r\nContent-Length: {}\r\n\r\n",
                             first_ ? fmt::format("--{}\r\n", kBoundary) : std::string(), current_->size());
    part_tail_ = fmt::format("\r\n--{}\r\n", kBoundary);
    first_ = false;
    const std::array<net::const_buffer, 3> buffers{net::buffer(part_head_), net::buffer(*current_),
                                                   net::buffer(part_tail_)};
    // One deadline for the whole part: a client that has not taken it by then makes the write
    // fail, and the stream ends.
    stream_.expires_after(impl_.options.write_timeout);
    net::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec || self->ended_) return self->end();
      self->stream_.expires_never();
      if (self->pending_) self->write(std::exchange(self->pending_, nullptr));
    });
  }

  void end() {
    // Both the watching read and a failing write come here, and closing the socket makes the other
    // one fail too, so the second call must do nothing.
    if (ended_) return;
    ended_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  Impl& impl_;
  Impl::Slot slot_;
  beast::tcp_stream stream_;
  std::shared_ptr<FrameChannel> channel_;
  http::response<http::empty_body> header_;
  std::optional<http::response_serializer<http::empty_body>> serializer_;
  std::array<char, 512> scratch_{};
  std::string part_head_;
  std::string part_tail_;
  bool first_ = true;
  std::shared_ptr<const std::string> current_;
  std::shared_ptr<const std::string> pending_;
  bool writing_ = false;
  bool ended_ = false;
};

// One WebSocket client. The public calls may come from other threads and merely post; reading,
// writing and the route's handlers run on the server's thread. Texts are queued and sent in order,
// while of the waiting pictures just the newest is kept.
class WebSocketSession : public WebSocketPeer, public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(Impl& impl, beast::tcp_stream stream, const Impl::Route& route)
      : impl_(impl), slot_(impl), ws_(std::move(stream)), handlers_(route.ws), id_(impl.next_peer++) {}

  void run(Request request) {
    request_ = std::move(request);  // kept while the handshake is under way
    // The WebSocket layer keeps its own timeouts, so the timer of the TCP stream below it must be
    // off.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = impl_.options.header_timeout;
    timeout.idle_timeout = kWebSocketIdle;
    // Beast pings after half the idle time without traffic, here 2 s, so a quiet client that
    // answers stays connected and a silent one fails the pending read after 4 s.
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.read_message_max(handlers_.max_message);
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      // After a failed handshake opened was not called, so closed is not either; the session is
      // freed when this callback goes.
      if (ec) return;
      self->open_ = true;
      if (self->handlers_.opened) self->handlers_.opened(self);
      self->read();
    });
  }

  std::uint64_t id() const override { return id_; }
  bool open() const override { return open_.load(); }

  void send_text(std::string text) override {
    net::post(ws_.get_executor(), [self = shared_from_this(), t = std::move(text)]() mutable {
      if (!self->open_) return;
      // Counts texts that wait, not the one being written. Exactly 8388608 bytes still pass; one
      // more drops the client, which bounds the memory a client that does not read can take.
      self->queued_bytes_ += t.size();
      if (self->queued_bytes_ > kMaxQueuedText) return self->drop();
      self->texts_.push_back(std::move(t));
      self->pump();
    });
  }

  void send_picture(std::shared_ptr<const std::string> picture) override {
    net::post(ws_.get_executor(), [self = shared_from_this(), p = std::move(picture)]() mutable {
      if (!self->open_) return;
      // Overwrites a picture that has not gone out yet, so pictures need no limit like that of the
      // texts.
      self->picture_ = std::move(p);
      self->pump();
    });
  }

  void close() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->drop(); });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->gone();
      // Copied out and consumed before the handler runs, so buffer_ is empty for the next message.
      // The next read starts after the handler returns, which keeps messages in order.
      const std::string data = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      try {
        if (self->ws_.got_text()) {
          if (self->handlers_.text) self->handlers_.text(self, data);
        } else if (self->handlers_.binary) {
          self->handlers_.binary(self, data);
        }
      } catch (const std::exception&) {
        return self->drop();
      }
      self->read();
    });
  }

  void pump() {
    // Beast allows one write at a time. Both send calls and both completions come here, and
    // whoever finds a write under way leaves its data to that write's completion.
    if (writing_ || !open_) return;
    // Texts go first, so a picture waits until the text queue is empty.
    if (!texts_.empty()) {
      current_text_ = std::move(texts_.front());
      texts_.pop_front();
      queued_bytes_ -= current_text_.size();
      writing_ = true;
      // The message type is a setting of the stream, so it is set before each write because texts
      // and pictures alternate.
      ws_.text(true);
      ws_.async_write(net::buffer(current_text_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return self->gone();
        self->pump();
      });
    } else if (picture_) {
      current_picture_ = std::exchange(picture_, nullptr);
      writing_ = true;
      ws_.binary(true);
      ws_.async_write(net::buffer(*current_picture_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return self->gone();
        self->pump();
      });
    }
  }

  // Closes the connection without a closing handshake. The state is left to gone(), which a
  // pending read or write reaches when it fails.
  void drop() {
    if (!open_) return;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
  }

  void gone() {
    // A read and a write can both fail for the same connection; the exchange lets the first one
    // through, so closed is called once.
    if (!open_.exchange(false)) return;
    drop_socket();
    texts_.clear();
    picture_.reset();
    if (handlers_.closed) handlers_.closed(shared_from_this());
  }

  void drop_socket() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  Impl& impl_;
  Impl::Slot slot_;
  websocket::stream<beast::tcp_stream> ws_;
  Request request_;
  // A copy of the route's handlers, made when the session is built.
  WebSocketHandlers handlers_;
  std::uint64_t id_;
  std::atomic<bool> open_{false};
  beast::flat_buffer buffer_;
  std::deque<std::string> texts_;
  std::size_t queued_bytes_ = 0;
  std::string current_text_;
  std::shared_ptr<const std::string> picture_;
  std::shared_ptr<const std::string> current_picture_;
  bool writing_ = false;
};

// Reads requests from one connection, one after another, until the client leaves, a request is
// refused or the socket moves to a stream session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Impl& impl, tcp::socket socket) : impl_(impl), slot_(impl), stream_(std::move(socket)) {}

  void run() { read_header(impl_.options.header_timeout); }

 private:
  void read_header(std::chrono::milliseconds timeout) {
    // A parser serves a single message, so each request gets a new one. buffer_ is kept, since it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(impl_.options.max_header));
    // Bodies are judged by their route once the head is read.
    parser_->body_limit(boost::none);
    stream_.expires_after(timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    // The client left or stayed silent too long, so there is nobody to answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof)
      return close();
    if (ec == http::error::header_limit) return refuse(431, "the request's head is too large\n");
    // A length above what any page takes, found while the head was read.
    if (ec == http::error::body_limit) return refuse(413, "this page does not take such a body\n");
    if (ec) return refuse(400, "not a request this server understands\n");

    const auto& req = parser_->get();
    WebRequest request;
    request.method = std::string(req.method_string());
    split_target(std::string_view(req.target().data(), req.target().size()), request);

    const auto host = req.find(http::field::host);
    // Host and token are checked before the route, so a request that fails either is not told
    // which pages exist.
    if (host == req.end() || !impl_.host_allowed(std::string_view(host->value().data(), host->value().size())))
      return refuse(421, "this server does not answer for that host name\n");
    if (!impl_.options.token.empty()) {
      auto t = request.query.find("token");
      if (t == request.query.end() || !same_token(t->second, impl_.options.token))
        return refuse(403, "a valid token is needed: open the address the command printed\n");
    }
    auto r = impl_.routes.find(request.path);
    if (r == impl_.routes.end()) return refuse(404, "no such page\n");
    const Impl::Route& route = r->second;

    // A Content-Length of 0 counts as no body, so clients that send it with a GET are served.
    const bool has_body = req.chunked() || (req.has_content_length() && parser_->content_length().value_or(0) > 0);
    if (route.kind == Impl::Kind::Post) {
      if (req.method() != http::verb::post) return refuse(405, "use POST\n");
      // A declared length is judged before the body is read. A chunked body declares none, so the
      // parser's limit set below stops it on the way, and the callback answers 413.
      if (parser_->content_length() && *parser_->content_length() > route.max_body)
        return refuse(413, fmt::format("the body is larger than {} bytes\n", route.max_body));
      parser_->body_limit(route.max_body);
      // The body gets a new deadline of the same length as the head's.
      stream_.expires_after(impl_.options.header_timeout);
      http::async_read(
          stream_, buffer_, *parser_,
          [self = shared_from_this(), request = std::move(request)](beast::error_code e, std::size_t) mutable {
            if (e == http::error::body_limit) return self->refuse(413, "the body is too large\n");
            if (e) return self->close();
            request.body = self->parser_->get().body();
            // Looked up again by path; at() finds it because the request got here through this
            // same entry.
            self->answer(self->impl_.routes.at(request.path), request);
          });
      return;
    }
    if (has_body) return refuse(413, "this page takes no request body\n");
    if (req.method() != http::verb::get && req.method() != http::verb::head) return refuse(405, "use GET\n");

    if (route.kind == Impl::Kind::WebSocket) {
      if (!websocket::is_upgrade(req)) return refuse(426, "a WebSocket endpoint\n");
      // Clears the request's deadline before the socket changes hands. This session starts no
      // further operation and is freed when the callback returns.
      stream_.expires_never();
      auto session = std::make_shared<WebSocketSession>(impl_, std::move(stream_), route);
      session->run(parser_->release());
      return;
    }
    if (route.kind == Impl::Kind::Mjpeg) {
      stream_.expires_never();
      std::make_shared<MjpegSession>(impl_, std::move(stream_), route.channel)->run();
      return;
    }
    answer(route, request);
  }

  void answer(const Impl::Route& route, const WebRequest& request) {
    WebResponse out;
    try {
      // Runs on the server's thread, so a handler that blocks holds up the other connections and
      // streams. An exception becomes a 500 answer instead of ending the thread.
      out = route.handler(request);
    } catch (const std::exception& e) {
      out = WebResponse::text(500, fmt::format("the page failed: {}\n", e.what()));
    }
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(out.status));
    res->set(http::field::content_type, out.content_type);
    common_headers(*res);
    // Set after the common headers, so a handler can replace one of them, for example the caching
    // rule.
    for (const auto& [k, v] : out.headers) res->set(k, v);
    const bool head = parser_->get().method() == http::verb::head;
    res->body() = std::move(out.body);
    res->keep_alive(parser_->get().keep_alive());
    res->prepare_payload();
    // Cleared after prepare_payload() so that HEAD reports the length GET would have: a page of
    // 500 bytes gives Content-Length: 500 and no body.
    if (head) res->body().clear();
    write(std::move(res), !parser_->get().keep_alive());
  }

  // Answers and closes: what follows the refused request is not read.
  void refuse(int status, std::string text) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(status));
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    common_headers(*res);
    res->keep_alive(false);
    res->body() = std::move(text);
    res->prepare_payload();
    write(std::move(res), true);
  }

  void write(std::shared_ptr<http::response<http::string_body>> res, bool then_close) {
    stream_.expires_after(impl_.options.write_timeout);
    // The callback holds res as well, because async_write keeps just a reference to the message.
    http::async_write(stream_, *res, [self = shared_from_this(), res, then_close](beast::error_code ec, std::size_t) {
      if (ec || then_close) return self->close();
      // Waiting for a further request on an open connection has its own limit, apart from that of
      // the first head.
      self->read_header(self->impl_.options.idle_timeout);
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  Impl& impl_;
  Impl::Slot slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void WebServer::Impl::accept() {
  acceptor->async_accept(ioc, [this](beast::error_code ec, tcp::socket socket) {
    // stop() closes the acceptor; returning here without a new accept ends the chain. Other errors
    // fall through and accepting goes on.
    if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
    if (!ec) {
      // At the limit the socket is closed without an answer. Streams and WebSocket connections
      // count too, for as long as they stay open.
      if (open.load() >= options.max_connections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        // Small messages (a frame's state, a key) go out at once, not after the last ACK.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpSession>(*this, std::move(socket))->run();
      }
    }
    accept();
  });
}

WebServer::WebServer(WebServerOptions options) : impl_(std::make_shared<Impl>()) {
  in_addr a{};
  // Checked before options is moved into Impl, since the messages quote it.
  if (::inet_pton(AF_INET, options.address.c_str(), &a) != 1)
    throw std::invalid_argument(fmt::format("http address: \"{}\" is not an IPv4 address", options.address));
  if (options.port < 0 || options.port > 65535)
    throw std::invalid_argument(fmt::format("http port: {} is not a port (0 to 65535)", options.port));
  Impl& impl = *impl_;
  impl.options = std::move(options);
  const std::string& address = impl.options.address;
  impl.allowed_hosts.push_back(address);
  const bool loopback = address.rfind("127.", 0) == 0;
  if (loopback || address == "0.0.0.0") {
    impl.allowed_hosts.insert(impl.allowed_hosts.end(), {"localhost", "127.0.0.1", "::1"});
  }
  impl.any_ipv4_host = address == "0.0.0.0";
  // Lower case, because host_name() gives the requested name in lower case and the comparison is
  // exact.
  for (const auto& h : impl.options.host_names) impl.allowed_hosts.push_back(lower(h));
}

WebServer::~WebServer() { stop(); }

void WebServer::get(std::string path, Handler handler) {
  // Registering a path again replaces its earlier route, whatever kind that was.
  impl_->routes[std::move(path)] = Impl::Route{Impl::Kind::Get, std::move(handler), 0, nullptr, {}};
}

void WebServer::post(std::string path, std::size_t max_body, Handler handler) {
  impl_->routes[std::move(path)] = Impl::Route{Impl::Kind::Post, std::move(handler), max_body, nullptr, {}};
}

void WebServer::mjpeg(std::string path, std::shared_ptr<FrameChannel> channel) {
  impl_->routes[std::move(path)] = Impl::Route{Impl::Kind::Mjpeg, {}, 0, std::move(channel), {}};
}

void WebServer::websocket(std::string path, WebSocketHandlers handlers) {
  impl_->routes[std::move(path)] = Impl::Route{Impl::Kind::WebSocket, {}, 0, nullptr, std::move(handlers)};
}

void WebServer::start() {
  Impl& impl = *impl_;
  // A second call does nothing. started is set after listening has succeeded, so a start that
  // threw can be tried again.
  if (impl.started) return;
  beast::error_code ec;
  const auto address = net::ip::make_address(impl.options.address, ec);
  tcp::endpoint endpoint(address, static_cast<unsigned short>(impl.options.port));
  impl.acceptor.emplace(impl.ioc);
  impl.acceptor->open(endpoint.protocol(), ec);
  // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
  if (!ec) impl.acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl.acceptor->bind(endpoint, ec);
  if (!ec) impl.acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error(fmt::format("cannot serve the page on {}:{}: {} (is the port in use?)",
                                         impl.options.address, impl.options.port, ec.message()));
  // Read back from the socket, because with port 0 the system chooses the number.
  impl.port = impl.acceptor->local_endpoint().port();
  impl.started = true;
  // The first accept must be pending before run(), which returns at once when the io_context has
  // no work.
  impl.accept();
  impl.thread = std::thread([&impl] { impl.ioc.run(); });
}

void WebServer::stop() {
  Impl& impl = *impl_;
  if (!impl.started || impl.stopped) return;
  impl.stopped = true;
  // Posted because the acceptor is used on the server's thread. Stopping the io_context makes
  // run() return without waiting for open sessions; their pending callbacks are destroyed with it.
  net::post(impl.ioc, [&impl] {
    beast::error_code ec;
    impl.acceptor->close(ec);
    impl.ioc.stop();
  });
  // Must not be reached from a handler, since the server's thread cannot join itself.
  if (impl.thread.joinable()) impl.thread.join();
}

int WebServer::port() const { return impl_->port; }

std::string WebServer::url(std::string_view path) const {
  std::string out = fmt::format("http://{}:{}{}", impl_->options.address, impl_->port, path);
  // The token joins an existing query or starts one: "/a" gets "?token=" and "/a?x=1" gets
  // "&token=".
  if (!impl_->options.token.empty())
    out += fmt::format("{}token={}", path.find('?') == std::string_view::npos ? '?' : '&', impl_->options.token);
  return out;
}

std::size_t WebServer::connections() const { return impl_->open.load(); }

}  // namespace rehabvr::tools
