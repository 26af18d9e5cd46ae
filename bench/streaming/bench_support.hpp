#pragma once
// What the streaming benchmarks share: the picture they send and the socket that
// takes the datagrams.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rehabvr/streaming/UdpSocket.hpp"

namespace rehabvr::bench {

// An RGB picture (rows top-down) with smooth areas, edges and some texture, like a
// rendered room: JPEG finds in it about the work of a real frame.
inline std::vector<std::uint8_t> room_picture(int width, int height) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
      const bool box = (x / 120 + y / 90) % 3 == 0;
      const double wave = std::sin(x * 0.05) * std::cos(y * 0.07);
      const unsigned noise = (static_cast<unsigned>(x) * 7919u ^ static_cast<unsigned>(y) * 104729u) % 23u;
      p[i] = static_cast<std::uint8_t>(box ? 200 : 60 + x * 120 / width);
      p[i + 1] = static_cast<std::uint8_t>(100 + 60 * wave + noise);
      p[i + 2] = static_cast<std::uint8_t>(box ? 40 : 80 + y * 150 / height);
    }
  }
  return p;
}

// A bound loopback socket that nobody reads: every send pays the same kernel path.
struct LoopbackSink {
  streaming::UdpSocket socket = streaming::UdpSocket::bound(streaming::Endpoint{0x7F000001, 0});
  // A receive buffer of `bytes` (0: the system's default).
  explicit LoopbackSink(int bytes = 0) {
    if (bytes > 0) socket.setReceiveBufferSize(bytes);
  }
  int port() const { return socket.localEndpoint().port; }
};

}  // namespace rehabvr::bench
