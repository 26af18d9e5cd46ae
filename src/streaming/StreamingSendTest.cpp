#include "streaming/StreamingSendTest.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/log.hpp"
#include "host/render/renderer.hpp"
#include "host/world.hpp"
#include "rehabvr/streaming/DateTimeHelper.hpp"
#include "rehabvr/streaming/Jpeg.hpp"
#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/TickThread.hpp"
#include "streaming/StreamingOutput.hpp"

namespace rehabvr::streaming {

namespace {

bool render_with_world_renderer(host::World& world, const host::render::Camera& camera, int width, int height,
                                std::vector<std::uint8_t>& rgb) {
  host::render::Renderer& renderer = host::render::renderer_of(world);
  if (!renderer.render(camera, width, height, rgb)) throw std::runtime_error(renderer.error());
  return true;
}

}  // namespace

// The state the main thread and the send thread share, and the two threads.
// Everything below `monitor` is read and written only while it is held.
struct StreamingSendTest::Loop {
  std::unique_ptr<Sender> sender;
  StreamingOutput::Render render;
  int width = 0;
  int height = 0;
  int quality = 0;
  std::uint32_t firstId = 1;

  std::vector<std::uint8_t> capture;  // main thread: the picture being drawn

  std::mutex monitor;
  std::condition_variable wake;
  bool running = true;
  bool frameFull = false;              // the mailbox holds a picture not taken yet
  std::vector<std::uint8_t> frame;     // the mailbox
  std::string sendFailure;             // why the send loop ended early
  bool sendEnded = false;

  std::atomic<std::uint64_t> sent{0};
  std::thread sendThread;
  std::optional<TickThread> tickThread;
  bool tickEndReported = false;        // main thread
  bool sendEndReported = false;        // main thread

  // The newest picture into the mailbox; one not taken yet is dropped.
  void put(std::vector<std::uint8_t>& picture) {
    {
      std::lock_guard lock(monitor);
      frame.swap(picture);
      frameFull = true;
    }
    wake.notify_all();
  }

  void sendLoop() {
    std::vector<std::uint8_t> picture;
    std::uint32_t id = firstId;  // unsigned: counting on past the largest id wraps instead of overflowing
    try {
      JpegEncoder encoder;
      while (true) {
        {
          std::unique_lock lock(monitor);
          // With the predicate a stop that comes before the wait is not missed.
          wake.wait(lock, [this] { return !running || frameFull; });
          if (!running) return;
          picture.swap(frame);
          frameFull = false;
        }
        const std::span<const std::uint8_t> jpeg = encoder.encode(picture, PictureSize{width, height}, quality);
        // The same two's-complement bytes on the wire as a signed counter would give.
        sender->sendImage(static_cast<std::int32_t>(id), jpeg);
        id += 1;
        sent.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (const std::exception& e) {
      const std::string line = fmt::format("StreamingSendTest: the send loop has ended: {}", e.what());
      Sender::writeToStandardOutput(line);
      std::lock_guard lock(monitor);
      sendFailure = e.what();
      sendEnded = true;
    }
  }

  // Ends both threads and waits until they have: neither touches the
  // component or the sender afterwards.
  void stop() {
    {
      std::lock_guard lock(monitor);
      running = false;
    }
    wake.notify_all();
    if (sendThread.joinable()) sendThread.join();
    // Repeats the sender's stop until its tick loop has returned (within one
    // 250-ms receive time-out), then joins the thread.
    if (tickThread) tickThread->stop();
  }
};

StreamingSendTest::StreamingSendTest() = default;

StreamingSendTest::~StreamingSendTest() {
  if (loop_) loop_->stop();
}

Sender* StreamingSendTest::sender() const { return loop_ ? loop_->sender.get() : nullptr; }

std::uint64_t StreamingSendTest::framesSent() const { return loop_ ? loop_->sent.load() : 0; }

void StreamingSendTest::start() {
  auto* output = world().service<StreamingOutput>();
  if (!output) {
    log().info(fmt::format("{}: the view stream is off in this run (rehabvr run --stream switches it on)", describe()));
    return;
  }
  // Checked before anything is made: a slip in the scene must neither allocate
  // a huge picture nor end the send loop at its first frame.
  if (Width <= 0 || Height <= 0) {
    world().report_error(
        *this, "Start",
        fmt::format("Width and Height must be at least 1 pixel, not {} x {}: nothing is streamed", Width, Height));
    return;
  }
  width_ = std::min(Width, kMaxSide);
  height_ = std::min(Height, kMaxSide);
  if (width_ != Width || height_ != Height) {
    log().warning(fmt::format("{}: a picture of {} x {} is larger than {} pixels a side; {} x {} is streamed",
                              describe(), Width, Height, kMaxSide, width_, height_));
  }
  quality_ = std::clamp(Quality, JpegEncoder::kMinQuality, JpegEncoder::kMaxQuality);
  if (quality_ != Quality) {
    log().warning(fmt::format("{}: Quality {} is outside {} to {}; {} is used", describe(), Quality,
                              JpegEncoder::kMinQuality, JpegEncoder::kMaxQuality, quality_));
  }

  auto loop = std::make_unique<Loop>();
  try {
    loop->sender = output->make_sender ? output->make_sender(output->sender) : std::make_unique<Sender>(output->sender);
    if (!loop->sender) throw std::runtime_error("no sender was made");
  } catch (const std::exception& e) {
    world().report_error(*this, "Start", fmt::format("the view stream cannot start: {}", e.what()));
    return;
  }
  loop->render = output->render ? output->render : StreamingOutput::Render(&render_with_world_renderer);
  loop->width = width_;
  loop->height = height_;
  loop->quality = quality_;
  loop->firstId = static_cast<std::uint32_t>(frameId);
  Loop& l = *loop;
  l.sendThread = std::thread([&l] { l.sendLoop(); });
  l.tickThread.emplace(*l.sender);
  loop_ = std::move(loop);
  const SenderSettings& s = loop_->sender->settings();
  log().info(fmt::format("{}: streaming {} x {} at quality {} to {}:{} while ticks arrive on {}:{}", describe(), width_,
                         height_, quality_, s.receiverAddress, s.receiverPort, s.tickBindAddress, s.senderPort));
}

void StreamingSendTest::update() {
  if (!loop_) return;
  report_thread_events();
  const double now = time();
  if (!(now > TimeFrame)) return;
  try {
    attempt_capture(now);
  } catch (const std::exception& e) {
    log().warning("Prázný frame");
    // Why, once: the same cause would fill the log at every attempt.
    if (!capture_failure_reported_) world().report_error(*this, "Capture", e.what());
    capture_failure_reported_ = true;
  }
}

void StreamingSendTest::attempt_capture(double now) {
  if (lastScreenCapture > now - TimeFrame) return;
  // The interval restarts here, also when the stream is off.
  lastScreenCapture = now;
  Loop& l = *loop_;
  if (!l.sender->StreamingRunning()) return;
  const host::render::Camera& camera = Camera.checked();
  if (!l.render(world(), camera, width_, height_, l.capture)) throw std::runtime_error("the camera made no picture");
  const std::size_t expected = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3;
  if (l.capture.size() != expected) {
    throw std::runtime_error(fmt::format("the picture has {} bytes instead of {}", l.capture.size(), expected));
  }
  l.put(l.capture);
  ++captures_;
  if (world().tracing()) {
    world().trace("stream_capture", {{"capture", captures_},
                                     {"width", width_},
                                     {"height", height_},
                                     {"unixMs", DateTimeHelper::CurrentUnixTimeMillis()},
                                     {"lastTick", l.sender->lastTickReceived.load()}});
  }
}

void StreamingSendTest::report_thread_events() {
  Loop& l = *loop_;
  if (!l.tickEndReported && l.tickThread->finished()) {
    l.tickEndReported = true;
    log().warning(
        fmt::format("{}: the tick loop has ended (is its port taken?): the stream cannot switch on", describe()));
  }
  if (!l.sendEndReported) {
    std::string failure;
    {
      std::lock_guard lock(l.monitor);
      if (!l.sendEnded) return;
      failure = l.sendFailure;
    }
    l.sendEndReported = true;
    log().warning(fmt::format("{}: the send loop has ended: {}; nothing more is sent", describe(), failure));
  }
}

void StreamingSendTest::on_destroy() { stop_loop(); }

void StreamingSendTest::stop_loop() {
  if (!loop_) return;
  loop_->stop();
  const std::uint64_t sent = loop_->sent.load();
  loop_.reset();
  log().info(
      fmt::format("{}: streaming stopped after {} frame(s); the send and tick threads have ended", describe(), sent));
}

}  // namespace rehabvr::streaming
