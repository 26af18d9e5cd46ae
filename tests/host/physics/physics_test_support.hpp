#pragma once
// A World stepped one physics step per frame, and a component that writes down every
// trigger notification it receives.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host/physics/collider.hpp"
#include "host/physics/physics_world.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host::testing {

// Notifications in the order they arrived: "<receiver> enter|stay|exit <other> [<other tag>]".
using Events = std::vector<std::string>;

class TriggerRecorder : public Component {
 public:
  explicit TriggerRecorder(Events* out, bool with_tag = false) : out_(out), with_tag_(with_tag) {}
  void on_trigger_enter(Collider& other) override { record("enter", other); }
  void on_trigger_stay(Collider& other) override { record("stay", other); }
  void on_trigger_exit(Collider& other) override { record("exit", other); }

 private:
  void record(const char* phase, Collider& other) {
    std::string line = fmt::format("{} {} {}", node().name(), phase, other.node().name());
    if (with_tag_) line += " [" + other.node().tag() + "]";
    out_->push_back(std::move(line));
  }
  Events* out_;
  bool with_tag_;
};

inline WorldSettings one_step_per_frame() {
  WorldSettings s;
  s.frame_duration = 0.02;
  s.physics_step = 0.02;
  return s;
}

class PhysicsTest : public ::testing::Test {
 protected:
  PhysicsTest() : world(nullptr, one_step_per_frame()) {
    // The first frame is at scene time 0 and runs no physics step; every later frame runs one.
    world.step();
  }

  // Steps one frame (one physics step) and returns the notifications it delivered.
  Events step() {
    events.clear();
    world.step();
    return events;
  }

  SceneNode& node(const std::string& name, Vec3 position, SceneNode* parent = nullptr) {
    SceneNode& n = world.create_node(name, parent);
    n.set_position(position);
    return n;
  }
  Collider& box(SceneNode& n, Vec3 size, bool trigger) {
    auto& c = n.add_component<Collider>();
    c.shape = ColliderShape::Box;
    c.size = size;
    c.isTrigger = trigger;
    return c;
  }
  Collider& sphere(SceneNode& n, float radius, bool trigger) {
    auto& c = n.add_component<Collider>();
    c.shape = ColliderShape::Sphere;
    c.radius = radius;
    c.isTrigger = trigger;
    return c;
  }
  TriggerRecorder& record(SceneNode& n, bool with_tag = false) {
    return n.add_component<TriggerRecorder>(&events, with_tag);
  }

  World world;
  Events events;
};

}  // namespace rehabvr::host::testing
