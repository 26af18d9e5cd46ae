#include "rehabvr/streaming/StreamReceiver.hpp"

#include <algorithm>
#include <array>

namespace rehabvr::streaming {

namespace {

// Large enough for any UDP datagram, so that an over-long one is seen whole
// (and refused) rather than cut to a length that might pass the checks.
constexpr std::size_t kDatagramBuffer = 65536;
// Room for a few frames' packets while the tool is busy saving a file.
constexpr int kListenBuffer = 4 * 1024 * 1024;

}  // namespace

StreamReceiver::StreamReceiver(const ReceiverSettings& settings)
    : tickTarget_{parseIPv4(settings.senderAddress, "sender address"),
                  checkPort(settings.tickPort, "tick port", false)},
      listen_(UdpSocket::bound(Endpoint{parseIPv4(settings.listenAddress, "listen address"),
                                        checkPort(settings.listenPort, "receiver port", true)})),
      assembler_(settings.assembler),
      maxDatagrams_(std::max<std::size_t>(settings.maxDatagramsPerReceive, 1)),
      maxTime_(std::max(settings.maxReceiveTime, std::chrono::milliseconds(0))),
      buffer_(kDatagramBuffer) {
  // The kernel caps this at its own limit; a smaller buffer only means earlier drops.
  try {
    listen_.setReceiveBufferSize(kListenBuffer);
  } catch (const std::system_error&) {
  }
}

void StreamReceiver::sendTick() {
  static constexpr std::array<std::uint8_t, 1> tick{'T'};
  tick_.sendTo(tick, tickTarget_);
}

std::vector<StreamReceiver::Received> StreamReceiver::receive(std::chrono::milliseconds timeout) {
  std::vector<Received> received;
  Endpoint from;
  std::optional<std::size_t> length = listen_.receive(buffer_, from, timeout);
  const auto until = std::chrono::steady_clock::now() + maxTime_;
  while (length) {
    received.push_back(Received{from, assembler_.accept(std::span(buffer_).first(*length))});
    if (received.size() >= maxDatagrams_ || std::chrono::steady_clock::now() >= until) break;
    length = listen_.receive(buffer_, from, std::chrono::milliseconds(0));
  }
  return received;
}

}  // namespace rehabvr::streaming
