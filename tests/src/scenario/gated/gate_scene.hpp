#pragma once
// Scenes for the gated steps and the step reporters: a session scene with the
// element/step runner (../session_support.hpp) plus trigger volumes far from
// its own nodes, and movers (small sphere colliders with a tag) that a test puts
// into a volume and takes out again; the host's physics delivers the entries.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../session_support.hpp"
#include "host/log.hpp"
#include "host/scene_node.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr::testing::gated {

// A 0.5 m trigger box at (x, 0, 0) with the given components after its collider.
inline json volume(const std::string& name, float x, json components) {
  json comps = json::array({{{"type", "Collider"}, {"shape", "Box"}, {"size", {0.5, 0.5, 0.5}}, {"isTrigger", true}}});
  for (auto& c : components) comps.push_back(std::move(c));
  return {{"name", name}, {"position", {x, 0, 0}}, {"components", std::move(comps)}};
}

// A mover: a small solid sphere with a tag, resting high above every volume.
inline json mover(const std::string& name, const std::string& tag, float x) {
  return {{"name", name},
          {"tag", tag},
          {"position", {x, 10, 0}},
          {"components", json::array({{{"type", "Collider"}, {"shape", "Sphere"}, {"radius", 0.02}}})}};
}

inline json call(const std::string& target, const std::string& component, const std::string& op, json arg = nullptr) {
  json c = {{"target", target}, {"component", component}, {"operation", op}};
  if (!arg.is_null()) c["arg"] = std::move(arg);
  return json::array({std::move(c)});
}

inline const json kRunnerRef = {{"node", "Progress_Manager"}, {"component", "ProgressManagerTesting"}};

// One session (its own World) with the helpers to drive it.
class VolumeSession {
 public:
  VolumeSession() { set_launch_record(launch_record(nullptr, "en-US")); }

  // Loads the session scene of `recipe` with `extra` nodes and the movers "Tip"
  // (tag Hand, the finger tip), "TipLower" (tag hand), "Item" (tag Item) and
  // "Plain" (untagged), then runs the start frame.
  void load(const SceneRecipe& recipe, json extra) {
    json scene = make_scene(recipe);
    for (auto& n : extra) scene["nodes"].push_back(std::move(n));
    scene["nodes"].push_back(mover("Tip", "Hand", 20));
    scene["nodes"].push_back(mover("TipLower", "hand", 21));
    scene["nodes"].push_back(mover("Item", "Item", 22));
    scene["nodes"].push_back(mover("Plain", "Untagged", 23));
    s.load(scene);
    s.run_until(0.0);
  }

  host::SceneNode& node(const std::string& name) {
    host::SceneNode* n = s.world().find_any(name);
    if (!n) throw std::runtime_error("no node " + name);
    return *n;
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) s.world().step();
  }

  // Puts the mover into the volume's centre for a few physics steps and takes it
  // back to where it rested (one entry, one leave).
  void touch(const std::string& volume_name, const std::string& mover_name = "Tip") {
    host::SceneNode& m = node(mover_name);
    const host::Vec3 rest = m.position();
    m.set_position(node(volume_name).position());
    frames(4);
    m.set_position(rest);
    frames(4);
  }

  // The runner as a hook or the trainee script reaches it.
  scenario::ProgressManagerTesting& runner() {
    return s.component<scenario::ProgressManagerTesting>("Progress_Manager");
  }
  Probe& probe() { return s.component<Probe>("Probe"); }
  std::vector<std::string> errors() { return s.log().texts(host::LogLevel::Error); }

  Session s;
};

}  // namespace rehabvr::testing::gated
