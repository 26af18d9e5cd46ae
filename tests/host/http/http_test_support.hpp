#pragma once
// A real HTTP server on 127.0.0.1 for the tests (cpp-httplib on its own
// thread): records every request and answers as told, optionally after a delay.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace rehabvr::testing {

using rehabvr::test_support::TempDir;

// A steady clock that only moves when the test moves it.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  void advance(std::chrono::milliseconds d) { now += d; }
  std::function<std::chrono::steady_clock::time_point()> function() {
    return [this] { return now; };
  }
};

// A loopback port that is bound but not listening: connections to it are refused.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("cannot bind a loopback port");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { release(); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Frees the port so that a server can bind it.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class LoopbackServer {
 public:
  struct Received {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };
  struct Answer {
    int status = 200;
    std::string body = "{\"ok\":true}";
    std::chrono::milliseconds delay{0};
    httplib::Headers headers{};  // sent with the answer (Retry-After, ...)
  };

  // Port 0: any free port.
  explicit LoopbackServer(int port = 0) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      Answer a;
      {
        std::unique_lock lock(mutex_);
        received_.push_back(Received{req.method, req.path, req.body, req.headers});
        cv_.notify_all();
        if (!answers_.empty()) {
          a = answers_.front();
          if (answers_.size() > 1) answers_.pop_front();
        }
        if (a.delay.count() > 0) cv_.wait_for(lock, a.delay, [this] { return stopping_; });
      }
      res.status = a.status;
      for (const auto& [name, value] : a.headers) res.set_header(name, value);
      res.set_content(a.body, "application/json");
    };
    // One request per connection, so that stopping never waits for an idle
    // keep-alive connection of a client that is still alive.
    server_.set_keep_alive_max_count(1);
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Get(".*", handler);
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
    } else {
      if (!server_.bind_to_port("127.0.0.1", port))
        throw std::runtime_error("cannot bind port " + std::to_string(port));
      port_ = port;
    }
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only takes effect once the server runs.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      cv_.notify_all();
    }
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Answers in turn; the last one is repeated.
  void answer_with(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return {received_.begin(), received_.end()};
  }

  // Waits (real time, bounded) until at least n requests have arrived.
  bool wait_for(std::size_t n, std::chrono::milliseconds max = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, max, [&] { return received_.size() >= n; });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Received> received_;
  std::deque<Answer> answers_;
  bool stopping_ = false;
};

// A TCP server on 127.0.0.1 that answers every connection with the bytes it is
// given, whatever they are (a TLS alert, an SSH banner, a page without a status
// line), once the request's header has arrived, and closes it.
class RawReplyServer {
 public:
  RawReplyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("cannot listen on a loopback port");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawReplyServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void reply_with(std::string bytes) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(bytes);
  }
  std::size_t connections() const { return connections_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      // Counted before anything is answered, so that a client that has its answer
      // always finds its connection counted.
      ++connections_;
      timeval tv{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      std::string reply;
      {
        std::lock_guard lock(mutex_);
        reply = reply_;
      }
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::shutdown(c, SHUT_WR);
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::mutex mutex_;
  std::string reply_;
  std::thread thread_;
};

// Lets a client's completions arrive: waits (real time, bounded) and polls until
// `n` completions have been delivered. Returns the number delivered.
template <class Client>
std::size_t deliver(Client& client, std::size_t n, std::chrono::milliseconds max = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + max;
  std::size_t delivered = 0;
  while (delivered < n) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    client.wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    delivered += client.poll();
    if (client.pending() == 0 && delivered < n) break;
  }
  return delivered;
}

}  // namespace rehabvr::testing
