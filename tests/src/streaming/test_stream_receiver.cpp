/*
 * Runs StreamReceiver against real senders and hand-driven sockets on loopback. Datagrams enter
 * through receive(), which returns one entry per datagram, with the finished frame or the fault
 * where there is one, while the assembler keeps running counts. Images are sent and received on
 * the test's own thread, so whatever is sent first waits in the socket's queue until receive() is
 * called. Only the tick test has a second thread, and it waits for that thread's state before
 * going on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/StreamReceiver.hpp"
#include "rehabvr/streaming/TickThread.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "test_support.hpp"

namespace rehabvr::streaming {
namespace {

using namespace std::chrono_literals;
using testing::makeImage;
using testing::waitFor;

constexpr std::uint32_t kLoopback = 0x7F000001;

// The system picks the listening port, and listenEndpoint() tells senders where to aim. The
// default tick port only fills the setting for tests that send no tick.
ReceiverSettings ephemeral(int tickPort = 9) {
  ReceiverSettings s;
  s.listenPort = 0;
  s.tickPort = tickPort;
  return s;
}

// Receives until `count` frames are complete or nothing more arrives.
std::vector<AssembledFrame> collectFrames(StreamReceiver& receiver, std::size_t count) {
  std::vector<AssembledFrame> frames;
  // May return fewer frames than asked for, after 2 s of silence, so callers check the size before
  // indexing. Frames beyond the count in the last batch are kept.
  while (frames.size() < count) {
    const auto got = receiver.receive(2000ms);
    if (got.empty()) break;
    for (const auto& r : got) {
      if (r.result.frame) frames.push_back(*r.result.frame);
    }
  }
  return frames;
}

TEST(StreamReceiverSockets, TicksSwitchTheSenderOnAndItsFramesArriveWhole) {
  Sender sender(SenderSettings{.receiverPort = 9, .senderPort = 0}, &DateTimeHelper::CurrentUnixTimeMillis,
                [](std::string_view) {});
  TickThread loop(sender);
  ASSERT_TRUE(waitFor([&] { return sender.boundTickPort() != 0; }));

  StreamReceiver receiver(ephemeral(sender.boundTickPort()));
  // The sender learns the receiver's port from its settings; build a second
  // sender pointed at it, sharing nothing but the tick rule.
  Sender toReceiver(SenderSettings{.receiverPort = receiver.listenEndpoint().port, .senderPort = 0});

  EXPECT_FALSE(sender.StreamingRunning());
  receiver.sendTick();
  // The tick is taken on the loop's thread, so the window opens some time after sendTick()
  // returns.
  ASSERT_TRUE(waitFor([&] { return sender.StreamingRunning(); }));

  const auto first = makeImage(30000, 1);
  // Exactly one full part, so this frame is complete with its only datagram, right after one of
  // four parts.
  const auto second = makeImage(8000, 2);
  toReceiver.sendImage(1, first);
  toReceiver.sendImage(2, second);
  const auto frames = collectFrames(receiver, 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frameId, 1);
  EXPECT_EQ(frames[0].image, first);
  EXPECT_EQ(frames[1].frameId, 2);
  EXPECT_EQ(frames[1].image, second);
  EXPECT_EQ(receiver.assembler().stats().invalid, 0u);
}

TEST(StreamReceiverSockets, ReordersDuplicatesAndMissingPartsOverRealSockets) {
  StreamReceiver receiver(ephemeral());
  UdpSocket out;
  const Endpoint to = receiver.listenEndpoint();
  const auto a = makeImage(20000, 1);  // complete, parts shuffled, one repeated, one again after completion
  const auto b = makeImage(20000, 2);  // a part missing
  const auto c = makeImage(17000, 3);  // complete, overtaking b
  ImageDataHolder pa(1, a), pb(2, b), pc(3, c);

  // Frame 1 completes at the fourth datagram. The second 2 is a duplicate, and the final 0 comes
  // after completion, so it counts as stale and not as a duplicate.
  for (std::size_t i : {2u, 0u, 2u, 1u, 0u}) out.sendTo(pa.Parts()[i], to);
  for (std::size_t i : {0u, 2u}) out.sendTo(pb.Parts()[i], to);
  // 17000 bytes also make three parts. Completing frame 3 gives up frame 2, which still lacks part
  // 1.
  for (std::size_t i : {1u, 2u, 0u}) out.sendTo(pc.Parts()[i], to);
  out.sendTo(pb.Parts()[1], to);  // too late: frame 3 is out already

  std::vector<AssembledFrame> frames;
  // 5 + 2 + 3 + 1 datagrams were sent. Waiting for that number, and not for two frames, gets the
  // late part counted before the statistics are read.
  while (receiver.assembler().stats().datagrams < 11) {
    const auto got = receiver.receive(2000ms);
    ASSERT_FALSE(got.empty()) << "datagrams lost on loopback";
    for (const auto& r : got) {
      if (r.result.frame) frames.push_back(*r.result.frame);
    }
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frameId, 1);
  EXPECT_EQ(frames[0].image, a);
  EXPECT_EQ(frames[1].frameId, 3);
  EXPECT_EQ(frames[1].image, c);
  const AssemblerStats& stats = receiver.assembler().stats();
  EXPECT_EQ(stats.framesIncomplete, 1u);
  EXPECT_EQ(stats.duplicates, 1u);  // a's repeated part
  EXPECT_EQ(stats.stale, 2u);       // a's part after completion, b's late part
  EXPECT_EQ(stats.invalid, 0u);
}

// Under a flood one receive call takes a bounded batch, so its caller gets
// control back to tick, print and stop; the rest waits for the next call.
TEST(StreamReceiverSockets, OneReceiveTakesABoundedBatch) {
  ReceiverSettings settings = ephemeral();
  settings.maxDatagramsPerReceive = 50;
  // Long enough that the datagram limit, and not the time limit, ends a batch.
  settings.maxReceiveTime = 10s;
  StreamReceiver receiver(settings);
  Sender flood(SenderSettings{.receiverPort = receiver.listenEndpoint().port, .senderPort = 0});
  const auto image = makeImage(100, 4);
  // Each 100-byte frame is one datagram, and all 120 are sent before the first receive, so a
  // backlog is waiting.
  for (std::int32_t id = 1; id <= 120; ++id) flood.sendImage(id, image);
  std::size_t total = 0;
  std::vector<std::size_t> batches;
  while (total < 120) {
    const auto got = receiver.receive(2000ms);
    if (got.empty()) break;
    batches.push_back(got.size());
    total += got.size();
  }
  EXPECT_EQ(total, 120u);
  ASSERT_GE(batches.size(), 3u);
  // Equality, not just an upper bound: a backlog of 120 must fill a batch to the limit, as in 50 +
  // 50 + 20.
  EXPECT_EQ(*std::max_element(batches.begin(), batches.end()), 50u);
}

TEST(StreamReceiverSockets, OversizedDatagramIsRefusedNotCut) {
  StreamReceiver receiver(ephemeral());
  UdpSocket out;
  ImageDataHolder holder(1, makeImage(100));
  Packet longer = holder.Parts()[0];
  // The header still announces 100 bytes, while 19983 now follow it.
  longer.resize(20000, 0xAB);
  out.sendTo(longer, receiver.listenEndpoint());
  const auto got = receiver.receive(2000ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result.fault, PacketFault::BadPayloadLength);
  EXPECT_EQ(got[0].from.address, kLoopback);
}

TEST(StreamReceiverSockets, TakenPortAndBadSettingsAreReported) {
  UdpSocket holder = UdpSocket::bound(Endpoint{kLoopback, 0});
  ReceiverSettings taken = ephemeral();
  taken.listenPort = holder.localEndpoint().port;
  // The braces matter: with parentheses the statement would declare a new variable called taken
  // instead of building a receiver from it.
  EXPECT_THROW(StreamReceiver{taken}, std::system_error);

  ReceiverSettings badAddress = ephemeral();
  // Three numbers instead of four. A malformed setting gives invalid_argument, while a port
  // refused by the system gives system_error.
  badAddress.senderAddress = "10.0.0";
  EXPECT_THROW(StreamReceiver{badAddress}, std::invalid_argument);
}

}  // namespace
}  // namespace rehabvr::streaming
