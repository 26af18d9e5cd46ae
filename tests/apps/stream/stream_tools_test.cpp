// `rehabvr stream send` and `rehabvr stream receive` as processes: the sender's
// pacing, and the receiver under a bounded loopback flood (it keeps ticking,
// printing and completing real frames, holds bounded memory, and stops at
// Ctrl-C at once).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"
#include "rehabvr/streaming/ImageDataHolder.hpp"
#include "rehabvr/streaming/Jpeg.hpp"
#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace rs = rehabvr::streaming;
using namespace std::chrono_literals;
using rehabvr::test_support::Process;
using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001;

// Sanitizer builds run the receiver several times slower and keep freed memory
// in quarantine: under them a flood drops more real frames in the kernel and
// resident memory says nothing about what the receiver holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

int freePort() {
  rs::UdpSocket s = rs::UdpSocket::bound(rs::Endpoint{kLoopback, 0});
  return s.localEndpoint().port;
}

// A small picture: one packet per frame.
std::vector<std::uint8_t> smallJpeg(std::uint8_t shade) {
  std::vector<std::uint8_t> rgb(160 * 120 * 3, shade);
  rs::JpegEncoder encoder;
  const auto jpeg = encoder.encode(rgb, {160, 120}, 50);
  return {jpeg.begin(), jpeg.end()};
}

// Peak resident memory of a running process, in kB (0 when unknown).
long peakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Counts the datagrams that arrive on a socket of its own (the ticks).
class TickCounter {
 public:
  TickCounter()
      : thread_([this] {
          std::vector<std::uint8_t> buffer(64);
          while (!stop_) {
            rs::Endpoint from;
            if (socket_.receive(buffer, from, 20ms)) ++count_;
          }
        }) {}
  ~TickCounter() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return port_; }
  int count() const { return count_.load(); }

 private:
  rs::UdpSocket socket_ = rs::UdpSocket::bound(rs::Endpoint{kLoopback, 0});
  int port_ = socket_.localEndpoint().port;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

// Floods a port for a bounded time and count: forged frame starts claiming
// 8 MiB, short garbage, and (with `validFrames`) complete one-packet frames.
class Flood {
 public:
  Flood(int port, bool validFrames, std::chrono::milliseconds duration, std::size_t maxDatagrams = 400000)
      : thread_([=, this] {
          const sockaddr_in to = rs::Endpoint{kLoopback, static_cast<std::uint16_t>(port)}.toSockaddr();
          rs::Packet forged(rs::ImageDataHolder::HEADER_LENGTH + rs::ImageDataHolder::MAX_PART_SIZE, 0xAB);
          const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
          const auto valid = rs::ImageDataHolder(1, std::vector<std::uint8_t>(600, 7)).Parts()[0];
          rs::Packet frame = valid;
          const auto put = [](rs::Packet& p, std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
          };
          put(forged, 0, 1);
          put(forged, 8, 8 * 1024 * 1024);
          put(forged, 12, 1);
          forged[16] = 0;
          const auto end = SteadyClock::now() + duration;
          for (std::uint32_t i = 0; i < maxDatagrams && !stop_ && SteadyClock::now() < end; ++i) {
            const rs::Packet* d = nullptr;
            if (validFrames) {
              put(frame, 4, 1000000 + i);
              d = &frame;
            } else if (i % 2 == 0) {
              put(forged, 4, 1000000 + i);
              d = &forged;
            }
            const std::uint8_t* data = d ? d->data() : garbage.data();
            const std::size_t size = d ? d->size() : garbage.size();
            if (::sendto(socket_.fd(), data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) ++sent_;
          }
          done_ = true;
        }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  bool done() const { return done_; }
  std::uint64_t sent() const { return sent_; }

 private:
  rs::UdpSocket socket_;
  std::atomic<bool> stop_{false}, done_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

TEST(StreamSendTool, PacesItsFramesAlsoRightAfterTheWaitForTicks) {
  TempDir dir("stream-tools");
  std::vector<std::string> args = {REHABVR_EXE, "stream", "send"};
  for (int i = 0; i < 3; ++i) {
    const auto jpeg = smallJpeg(static_cast<std::uint8_t>(40 + 60 * i));
    args.push_back(dir.write("f" + std::to_string(i) + ".jpg", std::string(jpeg.begin(), jpeg.end())));
  }
  rs::UdpSocket frames = rs::UdpSocket::bound(rs::Endpoint{kLoopback, 0});
  const int tickPort = freePort();
  const std::vector<std::string> options = {
      "--fps", "5", "--port", std::to_string(frames.localEndpoint().port), "--tick-port", std::to_string(tickPort)};
  args.insert(args.end(), options.begin(), options.end());
  Process send(args, dir / "send.out", dir / "send.err");
  ASSERT_TRUE(send.waitForOutput("waiting for ticks", 20s)) << send.err();
  // Longer than a frame interval without a tick: two of the tick loop's
  // 250-ms waits have passed.
  const auto waits = [&] {
    const std::string out = send.out();
    std::size_t n = 0;
    for (auto at = out.find("no tick received"); at != std::string::npos; at = out.find("no tick received", at + 1))
      ++n;
    return n;
  };
  const auto waitDeadline = SteadyClock::now() + 20s;
  while (waits() < 2 && SteadyClock::now() < waitDeadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(waits(), 2u) << send.out();

  // Ticks every 100 ms; the three frames arrive 1/5 s apart, the first two too.
  rs::UdpSocket ticker;
  std::vector<SteadyClock::time_point> arrivals;
  std::vector<std::uint8_t> buffer(65536);
  auto nextTick = SteadyClock::now();
  const auto deadline = SteadyClock::now() + 20s;
  while (arrivals.size() < 3 && SteadyClock::now() < deadline) {
    if (SteadyClock::now() >= nextTick) {
      const std::uint8_t t = 1;
      ticker.sendTo(std::span(&t, 1), rs::Endpoint{kLoopback, static_cast<std::uint16_t>(tickPort)});
      nextTick += 100ms;
    }
    rs::Endpoint from;
    if (frames.receive(buffer, from, 10ms)) arrivals.push_back(SteadyClock::now());
  }
  ASSERT_EQ(arrivals.size(), 3u) << send.out() << send.err();
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], 150ms) << "frames " << i << " and " << i + 1 << " came back to back";
  }
  EXPECT_EQ(send.wait(10s), 0) << send.err();
  EXPECT_THAT(send.out(), HasSubstr("sent 3 frame(s)"));
}

TEST(StreamReceiveTool, KeepsTickingPrintingAndCompletingRealFramesUnderAFlood) {
  TempDir dir("stream-tools");
  TickCounter ticks;
  Process receive({REHABVR_EXE, "stream", "receive", "--port", "0", "--tick-port", std::to_string(ticks.port()),
                   "--tick-ms", "100", "--seconds", "4", "--save", dir / "frames"},
                  dir / "receive.out", dir / "receive.err");
  ASSERT_TRUE(receive.waitForOutput("receiving on", 20s)) << receive.err();
  // The receiver's own port, bound by it: no other test can have it.
  const int port = rehabvr::test_support::receivingPort(receive.out());
  ASSERT_NE(port, 0) << receive.out();

  rs::Sender real(rs::SenderSettings{.receiverPort = port, .senderPort = 0}, &rs::DateTimeHelper::CurrentUnixTimeMillis,
                  [](std::string_view) {});
  const auto jpeg = smallJpeg(120);
  const int ticksBefore = ticks.count();
  const auto floodStart = SteadyClock::now();
  int realSent = 0;
  {
    Flood flood(port, false, 2500ms);
    // A real stream at 20 fps beside the flood.
    while (!flood.done()) {
      real.sendImage(++realSent, jpeg);
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(flood.sent(), 10000u);
  }
  const double floodSeconds = std::chrono::duration<double>(SteadyClock::now() - floodStart).count();
  const long peakKb = peakResidentKb(receive.pid());
  const int ticksDuring = ticks.count() - ticksBefore;

  const auto exit = receive.wait(20s);
  ASSERT_TRUE(exit) << "the receiver did not stop";
  EXPECT_EQ(*exit, 0) << receive.err();
  // Ticks kept going out every 100 ms (allow for a slow machine: half of them).
  EXPECT_GE(ticksDuring, static_cast<int>(floodSeconds * 10 / 2)) << receive.out();
  // Most of the real frames completed, and were saved.
  std::size_t saved = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "frames")) ++saved;
  EXPECT_GE(saved, static_cast<std::size_t>(realSent * (kSanitized ? 2 : 8) / 10)) << receive.out();
  // Statistics every second, and the run ended on time.
  const std::string out = receive.out();
  const std::regex line(R"(\[ +\d+\.\d s\] \d+ complete)");
  const auto lines = std::distance(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator());
  EXPECT_GE(lines, 3) << out;
  EXPECT_THAT(out, HasSubstr("summary: 4."));
  // Forged starts claiming 8 MiB each cost only what they brought.
  EXPECT_GT(peakKb, 0);
  if (!kSanitized) {
    EXPECT_LT(peakKb, 150 * 1024) << "peak resident memory " << peakKb << " kB";
  }
}

TEST(StreamReceiveTool, StopsAtCtrlCAtOnceUnderAFlood) {
  TempDir dir("stream-tools");
  TickCounter ticks;
  Process receive({REHABVR_EXE, "stream", "receive", "--port", "0", "--tick-port", std::to_string(ticks.port()),
                   "--tick-ms", "100"},
                  dir / "receive.out", dir / "receive.err");
  ASSERT_TRUE(receive.waitForOutput("receiving on", 20s)) << receive.err();
  // The receiver's own port, bound by it: no other test can have it.
  const int port = rehabvr::test_support::receivingPort(receive.out());
  ASSERT_NE(port, 0) << receive.out();
  // Forged starts keep the receiver busy while valid frames pile up behind them.
  Flood forged(port, false, 10s, 2000000);
  Flood flood(port, true, 10s, 2000000);
  // Let the flood reach the receiver for a while (one statistics line).
  ASSERT_TRUE(receive.waitForOutput("[   1.", 10s)) << receive.out();
  const long peakKb = peakResidentKb(receive.pid());
  const auto before = SteadyClock::now();
  receive.signal(SIGINT);
  const auto exit = receive.wait(10s);
  const auto took = SteadyClock::now() - before;
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, 0) << receive.err();
  EXPECT_LT(took, 1s) << "Ctrl-C took " << std::chrono::duration<double>(took).count() << " s";
  EXPECT_THAT(receive.out(), HasSubstr("summary:"));
  if (!kSanitized) {
    EXPECT_LT(peakKb, 150 * 1024) << "peak resident memory " << peakKb << " kB";
  }
}

}  // namespace
