// Scene loads that do not stall a frame: 1k- to 20k-node scene files loaded with
// load_scene_async while frames go on.
// - BM_AsyncLoadFrames/units:<units a frame>/from_big:<0|1>: frames paced at 72 per
//   second (the rest of each frame is slept, as on the headset, so the file's reading
//   and parsing runs beside them), from the request until the load is done and the new
//   components have started; from a one-node scene, or from the 10k-node scene itself
//   (taken out in the swap frame; its teardown follows the load). Counters:
//     longest_vs_plain      the longest main-thread frame of the load against the median
//                           frame of the 10k-node scene without a load, paced the same
//                           way: since the new scene enters whole in one frame, the swap
//                           frame (BM_ChangePhases measures each phase; goal at most 3
//                           for the build and the teardown); wall clock, so a frame the
//                           scheduler of a shared machine interrupted counts
//                           (p99_vs_plain: the 99th percentile);
//     longest_cpu_vs_plain  the same on the main thread's CPU clock: the work of the
//                           frame without the time given to other programs;
//     frames, at_72fps_s    the frames the load took and their seconds at 72 fps;
//     hot_frame_ms          a plain frame back to back (caches warm), for reference.
// - BM_AsyncLoadTotal / BM_SyncLoadTotal: the time from the request until the load is
//   done, frames back to back, against the synchronous load of the same file (counter
//   "vs_sync" of the async benchmark, goal at most 1.2).
// - BM_LoadTotalsInTurn: the same two loads taken in turn, ten of each; the ratio of
//   their medians ("median_vs_sync"), steadier than the two benchmarks apart on a
//   shared machine.
// - BM_ChangePhases/nodes:<n>/from:<0 hub|1 same size>: a change to a scene of n nodes
//   (1k, 5k, 20k) at the default units a frame, frames paced at 72 per second, split into
//   its phases: the build (the new scene made off the world while the old one runs), the
//   swap frame (the old scene leaves, the new one enters with awake and on_enable) and
//   the teardown (the old scene told and freed; its first frame, which also starts every
//   new component as the frame after a synchronous load does, is start_cpu_vs_plain).
//   Counters: frames of each phase (build_frames, teardown_frames, total_frames from the
//   request to the end of the teardown); the longest frame of each phase
//   against the median paced frame of the old scene, on the main thread's CPU clock
//   (build_cpu_vs_plain, swap_cpu_vs_plain, teardown_cpu_vs_plain; goal at most 3 for
//   build and teardown) and on the wall clock (..._wall_vs_plain); the swap frame in
//   milliseconds against a synchronous load of the same scene from the same old scene
//   (swap_ms, sync_load_ms, swap_vs_sync). From the hub the swap frame is the new scene's
//   entry alone; from a scene of the same size it also takes the old scene out.
#include <benchmark/benchmark.h>
#include <time.h>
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
    b.field("speed", &Busy::speed)
        .field("label", &Busy::label)
        .field("target", &Busy::target)
        .field("onTick", &Busy::onTick)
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

// Time on the main thread's own clock (CPU time of the thread): unlike the wall
// clock it does not count the time the scheduler of a shared machine gave to others.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct FrameTime {
  double wall;
  double cpu;
};

// Steps one frame and measures it; then sleeps out the rest of the frame (72 frames a
// second), as the headset's compositor does, so that every frame, with a load or
// without, begins with the caches that a paced frame finds.
struct PacedFrames {
  explicit PacedFrames(Clock::duration every) : every(every), next(Clock::now() + every) {}
  FrameTime step(World& w) {
    const auto a = Clock::now();
    const double c = thread_seconds();
    w.step();
    const FrameTime t{seconds(Clock::now() - a), thread_seconds() - c};
    std::this_thread::sleep_until(next);
    next += every;
    return t;
  }
  Clock::duration every;
  Clock::time_point next;
};

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

double percentile_99(std::vector<double> v) {
  const std::size_t k = v.size() * 99 / 100;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// From the hub scene (from_big 0) or from the loaded 10k-node scene (1: the old scene's
// teardown is part of the load) to the 10k-node scene.
void BM_AsyncLoadFrames(benchmark::State& state) {
  Files files;
  SceneFiles scenes(registry(), files.dir.string());
  const auto frame = std::chrono::microseconds(13889);
  double longest = 0.0, p99 = 0.0, plain = 0.0, longest_cpu = 0.0, plain_cpu = 0.0, hot = 0.0, frames = 0.0, wall = 0.0;
  WorldSettings settings;
  if (state.range(0) >= 0) settings.load_units_per_frame = static_cast<std::size_t>(state.range(0));
  const bool from_big = state.range(1) != 0;
  for (auto _ : state) {
    World w(&registry(), settings);
    scenes.install(w);
    w.load_scene(from_big ? "big" : "hub");
    w.step();
    PacedFrames paced(frame);
    // Frames of the 10k-node scene without a load, paced as the frames of the load:
    // the medians of 100. The same scene is loaded, so these are the frames the load
    // ends with (or, from the hub, the frames after it).
    std::vector<double> calm, calm_cpu;
    auto plain_frames = [&] {
      for (int i = 0; i < 100; ++i) {
        const FrameTime t = paced.step(w);
        calm.push_back(t.wall);
        calm_cpu.push_back(t.cpu);
      }
    };
    if (from_big) plain_frames();
    const auto t0 = Clock::now();
    AsyncOperation op = w.load_scene_async("big");
    std::vector<double> loading, loading_cpu;
    bool started = false;
    while (!started) {
      if (op.is_done()) started = true;  // one more frame: the last components start
      const FrameTime t = paced.step(w);
      loading.push_back(t.wall);
      loading_cpu.push_back(t.cpu);
    }
    wall += seconds(Clock::now() - t0);
    if (!from_big) plain_frames();
    // The same frames back to back, caches warm: what a frame costs on an idle core.
    std::vector<double> back_to_back;
    for (int i = 0; i < 50; ++i) {
      const auto a = Clock::now();
      w.step();
      back_to_back.push_back(seconds(Clock::now() - a));
    }
    const double worst = *std::max_element(loading.begin(), loading.end());
    longest += worst;
    longest_cpu += *std::max_element(loading_cpu.begin(), loading_cpu.end());
    // The 99th percentile: the longest frame on a machine shared with other work is
    // sometimes one the scheduler interrupted.
    p99 += percentile_99(loading);
    plain += median(calm);
    plain_cpu += median(calm_cpu);
    hot += median(back_to_back);
    frames += static_cast<double>(loading.size());
    state.SetIterationTime(worst);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["longest_ms"] = longest / it * 1e3;
  state.counters["plain_frame_ms"] = plain / it * 1e3;
  state.counters["longest_vs_plain"] = longest / plain;
  state.counters["p99_vs_plain"] = p99 / plain;
  state.counters["longest_cpu_ms"] = longest_cpu / it * 1e3;
  state.counters["longest_cpu_vs_plain"] = longest_cpu / plain_cpu;
  state.counters["hot_frame_ms"] = hot / it * 1e3;
  state.counters["frames"] = frames / it;
  state.counters["at_72fps_s"] = frames / it / 72.0;
  state.counters["wall_s"] = wall / it;
}
// Units a frame: -1 the default (WorldSettings::load_units_per_frame), else the number;
// from the hub scene or from the 10k-node scene itself.
BENCHMARK(BM_AsyncLoadFrames)
    ->ArgNames({"units", "from_big"})
    ->Args({-1, 0})
    ->Args({-1, 1})
    ->Args({40, 0})
    ->Args({200, 0})
    ->Args({800, 0})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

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

// The two loads in turn, ten of each, so that both meet the same state of a shared
// machine; the ratio of the medians (counter "median_vs_sync", goal at most 1.2).
void BM_LoadTotalsInTurn(benchmark::State& state) {
  Files files;
  SceneFiles scenes(registry(), files.dir.string());
  auto timed_load = [&](bool async) {
    World w(&registry());
    scenes.install(w);
    w.load_scene("hub");
    w.step();
    const auto a = Clock::now();
    if (async) {
      AsyncOperation op = w.load_scene_async("big");
      while (!op.is_done()) w.step();
    } else {
      w.load_scene("big");
    }
    return seconds(Clock::now() - a);
  };
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> sync, async;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      sync.push_back(timed_load(false));
      async.push_back(timed_load(true));
    }
    state.SetIterationTime(async.back());
  }
  state.counters["sync_median_ms"] = median(sync) * 1e3;
  state.counters["async_median_ms"] = median(async) * 1e3;
  state.counters["median_vs_sync"] = median(async) / median(sync);
}
BENCHMARK(BM_LoadTotalsInTurn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Scenes of 1k, 5k and 20k nodes and a one-node hub, in a directory of their own.
struct SizedFiles {
  SizedFiles() : dir(std::filesystem::temp_directory_path() / fmt::format("rehabvr-change-bench-{}", getpid())) {
    std::filesystem::create_directories(dir);
    for (int n : {1000, 5000, 20000}) {
      const std::string text = scene_text(n);
      std::ofstream(dir / fmt::format("old{}.json", n)) << text;
      std::ofstream(dir / fmt::format("new{}.json", n)) << text;
    }
    std::ofstream(dir / "hub.json") << R"({"nodes": [{"name": "Hub", "components": [{"type": "Busy"}]}]})";
  }
  ~SizedFiles() { std::filesystem::remove_all(dir); }
  SizedFiles(const SizedFiles&) = delete;
  SizedFiles& operator=(const SizedFiles&) = delete;
  std::filesystem::path dir;
};

void BM_ChangePhases(benchmark::State& state) {
  static const SizedFiles files;
  SceneFiles scenes(registry(), files.dir.string());
  const int nodes = static_cast<int>(state.range(0));
  const std::string old_scene = state.range(1) != 0 ? fmt::format("old{}", nodes) : "hub";
  const std::string new_scene = fmt::format("new{}", nodes);
  const auto frame = std::chrono::microseconds(13889);
  struct Longest {
    double cpu = 0.0, wall = 0.0;
    void take(const FrameTime& t) {
      cpu = std::max(cpu, t.cpu);
      wall = std::max(wall, t.wall);
    }
  };
  double build_frames = 0, teardown_frames = 0, total_frames = 0;
  double build_cpu = 0, build_wall = 0, swap_cpu = 0, swap_wall = 0, td_cpu = 0, td_wall = 0;
  double plain_cpu = 0, plain_wall = 0, sync_load = 0, start_cpu = 0;
  for (auto _ : state) {
    {
      // The synchronous load of the same scene, from the same old scene.
      World w(&registry());
      scenes.install(w);
      w.load_scene(old_scene);
      w.step();
      const auto a = Clock::now();
      w.load_scene(new_scene);
      sync_load += seconds(Clock::now() - a);
    }
    World w(&registry());
    scenes.install(w);
    w.load_scene(old_scene);
    w.step();
    PacedFrames paced(frame);
    std::vector<double> calm, calm_cpu;
    for (int i = 0; i < 100; ++i) {
      const FrameTime t = paced.step(w);
      calm.push_back(t.wall);
      calm_cpu.push_back(t.cpu);
    }
    AsyncOperation op = w.load_scene_async(new_scene);
    Longest build, td;
    FrameTime swap{};
    int built = 0, torn = 0;
    for (;;) {
      const FrameTime t = paced.step(w);
      if (op.is_done()) {
        swap = t;
        break;
      }
      if (getenv("REHABVR_BENCH_FRAMES")) fmt::print(stderr, "build frame {}: {:.3f} ms\n", built, t.cpu * 1e3);
      build.take(t);
      ++built;
    }
    // The frame after the swap starts every new component (as the frame after a
    // synchronous load does) beside the first slice of the teardown.
    const FrameTime start = paced.step(w);
    while (w.tearing_down()) {
      const FrameTime t = paced.step(w);
      if (getenv("REHABVR_BENCH_FRAMES")) fmt::print(stderr, "teardown frame {}: {:.3f} ms\n", torn, t.cpu * 1e3);
      td.take(t);
      ++torn;
    }
    build_frames += built;
    teardown_frames += torn;
    total_frames += built + 2 + torn;
    const double pc = median(calm_cpu), pw = median(calm);
    plain_cpu += pc;
    plain_wall += pw;
    build_cpu += build.cpu / pc;
    build_wall += build.wall / pw;
    swap_cpu += swap.cpu;
    swap_wall += swap.wall;
    start_cpu += start.cpu / pc;
    td_cpu += torn ? td.cpu / pc : 0.0;
    td_wall += torn ? td.wall / pw : 0.0;
    state.SetIterationTime(swap.wall);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["build_frames"] = build_frames / it;
  state.counters["teardown_frames"] = teardown_frames / it;
  state.counters["total_frames"] = total_frames / it;
  state.counters["plain_cpu_ms"] = plain_cpu / it * 1e3;
  state.counters["build_cpu_vs_plain"] = build_cpu / it;
  state.counters["build_wall_vs_plain"] = build_wall / it;
  state.counters["swap_cpu_vs_plain"] = swap_cpu / plain_cpu;
  state.counters["swap_wall_vs_plain"] = swap_wall / plain_wall;
  state.counters["start_cpu_vs_plain"] = start_cpu / it;
  state.counters["teardown_cpu_vs_plain"] = td_cpu / it;
  state.counters["teardown_wall_vs_plain"] = td_wall / it;
  state.counters["swap_ms"] = swap_wall / it * 1e3;
  state.counters["swap_cpu_ms"] = swap_cpu / it * 1e3;
  state.counters["sync_load_ms"] = sync_load / it * 1e3;
  state.counters["swap_vs_sync"] = swap_wall / sync_load;
}
BENCHMARK(BM_ChangePhases)
    ->ArgNames({"nodes", "from"})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({20000, 1})
    ->Args({20000, 0})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
