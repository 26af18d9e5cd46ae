// `rehabvr run --stream` against `rehabvr stream receive --save` on loopback,
// both as processes: what reaches the receiver, when pictures are captured,
// and how the run ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <httplib.h>

#include "process.hpp"
#include "rehabvr/streaming/Jpeg.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "support/browser.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace rs = rehabvr::streaming;
using namespace std::chrono_literals;
using rehabvr::test_support::Process;
using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;

// A UDP port of the system's choosing, held until release() so that no other
// test binds it in the meantime.
class PortReservation {
 public:
  int port() const { return port_; }
  void release() { socket_.close(); }

 private:
  rs::UdpSocket socket_ = rs::UdpSocket::bound(rs::Endpoint{0x7F000001, 0});
  int port_ = socket_.localEndpoint().port;
};

int freePort() { return PortReservation().port(); }

constexpr double kTimeFrame = 0.25;
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The trainee's eye looks at a red box in front of a blue background.
std::string streamingScene() {
  return fmt::format(R"({{"nodes": [
  {{"name": "Eye", "position": [0, 1.6, 0], "components": [
    {{"type": "Camera", "backgroundColor": [0.1, 0.2, 0.8, 1]}},
    {{"type": "StreamingSendTest", "TimeFrame": {}, "Width": {}, "Height": {}, "Quality": 80, "Camera": "Eye"}}]}},
  {{"name": "Box", "position": [0, 1.6, 2], "components": [
    {{"type": "MeshRenderer", "mesh": "Box", "sharedMaterial": {{"name": "red", "color": [0.9, 0.1, 0.1, 1]}}}}]}}
]}})",
                     kTimeFrame, kWidth, kHeight);
}

std::vector<nlohmann::json> traceOf(const std::string& path, const std::string& kind) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(slurp(path));
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line);
    if (j["kind"] == kind) events.push_back(std::move(j));
  }
  return events;
}

// A receiver that ticks a run's capture loop every 200 ms for 3 s and saves the
// pictures that arrive in dir/frames.
Process receiveForThreeSeconds(const TempDir& dir, int framePort, int tickPort) {
  return Process({REHABVR_EXE, "stream", "receive", "--port", std::to_string(framePort), "--tick-port",
                  std::to_string(tickPort), "--tick-ms", "200", "--seconds", "3", "--save", dir / "frames"},
                 dir / "receive.out", dir / "receive.err");
}

TEST(StreamRun, ASceneStreamsToTheReceiverWhileItTicksAndStopsCleanly) {
  TempDir dir("stream-run");
  dir.write("scenes/streaming.json", streamingScene());
  PortReservation frameReservation;
  const int framePort = frameReservation.port();
  const int tickPort = freePort();
  const std::string trace = dir / "trace.jsonl";

  // The run waits for ticks; the receiver ticks for 3 s; the run goes on for
  // long enough after that to see the captures stop 5 s after the last tick.
  Process run(
      {REHABVR_EXE, "run", "streaming", "--scenes", dir / "scenes", "--until", "11", "--realtime", "--stream",
       "--stream-port", std::to_string(framePort), "--stream-tick-port", std::to_string(tickPort), "--trace", trace},
      dir / "run.out", dir / "run.err");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForOutput("while ticks arrive", 20s)) << run.out() << run.err();

  frameReservation.release();
  Process receive = receiveForThreeSeconds(dir, framePort, tickPort);
  ASSERT_TRUE(receive.started());
  EXPECT_EQ(receive.wait(30s), 0) << receive.out() << receive.err();
  EXPECT_EQ(run.wait(60s), 0) << run.out() << run.err();

  // Frames 1, 2, 3, ... without a gap, each a picture of the authored size.
  std::map<int, fs::path> frames;
  const std::regex name(R"(frame-(\d+)-id(-?\d+)\.jpg)");
  for (const auto& entry : fs::directory_iterator(dir / "frames")) {
    std::smatch m;
    const std::string file = entry.path().filename().string();
    ASSERT_TRUE(std::regex_match(file, m, name)) << file;
    EXPECT_EQ(std::stoi(m[1]), std::stoi(m[2])) << "frames arrived out of order or with a gap: " << file;
    frames[std::stoi(m[2])] = entry.path();
  }
  ASSERT_GE(frames.size(), 3u) << receive.out();
  EXPECT_EQ(frames.begin()->first, 1);
  EXPECT_EQ(frames.rbegin()->first, static_cast<int>(frames.size()));
  rs::JpegDecoder decoder;
  std::vector<std::uint8_t> rgb;
  for (const auto& [id, path] : frames) {
    const std::string bytes = slurp(path.string());
    const auto size = decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), rgb);
    ASSERT_TRUE(size) << path << ": " << decoder.error();
    EXPECT_EQ(*size, (rs::PictureSize{kWidth, kHeight})) << path;
  }
  // The box in the middle of the picture is red, the corner shows the background.
  const auto at = [&](int x, int y) { return &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3]; };
  const std::uint8_t* centre = at(kWidth / 2, kHeight / 2);
  const std::uint8_t* corner = at(2, 2);
  EXPECT_GT(centre[0], centre[1] + 40);
  EXPECT_GT(centre[0], centre[2] + 40);
  EXPECT_GT(corner[2], corner[0] + 40);

  // Every capture came while ticks were fresh, none before the first one, at
  // most one per TimeFrame of the frame clock; the last came less than 5 s
  // after the last tick, and none after that for the rest of the run.
  const auto captures = traceOf(trace, "stream_capture");
  ASSERT_GE(captures.size(), frames.size());
  double lastTime = -1;
  for (const auto& c : captures) {
    const auto tick = c["data"]["lastTick"].get<std::int64_t>();
    const auto at = c["data"]["unixMs"].get<std::int64_t>();
    EXPECT_GT(tick, 0) << c.dump();
    EXPECT_LT(at - tick, 5000) << c.dump();
    const double time = c["time"].get<double>();
    if (lastTime >= 0) {
      EXPECT_GE(time - lastTime, kTimeFrame - 1e-6) << c.dump();
    }
    lastTime = time;
  }
  const auto& last = captures.back();
  EXPECT_GT(last["data"]["unixMs"].get<std::int64_t>() - last["data"]["lastTick"].get<std::int64_t>(),
            5000 - 3 * 1000 * kTimeFrame)
      << "the captures stopped well before the tick window closed";
  EXPECT_LT(lastTime, 10.0) << "the captures went on to the end of the run";

  // The run ended with both threads of the loop joined.
  EXPECT_THAT(run.out(), HasSubstr("the send and tick threads have ended"));
  EXPECT_THAT(run.out(), ::testing::Not(HasSubstr("Prázný frame")));
}

// The operator's view in a real browser shows what the running scene's camera
// sees: the red box in the middle, the blue background around it.
TEST(StreamRun, ARunningSceneShowsInTheBrowserView) {
  TempDir dir("stream-run");
  dir.write("scenes/streaming.json", streamingScene());
  const int tickPort = freePort();
  Process view({REHABVR_EXE, "stream", "view", "--http", "127.0.0.1:0", "--port", "0", "--tick-port",
                std::to_string(tickPort), "--tick-ms", "200"},
               dir / "view.out", dir / "view.err");
  ASSERT_TRUE(view.waitForOutput("; receiving on", 20s)) << view.out() << view.err();
  std::smatch m;
  const std::string out = view.out();
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(live view on http://127\.0\.0\.1:(\d+)/)"))) << out;
  const int httpPort = std::stoi(m[1]);
  const int framePort = rehabvr::test_support::receivingPort(out);
  ASSERT_NE(framePort, 0) << out;

  Process run({REHABVR_EXE, "run", "streaming", "--scenes", dir / "scenes", "--until", "60", "--realtime", "--stream",
               "--stream-port", std::to_string(framePort), "--stream-tick-port", std::to_string(tickPort)},
              dir / "run.out", dir / "run.err");
  ASSERT_TRUE(run.started());
  httplib::Client client("127.0.0.1", httpPort);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int frames = 0;
  while (frames < 3 && std::chrono::steady_clock::now() < deadline) {
    if (auto res = client.Get("/status.json")) frames = nlohmann::json::parse(res->body)["frames"].get<int>();
    if (frames < 3) std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(frames, 3) << run.out() << view.out();

  const auto shot = rehabvr::test_support::screenshot(fmt::format("http://127.0.0.1:{}/", httpPort), dir);
  ASSERT_FALSE(shot.rgb.empty());
  // The picture sits at the page's left edge below the 44-pixel status bar.
  constexpr int kTop = 44;
  const auto centre = shot.at(kWidth / 2, kTop + kHeight / 2);
  const auto corner = shot.at(3, kTop + 3);
  EXPECT_GT(centre.r, centre.g + 40);
  EXPECT_GT(centre.r, centre.b + 40);
  EXPECT_GT(corner.b, corner.r + 40);
  view.signal(SIGINT);
  EXPECT_EQ(view.wait(10s), 0) << view.err();
}

// Every bundled scene carries a capture loop on its centre eye: the demo streams its
// trainee's view to a real receiver's UDP socket. A scene without one is warned about.
TEST(StreamRun, TheBundledDemoStreamsAndASceneWithoutACaptureLoopIsWarnedAbout) {
  TempDir dir("stream-run");
  const std::string demo = std::string(REHABVR_SCENES_DIR) + "/demo";
  PortReservation frameReservation;
  const int framePort = frameReservation.port();
  const int tickPort = freePort();
  Process run({REHABVR_EXE, "run", "WoundDressing", "--scenes", demo, "--script", demo + "/WoundDressing/trainee.json",
               "--until", "120", "--realtime", "--stream", "--stream-port", std::to_string(framePort),
               "--stream-tick-port", std::to_string(tickPort), "--outbox", dir / "outbox"},
              dir / "run.out", dir / "run.err");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForOutput("while ticks arrive", 20s)) << run.out() << run.err();
  frameReservation.release();
  // The receiver listens until the first frame is saved, however slow the machine, and is
  // then stopped like the run, as at Ctrl-C at the terminal.
  Process receive({REHABVR_EXE, "stream", "receive", "--port", std::to_string(framePort), "--tick-port",
                   std::to_string(tickPort), "--tick-ms", "200", "--save", dir / "frames"},
                  dir / "receive.out", dir / "receive.err");
  ASSERT_TRUE(receive.started());
  const auto saved = [&] {
    std::error_code ec;
    return fs::is_directory(dir / "frames", ec) && !fs::is_empty(dir / "frames", ec);
  };
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!saved() && std::chrono::steady_clock::now() < deadline && !receive.wait(20ms)) {
  }
  receive.signal(SIGINT);
  EXPECT_EQ(receive.wait(30s), 0) << receive.out() << receive.err();
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(60s), 130) << run.out() << run.err();
  EXPECT_THAT(run.err(), ::testing::Not(HasSubstr("no StreamingSendTest")));
  std::size_t frames = 0;
  rs::JpegDecoder decoder;
  std::vector<std::uint8_t> rgb;
  for (const auto& entry : fs::directory_iterator(dir / "frames")) {
    const std::string bytes = slurp(entry.path().string());
    const auto size = decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), rgb);
    ASSERT_TRUE(size) << entry.path() << ": " << decoder.error();
    EXPECT_EQ(*size, (rs::PictureSize{854, 480})) << entry.path();
    ++frames;
  }
  EXPECT_GE(frames, 1u) << receive.out();

  dir.write("scenes/dark.json", R"({"nodes": [{"name": "Eye", "components": [{"type": "Camera"}]}]})");
  Process plain({REHABVR_EXE, "run", "dark", "--scenes", dir / "scenes", "--until", "0.1", "--stream",
                 "--stream-tick-port", std::to_string(freePort())},
                dir / "plain.out", dir / "plain.err");
  EXPECT_EQ(plain.wait(20s), 0) << plain.err();
  EXPECT_THAT(plain.err(), HasSubstr("rehabvr run: --stream: the scene has no StreamingSendTest, so nothing is "
                                     "streamed (put one on the XR rig's centre eye, docs/streaming.md)"));
}

TEST(StreamRun, BadStreamSettingsAreRefusedBeforeTheRun) {
  TempDir dir("stream-run");
  dir.write("scenes/streaming.json", streamingScene());
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--stream-address", "300.1.1.1"},
                                                {"--stream-port", "0"},
                                                {"--stream-tick-port", "70000"}}) {
    std::vector<std::string> args = {REHABVR_EXE,    "run",     "streaming", "--scenes",
                                     dir / "scenes", "--until", "1",         "--stream"};
    args.insert(args.end(), extra.begin(), extra.end());
    Process run(args, dir / "run.out", dir / "run.err");
    EXPECT_EQ(run.wait(20s), 2) << extra[0] << ": " << run.err();
    EXPECT_THAT(run.err(), HasSubstr(extra[0])) << run.err();
  }
}

}  // namespace
