// The operator's live view: a real sender streams a known picture over
// loopback UDP, answering the view's ticks; the page is loaded in headless
// Chromium and its screenshot is compared with the picture.
#include "tools/stream_view.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "rehabvr/streaming/Jpeg.hpp"
#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "support/browser.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::tools {
namespace {

using namespace std::chrono_literals;
namespace rs = rehabvr::streaming;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001;

using test_support::near;
using test_support::Rgb;
using test_support::Screenshot;
using test_support::screenshot;

// The test picture: four quadrants of distinct colours.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr Rgb kQuadrants[4] = {{220, 30, 30}, {30, 200, 30}, {30, 30, 220}, {230, 210, 40}};  // TL, TR, BL, BR

std::vector<std::uint8_t> quadrantPicture() {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = kQuadrants[(y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0)];
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
    }
  }
  return rgb;
}

std::vector<std::uint8_t> quadrantJpeg() {
  rs::JpegEncoder encoder;
  const auto jpeg = encoder.encode(quadrantPicture(), {kWidth, kHeight}, 95);
  return {jpeg.begin(), jpeg.end()};
}

// The clock of the page's figures, moved by the test.
struct ManualClock {
  SteadyClock::time_point base = SteadyClock::now();
  std::atomic<std::int64_t> offsetMs{0};
  StreamView::Clock clock() {
    return [this] { return base + std::chrono::milliseconds(offsetMs.load()); };
  }
};

// The headset's side: a tick socket and a Sender. Every tick that arrives is
// answered with the next frame, as the capture loop does while ticks come.
class TickAnsweringSender {
 public:
  TickAnsweringSender() : ticks_(rs::UdpSocket::bound(rs::Endpoint{kLoopback, 0})) {}
  ~TickAnsweringSender() { stop(); }

  int tickPort() const { return ticks_.localEndpoint().port; }

  void start(int receiverPort, std::vector<std::uint8_t> jpeg) {
    rs::SenderSettings settings;
    settings.receiverPort = receiverPort;
    settings.senderPort = 0;
    sender_ = std::make_unique<rs::Sender>(settings);
    jpeg_ = std::move(jpeg);
    thread_ = std::thread([this] {
      std::vector<std::uint8_t> buffer(1000);
      while (!stopping_.load()) {
        rs::Endpoint from;
        if (ticks_.receive(buffer, from, 50ms)) sender_->sendImage(nextId_++, jpeg_);
      }
    });
  }
  // After stop(): one more frame, behind every datagram sent before; its id.
  std::int32_t sendLast() {
    sender_->sendImage(nextId_, jpeg_);
    return nextId_++;
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  rs::Sender& sender() { return *sender_; }

 private:
  rs::UdpSocket ticks_;
  std::unique_ptr<rs::Sender> sender_;
  std::atomic<bool> stopping_{false};
  std::vector<std::uint8_t> jpeg_;
  std::int32_t nextId_ = 1;  // the sending thread's, then the test's once it is joined
  std::thread thread_;
};

StreamViewOptions viewOptions(int tickPort) {
  StreamViewOptions o;
  o.httpPort = 0;
  o.tickInterval = 50ms;
  o.receiver.listenPort = 0;
  o.receiver.tickPort = tickPort;
  return o;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// Where pixels of this colour are in the screenshot.
Box find(const Screenshot& shot, Rgb colour) {
  Box box;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!near(shot.at(x, y), colour, 40)) continue;
      ++box.count;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

constexpr Rgb kBarLive{27, 94, 32};
constexpr Rgb kBarStopped{183, 28, 28};

TEST(StreamView, BrowserShowsTheStreamedPictureAndThenThatTheStreamStopped) {
  test_support::TempDir dir("stream-view");
  ManualClock clock;
  TickAnsweringSender headset;
  StreamView view(viewOptions(headset.tickPort()), clock.clock());
  headset.start(view.listenEndpoint().port, quadrantJpeg());
  ASSERT_TRUE(view.waitForFrames(3, 10s)) << "no frames arrived";

  const Screenshot live = screenshot(view.url("/"), dir);
  ASSERT_FALSE(live.rgb.empty());
  EXPECT_TRUE(near(live.at(5, 5), kBarLive, 12)) << "the status bar is not the live colour";
  // Each quadrant of the picture shows whole, at the picture's own size, in its place.
  Box boxes[4];
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    boxes[q] = find(live, kQuadrants[q]);
    EXPECT_NEAR(boxes[q].width(), kWidth / 2.0, 4);
    EXPECT_NEAR(boxes[q].height(), kHeight / 2.0, 4);
    EXPECT_GT(boxes[q].count, kWidth / 2 * kHeight / 2 * 9 / 10);
  }
  EXPECT_NEAR(boxes[1].left - boxes[0].left, kWidth / 2.0, 3);  // green right of red
  EXPECT_NEAR(boxes[2].top - boxes[0].top, kHeight / 2.0, 3);   // blue below red
  EXPECT_NEAR(boxes[3].left, boxes[1].left, 3);
  EXPECT_NEAR(boxes[3].top, boxes[2].top, 3);

  // The sender goes quiet; once the page's clock has moved past the stall
  // time, the page says the stream stopped instead of showing the picture as live.
  headset.stop();
  // Every frame still on its way is in before the clock moves: once the last
  // one is seen, no frame can arrive at the later time and look live.
  const std::int32_t last = headset.sendLast();
  const auto deadline = SteadyClock::now() + 5s;
  while (view.status().lastFrameId != last && SteadyClock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(view.status().lastFrameId, last) << "the last frame did not arrive";
  clock.offsetMs += 3500;
  const StreamViewStatus s = view.status();
  EXPECT_TRUE(s.stalled);
  const Screenshot stopped = screenshot(view.url("/"), dir);
  ASSERT_FALSE(stopped.rgb.empty());
  EXPECT_TRUE(near(stopped.at(5, 5), kBarStopped, 12)) << "the status bar does not show the stop";
}

TEST(StreamView, StatusCountsFramesLostSizeRateAndTheStall) {
  ManualClock clock;
  rs::UdpSocket ticks = rs::UdpSocket::bound(rs::Endpoint{kLoopback, 0});
  StreamViewOptions options = viewOptions(ticks.localEndpoint().port);
  options.stalledAfter = 3000ms;
  StreamView view(options, clock.clock());
  rs::SenderSettings settings;
  settings.receiverPort = view.listenEndpoint().port;
  settings.senderPort = 0;
  rs::Sender sender(settings);

  StreamViewStatus s = view.status();
  EXPECT_EQ(s.frames, 0u);
  EXPECT_FALSE(s.sinceLastFrameMs);
  EXPECT_FALSE(s.stalled);

  // Ids 1, 2 and 5: 3 and 4 never came.
  const auto jpeg = quadrantJpeg();
  std::uint64_t count = 0;
  for (const std::int32_t id : {1, 2, 5}) {
    sender.sendImage(id, jpeg);
    ASSERT_TRUE(view.waitForFrames(++count, 5s)) << id;
  }
  clock.offsetMs += 1000;
  s = view.status();
  EXPECT_EQ(s.frames, 3u);
  EXPECT_EQ(s.lastFrameId, 5);
  EXPECT_EQ(s.lost, 2u);
  EXPECT_EQ(s.width, kWidth);
  EXPECT_EQ(s.height, kHeight);
  EXPECT_EQ(s.bytes, jpeg.size());
  EXPECT_DOUBLE_EQ(s.fps, 1.5);  // three frames within the last two seconds
  ASSERT_TRUE(s.sinceLastFrameMs);
  EXPECT_DOUBLE_EQ(*s.sinceLastFrameMs, 1000.0);
  EXPECT_FALSE(s.stalled);

  // The figures as the page fetches them, and the newest frame itself.
  httplib::Client client("127.0.0.1", view.httpPort());
  clock.offsetMs += 2000;
  const auto res = client.Get("/status.json");
  ASSERT_TRUE(res);
  const auto j = nlohmann::json::parse(res->body);
  EXPECT_EQ(j["frames"], 3);
  EXPECT_EQ(j["lost"], 2);
  EXPECT_EQ(j["stalled"], true);
  EXPECT_DOUBLE_EQ(j["fps"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(j["sinceLastFrameMs"].get<double>(), 3000.0);
  const auto frame = client.Get("/frame.jpg");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(frame->body, std::string(jpeg.begin(), jpeg.end()));
  // Ticks went out to the headset's port all along.
  std::vector<std::uint8_t> buffer(64);
  rs::Endpoint from;
  EXPECT_TRUE(ticks.receive(buffer, from, 2s));
}

TEST(StreamView, PageAddressIsLoopbackByDefaultAndABadOneIsRefused) {
  EXPECT_EQ(StreamViewOptions{}.httpAddress, "127.0.0.1");
  StreamViewOptions bad;
  bad.httpPort = 0;
  bad.receiver.listenPort = 0;
  bad.httpAddress = "localhost:80";
  EXPECT_THROW(StreamView{bad}, std::invalid_argument);
  bad.httpAddress = "127.0.0.1";
  bad.httpPort = 70000;
  EXPECT_THROW(StreamView{bad}, std::invalid_argument);
}

}  // namespace
}  // namespace rehabvr::tools
