// Trigger notifications per physics step: N colliders (finger tips, small solid
// spheres) move through a 10 x 10 grid of 100 trigger volumes. Every mover travels
// along one row of volumes and wraps around, so about half of them touch a volume at
// any time and enters and exits happen on most steps. One frame runs exactly one
// physics step; the time per iteration is the whole frame (physics, notifications,
// the counting components).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/physics/collider.hpp"
#include "host/physics/physics_world.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace {

using namespace rehabvr::host;

struct Counter : Component {
  explicit Counter(long long* n) : n(n) {}
  void on_trigger_enter(Collider&) override { ++*n; }
  void on_trigger_stay(Collider&) override { ++*n; }
  void on_trigger_exit(Collider&) override { ++*n; }
  long long* n;
};

constexpr int kGrid = 10;         // volumes per row and rows
constexpr float kSpacing = 3.0f;  // between volume centres
constexpr float kRowLength = kGrid * kSpacing;

void BM_TriggerVolumes(benchmark::State& state) {
  const int movers = static_cast<int>(state.range(0));
  WorldSettings settings;
  settings.frame_duration = 0.02;
  settings.physics_step = 0.02;
  World world(nullptr, settings);
  long long notifications = 0;

  for (int row = 0; row < kGrid; ++row)
    for (int col = 0; col < kGrid; ++col) {
      auto& v = world.create_node("Volume");
      v.set_position({col * kSpacing, 0.0f, row * kSpacing});
      auto& c = v.add_component<Collider>();
      c.size = {1.5f, 1.5f, 1.5f};
      c.isTrigger = true;
      v.add_component<Counter>(&notifications);
    }
  std::vector<SceneNode*> nodes;
  std::vector<float> speed;
  for (int i = 0; i < movers; ++i) {
    auto& n = world.create_node("Finger");
    n.set_tag("Hand");
    const int row = i % kGrid;
    // Spread along the row and a little across it, each at its own speed.
    n.set_position({std::fmod(i * 0.737f, kRowLength) - 1.5f, 0.3f * std::sin(i * 1.3f), row * kSpacing});
    auto& c = n.add_component<Collider>();
    c.shape = ColliderShape::Sphere;
    c.radius = 0.1f;
    n.add_component<Counter>(&notifications);
    nodes.push_back(&n);
    speed.push_back(0.03f + 0.02f * static_cast<float>(i % 7) / 6.0f);  // 1.5 .. 2.5 m/s
  }
  world.step();  // frame at scene time 0: no physics step yet
  auto move = [&] {
    for (int i = 0; i < movers; ++i) {
      Vec3 p = nodes[i]->position();
      p.x += speed[i];
      if (p.x > kRowLength - 1.5f) p.x -= kRowLength;
      nodes[i]->set_position(p);
    }
  };
  for (int i = 0; i < 20; ++i) {  // reach the steady state
    move();
    world.step();
  }
  notifications = 0;
  long long contacts = 0;
  for (auto _ : state) {
    move();
    world.step();
    contacts += static_cast<long long>(world.physics().contact_count());
  }
  const double steps = static_cast<double>(state.iterations());
  state.counters["notifications/step"] = static_cast<double>(notifications) / steps;
  state.counters["contacts/step"] = static_cast<double>(contacts) / steps;
  state.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TriggerVolumes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
