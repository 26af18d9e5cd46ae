#include "rehabvr/streaming/Sender.hpp"

#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace rehabvr::streaming {

namespace {

Endpoint endpointOf(const std::string& address, int port, std::string_view addressField, std::string_view portField,
                    bool allowAnyPort) {
  return Endpoint{parseIPv4(address, addressField), checkPort(port, portField, allowAnyPort)};
}

}  // namespace

void Sender::writeToStandardOutput(std::string_view line) {
  // One call per line keeps lines from different threads whole; flushed so the
  // output is seen while the loop runs, also through a pipe.
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

Sender::Sender(SenderSettings settings, Clock clock, ErrorOutput errorOutput)
    : settings_(std::move(settings)), clock_(std::move(clock)), errorOutput_(std::move(errorOutput)) {
  if (!clock_) {
    throw std::invalid_argument("Sender: no clock given");
  }
  if (!errorOutput_) {
    throw std::invalid_argument("Sender: no error output given");
  }
  const Endpoint remote =
      endpointOf(settings_.receiverAddress, settings_.receiverPort, "receiver address", "receiver port", false);
  tickBind_ = endpointOf(settings_.tickBindAddress, settings_.senderPort, "tick bind address", "tick port", true);
  remoteEndPoint = remote.toSockaddr();
  localEndPoint = Endpoint{0, tickBind_.port}.toSockaddr();
}

bool Sender::StreamingRunning() const { return clock_() < lastTickReceived.load() + TICK_WINDOW_MS; }

void Sender::sendImage(std::int32_t frameId, std::span<const std::uint8_t> data) {
  // Not waiting for the lock: a concurrent caller must not hold up the send thread.
  std::unique_lock storageLock(packetStorageMutex_, std::try_to_lock);
  ImageDataHolder holder = storageLock.owns_lock() ? ImageDataHolder(frameId, data, std::move(packetStorage_))
                                                   : ImageDataHolder(frameId, data);
  std::vector<Packet>& parts = holder.Parts();
  const auto finish = [&] {
    // Clears the packet list; its buffers go back for the next frame.
    ImageDataHolder::Storage storage = holder.releaseStorage();
    if (storageLock.owns_lock()) {
      packetStorage_ = std::move(storage);
    }
  };
  try {
    for (const Packet& part : parts) {
      client.sendTo(part, remoteEndPoint);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void Sender::reportError(std::string_view where, const std::exception& error) const {
  std::string line(where);
  line += ": ";
  line += error.what();
  errorOutput_(line);
}

void Sender::tickReceiver() {
  // exchange, so that two threads entering together cannot both start a loop.
  if (running.exchange(true)) {
    return;
  }
  std::optional<UdpSocket> socket;
  try {
    socket.emplace();
    socket->setReceiveBufferSize(TICK_RECEIVE_BUFFER);
    socket->setReceiveTimeout(TICK_RECEIVE_TIMEOUT);
    socket->setSendTimeout(TICK_RECEIVE_TIMEOUT);
    socket->bind(tickBind_);
    boundTickPort_ = socket->localEndpoint().port;
  } catch (const std::exception& error) {
    reportError("Sender.tickReceiver: cannot open the tick socket", error);
    running = false;
    return;
  }

  // The content of a tick does not matter; a longer datagram is simply cut.
  std::array<std::uint8_t, TICK_RECEIVE_BUFFER> buffer{};
  while (running.load()) {
    try {
      socket->receiveBlocking(buffer, localEndPoint);
      lastTickReceived = clock_();
    } catch (const std::exception& error) {
      reportError("Sender.tickReceiver: no tick received", error);
    }
  }
  socket.reset();
  boundTickPort_ = 0;
}

}  // namespace rehabvr::streaming
