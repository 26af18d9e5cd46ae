// The cost of the grab and snap logic per physics step. 200 grabbable 4 cm trigger
// boxes (kinematic bodies) lie in a 20 x 10 grid 10 cm apart, 50 snap zones of
// 20 cm cover the same area, and two hands (thumb and finger tips, solid spheres)
// sweep through them, so that tips touch objects and enter and leave zones on
// most steps. One frame runs exactly one physics step.
//
// BM_Colliders has the same nodes, colliders and bodies without the grabbable and
// zone components: the trigger notifications alone. BM_GrabAndSnap adds them with
// the hands open (contact flags, grip checks, zone recognition, the highlight
// rule); BM_GrabAndSnapGripping also closes and opens the hands every 0.3 s, so
// objects are gripped, carried and let go. Counters: allocations per step in the
// timed loop (steady state), trigger contacts per step, objects held at the end. Every
// variant runs the same 1000 steps, so their allocation counts compare directly.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.hpp"
#include "hands/GameDirector.hpp"
#include "hands/MyGrabbableObject_2.hpp"
#include "hands/MyLeftHandTracking.hpp"
#include "hands/MyRightHandTracking.hpp"
#include "hands/SnapDropZone_2.hpp"
#include "host/physics/collider.hpp"
#include "host/physics/physics_world.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace {

using namespace rehabvr;
using host::SceneNode;
using host::Vec3;

enum class Variant { CollidersOnly, Open, Gripping };

struct Hand {
  SceneNode* node;
  SceneNode* thumb;
  SceneNode* finger;
  float phase;
};

struct Field {
  explicit Field(Variant v) : variant(v), world(nullptr, settings()) {
    if (v != Variant::CollidersOnly) world.create_node("GameDirector").add_component<hands::GameDirector>();
    hands_[0] = make_hand("RightHand", "Finger1", "Finger2", true, 0.0f);
    hands_[1] = make_hand("LeftHand", "Finger3", "Finger4", false, 1.7f);
    for (int row = 0; row < 10; ++row)
      for (int col = 0; col < 20; ++col) {
        auto& n = world.create_node("Obj" + std::to_string(row * 20 + col));
        n.set_position({col * 0.1f, 1.0f, row * 0.1f});
        auto& c = n.add_component<host::Collider>();
        c.size = {0.04f, 0.04f, 0.04f};
        c.isTrigger = true;
        auto& b = n.add_component<host::Rigidbody>();
        b.isKinematic = true;
        b.useGravity = false;
        if (v != Variant::CollidersOnly) n.add_component<hands::MyGrabbableObject_2>();
      }
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 10; ++col) {
        auto& z = world.create_node("Zone" + std::to_string(row * 10 + col));
        z.set_position({col * 0.2f + 0.05f, 1.0f, row * 0.2f + 0.05f});
        auto& c = z.add_component<host::Collider>();
        c.size = {0.2f, 0.2f, 0.2f};
        c.isTrigger = true;
        world.create_node(hands::SnapDropZone_2::kHighlightName, &z);
        if (v != Variant::CollidersOnly) {
          auto& zone = z.add_component<hands::SnapDropZone_2>();
          // Recognises no object of the field, so that every variant keeps the same
          // colliders switched on: the zones' cost here is the recognition on every enter
          // and leave and the per-frame highlight rule.
          zone.identification = "Instrument";
        }
      }
    world.step();  // starts, no physics step yet
  }

  static host::WorldSettings settings() {
    host::WorldSettings s;
    s.frame_duration = 0.02;
    s.physics_step = 0.02;
    return s;
  }

  Hand make_hand(const char* name, const char* thumb, const char* finger, bool right, float phase) {
    auto& h = world.create_node(name);
    auto tip = [&](const char* n, float x) -> SceneNode& {
      auto& t = world.create_node(n, &h);
      t.set_local_position({x, 0.0f, 0.0f});
      auto& c = t.add_component<host::Collider>();
      c.shape = host::ColliderShape::Sphere;
      c.radius = 0.015f;
      return t;
    };
    SceneNode& t = tip(thumb, -0.05f);
    SceneNode& f = tip(finger, 0.05f);
    if (variant != Variant::CollidersOnly) {
      if (right) {
        auto& r = h.add_component<hands::MyRightHandTracking>();
        r.Thumb = host::Ref<SceneNode>(t);
        r.OtherFingers.push_back(host::Ref<SceneNode>(f));
      } else {
        auto& l = h.add_component<hands::MyLeftHandTracking>();
        l.Thumb = host::Ref<SceneNode>(t);
        l.OtherFingers.push_back(host::Ref<SceneNode>(f));
      }
    }
    return {&h, &t, &f, phase};
  }

  // Moves the hands along their sweeps over the field; with Gripping, each hand
  // closes to a 3 cm gap for 0.3 s and opens for 0.3 s.
  void frame() {
    const float t = static_cast<float>(world.time());
    for (Hand& h : hands_) {
      const float u = t * 0.7f + h.phase;
      h.node->set_position({1.0f + 0.95f * std::sin(u), 1.0f, 0.45f + 0.45f * std::sin(u * 1.9f)});
      const bool closed = variant == Variant::Gripping && std::fmod(t + h.phase, 0.6f) < 0.3f;
      const float half = closed ? 0.015f : 0.05f;
      h.thumb->set_local_position({-half, 0.0f, 0.0f});
      h.finger->set_local_position({half, 0.0f, 0.0f});
    }
    world.step();
  }

  int held() const {
    int n = 0;
    for (auto* g : world.find_components<hands::MyGrabbableObject_2>())
      n += g->HandGrabbed() != hands::MyGrabbableObject_2::Hand::None;
    return n;
  }

  Variant variant;
  host::World world;
  Hand hands_[2];
};

void run(benchmark::State& state, Variant v) {
  hands::MyGrabbableObject_2::canGrabLeft = hands::MyGrabbableObject_2::canGrabRight = true;
  Field field(v);
  for (int i = 0; i < 300; ++i) field.frame();  // reach the steady state
  const std::size_t errors = field.world.log().texts(host::LogLevel::Error).size();
  long long contacts = 0, held = 0;
  const std::uint64_t allocs_before = allocationCount();
  for (auto _ : state) {
    field.frame();
    contacts += static_cast<long long>(field.world.physics().contact_count());
  }
  const std::uint64_t allocs = allocationCount() - allocs_before;
  held = field.held();
  const double steps = static_cast<double>(state.iterations());
  state.counters["allocs/step"] = static_cast<double>(allocs) / steps;
  state.counters["contacts/step"] = static_cast<double>(contacts) / steps;
  state.counters["held_at_end"] = static_cast<double>(held);
  if (field.world.log().texts(host::LogLevel::Error).size() != errors || errors != 0)
    state.SkipWithError("the scene reported errors");
}

void BM_Colliders(benchmark::State& state) { run(state, Variant::CollidersOnly); }
void BM_GrabAndSnap(benchmark::State& state) { run(state, Variant::Open); }
void BM_GrabAndSnapGripping(benchmark::State& state) { run(state, Variant::Gripping); }
BENCHMARK(BM_Colliders)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrabAndSnap)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrabAndSnapGripping)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
