#pragma once
// Temporary directories with scene and script files, a registry of the host's
// components plus a probe component, and a small scene with an XR rig, hands, a finger
// tip collider and a trigger zone.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host/errors.hpp"
#include "host/host_components.hpp"
#include "host/input/keyboard.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/world.hpp"

namespace rehabvr::host::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / fmt::format("rehabvr-runner-{}-{}", ::getpid(), counter++);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

 private:
  fs::path path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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
  void Say(std::string text) { log().info("say " + text); }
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
