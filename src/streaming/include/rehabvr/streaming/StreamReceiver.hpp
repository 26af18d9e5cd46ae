#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "rehabvr/streaming/FrameAssembler.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"

namespace rehabvr::streaming {

struct ReceiverSettings {
  std::string listenAddress = "127.0.0.1";  // where frame packets arrive
  int listenPort = 4301;                    // 0: the system picks a port
  std::string senderAddress = "127.0.0.1";  // where ticks go
  int tickPort = 4302;
  AssemblerSettings assembler;
  // One receive call takes at most this many datagrams, and stops taking more
  // once this much time has passed, so that a caller keeps control (ticks,
  // statistics, Ctrl-C) under a flood and holds only a bounded batch.
  std::size_t maxDatagramsPerReceive = 256;
  std::chrono::milliseconds maxReceiveTime{20};
};

// The receiving end of the view stream: a socket for the frame packets, a
// socket for the ticks, and the assembler.
class StreamReceiver {
 public:
  struct Received {
    Endpoint from;
    PacketResult result;
  };

  // Throws std::invalid_argument naming the setting, std::system_error when a
  // socket cannot be opened or bound (for example when the port is taken).
  explicit StreamReceiver(const ReceiverSettings& settings);

  Endpoint listenEndpoint() const { return listen_.localEndpoint(); }
  Endpoint tickTarget() const { return tickTarget_; }

  // Sends one tick: a one-byte datagram. Throws std::system_error on failure.
  void sendTick();

  // Waits at most `timeout` for a datagram, then takes the datagrams already
  // queued, each through the assembler, up to the settings' bounds on count and
  // time (the rest stay queued for the next call).
  std::vector<Received> receive(std::chrono::milliseconds timeout);

  FrameAssembler& assembler() { return assembler_; }
  const FrameAssembler& assembler() const { return assembler_; }

 private:
  Endpoint tickTarget_;
  UdpSocket listen_;
  UdpSocket tick_;
  FrameAssembler assembler_;
  std::size_t maxDatagrams_;
  std::chrono::milliseconds maxTime_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace rehabvr::streaming
