/*
 * Wraps an IPv4 UDP socket whose descriptor has one owner and is closed with it. Endpoints hold
 * address and port in host byte order, and the conversions to and from `sockaddr_in` swap the
 * bytes at the system boundary. System call failures become `std::system_error`, while bad
 * addresses and ports are refused earlier as `std::invalid_argument`. There are two ways to
 * receive: one polls with a timeout given per call and returns no value when nothing comes, the
 * other relies on the socket's own receive time-out and throws.
 */
#include "rehabvr/streaming/UdpSocket.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace rehabvr::streaming {

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Splits into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us. As a
// socket time-out, zero means waiting without limit.
timeval toTimeval(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return tv;
}

}  // namespace

sockaddr_in Endpoint::toSockaddr() const {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  addr.sin_port = htons(port);
  return addr;
}

Endpoint Endpoint::fromSockaddr(const sockaddr_in& addr) {
  return Endpoint{ntohl(addr.sin_addr.s_addr), ntohs(addr.sin_port)};
}

std::string Endpoint::toString() const {
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF) + ":" + std::to_string(port);
}

std::uint32_t parseIPv4(std::string_view text, std::string_view field) {
  // `inet_pton` needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  in_addr parsed{};
  // Accepts dotted decimal only; host names are refused, not looked up.
  if (inet_pton(AF_INET, copy.c_str(), &parsed) != 1) {
    throw std::invalid_argument(std::string(field) + ": \"" + copy + "\" is not an IPv4 address (like 127.0.0.1)");
  }
  return ntohl(parsed.s_addr);
}

// Takes a wide integer so the range is checked before narrowing; 70000 would otherwise wrap to
// 4464. Port 0 passes only with `allowAny`, and binding to it lets the system choose a free port.
std::uint16_t checkPort(long long port, std::string_view field, bool allowAny) {
  const long long lowest = allowAny ? 0 : 1;
  if (port < lowest || port > 65535) {
    throw std::invalid_argument(std::string(field) + ": " + std::to_string(port) + " is not a UDP port (" +
                                std::to_string(lowest) + " to 65535)");
  }
  return static_cast<std::uint16_t>(port);
}

UdpSocket::UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) {
    throwErrno("cannot open a UDP socket");
  }
}

UdpSocket::~UdpSocket() { close(); }

// The source is left at -1, so its destructor does not close the descriptor that now belongs here.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UdpSocket UdpSocket::bound(const Endpoint& local) {
  UdpSocket socket;
  // If this throws, the local socket's destructor closes the descriptor.
  socket.bind(local);
  return socket;
}

void UdpSocket::bind(const Endpoint& local) {
  const sockaddr_in addr = local.toSockaddr();
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    throwErrno("cannot bind UDP " + local.toString());
  }
}

// Asks the system, not a stored value, so after binding to port 0 it gives the port actually
// assigned.
Endpoint UdpSocket::localEndpoint() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throwErrno("cannot read the local address of a UDP socket");
  }
  return Endpoint::fromSockaddr(addr);
}

void UdpSocket::setReceiveBufferSize(int bytes) {
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
    throwErrno("cannot set the receive buffer size");
  }
}

void UdpSocket::setReceiveTimeout(std::chrono::milliseconds timeout) {
  const timeval tv = toTimeval(timeout);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    throwErrno("cannot set the receive time-out");
  }
}

void UdpSocket::setSendTimeout(std::chrono::milliseconds timeout) {
  const timeval tv = toTimeval(timeout);
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    throwErrno("cannot set the send time-out");
  }
}

void UdpSocket::sendTo(std::span<const std::uint8_t> datagram, const Endpoint& to) {
  sendTo(datagram, to.toSockaddr());
}

void UdpSocket::sendTo(std::span<const std::uint8_t> datagram, const sockaddr_in& to) {
  ssize_t sent = 0;
  do {
    sent = ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    throwErrno("cannot send a datagram of " + std::to_string(datagram.size()) + " bytes to " +
               Endpoint::fromSockaddr(to).toString());
  }
  if (static_cast<std::size_t>(sent) != datagram.size()) {
    throw std::system_error(std::make_error_code(std::errc::message_size),
                            "sent only " + std::to_string(sent) + " of " + std::to_string(datagram.size()) +
                                " bytes to " + Endpoint::fromSockaddr(to).toString());
  }
}

// Waits up to `timeout` for one datagram: zero only looks, a negative value waits without limit.
// An empty datagram returns 0, which differs from no value, and `from` is written only when a
// datagram was taken. One longer than `buffer` is cut to fit.
std::optional<std::size_t> UdpSocket::receive(std::span<std::uint8_t> buffer, Endpoint& from,
                                              std::chrono::milliseconds timeout) {
  pollfd pfd{fd_, POLLIN, 0};
  int ready = 0;
  do {
    // A signal restarts the wait with the full timeout, so the total can exceed it.
    ready = ::poll(&pfd, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    throwErrno("cannot wait for a datagram");
  }
  if (ready == 0) {
    return std::nullopt;
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ssize_t got = 0;
  do {
    // Readiness is no guarantee: the datagram may be gone or dropped by now, and without
    // MSG_DONTWAIT this call could then block past the timeout.
    got = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), &len);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return std::nullopt;
    }
    throwErrno("cannot receive a datagram on " + localEndpoint().toString());
  }
  from = Endpoint::fromSockaddr(addr);
  return static_cast<std::size_t>(got);
}

// Blocks for as long as `setReceiveTimeout` allows. Running out of time throws, which gives
// `Sender::tickReceiver` its regular chance to check whether it should still run.
std::size_t UdpSocket::receiveBlocking(std::span<std::uint8_t> buffer, sockaddr_in& from) {
  socklen_t len = sizeof from;
  const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      throw std::system_error(errno, std::generic_category(), "no datagram within the receive time-out");
    }
    throwErrno("receive failed");
  }
  return static_cast<std::size_t>(got);
}

void UdpSocket::close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    // Marks the socket as closed, so a second call does nothing and cannot close a descriptor
    // number that has since been reused.
    fd_ = -1;
  }
}

}  // namespace rehabvr::streaming
