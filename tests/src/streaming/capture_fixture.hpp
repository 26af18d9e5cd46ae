#pragma once
// A world with a camera and a capture loop, a stream output on private ports,
// pictures of one known colour made on the test's behalf, and stand-ins for
// the receiver's side: ticks sent to the sender's tick port, frames received
// on a loopback socket.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "host/render/camera.hpp"
#include "host/world.hpp"
#include "rehabvr/streaming/FrameAssembler.hpp"
#include "rehabvr/streaming/Jpeg.hpp"
#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "streaming/StreamingOutput.hpp"
#include "streaming/StreamingSendTest.hpp"
#include "test_support.hpp"

namespace rehabvr::streaming::testing {

using namespace std::chrono_literals;

inline constexpr std::uint32_t kLoopback = 0x7F000001;

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline bool near(Rgb a, Rgb b, int tolerance = 10) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct Decoded {
  PictureSize size;
  Rgb centre;
};

inline std::optional<Decoded> decode(std::span<const std::uint8_t> jpeg) {
  JpegDecoder decoder;
  std::vector<std::uint8_t> rgb;
  const auto size = decoder.decode(jpeg, rgb);
  if (!size) return std::nullopt;
  const std::size_t at = (static_cast<std::size_t>(size->height / 2) * size->width + size->width / 2) * 3;
  return Decoded{*size, Rgb{rgb[at], rgb[at + 1], rgb[at + 2]}};
}

// What the test controls of a stand-in sender, and what it was given. Owned by
// the test, so it outlives the sender the capture loop owns.
class SendGate {
 public:
  struct Sent {
    std::int32_t id = 0;
    std::optional<Decoded> picture;
  };

  std::atomic<bool> streaming{false};  // switched on by the test after the first frame
  std::atomic<int> senders{0};         // stand-ins made

  void hold() { set(open_, false); }
  void release() { set(open_, true); }
  void fail() { set(failing_, true); }

  // Called by the stand-in on the send thread.
  void send(std::int32_t frameId, std::span<const std::uint8_t> data) {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    sent_.push_back(Sent{frameId, decode(data)});
    changed_.notify_all();
    if (failing_) throw std::runtime_error("the network is down");
  }

  bool waitEntered(std::size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entered_ >= n; });
  }
  bool waitSent(std::size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sent_.size() >= n; });
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  void set(bool& flag, bool value) {
    {
      std::lock_guard lock(mutex_);
      flag = value;
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  bool failing_ = false;
  std::size_t entered_ = 0;
  std::vector<Sent> sent_;
};

// A sender whose streaming state and sends the gate decides; it records what
// it was given instead of sending it. Its tick loop is the real one.
class HeldSender : public Sender {
 public:
  HeldSender(const SenderSettings& settings, SendGate& gate) : Sender(settings), gate_(gate) { ++gate_.senders; }
  bool StreamingRunning() const override { return gate_.streaming.load(); }
  void sendImage(std::int32_t frameId, std::span<const std::uint8_t> data) override { gate_.send(frameId, data); }

 private:
  SendGate& gate_;
};

// Where frames arrive, on a loopback port of the system's choosing.
struct FrameSink {
  UdpSocket socket = UdpSocket::bound(Endpoint{kLoopback, 0});
  FrameAssembler assembler;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536);
  std::vector<Packet> packets;

  int port() const { return socket.localEndpoint().port; }

  // The next complete frame, or none within the time-out.
  std::optional<AssembledFrame> next(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      Endpoint from;
      const auto n = socket.receive(buffer, from, 50ms);
      if (!n) continue;
      packets.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
      PacketResult r = assembler.accept(std::span(buffer.data(), *n));
      if (r.frame) return std::move(r.frame);
    }
    return std::nullopt;
  }
  // True when nothing arrives within `quiet`.
  bool silent(std::chrono::milliseconds quiet) {
    Endpoint from;
    return !socket.receive(buffer, from, quiet);
  }
};

class CaptureWorld {
 public:
  // With `held`, the sender is a HeldSender; otherwise a real Sender to `sinkPort`.
  explicit CaptureWorld(bool held, int sinkPort = 9) {
    output.sender.receiverPort = sinkPort;
    output.sender.senderPort = 0;  // the system picks the tick port
    if (held) {
      output.make_sender = [this](const SenderSettings& s) { return std::make_unique<HeldSender>(s, gate); };
    }
    output.render = [this](host::World&, const host::render::Camera&, int w, int h, std::vector<std::uint8_t>& rgb) {
      ++renders;
      lastSize = PictureSize{w, h};
      if (renderFails) return false;
      rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
      for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = static_cast<std::uint8_t>(colour.r);
        rgb[i + 1] = static_cast<std::uint8_t>(colour.g);
        rgb[i + 2] = static_cast<std::uint8_t>(colour.b);
      }
      return true;
    };
    auto& node = world.create_node("Eye");
    camera = &node.add_component<host::render::Camera>();
    capture = &node.add_component<StreamingSendTest>();
    capture->Camera = *camera;
    world.provide(&output);
  }
  ~CaptureWorld() {
    gate.release();
    world.shutdown();
    world.provide<StreamingOutput>(nullptr);
  }

  // Steps frames until the frame clock reaches `time`.
  void stepTo(double time) {
    while (world.time() + world.frame_duration() <= time + 1e-9) world.step();
  }
  // Steps frames until the next capture, at most until `limit`.
  bool stepToNextCapture(double limit) {
    const auto before = capture->captures();
    while (capture->captures() == before) {
      if (world.time() > limit) return false;
      world.step();
    }
    return true;
  }

  // Sends one tick to the running capture loop's tick port and waits until the
  // sender has seen it.
  void tick() {
    Sender* s = capture->sender();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(waitFor([&] { return s->boundTickPort() != 0; })) << "the tick loop did not bind";
    const std::int64_t before = s->lastTickReceived.load();
    const std::uint8_t byte = 1;
    ticker.sendTo(std::span(&byte, 1), Endpoint{kLoopback, static_cast<std::uint16_t>(s->boundTickPort())});
    ASSERT_TRUE(waitFor([&] { return s->lastTickReceived.load() != before; })) << "the tick did not arrive";
  }

  std::size_t logCount(std::string_view text) { return world.log().count(text); }
  bool logHas(host::LogLevel level, std::string_view part) {
    for (const auto& l : world.log().lines())
      if (l.level == level && l.text.find(part) != std::string::npos) return true;
    return false;
  }

  SendGate gate;  // before the world: outlives the capture loop's sender
  host::World world;
  StreamingOutput output;
  host::render::Camera* camera = nullptr;
  StreamingSendTest* capture = nullptr;
  Rgb colour{200, 40, 40};
  bool renderFails = false;
  int renders = 0;
  PictureSize lastSize;
  UdpSocket ticker;
};

}  // namespace rehabvr::streaming::testing
