// The capture loop's checks of its authored settings and its stop: both
// threads end and are joined before the component is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "capture_fixture.hpp"

namespace rehabvr::streaming {
namespace {

using namespace std::chrono_literals;
using namespace testing;

std::size_t linesWith(host::World& world, host::LogLevel level, std::string_view part) {
  std::size_t n = 0;
  for (const auto& l : world.log().lines()) n += l.level == level && l.text.find(part) != std::string::npos;
  return n;
}

TEST(CaptureStop, DestroyingTheComponentEndsAndJoinsBothThreads) {
  FrameSink sink;
  CaptureWorld w(false, sink.port());
  w.world.step();
  w.tick();
  const int tickPort = w.capture->sender()->boundTickPort();

  // The send thread waits for a picture; the tick loop waits for ticks.
  const host::Ref<StreamingSendTest> capture(w.capture);
  const auto before = std::chrono::steady_clock::now();
  w.capture->destroy();
  w.world.step();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(capture) << "the component is still there";
  // The tick loop ended within its receive time-out and closed its socket: the
  // port is free again at once.
  EXPECT_LT(took, 2s);
  EXPECT_NO_THROW(UdpSocket::bound(Endpoint{kLoopback, static_cast<std::uint16_t>(tickPort)}));
  EXPECT_EQ(linesWith(w.world, host::LogLevel::Info, "the send and tick threads have ended"), 1u);
}

// A stop that comes before the send thread has begun to wait, or while it is
// still starting, is not lost: every stop returns.
TEST(CaptureStop, AStopRightAfterTheStartIsNeverMissed) {
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    CaptureWorld w(true);
    const host::Ref<StreamingSendTest> capture(w.capture);
    w.world.step();
    w.capture->destroy();
    w.world.step();
    EXPECT_FALSE(capture);
    EXPECT_EQ(linesWith(w.world, host::LogLevel::Info, "the send and tick threads have ended"), 1u);
  }
}

TEST(CaptureStop, AStopDuringASendEndsTheLoopOnceThatSendIsDone) {
  CaptureWorld w(true);
  w.capture->TimeFrame = 0.0f;
  w.world.step();
  SendGate& sender = w.gate;
  sender.streaming = true;
  sender.hold();
  ASSERT_TRUE(w.stepToNextCapture(1.0));
  ASSERT_TRUE(sender.waitEntered(1));
  // A newer picture waits in the mailbox while the stop comes.
  ASSERT_TRUE(w.stepToNextCapture(1.0));
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    sender.release();
  });
  w.capture->destroy();
  w.world.step();
  releaser.join();
  EXPECT_EQ(linesWith(w.world, host::LogLevel::Info, "the send and tick threads have ended"), 1u);
  // The loop ended at the stop: the waiting picture was not sent after it.
  EXPECT_EQ(sender.sent().size(), 1u);
}

struct SizeCase {
  std::int32_t width, height;
  bool streams;
  PictureSize drawn;  // when it streams
};

class CaptureSize : public ::testing::TestWithParam<SizeCase> {};

// Checked before anything is allocated: no picture of an impossible or huge size.
TEST_P(CaptureSize, IsCheckedAndCappedBeforeAnythingIsMade) {
  const SizeCase c = GetParam();
  CaptureWorld w(true);
  w.capture->TimeFrame = 0.0f;
  w.capture->Width = c.width;
  w.capture->Height = c.height;
  w.world.step();
  if (!c.streams) {
    EXPECT_EQ(w.capture->sender(), nullptr);
    EXPECT_EQ(w.gate.senders.load(), 0) << "a sender was made";
    w.stepTo(0.5);
    EXPECT_EQ(w.renders, 0);
    EXPECT_EQ(linesWith(w.world, host::LogLevel::Error, "Width and Height must be at least 1 pixel"), 1u);
    return;
  }
  w.gate.streaming = true;
  ASSERT_TRUE(w.stepToNextCapture(1.0));
  EXPECT_EQ(w.lastSize, c.drawn);
  ASSERT_TRUE(w.gate.waitSent(1));
  const auto sent = w.gate.sent();
  ASSERT_TRUE(sent[0].picture);
  EXPECT_EQ(sent[0].picture->size, c.drawn);
  const bool capped = !(c.drawn == PictureSize{c.width, c.height});
  EXPECT_EQ(linesWith(w.world, host::LogLevel::Warning, "pixels a side"), capped ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CaptureSize,
                         ::testing::Values(SizeCase{0, 480, false, {}}, SizeCase{854, 0, false, {}},
                                           SizeCase{-1, -1, false, {}},
                                           SizeCase{std::numeric_limits<std::int32_t>::min(), 480, false, {}},
                                           SizeCase{100000, 480, true, {4096, 480}},
                                           SizeCase{854, 5000, true, {854, 4096}}, SizeCase{1, 1, true, {1, 1}},
                                           SizeCase{854, 480, true, {854, 480}}));

struct QualityCase {
  std::int32_t authored;
  int used;
};

class CaptureQuality : public ::testing::TestWithParam<QualityCase> {};

// A quality outside 1 to 100 is reported once and clamped, and the send loop
// goes on sending.
TEST_P(CaptureQuality, IsClampedAndReportedOnce) {
  const QualityCase c = GetParam();
  CaptureWorld w(true);
  w.capture->TimeFrame = 0.0f;
  w.capture->Width = 160;
  w.capture->Height = 120;
  w.capture->Quality = c.authored;
  w.world.step();
  w.gate.streaming = true;
  for (std::size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(w.stepToNextCapture(1.0));
    ASSERT_TRUE(w.gate.waitSent(n)) << "the send loop stopped at frame " << n;
  }
  for (const auto& s : w.gate.sent()) {
    ASSERT_TRUE(s.picture);
    EXPECT_TRUE(near(s.picture->centre, w.colour, c.used < 10 ? 40 : 10));
  }
  EXPECT_EQ(linesWith(w.world, host::LogLevel::Warning, "Quality"), c.authored == c.used ? 0u : 1u);
  EXPECT_EQ(linesWith(w.world, host::LogLevel::Info, "at quality " + std::to_string(c.used) + " "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Qualities, CaptureQuality,
                         ::testing::Values(QualityCase{0, 1}, QualityCase{-7, 1}, QualityCase{101, 100},
                                           QualityCase{1000, 100}, QualityCase{1, 1}, QualityCase{30, 30},
                                           QualityCase{100, 100}));

}  // namespace
}  // namespace rehabvr::streaming
