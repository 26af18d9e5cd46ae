/*
 * Exercises the sending side over real loopback sockets: images go in through sendImage and are
 * read back as datagrams, while a tick loop on a second thread opens the time window that
 * StreamingRunning() reports. Test and loop share lastTickReceived, running and the bound tick
 * port, so the tests poll these with waitFor instead of assuming how far the thread has got. A
 * tick can be sent only once boundTickPort() is non-zero. Where times must be exact, the sender
 * gets a clock that the test sets by hand. Other tests cover refused settings, failing sends and
 * the ways the loop ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/TickThread.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "test_support.hpp"

namespace rehabvr::streaming {
namespace {

using namespace std::chrono_literals;
using testing::LineCollector;
using testing::makeImage;
using testing::waitFor;

constexpr std::uint32_t kLoopback = 0x7F000001;

// A receiving socket on a port of the system's choosing, standing in for the receiver.
struct FakeReceiver {
  // Bound on construction, so datagrams sent before the first next() wait in the socket's queue.
  UdpSocket socket = UdpSocket::bound(Endpoint{kLoopback, 0});
  // Larger than the biggest possible UDP datagram, so a packet that is too long would be seen
  // whole rather than cut.
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536);

  int port() const { return socket.localEndpoint().port; }
  // Gives nullopt when nothing arrives within the timeout. The bytes are copied out of the shared
  // buffer, so an earlier packet stays valid after the next call.
  std::optional<Packet> next(std::chrono::milliseconds timeout = 2000ms) {
    Endpoint from;
    const auto n = socket.receive(buffer, from, timeout);
    if (!n) return std::nullopt;
    return Packet(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
};

// Port 0 lets the system pick a free tick port, so tests don't compete for a fixed one;
// boundTickPort() tells which port it became.
SenderSettings toPort(int receiverPort) {
  SenderSettings s;
  s.receiverPort = receiverPort;
  s.senderPort = 0;
  return s;
}

TEST(SenderSend, FrameOf20000BytesArrivesAsThreeDatagramsInOrder) {
  FakeReceiver receiver;
  LineCollector errors;
  Sender sender(toPort(receiver.port()), &DateTimeHelper::CurrentUnixTimeMillis, errors.sink());
  const auto image = makeImage(20000, 5);
  sender.sendImage(7, image);

  std::vector<std::uint8_t> joined;
  // The loop index is compared with partIndex, so this checks the order of arrival and not just
  // that three parts came.
  for (std::int32_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const auto datagram = receiver.next();
    ASSERT_TRUE(datagram);
    const auto header = ImageDataHolder::readHeader(*datagram);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frameId, 7);
    EXPECT_EQ(header->imageLength, 20000);
    EXPECT_EQ(header->partIndex, index);
    joined.insert(joined.end(), datagram->begin() + 17, datagram->end());
  }
  EXPECT_EQ(joined, image);
}

// Frames of changing length through one sender, its packet buffers reused
// from frame to frame: each arrives whole, with nothing of the frame before.
TEST(SenderSend, FramesOfChangingLengthArriveWhole) {
  FakeReceiver receiver;
  Sender sender(toPort(receiver.port()));
  std::int32_t frameId = 1;
  for (const std::size_t length : {30000u, 9000u, 100u, 24000u}) {
    SCOPED_TRACE(length);
    const auto image = makeImage(length, static_cast<std::uint32_t>(frameId));
    sender.sendImage(frameId, image);
    std::vector<std::uint8_t> joined;
    // partCount tells how many datagrams to wait for: 4, 2, 1 and 3 for these lengths. A leftover
    // part of the previous frame would fail the frameId check.
    for (std::size_t index = 0; index < ImageDataHolder::partCount(length); ++index) {
      const auto datagram = receiver.next();
      ASSERT_TRUE(datagram);
      const auto header = ImageDataHolder::readHeader(*datagram);
      ASSERT_TRUE(header);
      EXPECT_EQ(header->frameId, frameId);
      EXPECT_EQ(header->partIndex, static_cast<std::int32_t>(index));
      joined.insert(joined.end(), datagram->begin() + 17, datagram->end());
    }
    EXPECT_EQ(joined, image);
    ++frameId;
  }
}

// The send thread is the sender's only caller by design; a second caller at the
// same time must still send its frames intact.
TEST(SenderSend, ConcurrentCallersEachSendWholeFrames) {
  FakeReceiver receiver;
  Sender sender(toPort(receiver.port()));
  constexpr int kFrames = 20;
  constexpr std::size_t kLength = 100;
  // The id doubles as the image seed, and the two callers use separate ranges, 1 to 20 and 1000 to
  // 1019. The expected bytes can therefore be rebuilt from a header alone, however the two threads
  // interleave.
  const auto sendFrames = [&](std::int32_t firstId) {
    for (std::int32_t id = firstId; id < firstId + kFrames; ++id) {
      sender.sendImage(id, makeImage(kLength, static_cast<std::uint32_t>(id)));
    }
  };
  std::thread other(sendFrames, 1000);
  sendFrames(1);
  other.join();

  int received = 0;
  // Ends after 500 ms of quiet. At 100 bytes a frame is one datagram, so a lost frame shows as a
  // count below 40.
  while (const auto datagram = receiver.next(500ms)) {
    const auto header = ImageDataHolder::readHeader(*datagram);
    ASSERT_TRUE(header);
    const auto image = makeImage(kLength, static_cast<std::uint32_t>(header->frameId));
    // With both end iterators given, std::equal also fails when the lengths differ.
    EXPECT_TRUE(std::equal(datagram->begin() + 17, datagram->end(), image.begin(), image.end()))
        << "frame " << header->frameId;
    ++received;
  }
  EXPECT_EQ(received, 2 * kFrames);
}

TEST(SenderSend, EmptyImageSendsNoDatagram) {
  FakeReceiver receiver;
  Sender sender(toPort(receiver.port()));
  sender.sendImage(1, {});
  sender.sendImage(2, makeImage(10));
  // The first datagram to arrive belongs to frame 2: frame 1 sent nothing.
  const auto datagram = receiver.next();
  ASSERT_TRUE(datagram);
  EXPECT_EQ(ImageDataHolder::readHeader(*datagram)->frameId, 2);
}

TEST(SenderSend, GoesToLoopbackPort4301ByDefault) {
  UdpSocket receiver;
  // The default port is fixed, so the system can't choose a free one. A failed bind says nothing
  // about the sender, hence a skip and not a failure.
  try {
    receiver.bind(Endpoint{kLoopback, 4301});
  } catch (const std::system_error&) {
    GTEST_SKIP() << "port 4301 is in use on this machine";
  }
  Sender sender;
  sender.sendImage(3, makeImage(100));
  std::vector<std::uint8_t> buffer(65536);
  Endpoint from;
  const auto n = receiver.receive(buffer, from, 2000ms);
  ASSERT_TRUE(n);
  // 100 image bytes plus the 17-byte header.
  EXPECT_EQ(*n, 117u);
  EXPECT_EQ(from.address, kLoopback);
}

TEST(SenderSend, FailedSendGoesToTheCaller) {
  // Sending to the broadcast address without permission to broadcast fails at once.
  SenderSettings settings;
  settings.receiverAddress = "255.255.255.255";
  // The address is well formed, so construction succeeds and the error appears only when sending.
  Sender sender(settings);
  EXPECT_THROW(sender.sendImage(1, makeImage(20000)), std::system_error);
  // The sender stays usable: the sending socket is not spoiled by the failure.
  EXPECT_THROW(sender.sendImage(2, makeImage(10)), std::system_error);
}

TEST(SenderSettingsCheck, BadAddressesAndPortsAreRefusedNamingTheSetting) {
  struct Case {
    SenderSettings settings;
    std::string field;
  };
  std::vector<Case> cases;
  // Starts from the defaults and changes one setting, so a refusal can come only from that
  // setting.
  auto with = [](auto change) {
    SenderSettings s;
    change(s);
    return s;
  };
  cases.push_back({with([](SenderSettings& s) { s.receiverAddress = "localhost"; }), "receiver address"});
  cases.push_back({with([](SenderSettings& s) { s.receiverAddress = "127.0.0.256"; }), "receiver address"});
  cases.push_back({with([](SenderSettings& s) { s.receiverPort = 0; }), "receiver port"});
  // The settings hold ports as int, so 65536 reaches the check instead of wrapping to 0. The
  // sender port is checked differently: 0 is valid there, so its bad value is -1.
  cases.push_back({with([](SenderSettings& s) { s.receiverPort = 65536; }), "receiver port"});
  cases.push_back({with([](SenderSettings& s) { s.senderPort = -1; }), "tick port"});
  cases.push_back({with([](SenderSettings& s) { s.tickBindAddress = ""; }), "tick bind address"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    try {
      Sender sender(c.settings);
      // Reached only when the constructor did not throw; an exception of another type escapes the
      // handler and fails the test too.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
}

// A sender whose tick loop runs on its own thread, with the clock in the test's hands.
struct TickedSender {
  // Milliseconds, and far from 0, the value lastTickReceived has before a tick.
  static constexpr std::int64_t T = 1'700'000'000'000;
  // Atomic because the loop thread reads it through the clock while the test thread writes it. It
  // and errors are declared before sender, so they outlive the sender that calls back into them.
  std::atomic<std::int64_t> now{T};
  LineCollector errors;
  Sender sender;
  UdpSocket ticker = UdpSocket::bound(Endpoint{kLoopback, 0});

  // The clock captures this, so the object must stay where it was built. Nothing is sent to the
  // receiver port in these tests; it only has to pass the settings check.
  explicit TickedSender(SenderSettings settings = toPort(9))
      : sender(
            std::move(settings), [this] { return now.load(); }, errors.sink()) {}

  // Meaningful only after the loop has bound its socket; until then the port is 0.
  Endpoint tickPort() const { return Endpoint{kLoopback, static_cast<std::uint16_t>(sender.boundTickPort())}; }

  // Sends a tick and waits until the loop has taken it.
  void tickAt(std::int64_t time, std::span<const std::uint8_t> content = std::vector<std::uint8_t>{1}) {
    tickFrom(ticker, time, content);
  }
  void tickFrom(UdpSocket& from, std::int64_t time, std::span<const std::uint8_t> content) {
    // The clock must be set before the datagram leaves, because the loop stamps the tick with the
    // time it reads on arrival. In the other order it could store the old time and the wait would
    // run out. Each call needs a new time, or the wait is satisfied by the tick before.
    now = time;
    from.sendTo(content, tickPort());
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(waitFor([&] { return sender.lastTickReceived.load() == time; }));
  }
};

TEST(SenderTicks, WindowIsOpenFor5000MsAfterATick) {
  TickedSender t;
  EXPECT_FALSE(t.sender.StreamingRunning()) << "no tick yet";
  // Declared after the sender so that it is destroyed first: the loop has to end while the sender
  // still exists.
  TickThread loop(t.sender);
  ASSERT_TRUE(waitFor([&] { return t.sender.boundTickPort() != 0; }));

  t.tickAt(TickedSender::T);
  EXPECT_TRUE(t.sender.StreamingRunning());
  t.now = TickedSender::T + 4999;
  EXPECT_TRUE(t.sender.StreamingRunning());
  // The end of the window is exclusive: 4999 ms after the tick is inside, 5000 ms is outside.
  t.now = TickedSender::T + 5000;
  EXPECT_FALSE(t.sender.StreamingRunning());

  // A further tick extends the window from its own time.
  t.tickAt(TickedSender::T + 6000);
  // 6000 + 4999: the window counts from the second tick, not from the end of the first window.
  t.now = TickedSender::T + 10999;
  EXPECT_TRUE(t.sender.StreamingRunning());
  t.now = TickedSender::T + 11000;
  EXPECT_FALSE(t.sender.StreamingRunning());
}

TEST(SenderTicks, NotRunningBeforeAnyTickOnTheRealClock) {
  Sender sender(toPort(9));
  EXPECT_EQ(sender.lastTickReceived.load(), 0);
  EXPECT_FALSE(sender.StreamingRunning());
}

TEST(SenderTicks, AnyContentFromAnyLocalAddressIsATick) {
  TickedSender t;
  TickThread loop(t.sender);
  ASSERT_TRUE(waitFor([&] { return t.sender.boundTickPort() != 0; }));
  // The times rise by one so that each wait can be met only by the tick just sent.
  t.tickAt(TickedSender::T + 1, std::vector<std::uint8_t>{});                 // empty
  t.tickAt(TickedSender::T + 2, makeImage(1500));                             // longer than the buffer
  t.tickAt(TickedSender::T + 3, std::vector<std::uint8_t>{'s', 't', 'o', 'p'});  // content means nothing
  UdpSocket other = UdpSocket::bound(Endpoint{0x7F000002, 0});                 // 127.0.0.2
  t.tickFrom(other, TickedSender::T + 4, std::vector<std::uint8_t>{0});
}

TEST(SenderTicks, SecondCallWhileTheLoopRunsReturnsAtOnce) {
  TickedSender t;
  TickThread loop(t.sender);
  ASSERT_TRUE(waitFor([&] { return t.sender.boundTickPort() != 0; }));
  const int port = t.sender.boundTickPort();

  t.sender.tickReceiver();  // on this thread: must not block or open a second socket

  // A second call that cleared the shared state on its way out would show here as a false flag or
  // another port.
  EXPECT_TRUE(t.sender.running.load());
  EXPECT_EQ(t.sender.boundTickPort(), port);
  t.tickAt(TickedSender::T + 100);  // the first loop still serves ticks
  EXPECT_FALSE(loop.finished());
}

TEST(SenderTicks, StopClosesTheSocketWithinTheReceiveTimeout) {
  TickedSender t;
  TickThread loop(t.sender);
  ASSERT_TRUE(waitFor([&] { return t.sender.boundTickPort() != 0; }));
  // Read before the stop, while the socket is known to be open.
  const auto port = static_cast<std::uint16_t>(t.sender.boundTickPort());

  const auto asked = std::chrono::steady_clock::now();
  // The loop sees the flag only between receives, so it may first sit out the wait it is in.
  t.sender.running = false;
  ASSERT_TRUE(loop.waitUntilFinished(5000ms));
  const auto took = std::chrono::steady_clock::now() - asked;
  // One receive time-out of 250 ms, with room for a slow (sanitized) build.
  EXPECT_LT(took, 2000ms);
  EXPECT_FALSE(t.sender.running.load());
  // The port is free again: the socket is closed.
  EXPECT_NO_THROW(UdpSocket::bound(Endpoint{kLoopback, port}));
}

TEST(SenderTicks, EveryReceiveTimeoutIsReported) {
  TickedSender t;
  TickThread loop(t.sender);
  // No tick is sent, so the loop must time out. A second line proves that it went on after the
  // first time-out.
  ASSERT_TRUE(waitFor([&] { return t.errors.lines().size() >= 2; }));
  EXPECT_TRUE(t.errors.contains("Sender.tickReceiver"));
  EXPECT_EQ(t.sender.lastTickReceived.load(), 0);
  EXPECT_TRUE(t.sender.running.load()) << "a time-out does not end the loop";
}

TEST(SenderTicks, TakenPortEndsTheLoopAndStreamingNeverStarts) {
  // Keeps the port occupied until the test ends, so the sender cannot bind it.
  UdpSocket holder = UdpSocket::bound(Endpoint{kLoopback, 0});
  SenderSettings settings = toPort(9);
  settings.senderPort = holder.localEndpoint().port;
  LineCollector errors;
  Sender sender(settings, &DateTimeHelper::CurrentUnixTimeMillis, errors.sink());

  // Called on the test's own thread, so a loop that ran in spite of the failed bind would hang the
  // test.
  sender.tickReceiver();  // returns: there is nothing to loop on

  EXPECT_FALSE(sender.running.load());
  EXPECT_EQ(sender.boundTickPort(), 0);
  EXPECT_FALSE(sender.StreamingRunning());
  EXPECT_TRUE(errors.contains("cannot open the tick socket")) << ::testing::PrintToString(errors.lines());
  EXPECT_TRUE(errors.contains(std::to_string(settings.senderPort)));
}

TEST(SenderTicks, WiderBindAddressTakesTicksSentToLoopback) {
  SenderSettings settings = toPort(9);
  settings.tickBindAddress = "0.0.0.0";
  TickedSender t(settings);
  TickThread loop(t.sender);
  ASSERT_TRUE(waitFor([&] { return t.sender.boundTickPort() != 0; }));
  t.tickAt(TickedSender::T + 1);
}

TEST(TickThreadStop, StopRightAfterStartDoesNotLeaveTheLoopRunning) {
  // The stop may come before the new thread has entered the loop; it must
  // still end it rather than be overwritten by the loop's start.
  for (int i = 0; i < 5; ++i) {
    // The inner block destroys the thread object at once, while the sender lives on, so its flag
    // can be read after the stop. How far the thread gets varies from run to run, hence the
    // repetition.
    Sender sender(toPort(9), &DateTimeHelper::CurrentUnixTimeMillis, [](std::string_view) {});
    { TickThread loop(sender); }
    EXPECT_FALSE(sender.running.load());
  }
}

TEST(TickThreadStop, ReportsALoopThatCouldNotStart) {
  UdpSocket holder = UdpSocket::bound(Endpoint{kLoopback, 0});
  SenderSettings settings = toPort(9);
  settings.senderPort = holder.localEndpoint().port;
  Sender sender(settings, &DateTimeHelper::CurrentUnixTimeMillis, [](std::string_view) {});
  TickThread loop(sender);
  // A loop that ended by itself counts as finished, without a stop having been asked for.
  EXPECT_TRUE(loop.waitUntilFinished(2000ms));
  EXPECT_FALSE(sender.running.load());
}

}  // namespace
}  // namespace rehabvr::streaming
