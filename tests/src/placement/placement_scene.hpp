#pragma once
// Placement components in a real World read from JSON scenes: frames of 1/64 s (exact
// in binary, so ramp times and waits land on frames), every component class and the
// Probe registered. The rig, recenter nodes and stations come from support/rig_scene.hpp.
#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "placement/Koule_anim.hpp"
#include "support/component_world.hpp"
#include "support/probe.hpp"
#include "support/rig_scene.hpp"

namespace rehabvr::testing {

inline constexpr double kFrame = 1.0 / 64.0;

class PlacementScene : public ::testing::Test {
 protected:
  PlacementScene() : world_(&registry(), settings()), files_(registry(), std::string()) {}

  // Loads the scene; a scene with errors fails the test with every error.
  void load(const json& nodes) {
    const json scene = {{"nodes", nodes}};
    auto errors = files_.load_text(world_, scene.dump(), "placement.json");
    std::string all;
    for (auto& e : errors) all += e + "\n";
    if (!errors.empty()) throw std::runtime_error(all);
  }

  host::World& world() { return world_; }
  host::SceneNode& node(const std::string& name) {
    host::SceneNode* n = name.find('/') == std::string::npos ? world_.find_any(name) : world_.find_path(name);
    if (!n) throw std::runtime_error("no node " + name);
    return *n;
  }
  template <class T>
  T& component(const std::string& name) {
    T* c = node(name).get_component<T>();
    if (!c) throw std::runtime_error("no such component on " + name);
    return *c;
  }
  host::SceneNode& rig() { return node("CameraRig"); }
  host::SceneNode& eye() { return node("CenterEyeAnchor"); }
  placement::Koule_anim& sphere() { return component<placement::Koule_anim>("FadeSphere"); }
  float alpha() { return sphere().alpha(); }
  Probe& probe() { return component<Probe>("Probe"); }
  void call(host::Component& c, const std::string& op, const host::HookArg& arg = {}) { registry().call(c, op, arg); }
  // Runs frames up to and including the one at scene time t.
  void run_until(double t) { world_.run_until(t); }
  std::size_t errors() { return world_.log().texts(host::LogLevel::Error).size(); }

  static json probe_node() { return {{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}}; }

 private:
  static host::Registry& registry() {
    static host::Registry r = test_support::registry_with<Probe>();
    return r;
  }
  static host::WorldSettings settings() {
    host::WorldSettings s;
    s.frame_duration = kFrame;
    return s;
  }

  host::World world_;
  host::SceneFiles files_;
};

}  // namespace rehabvr::testing
