#pragma once
// Scenes of trigger volumes read from scene files and run by a real World: fingers
// (small sphere colliders) are moved between frames and the host's physics delivers
// enter, stay and leave. Every frame is one physics step of 0.02 s. The hooks under
// test call Probe.Hit(label), which writes down the label with the frame and time.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/animation/animator.hpp"
#include "host/audio.hpp"
#include "host/physics/collider.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "support/component_world.hpp"

namespace rehabvr::triggers::testing {

using json = nlohmann::json;

class Probe : public host::Component {
 public:
  static constexpr const char* kTypeName = "Probe";
  static void bind(host::Binder<Probe>& b) { b.op("Hit", &Probe::Hit); }
  struct Call {
    std::string label;
    long long frame;
    double time;
  };
  std::vector<Call> calls;
  void Hit(std::string label) { calls.push_back({std::move(label), world().frame(), time()}); }
};

// A hook calling Probe.Hit with each label in turn.
inline json hit(std::initializer_list<const char*> labels) {
  json h = json::array();
  for (const char* l : labels)
    h.push_back({{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", l}});
  return h;
}
inline json hit(const char* label) { return hit({label}); }

inline json position(float x, float y = 0.0f, float z = 0.0f) { return json::array({x, y, z}); }

// A finger tip: a small solid sphere with a tag, outside every volume to begin with.
inline json finger(const std::string& name, const std::string& tag = "Hand", float x = -5.0f) {
  return {{"name", name},
          {"tag", tag},
          {"position", position(x, 0, 0)},
          {"components", json::array({{{"type", "Collider"}, {"shape", "Sphere"}, {"radius", 0.05}}})}};
}

// A 1 m trigger box at x with the given components after its collider.
inline json volume(const std::string& name, float x, json components) {
  json comps =
      json::array({{{"type", "Collider"}, {"shape", "Box"}, {"size", position(1, 1, 1)}, {"isTrigger", true}}});
  for (auto& c : components) comps.push_back(std::move(c));
  return {{"name", name}, {"position", position(x, 0, 0)}, {"components", comps}};
}

inline json audio_source(const std::string& name, double clip_length) {
  return {{"name", name},
          {"components",
           json::array({{{"type", "AudioSource"}, {"clip", {{"name", name + "-clip"}, {"length", clip_length}}}}})}};
}

// A node with an Animator whose controller has one state of `length` seconds and a
// "speed" parameter that starts at 0 (the animation waits for a volume to drive it).
inline json animated(const std::string& name, const std::string& state, double length) {
  json ctl = {{"name", name + "-controller"},
              {"parameters", {{{"name", "speed"}, {"type", "Float"}, {"default", 0}}}},
              {"states", {{{"name", state}, {"length", length}}, {{"name", "Other"}, {"length", 1}}}}};
  return {{"name", name}, {"components", json::array({{{"type", "Animator"}, {"controller", ctl}}})}};
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

using test_support::one_step_per_frame;

class TriggerScene : public ::testing::Test {
 protected:
  TriggerScene()
      : registry(test_support::registry_with<Probe>()), world(&registry, one_step_per_frame()), files(registry, ".") {}

  // Loads the nodes (plus the Probe) and runs the first frame, which starts the
  // components and runs no physics step.
  void load(json nodes) {
    nodes.push_back({{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}});
    const auto errors = files.load_text(world, json{{"nodes", nodes}}.dump(), "scene.json");
    ASSERT_TRUE(errors.empty()) << joined(errors);
    world.step();
  }

  host::SceneNode& node(const std::string& path) {
    host::SceneNode* n = world.find_path(path);
    if (!n) throw std::runtime_error("no node " + path);
    return *n;
  }
  template <class T>
  T& component(const std::string& path) {
    T* c = node(path).get_component<T>();
    if (!c) throw std::runtime_error("no such component on " + path);
    return *c;
  }
  void move(const std::string& path, float x, float y = 0.0f) { node(path).set_position({x, y, 0.0f}); }

  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world.step();
  }
  // Steps the frames that `seconds` of scene time take.
  void run_for(double seconds) { step(static_cast<int>(std::lround(seconds / world.frame_duration()))); }

  Probe& probe() { return component<Probe>("Probe"); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& c : probe().calls) out.push_back(c.label);
    return out;
  }
  std::size_t count(const std::string& label) {
    std::size_t n = 0;
    for (const auto& c : probe().calls) n += c.label == label;
    return n;
  }
  std::vector<std::string> errors() { return world.log().texts(host::LogLevel::Error); }

  host::Registry registry;
  host::World world;
  host::SceneFiles files;
};

}  // namespace rehabvr::triggers::testing
