// The capture loop's costs at the stream's size, 854 x 480:
//
//  - capture to wire: JPEG encoding and sendImage per frame, as the send thread
//    does it, against TurboJPEG encoding into a kept buffer and a plain loop
//    of sendto calls with the same datagrams (goal: at most 1.15), and the heap
//    allocations per frame of the send thread's work (goal: none);
//  - the main thread's cost of one capture (a frame of the world with the
//    capture loop drawing, reading back and filling the mailbox) against
//    drawing and reading back alone (goal: at most 1.1);
//  - the frames per second the whole pipeline sustains when it captures at
//    every frame (TimeFrame 0), with the send thread encoding and sending.
//
// The program prints the ratios after the table. Drawing needs the host's
// renderer (EGL surfaceless, Mesa); without it the drawing benchmarks say so
// and are skipped.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.hpp"
#include "bench_support.hpp"
#include "components.hpp"
#include "host/registry.hpp"
#include "host/render/camera.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/render/renderer.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "rehabvr/streaming/ImageDataHolder.hpp"
#include "rehabvr/streaming/Jpeg.hpp"
#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "streaming/StreamingOutput.hpp"
#include "streaming/StreamingSendTest.hpp"

namespace {

namespace rs = rehabvr::streaming;
namespace host = rehabvr::host;

constexpr int kWidth = 854;
constexpr int kHeight = 480;
constexpr int kQuality = 30;  // the capture loop's default

const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> rgb = rehabvr::bench::room_picture(kWidth, kHeight);
  return rgb;
}

// The datagrams go to a socket with room for a few frames.
struct Sink : rehabvr::bench::LoopbackSink {
  Sink() : LoopbackSink(1 << 20) {}
};

// The send thread's work for one frame.
void BM_EncodeAndSendImage(benchmark::State& state) {
  Sink sink;
  rs::SenderSettings settings;
  settings.receiverPort = sink.port();
  rs::Sender sender(settings);
  rs::JpegEncoder encoder;
  std::int32_t id = 1;
  // One frame first: the encoder's and the sender's buffers are made once.
  sender.sendImage(id++, encoder.encode(picture(), {kWidth, kHeight}, kQuality));
  const std::uint64_t before = allocationCount();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto jpeg = encoder.encode(picture(), {kWidth, kHeight}, kQuality);
    sender.sendImage(id++, jpeg);
    bytes = jpeg.size();
  }
  state.counters["allocs/frame"] =
      static_cast<double>(allocationCount() - before) / static_cast<double>(state.iterations());
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeAndSendImage)->Unit(benchmark::kMicrosecond);

// The floor: TurboJPEG into a buffer kept across frames, then the frame's
// datagrams (cut once, before the loop) with plain sendto calls.
void BM_EncodeAndPlainSendto(benchmark::State& state) {
  Sink sink;
  rs::UdpSocket client;
  const sockaddr_in to = rs::Endpoint{0x7F000001, static_cast<std::uint16_t>(sink.port())}.toSockaddr();
  tjhandle handle = tjInitCompress();
  std::vector<unsigned char> buffer(tjBufSize(kWidth, kHeight, TJSAMP_420));
  unsigned char* out = buffer.data();
  unsigned long size = buffer.size();
  tjCompress2(handle, picture().data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, kQuality,
              TJFLAG_NOREALLOC);
  const std::vector<rs::Packet> datagrams = rs::ImageDataHolder(1, std::span(buffer.data(), size)).Parts();
  for (auto _ : state) {
    out = buffer.data();
    size = buffer.size();
    tjCompress2(handle, picture().data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, kQuality,
                TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(size);
    for (const rs::Packet& d : datagrams) {
      const ssize_t sent =
          ::sendto(client.fd(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      benchmark::DoNotOptimize(sent);
    }
  }
  tjDestroy(handle);
  state.counters["datagrams"] = static_cast<double>(datagrams.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeAndPlainSendto)->Unit(benchmark::kMicrosecond);

// A sender that is always on (no ticks needed) and sends for real.
class AlwaysOnSender : public rs::Sender {
 public:
  using Sender::Sender;
  bool StreamingRunning() const override { return true; }
};

// A small room: a table, a case on it and a tray, in front of the eye.
struct Room {
  host::World world;
  host::render::Camera* camera = nullptr;
  rs::StreamingSendTest* capture = nullptr;
  rs::StreamingOutput output;
  Sink sink;

  explicit Room(bool withCapture) {
    auto& eye = world.create_node("Eye");
    eye.set_position({0, 1.4f, 0});
    camera = &eye.add_component<host::render::Camera>();
    const struct {
      const char* name;
      glm::vec3 at, size;
      glm::vec4 colour;
    } parts[] = {{"Table", {0, 0.75f, 1.2f}, {1.2f, 0.05f, 0.8f}, {0.55f, 0.35f, 0.2f, 1}},
                 {"Case", {-0.2f, 0.85f, 1.2f}, {0.3f, 0.15f, 0.2f}, {0.2f, 0.3f, 0.7f, 1}},
                 {"Tray", {0.3f, 0.79f, 1.1f}, {0.35f, 0.02f, 0.25f}, {0.8f, 0.8f, 0.8f, 1}}};
    for (const auto& p : parts) {
      auto& node = world.create_node(p.name);
      node.set_position(p.at);
      auto& mesh = node.add_component<host::render::MeshRenderer>();
      mesh.size = p.size;
      mesh.material().color = p.colour;
    }
    if (withCapture) {
      output.sender.receiverPort = sink.port();
      output.sender.senderPort = 0;
      // The tick loop's line per 250-ms wait would only clutter the table.
      output.make_sender = [](const rs::SenderSettings& s) {
        return std::make_unique<AlwaysOnSender>(s, &rs::DateTimeHelper::CurrentUnixTimeMillis, [](std::string_view) {});
      };
      world.provide(&output);
      capture = &eye.add_component<rs::StreamingSendTest>();
      capture->Camera = *camera;
      capture->TimeFrame = 0.0f;
    }
  }
  ~Room() {
    world.shutdown();
    world.provide<rs::StreamingOutput>(nullptr);
  }
};

bool renderer_ok(benchmark::State& state, host::World& world) {
  auto& r = host::render::renderer_of(world);
  if (!r.available()) state.SkipWithError(("no renderer: " + r.error()).c_str());
  return r.available();
}

void BM_RenderAndReadBack(benchmark::State& state) {
  Room room(false);
  if (!renderer_ok(state, room.world)) return;
  std::vector<std::uint8_t> rgb;
  auto& renderer = host::render::renderer_of(room.world);
  for (auto _ : state) {
    renderer.render(*room.camera, kWidth, kHeight, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the world whose capture loop captures at every frame: the main
// thread draws, reads back and fills the mailbox. The send thread's encoding
// and sending of that picture is waited for outside the timed part, so that
// the figure is the main thread's own cost and not the two threads competing
// for the processor (BM_PipelineFps shows them together).
void BM_FrameWithCapture(benchmark::State& state) {
  Room room(true);
  if (!renderer_ok(state, room.world)) return;
  room.world.step();
  for (auto _ : state) {
    room.world.step();
    state.PauseTiming();
    while (room.capture->framesSent() < room.capture->captures()) std::this_thread::yield();
    state.ResumeTiming();
  }
  state.counters["captures"] = static_cast<double>(room.capture->captures());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameWithCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pipeline flat out: frames of the world (capturing at every one) for a
// second of wall time; frames sent per second by the send thread.
void BM_PipelineFps(benchmark::State& state) {
  Room room(true);
  if (!renderer_ok(state, room.world)) return;
  room.world.step();
  for (auto _ : state) {
    const auto sentBefore = room.capture->framesSent();
    const auto capturesBefore = room.capture->captures();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) room.world.step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["sent_fps"] = static_cast<double>(room.capture->framesSent() - sentBefore) / seconds;
    state.counters["capture_fps"] = static_cast<double>(room.capture->captures() - capturesBefore) / seconds;
  }
}
BENCHMARK(BM_PipelineFps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Drawing one picture of each bundled scene, a frame after its start, from the
// scene's own camera or else from the XR rig's centre eye.
struct BundledScene {
  const char* directory;  // below the scene directory
  const char* name;
};
constexpr BundledScene kBundledScenes[] = {{"", "example"}, {"session", "session"}, {"demo", "WoundDressing"}};

void BM_SceneRender(benchmark::State& state, BundledScene scene) {
  host::Registry registry;
  rehabvr::register_all_components(registry);
  host::runner::RunOptions options;
  options.scene = scene.name;
  options.scenes_dir = std::string(REHABVR_SCENES_DIR) + "/" + scene.directory;
  host::runner::SessionRunner runner(registry, options);
  std::ostringstream out, err;
  runner.set_output(out, err);
  if (runner.prepare() != 0) {
    state.SkipWithError(("the scene does not load: " + err.str()).c_str());
    return;
  }
  runner.step();
  host::World& world = runner.world();
  host::render::Camera* camera = world.find_component<host::render::Camera>();
  if (!camera) {
    host::SceneNode* eye = world.find("CenterEyeAnchor");
    auto& node = world.create_node("BenchEye");
    if (eye) {
      node.set_position(eye->position());
      node.set_rotation(eye->rotation());
    }
    camera = &node.add_component<host::render::Camera>();
  }
  if (!renderer_ok(state, world)) return;
  std::vector<std::uint8_t> rgb;
  auto& renderer = host::render::renderer_of(world);
  for (auto _ : state) {
    renderer.render(*camera, kWidth, kHeight, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      if (!median && fromMedian_[name]) continue;
      fromMedian_[name] = median;
      time_[name] = run.GetAdjustedRealTime();
      counters_[name] = run.counters;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const char* a, const char* b) {
      return time_.count(a) && time_.count(b) && time_[b] > 0 ? time_[a] / time_[b] : 0.0;
    };
    std::printf("\ncapture to wire: encode + sendImage / encode + plain sendto: %.3f (goal: at most 1.15)\n",
                ratio("BM_EncodeAndSendImage", "BM_EncodeAndPlainSendto"));
    if (counters_.count("BM_EncodeAndSendImage"))
      std::printf("allocations per frame, encode + sendImage: %.2f\n",
                  static_cast<double>(counters_["BM_EncodeAndSendImage"]["allocs/frame"]));
    if (time_.count("BM_FrameWithCapture"))
      std::printf("main thread: frame with capture / render + read-back alone: %.3f (goal: at most 1.1)\n",
                  ratio("BM_FrameWithCapture", "BM_RenderAndReadBack"));
    if (counters_.count("BM_PipelineFps"))
      std::printf("pipeline at %d x %d, TimeFrame 0: %.1f captures/s, %.1f frames sent/s\n", kWidth, kHeight,
                  static_cast<double>(counters_["BM_PipelineFps"]["capture_fps"]),
                  static_cast<double>(counters_["BM_PipelineFps"]["sent_fps"]));
  }

 private:
  std::map<std::string, double> time_;
  std::map<std::string, bool> fromMedian_;
  std::map<std::string, benchmark::UserCounters> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const BundledScene& scene : kBundledScenes) {
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the library keeps what it registers.
    benchmark::RegisterBenchmark((std::string("BM_SceneRender/") + scene.name).c_str(), BM_SceneRender, scene)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
