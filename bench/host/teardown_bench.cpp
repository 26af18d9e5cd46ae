// Tearing down a scene of many root nodes: a scene change that destroys N roots
// (each with one child) and the quit lifecycle that destroys them all. Both should
// grow linearly with N.
#include <benchmark/benchmark.h>

#include <memory>

#include <fmt/format.h>

#include "host/world.hpp"

namespace {

using namespace rehabvr::host;

void populate(World& w, int n) {
  for (int i = 0; i < n; ++i) w.create_node("Child", &w.create_node(fmt::format("Root{}", i)));
}

void BM_SceneChangeRemovesRoots(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<World>();
    w->set_scene_loader([](World&, const std::string&) {});
    populate(*w, n);
    w->step();
    state.ResumeTiming();
    w->load_scene("empty");
    benchmark::DoNotOptimize(w->roots().size());
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_SceneChangeRemovesRoots)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_ShutdownRemovesRoots(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<World>();
    populate(*w, n);
    w->step();
    state.ResumeTiming();
    w->shutdown();
    benchmark::DoNotOptimize(w->roots().size());
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ShutdownRemovesRoots)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
