#pragma once
// Scene files: JSON documents (docs/scene-format.md) that the loader turns into
// nodes and components through the registry's bindings.
#include <stdexcept>
#include <string>
#include <vector>

#include "host/registry.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

// Thrown by SceneFiles::load_into; what() lists every error, one per line.
class SceneLoadError : public std::runtime_error {
 public:
  SceneLoadError(std::vector<std::string> errors);
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  std::vector<std::string> errors_;
};

// The hooks among `hooks` that can be seen to reach themselves: a callback calls an
// operation that invokes (OperationInfo::invokes) a hook whose callbacks lead back.
// One message per group of hooks that reach each other ("<hook>: the hook reaches
// itself through ...").
std::vector<std::string> hook_cycles(const std::vector<LoadContext::HookSite>& hooks, const Registry& registry);

class SceneFiles {
 public:
  SceneFiles(const Registry& registry, std::string directory);

  const std::string& directory() const { return directory_; }
  // Scene names in the directory (file names without ".json"), sorted.
  std::vector<std::string> scene_names() const;
  // Path of a scene's file; throws std::invalid_argument for a name that is not a plain file name.
  std::string path_of(const std::string& scene_name) const;

  // Creates the scene's nodes in `world` and returns the errors met (empty: a clean load).
  // Everything that could be read is created even when there are errors.
  // With `warnings`, what the loader finds doubtful but loads is added there (a hook
  // that reaches itself through the operations it calls, see hook_cycles).
  std::vector<std::string> load(World& world, const std::string& scene_name,
                                std::vector<std::string>* warnings = nullptr) const;
  // Same from JSON text (file_label names it in errors).
  std::vector<std::string> load_text(World& world, const std::string& text, const std::string& file_label,
                                     std::vector<std::string>* warnings = nullptr) const;
  // As load, but throws SceneLoadError when there are errors.
  void load_into(World& world, const std::string& scene_name) const;
  // Why a scene cannot be loaded (no such file, not a scene name), or "" when it can.
  std::string check(const std::string& scene_name) const;
  // Makes this the world's scene loader (World::load_scene / load_scene_async), with
  // check() as the world's scene check.
  void install(World& world) const;

 private:
  std::vector<std::string> load_json(World& world, const nlohmann::json& doc, const std::string& file_label,
                                     std::vector<std::string>* warnings) const;
  const Registry& registry_;
  std::string directory_;
};

}  // namespace rehabvr::host
