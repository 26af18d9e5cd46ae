#pragma once
// EventHook: an ordered list of callbacks wired by the scene's author (or by code).
// Each callback may carry one constant argument (text, number, bool or object
// reference) that is passed on every invocation. Invoking the hook calls each
// callback in order; a callback that fails is logged as a scene-authoring error
// naming its target, and the next callback still runs.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rehabvr::host {

class SceneNode;
class Component;
class Asset;
class World;

// A constant object argument: a node, a component or an asset.
struct ObjectRef {
  std::weak_ptr<SceneNode> node;
  std::weak_ptr<Component> component;
  std::shared_ptr<const Asset> asset;
};

using HookArg = std::variant<std::monostate, bool, double, std::string, ObjectRef>;

class EventHook {
 public:
  struct Callback {
    std::string description;      // "Node/Path ComponentType.Operation(arg)", for traces and errors
    std::function<void()> call;   // the bound call (target and argument captured)
    World* world = nullptr;       // where failures are logged; null: failures propagate
    std::string target_path;      // node path of the target, for the error line
    std::string target_type;      // component type of the target ("SceneNode" for node operations)
    std::string operation;
  };

  EventHook() = default;

  // A callback from code. Failures propagate to the caller of invoke().
  void add(std::function<void()> fn, std::string description = "code");
  void add(Callback cb) { callbacks_.push_back(std::move(cb)); }
  void clear() { callbacks_.clear(); }

  void invoke() const;

  bool empty() const { return callbacks_.empty(); }
  std::size_t size() const { return callbacks_.size(); }
  const std::vector<Callback>& callbacks() const { return callbacks_; }

  // Identity of the hook in traces ("Node/Path Component.field"); set by the scene loader.
  void set_name(std::string name, World* world) {
    name_ = std::move(name);
    world_ = world;
  }
  const std::string& name() const { return name_; }

 private:
  std::string failure_text(std::string_view what) const;
  std::vector<Callback> callbacks_;
  std::string name_;
  World* world_ = nullptr;
};

}  // namespace rehabvr::host
