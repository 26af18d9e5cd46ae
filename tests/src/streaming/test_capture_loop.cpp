// The capture loop with real ticks and real frame packets: when it captures,
// what goes into the mailbox, which ids the frames carry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "capture_fixture.hpp"

namespace rehabvr::streaming {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST(CaptureLoop, CapturesOnlyWhileTicksArriveAndOncePerInterval) {
  FrameSink sink;
  CaptureWorld w(false, sink.port());
  w.capture->TimeFrame = 1.0f;

  // No capture at or below the first interval, and none while no tick came;
  // the interval restarts all the same.
  w.stepTo(1.5);
  EXPECT_EQ(w.renders, 0);
  EXPECT_GT(w.capture->lastScreenCapture, 1.0);
  EXPECT_LT(w.capture->lastScreenCapture, 1.03);
  EXPECT_TRUE(sink.silent(100ms));

  // A tick: the first capture waits for the interval that began without one.
  w.tick();
  w.stepTo(2.0);
  EXPECT_EQ(w.renders, 0);
  ASSERT_TRUE(w.stepToNextCapture(2.1));
  EXPECT_EQ(w.renders, 1);
  const double first = w.world.time();

  // From then on at most one capture per second of the frame clock.
  w.stepTo(first + 0.99);
  EXPECT_EQ(w.renders, 1);
  w.stepTo(first + 2.5);
  EXPECT_EQ(w.renders, 3);
  EXPECT_EQ(w.lastSize, (PictureSize{854, 480}));
}

TEST(CaptureLoop, FramesCarryIdsFromOneAndThePictureAtItsSize) {
  FrameSink sink;
  CaptureWorld w(false, sink.port());
  w.capture->TimeFrame = 0.5f;
  w.capture->Width = 320;
  w.capture->Height = 200;
  w.capture->Quality = 90;
  w.world.step();
  w.tick();
  const Rgb colours[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    w.colour = colours[i];
    ASSERT_TRUE(w.stepToNextCapture(10.0));
    const auto frame = sink.next();
    ASSERT_TRUE(frame) << "no frame arrived";
    EXPECT_EQ(frame->frameId, i + 1);
    const auto picture = decode(frame->image);
    ASSERT_TRUE(picture) << "the frame is not a JPEG image";
    EXPECT_EQ(picture->size, (PictureSize{320, 200}));
    EXPECT_TRUE(near(picture->centre, colours[i]));
  }
  // The send thread counts a frame once its send has returned, which can be after the
  // datagram reached the sink: wait for the count, not for a time.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (w.capture->framesSent() < 3u && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(w.capture->framesSent(), 3u);
}

TEST(CaptureLoop, ANewerCaptureReplacesOneNotYetTakenAndTakesTheNextId) {
  CaptureWorld w(true);
  w.capture->TimeFrame = 0.0f;  // every frame
  w.world.step();
  SendGate& sender = w.gate;
  sender.streaming = true;

  // The send thread takes the first picture and is held in the send.
  sender.hold();
  w.colour = {200, 40, 40};
  ASSERT_TRUE(w.stepToNextCapture(1.0));
  ASSERT_TRUE(sender.waitEntered(1));
  // Two more captures while it is held: only the newer stays in the mailbox.
  w.colour = {40, 200, 40};
  ASSERT_TRUE(w.stepToNextCapture(1.0));
  w.colour = {40, 40, 200};
  ASSERT_TRUE(w.stepToNextCapture(1.0));
  EXPECT_EQ(w.capture->captures(), 3u);
  sender.release();
  ASSERT_TRUE(sender.waitSent(2));

  const auto sent = sender.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, 1);
  EXPECT_EQ(sent[1].id, 2);
  ASSERT_TRUE(sent[0].picture && sent[1].picture);
  EXPECT_TRUE(near(sent[0].picture->centre, {200, 40, 40}));
  EXPECT_TRUE(near(sent[1].picture->centre, {40, 40, 200}));
  // Nothing else was waiting.
  EXPECT_FALSE(sender.waitSent(3, 100ms));
}

// The 32-bit id counts on past its largest value without undefined behaviour,
// and the wire carries the bytes a wrapping two's-complement counter gives.
TEST(CaptureLoop, FrameIdsWrapPastTheLargest32BitValueWithTheSameBytes) {
  FrameSink sink;
  CaptureWorld w(false, sink.port());
  w.capture->TimeFrame = 0.0f;
  w.capture->Width = 64;
  w.capture->Height = 48;
  w.capture->frameId = std::numeric_limits<std::int32_t>::max();
  w.world.step();
  w.tick();
  const std::array<std::array<std::uint8_t, 4>, 3> expected = {
      {{0xFF, 0xFF, 0xFF, 0x7F}, {0x00, 0x00, 0x00, 0x80}, {0x01, 0x00, 0x00, 0x80}}};
  const std::int32_t ids[] = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::min() + 1};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    sink.packets.clear();
    ASSERT_TRUE(w.stepToNextCapture(10.0));
    const auto frame = sink.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->frameId, ids[i]);
    ASSERT_FALSE(sink.packets.empty());
    for (const Packet& p : sink.packets) {
      EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), p.begin() + 4));
    }
  }
}

TEST(CaptureLoop, AFailedCaptureIsLoggedEveryTimeWithItsCauseOnce) {
  CaptureWorld w(true);
  w.capture->TimeFrame = 0.5f;
  w.renderFails = true;
  w.world.step();
  w.gate.streaming = true;
  w.stepTo(2.1);  // attempts just after 0.5, 1.0, 1.5 and 2.0 s
  EXPECT_EQ(w.renders, 4);
  EXPECT_EQ(w.logCount("Prázný frame"), 4u);
  EXPECT_EQ(w.world.log().texts(host::LogLevel::Error).size(), 1u);
  EXPECT_EQ(w.capture->captures(), 0u);

  // A missing camera is a failed capture as well; the next one works again.
  w.renderFails = false;
  w.capture->Camera.reset();
  w.stepTo(2.6);
  EXPECT_EQ(w.logCount("Prázný frame"), 5u);
  w.capture->Camera = *w.camera;
  w.stepTo(3.1);
  EXPECT_EQ(w.capture->captures(), 1u);
  EXPECT_TRUE(w.gate.waitSent(1));
}

TEST(CaptureLoop, AFailedSendEndsTheSendLoopWhileCapturesAndTicksGoOn) {
  CaptureWorld w(true);
  w.capture->TimeFrame = 0.0f;
  w.world.step();
  w.gate.streaming = true;
  w.gate.fail();
  ASSERT_TRUE(w.stepToNextCapture(1.0));
  ASSERT_TRUE(w.gate.waitSent(1));
  // The main thread says so once, and the captures still fill the mailbox.
  ASSERT_TRUE(waitFor([&] {
    w.world.step();
    return w.logHas(host::LogLevel::Warning, "the send loop has ended: the network is down");
  }));
  const auto captures = w.capture->captures();
  w.stepTo(w.world.time() + 0.2);
  EXPECT_GT(w.capture->captures(), captures);
  EXPECT_FALSE(w.gate.waitSent(2, 100ms));
  EXPECT_NE(w.capture->sender()->boundTickPort(), 0) << "the tick loop ended with the send loop";
}

TEST(CaptureLoop, WithoutAStreamOutputNothingStartsAndNoSocketOpens) {
  host::World world;
  auto& node = world.create_node("Eye");
  auto& capture = node.add_component<StreamingSendTest>();
  world.step();
  world.step();
  EXPECT_FALSE(capture.threadsRunning());
  EXPECT_EQ(capture.sender(), nullptr);
  std::size_t notes = 0;
  for (const auto& line : world.log().lines()) notes += line.text.find("the view stream is off") != std::string::npos;
  EXPECT_EQ(notes, 1u);
}

}  // namespace
}  // namespace rehabvr::streaming
