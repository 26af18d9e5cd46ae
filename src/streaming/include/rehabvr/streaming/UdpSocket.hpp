#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <netinet/in.h>

namespace rehabvr::streaming {

// An IPv4 address and port.
struct Endpoint {
  std::uint32_t address = 0;  // host byte order
  std::uint16_t port = 0;

  sockaddr_in toSockaddr() const;
  static Endpoint fromSockaddr(const sockaddr_in& addr);
  std::string toString() const;  // "127.0.0.1:4301"
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Parses a dotted IPv4 address. Throws std::invalid_argument naming `field`
// when the text is not one.
std::uint32_t parseIPv4(std::string_view text, std::string_view field);

// Checks a port number for `field`: 1..65535, or 0 as well when `allowAny`
// (the system then picks one). Throws std::invalid_argument naming the field.
std::uint16_t checkPort(long long port, std::string_view field, bool allowAny);

// An owned IPv4 UDP socket. Failures throw std::system_error whose text names
// the operation and the address.
class UdpSocket {
 public:
  // Opens an unbound socket.
  UdpSocket();
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens a socket bound to `local` (port 0: the system picks one).
  static UdpSocket bound(const Endpoint& local);

  void bind(const Endpoint& local);
  Endpoint localEndpoint() const;

  void setReceiveBufferSize(int bytes);
  void setReceiveTimeout(std::chrono::milliseconds timeout);
  void setSendTimeout(std::chrono::milliseconds timeout);

  // Sends the whole datagram; throws when it could not be sent whole.
  void sendTo(std::span<const std::uint8_t> datagram, const Endpoint& to);
  void sendTo(std::span<const std::uint8_t> datagram, const sockaddr_in& to);

  // Waits for one datagram, at most `timeout` (negative: without limit).
  // Returns its length (the datagram is cut to buffer.size()), or none on time-out.
  // `from` receives the sender's address.
  std::optional<std::size_t> receive(std::span<std::uint8_t> buffer, Endpoint& from, std::chrono::milliseconds timeout);

  // One blocking receive, as the socket's receive time-out allows. Throws
  // std::system_error on any failure, the time-out included.
  std::size_t receiveBlocking(std::span<std::uint8_t> buffer, sockaddr_in& from);

  void close() noexcept;
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace rehabvr::streaming
