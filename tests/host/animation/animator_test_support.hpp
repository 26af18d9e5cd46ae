#pragma once
// A World with the host's components registered, scenes read from JSON text, and a
// scratch directory for asset files. Frames are 0.1 s long so that playback times are
// easy to read.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/animation/animator.hpp"
#include "host/host_components.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host::testing {

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rehabvr-anim-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a scratch directory");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name) << text;
  }

 private:
  std::filesystem::path path_;
};

// Frames of 0.1 s; physics steps of 0.02 s.
inline WorldSettings tenth_second_frames(std::string scene_directory = {}) {
  WorldSettings s;
  s.frame_duration = 0.1;
  s.physics_step = 0.02;
  s.scene_directory = std::move(scene_directory);
  return s;
}

inline Registry host_registry() {
  Registry r;
  register_host_components(r);
  return r;
}

class AnimatorWorld : public ::testing::Test {
 protected:
  AnimatorWorld()
      : registry(host_registry()),
        world(&registry, tenth_second_frames(scratch.path().string())),
        files(registry, scratch.path().string()) {}

  // Loads a scene and expects it to load cleanly.
  void load(const nlohmann::json& scene) {
    const auto errors = files.load_text(world, scene.dump(), "scene.json");
    ASSERT_TRUE(errors.empty()) << joined(errors);
  }
  std::vector<std::string> load_errors(const nlohmann::json& scene) {
    return files.load_text(world, scene.dump(), "scene.json");
  }

  Animator& animator(const std::string& path) {
    SceneNode* n = world.find_path(path);
    if (!n) throw std::runtime_error("no node " + path);
    Animator* a = n->get_component<Animator>();
    if (!a) throw std::runtime_error("no Animator on " + path);
    return *a;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) world.step();
  }
  std::vector<std::string> errors() const { return world_log().texts(LogLevel::Error); }
  const Log& world_log() const { return const_cast<World&>(world).log(); }

  // A node carrying one Animator with the given controller (inline object or asset path).
  static nlohmann::json animated(const std::string& name, const nlohmann::json& controller) {
    return {{"name", name},
            {"components", nlohmann::json::array({{{"type", "Animator"}, {"controller", controller}}})}};
  }

  ScratchDir scratch;
  Registry registry;
  World world;
  SceneFiles files;
};

}  // namespace rehabvr::host::testing
