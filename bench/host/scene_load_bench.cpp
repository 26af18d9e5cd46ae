// Scene loads that do not stall a frame: a 10k-node scene file loaded with
// load_scene_async while frames go on.
// - BM_AsyncLoadFrames/<units a frame>: frames paced at 72 per second (the rest of each frame is slept,
//   as on the headset, so the file's reading and parsing runs beside them); the longest
//   main-thread frame from the request until the load is done and the new components
//   have started, against a frame of the loaded scene without a load (counter
//   "longest_vs_plain", goal at most 3), and the frames and wall time the load took.
// - BM_AsyncLoadTotal / BM_SyncLoadTotal: the time from the request until the load is
//   done, frames back to back, against the synchronous load of the same file (counter
//   "vs_sync" of the async benchmark, goal at most 1.2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"
#include "scene_text.hpp"

namespace {

using namespace rehabvr::host;
using Clock = std::chrono::steady_clock;

// A component with work of its own when it is created, started and every frame.
class Busy : public Component {
 public:
  static constexpr const char* kTypeName = "Busy";
  static void bind(Binder<Busy>& b) {
    b.field("speed", &Busy::speed).field("label", &Busy::label).field("target", &Busy::target).field("onTick", &Busy::onTick)
        .op("Bump", &Busy::Bump);
  }
  void awake() override { key = node().name().size() + label.size(); }
  void start() override { count = static_cast<float>(key); }
  void update() override { count += speed; }
  void Bump() { ++count; }
  float speed = 1.0f;
  float count = 0.0f;
  std::size_t key = 0;
  std::string label;
  Ref<SceneNode> target;
  EventHook onTick;
};

const Registry& registry() {
  static const Registry r = [] {
    Registry reg;
    reg.add_component<Busy>();
    return reg;
  }();
  return r;
}

std::string scene_text(int nodes) { return rehabvr::bench::scene_text(nodes, "Busy"); }

struct Files {
  Files() : dir(std::filesystem::temp_directory_path() / fmt::format("rehabvr-load-bench-{}", getpid())) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "big.json") << scene_text(10000);
    std::ofstream(dir / "hub.json") << R"({"nodes": [{"name": "Hub", "components": [{"type": "Busy"}]}]})";
  }
  ~Files() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_AsyncLoadFrames(benchmark::State& state) {
  Files files;
  SceneFiles scenes(registry(), files.dir.string());
  const auto frame = std::chrono::microseconds(13889);
  double longest = 0.0, p99 = 0.0, plain = 0.0, frames = 0.0, wall = 0.0;
  WorldSettings settings;
  settings.load_units_per_frame = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    World w(&registry(), settings);
    scenes.install(w);
    w.load_scene("hub");
    w.step();
    const auto t0 = Clock::now();
    AsyncOperation op = w.load_scene_async("big");
    double worst = 0.0;
    std::vector<double> loading;
    int n = 0;
    auto next = Clock::now() + frame;
    bool started = false;
    while (!started) {
      if (op.is_done()) started = true;  // one more frame: the last components start
      const auto a = Clock::now();
      w.step();
      const double d = seconds(Clock::now() - a);
      worst = std::max(worst, d);
      loading.push_back(d);
      ++n;
      std::this_thread::sleep_until(next);
      next += frame;
    }
    wall += seconds(Clock::now() - t0);
    // Frames of the loaded scene without a load: the median of 50.
    std::vector<double> calm;
    for (int i = 0; i < 50; ++i) {
      const auto a = Clock::now();
      w.step();
      calm.push_back(seconds(Clock::now() - a));
    }
    std::nth_element(calm.begin(), calm.begin() + 25, calm.end());
    longest += worst;
    // The 99th percentile: the longest frame on a machine shared with other work is
    // sometimes one the scheduler interrupted.
    const std::size_t k = loading.size() * 99 / 100;
    std::nth_element(loading.begin(), loading.begin() + static_cast<std::ptrdiff_t>(k), loading.end());
    p99 += loading[k];
    plain += calm[25];
    frames += n;
    state.SetIterationTime(worst);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["longest_ms"] = longest / it * 1e3;
  state.counters["plain_frame_ms"] = plain / it * 1e3;
  state.counters["longest_vs_plain"] = longest / plain;
  state.counters["p99_ms"] = p99 / it * 1e3;
  state.counters["p99_vs_plain"] = p99 / plain;
  state.counters["frames"] = frames / it;
  state.counters["wall_s"] = wall / it;
}
// The default budget of 600 units a frame, and 40.
BENCHMARK(BM_AsyncLoadFrames)->Arg(600)->Arg(40)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

double sync_total = 0.0;

void BM_SyncLoadTotal(benchmark::State& state) {
  Files files;
  SceneFiles scenes(registry(), files.dir.string());
  double total = 0.0;
  for (auto _ : state) {
    World w(&registry());
    scenes.install(w);
    w.load_scene("hub");
    w.step();
    const auto a = Clock::now();
    w.load_scene("big");
    const double d = seconds(Clock::now() - a);
    total += d;
    state.SetIterationTime(d);
  }
  sync_total = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SyncLoadTotal)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_AsyncLoadTotal(benchmark::State& state) {
  Files files;
  SceneFiles scenes(registry(), files.dir.string());
  double total = 0.0;
  for (auto _ : state) {
    World w(&registry());
    scenes.install(w);
    w.load_scene("hub");
    w.step();
    const auto a = Clock::now();
    AsyncOperation op = w.load_scene_async("big");
    while (!op.is_done()) w.step();
    const double d = seconds(Clock::now() - a);
    total += d;
    state.SetIterationTime(d);
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (sync_total > 0) state.counters["vs_sync"] = mean / sync_total;
}
BENCHMARK(BM_AsyncLoadTotal)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
