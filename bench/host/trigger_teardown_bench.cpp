// Tearing down many trigger colliders that overlap their neighbours: N trigger boxes
// in a row, each overlapping the next two, so the physics server holds about 2N
// contacts and as many pairs in its broad phase. The scene change that destroys them,
// the quit lifecycle and the end of the world should each grow linearly with N.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/physics/collider.hpp"
#include "host/physics/physics_world.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace {

using namespace rehabvr::host;

std::unique_ptr<World> overlapping_triggers(int n) {
  WorldSettings settings;
  settings.frame_duration = 0.02;
  settings.physics_step = 0.02;
  auto w = std::make_unique<World>(nullptr, settings);
  w->set_scene_loader([](World&, const std::string&) {});
  for (int i = 0; i < n; ++i) {
    auto& node = w->create_node("Volume");
    node.set_position({0.4f * static_cast<float>(i), 0.0f, 0.0f});
    auto& c = node.add_component<Collider>();
    c.isTrigger = true;
  }
  w->step();  // frame at 0: no physics step yet
  w->step();  // the first step finds the contacts
  return w;
}

enum class Teardown { SceneChange, Shutdown, WorldEnds };

void run(benchmark::State& state, Teardown how) {
  const int n = static_cast<int>(state.range(0));
  std::size_t contacts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = overlapping_triggers(n);
    contacts = w->physics().contact_count();
    state.ResumeTiming();
    switch (how) {
      case Teardown::SceneChange: w->load_scene("empty"); break;
      case Teardown::Shutdown: w->shutdown(); break;
      case Teardown::WorldEnds: w.reset(); break;
    }
    if (w) benchmark::DoNotOptimize(w->physics().collider_count());
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.counters["contacts"] = static_cast<double>(contacts);
  state.SetComplexityN(n);
}

void BM_TriggerSceneChange(benchmark::State& state) { run(state, Teardown::SceneChange); }
void BM_TriggerShutdown(benchmark::State& state) { run(state, Teardown::Shutdown); }
void BM_TriggerWorldEnds(benchmark::State& state) { run(state, Teardown::WorldEnds); }

// For comparison: making the scene and its first physics step (not a teardown).
void BM_TriggerSetUp(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto w = overlapping_triggers(n);
    benchmark::DoNotOptimize(w->physics().contact_count());
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_TriggerSetUp)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_TriggerSceneChange)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Iterations(3)  // each iteration builds its scene first (not timed)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_TriggerShutdown)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Arg(160'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_TriggerWorldEnds)->Arg(10'000)->Arg(40'000)->Iterations(3)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
