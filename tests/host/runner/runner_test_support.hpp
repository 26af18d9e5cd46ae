#pragma once
// Temporary directories with scene and script files, a registry of the host's
// components plus a probe component, and a small scene with an XR rig, hands, a finger
// tip collider and a trigger zone.
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host/errors.hpp"
#include "host/host_components.hpp"
#include "host/input/keyboard.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/world.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::host::testing {

namespace fs = std::filesystem;

using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;

// Writes what reaches it: focus, quit, the Space key (checked every frame); operations
// that say something and that fail.
class Probe : public Component {
 public:
  static constexpr const char* kTypeName = "Probe";
  static void bind(Binder<Probe>& b) {
    b.op("Say", &Probe::Say).op("Fail", &Probe::Fail).op("Count", &Probe::Count).op("Poke", &Probe::Poke);
  }
  void update() override {
    if (input::key_down(world(), input::Key::Space)) log().info("Space down");
  }
  void on_application_focus(bool focused) override { log().info(focused ? "focus gained" : "focus lost"); }
  void on_application_quit() override { log().info("application quit"); }
  void Say(const std::string& text) { log().info("say " + text); }
  void Fail() { throw AuthoringError("broken on purpose"); }
  void Count(int n) { log().info(fmt::format("count {}", n)); }
  void Poke(SceneNode* node) { log().info("poke " + node->path()); }
};

inline void register_test_components(Registry& r) {
  register_host_components(r);
  r.add_component<Probe>();
}

// Rig with eye and hands; the right finger tip Finger2 starts at (0, 1, 0); the zone
// (a 0.2 m trigger box at (0, 1, 1)) counts fingers and tells the probe.
inline const char* kRigScene = R"({
  "nodes": [
    {"name": "CameraRig", "components": [{"type": "XrRig"}], "children": [
      {"name": "TrackingSpace", "children": [
        {"name": "CenterEyeAnchor", "position": [0, 1.5, 0]},
        {"name": "RightHand", "components": [{"type": "XrHand", "hand": "Right"}], "children": [
          {"name": "Finger2", "tag": "Finger", "position": [0, 1, 0],
           "components": [{"type": "Collider", "shape": "Sphere", "radius": 0.01}]}]},
        {"name": "LeftHand", "components": [{"type": "XrHand", "hand": "Left"}]}]}]},
    {"name": "Stick", "tag": "Stick", "position": [0.5, 1, 0],
     "components": [{"type": "Collider", "shape": "Sphere", "radius": 0.01}]},
    {"name": "Zone", "position": [0, 1, 1], "components": [
      {"type": "Collider", "shape": "Box", "size": [0.2, 0.2, 0.2], "isTrigger": true},
      {"type": "TouchCounter", "otherTag": "Finger",
       "onTouch": [{"target": "ProbeNode", "component": "Probe", "operation": "Say", "arg": "touched"}]}]},
    {"name": "ProbeNode", "components": [{"type": "Probe"}]},
    {"name": "Lamp"}
  ]
})";

}  // namespace rehabvr::host::testing
