#pragma once
// EventHook: an ordered list of callbacks wired by the scene's author (or by code).
// Each callback may carry one constant argument (text, number, bool or object
// reference) that is passed on every invocation. Invoking the hook calls each
// callback in order; a callback that fails is logged as a scene-authoring error
// naming its target, and the next callback still runs.
//
// A hook may be invoked again from one of its own callbacks (directly or through
// other hooks and operations), but only kMaxDepth invocations of one hook may run
// at once: a further one is a scene-authoring error naming the hook (node,
// component, field). It is refused, and the invocations of that hook still running
// stop before their remaining callbacks, so a hook that calls itself back ends with
// one error line instead of an overflowing stack. Likewise at most kMaxNesting
// invocations of the hooks of one world run one inside the other, whichever hooks
// they are: a chain of distinct hooks, each calling the next, is refused at the
// hook where it exceeds that, and every invocation of the chain still running stops
// before its remaining callbacks.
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
    std::weak_ptr<Component> target_component;  // the target of a component operation
    std::weak_ptr<SceneNode> target_node;       // the target of a node operation
    HookArg arg;  // the constant argument, for checks of what it names
  };

  // Invocations of one hook that may run at once (one inside the other).
  static constexpr int kMaxDepth = 8;
  // Invocations of the hooks of one world that may run one inside the other.
  static constexpr int kMaxNesting = 64;

  EventHook() = default;
  // A copy has the callbacks and the name, and no invocation under way.
  EventHook(const EventHook& o) : callbacks_(o.callbacks_), name_(o.name_), site_(o.site_), world_(o.world_) {}
  EventHook& operator=(const EventHook& o) {
    if (this != &o) {
      callbacks_ = o.callbacks_;
      name_ = o.name_;
      site_ = o.site_;
      world_ = o.world_;
    }
    return *this;
  }
  EventHook(EventHook&&) noexcept = default;
  EventHook& operator=(EventHook&&) noexcept = default;

  // A callback from code. Failures propagate to the caller of invoke().
  void add(std::function<void()> fn, std::string description = "code");
  void add(Callback cb) { callbacks_.push_back(std::move(cb)); }
  void clear() { callbacks_.clear(); }

  void invoke() const;
  // As invoke(), but a callback whose target node or component is destroyed is left
  // out without a word: for a hook fired while a scene is torn down, where the targets
  // of its callbacks may be gone already.
  void invoke_live() const;

  bool empty() const { return callbacks_.empty(); }
  std::size_t size() const { return callbacks_.size(); }
  const std::vector<Callback>& callbacks() const { return callbacks_; }

  // Identity of the hook in traces ("Node/Path Component.field"); set by the scene loader.
  void set_name(std::string name, World* world) {
    name_ = std::move(name);
    world_ = world;
  }
  const std::string& name() const { return name_; }

  // Where the hook is authored, for the error line of a refused invocation.
  struct Site {
    std::string node_path;
    std::string component;
    std::string field;  // field path within the component ("Spustit", "mainKroky[0].mainEvent")
  };
  void set_site(Site site) { site_ = std::move(site); }
  const Site& site() const { return site_; }

 private:
  // Shared with the invocations under way, which may outlive a hook destroyed by
  // one of its callbacks.
  struct Invocations {
    int depth = 0;
    bool stopping = false;  // the depth was exceeded: the running invocations stop
  };
  void refuse(Invocations& state) const;
  void run(bool live_only) const;
  void report_refusal(const std::string& message) const;

  std::string failure_text(std::string_view what) const;
  std::vector<Callback> callbacks_;
  std::string name_;
  Site site_;
  World* world_ = nullptr;
  mutable std::shared_ptr<Invocations> invocations_;
};

}  // namespace rehabvr::host
