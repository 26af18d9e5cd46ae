// Scene host core benchmarks:
// - per-frame host cost (World::step) with N components doing trivial update work,
//   against a plain loop making the same virtual calls on the same objects (counter
//   "ratio"), and a plain loop over objects of its own for reference;
// - routines waiting on staggered times: cost per frame against the number that wake;
// - loading a 10k-node scene file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"
#include "scene_text.hpp"

namespace {

using namespace rehabvr::host;

class Tick : public Component {
 public:
  static constexpr const char* kTypeName = "Tick";
  static void bind(Binder<Tick>& b) {
    b.field("speed", &Tick::speed)
        .field("label", &Tick::label)
        .field("target", &Tick::target)
        .field("onTick", &Tick::onTick)
        .op("Bump", &Tick::Bump);
  }
  void update() override { count += speed; }
  void Bump() { ++count; }
  float speed = 1.0f;
  float count = 0.0f;
  std::string label;
  Ref<SceneNode> target;
  EventHook onTick;
};

const Registry& registry() {
  static const Registry r = [] {
    Registry reg;
    reg.add_component<Tick>();
    return reg;
  }();
  return r;
}

// The plain loop's objects: as large as a Tick, allocated one by one as components are.
struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void update() = 0;
};
struct Plain : PlainBase {
  void update() override { count += speed; }
  float speed = 1.0f;
  float count = 0.0f;
  char pad[sizeof(Tick) - sizeof(PlainBase) - 2 * sizeof(float)];
};

// One component per node, every node a child of one of 100 roots.
void populate(World& w, int n) {
  std::vector<SceneNode*> roots;
  roots.reserve(100);
  for (int i = 0; i < 100; ++i) roots.push_back(&w.create_node(fmt::format("Root{}", i)));
  for (int i = 0; i < n; ++i)
    w.create_node(fmt::format("N{}", i), roots[static_cast<std::size_t>(i % 100)]).add_component<Tick>();
}

void BM_HostFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  World w(&registry());
  populate(w, n);
  w.step();  // starts
  // The plain loop calls update() on the very same objects, in the same order: the
  // ratio is the host's own cost, not the memory layout of the components.
  std::vector<Component*> plain = w.find_components<Component>(true);
  double host_s = 0.0, plain_s = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    w.step();
    const auto t1 = std::chrono::steady_clock::now();
    for (Component* c : plain) c->update();
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    host_s += std::chrono::duration<double>(t1 - t0).count();
    plain_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["ratio"] = host_s / plain_s;
  state.counters["plain_ns_per_call"] = plain_s * 1e9 / (static_cast<double>(state.iterations()) * n);
  state.counters["host_ns_per_component"] = host_s * 1e9 / (static_cast<double>(state.iterations()) * n);
}
BENCHMARK(BM_HostFrame)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The plain loop alone, for reference.
void BM_PlainVirtualLoop(benchmark::State& state) {
  std::vector<std::shared_ptr<PlainBase>> plain;
  plain.reserve(static_cast<std::size_t>(state.range(0)));
  for (int i = 0; i < state.range(0); ++i) plain.push_back(std::make_shared<Plain>());
  for (auto _ : state) {
    for (auto& p : plain) p->update();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainVirtualLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

TimedRoutine staggered(double first, double period) {
  co_await wait_seconds(first);
  while (true) co_await wait_seconds(period);
}

// `waiting` routines; `wake` of them wake in every frame (0: none ever wakes).
void BM_RoutinesWaiting(benchmark::State& state) {
  const int waiting = static_cast<int>(state.range(0));
  const int wake = static_cast<int>(state.range(1));
  WorldSettings s;
  s.frame_duration = 0.01;
  World w(&registry(), s);
  Tick& owner = w.create_node("Owner").add_component<Tick>();
  const int frames_per_cycle = wake ? waiting / wake : 1;
  const double period = frames_per_cycle * s.frame_duration;
  for (int i = 0; i < waiting; ++i) {
    const double first = wake ? ((i % frames_per_cycle) + 1) * s.frame_duration : 1e9;
    owner.start_routine("Wait", staggered(first, period));
  }
  w.step();
  for (auto _ : state) w.step();
  state.counters["woken_per_frame"] = wake;
  state.counters["ns_per_woken"] = wake ? benchmark::Counter(static_cast<double>(state.iterations()) * wake,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert)
                                        : benchmark::Counter(0);
}
BENCHMARK(BM_RoutinesWaiting)
    ->Args({10000, 0})
    ->Args({10000, 10})
    ->Args({10000, 100})
    ->Args({10000, 1000})
    ->Args({100000, 100})
    ->Unit(benchmark::kMicrosecond);

std::string scene_text(int nodes) { return rehabvr::bench::scene_text(nodes, "Tick"); }

void BM_LoadSceneFile(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("rehabvr-core-bench-{}", getpid());
  std::filesystem::create_directories(dir);
  const std::string text = scene_text(nodes);
  std::ofstream(dir / "big.json") << text;
  SceneFiles files(registry(), dir.string());
  for (auto _ : state) {
    auto w = std::make_unique<World>(&registry());
    const auto errors = files.load(*w, "big");
    if (!errors.empty()) state.SkipWithError(errors.front().c_str());
    benchmark::DoNotOptimize(w->roots().size());
    state.PauseTiming();  // the world's destruction is not part of the load
    w.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = nodes;
  state.counters["bytes"] = static_cast<double>(text.size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadSceneFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
