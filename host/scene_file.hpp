#pragma once
// Scene files: JSON documents (docs/scene-format.md) that the loader turns into
// nodes and components through the registry's bindings (host/scene_file.cpp,
// scene_assets.cpp, scene_hooks.cpp, scene_nodes.cpp).
#include <cstddef>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// A scene file read and parsed, its nodes listed in the order they are created (depth
// first, a node before its children). Making one touches no world and no registry, so
// it can be made on any thread. Not copyable: the items point into `doc`.
struct ScenePlan {
  struct Item {
    const nlohmann::json* node;  // nullptr: an entry that is not a node (an error when met)
    int parent;                  // index of the parent's item; -1 for a root
    int index;                   // position in "nodes" or in the parent's "children"
    std::size_t work;            // making it: the node, its components and their authored fields
    std::size_t switch_on;       // switching it on: the node and its components
  };
  std::string label;                // the file, for error lines
  nlohmann::json doc;
  bool valid = false;               // the document is a scene (an object with "nodes")
  std::vector<std::string> errors;  // errors found before any node is made
  std::vector<Item> items;
  std::size_t work = 0;             // making and switching on the whole scene (without references)

  ScenePlan() = default;
  ScenePlan(const ScenePlan&) = delete;
  ScenePlan& operator=(const ScenePlan&) = delete;

  static std::shared_ptr<ScenePlan> from_text(const std::string& text, std::string label);
  static std::shared_ptr<ScenePlan> from_file(const std::string& path, const std::string& scene_name,
                                              const std::string& directory);
};

// Makes a planned scene's nodes for a world, a slice at a time (main thread), off the
// world (World::create_detached_root): first every node with its components and fields,
// then every reference and hook callback (the scene's own nodes first, see
// LoadContext::resolve_node). Nothing in the world sees any of it, and none of its
// components is told anything, until enter() puts the whole scene into the world with
// its authored active flags (World::enter_scene: awake and on_enable node by node in
// creation order, start in the next frame). A unit of work is about the same time in
// every step: making a node, a component or an authored field of a component;
// resolving a reference or hook callback; switching on a node or a component.
class SceneBuild {
 public:
  SceneBuild(World& world, const Registry& registry, std::string directory, std::shared_ptr<const ScenePlan> plan);
  ~SceneBuild();
  SceneBuild(const SceneBuild&) = delete;
  SceneBuild& operator=(const SceneBuild&) = delete;

  // Does about `budget` units (at least one step: a node with its components, a
  // reference); true once the scene is built, ready to enter.
  bool advance(std::size_t budget);
  // The units of entering: switching on every node and component.
  std::size_t entry_units() const;
  // Builds what is left and puts the scene into the world (once).
  void enter();
  // Lets go of a scene that never entered (on the main thread: its components are freed).
  void drop();
  bool done() const { return phase_ == Phase::Done; }
  float progress() const;
  const std::vector<std::string>& errors() const;
  // What the build finds doubtful but makes (hooks that reach themselves, see
  // hook_cycles); complete once the references are resolved.
  std::vector<std::string> warnings() const;

 private:
  enum class Phase { Create, Resolve, Built, Done };
  std::shared_ptr<const ScenePlan> plan_;
  std::unique_ptr<LoadContext> ctx_;
  Phase phase_ = Phase::Create;
  std::size_t next_ = 0;
  std::vector<std::shared_ptr<SceneNode>> nodes_;  // per item, once made; the world's once entered
  std::vector<char> active_;                       // per item, as authored
  std::size_t done_work_ = 0;
  std::size_t fixups_done_ = 0;
};

// The hooks among `hooks` that can be seen to reach themselves: a callback calls an
// operation that invokes (OperationInfo::invokes) a hook whose callbacks lead back.
// One message per group of hooks that reach each other ("<hook>: the hook reaches
// itself through ..."), and one per chain of hooks, each invoking the next, longer than
// EventHook::kMaxNesting, naming the hook it starts at ("<hook>: the hook starts a chain ...").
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
  // Whether load() and load_text() switch on a scene that has errors (they do by
  // default); off, a broken scene is made but nothing of it starts.
  void set_start_broken(bool start) { start_broken_ = start; }
  // As load, but throws SceneLoadError when there are errors.
  void load_into(World& world, const std::string& scene_name) const;
  // Why a scene cannot be loaded (no such file, not a scene name), or "" when it can.
  std::string check(const std::string& scene_name) const;
  // A load of the scene over frames: its file is read and parsed on another thread from
  // now on (World::StagedLoad). Throws std::invalid_argument for a name that is not a plain file name.
  std::unique_ptr<World::StagedLoad> stage(World& world, const std::string& scene_name) const;
  // Makes this the world's scene loader (World::load_scene) and stager
  // (World::load_scene_async), with check() as the world's scene check.
  void install(World& world) const;

  // Work of staged loads left to other threads (freeing a parsed document, a reading
  // given up); waited for when the last SceneFiles copy and staged load are gone.
  class Disposer {
   public:
    void drop(std::future<void> work);

   private:
    std::vector<std::future<void>> work_;
  };

 private:
  const Registry& registry_;
  std::string directory_;
  std::shared_ptr<Disposer> disposer_;
  bool start_broken_ = true;
};

}  // namespace rehabvr::host
