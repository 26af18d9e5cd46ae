#pragma once
// World: the scene host. It owns the scene graph, drives the component lifecycle,
// the routines and delayed calls, the physics steps and the scene loads, and holds
// the host's servers (log, physics, assets). One World runs one application.
//
// A frame (World::step), in this order:
//   1. the clock advances by the frame duration; frame-begin callbacks run (the
//      runner's trainee script); finished HTTP transfers complete, the outbox resends;
//   2. start() of every component created since the last frame, in creation order
//      (before the very first one, the registry's world starts run);
//   3. as many physics steps as scene time needs (fixed step, default 0.02 s): each
//      calls fixed_update() on every component, simulates, then delivers the trigger
//      notifications of that step;
//   4. update() on every component, in creation order;
//   5. delayed calls that are due, in order of due time (then request order);
//   6. routines that are due, in order of due time (then start order);
//   7. late_update() on every component;
//   8. destruction of the nodes and components destroyed during the frame
//      (on_destroy), then a requested scene load is carried out (or a slice of a
//      staged load: building the new scene off the world, its swap, the teardown of
//      the scene it replaced).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets.hpp"
#include "host/component.hpp"
#include "host/log.hpp"
#include "host/random.hpp"
#include "host/routine.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host {

class Registry;
class PhysicsWorld;
namespace http {
class HttpClient;
class Outbox;
}  // namespace http

struct WorldSettings {
  double frame_duration = 1.0 / 72.0;  // scene seconds per frame (the runner's --fps)
  double physics_step = 0.02;          // fixed physics step, scene seconds
  std::string scene_directory;          // where scenes and their assets are loaded from
  std::string outbox_directory;         // where unsent requests wait; empty: the per-user default
  // No request leaves the world and no outbox of another run is touched: the HTTP
  // client fails every transfer at once (http::HttpClient::Options::offline) and,
  // without an outbox_directory, the outbox lives in a directory of the world's own,
  // removed with it (`rehabvr check`, `rehabvr snapshot`).
  bool offline = false;
  std::uint32_t seed = Random::kDefaultSeed;  // seed of the world's random source (the runner's --seed)
  // The session's wall clock (the runner's --start-time): when set, the date and time
  // at scene time 0, advancing with scene time, with a fixed offset from UTC for the
  // dates the session writes; unset: the system clock and the local time zone.
  std::optional<std::chrono::system_clock::time_point> start_time;
  std::chrono::seconds start_utc_offset{0};
  // Asynchronous scene loads (load_scene_async with a scene stager): the units of work
  // (tearing down a node or component of the old scene; making a node, a component or
  // an authored field; resolving a reference; switching on a node or component;
  // docs/host.md) done at the end of each frame, 0 for the whole scene at once; and the
  // bytes of scene file whose reading and parsing, off the main thread, are given one
  // frame before the current scene is replaced.
  std::size_t load_units_per_frame = 400;
  std::size_t load_prepare_bytes_per_frame = 128 * 1024;
};

enum class TriggerPhase { Enter, Stay, Exit };

// One entry of the event stream (the runner writes them as JSON lines with --trace).
struct TraceEvent {
  long long frame = 0;
  double time = 0.0;
  std::string kind;      // "hook", "routine_start", "routine_end", "trigger_enter", ...
  nlohmann::json data;   // details of the event
};

class World {
 public:
  explicit World(const Registry* registry = nullptr, WorldSettings settings = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Log& log() { return log_; }
  const Registry* registry() const { return registry_; }
  const WorldSettings& settings() const { return settings_; }
  AssetCache& assets() { return assets_; }
  // The seeded random source (WorldSettings::seed): the same seed and the same inputs
  // draw the same numbers.
  Random& random() { return random_; }
  PhysicsWorld& physics();
  // The HTTP client and the outbox of requests that must reach their server; made on
  // first use. Every frame delivers finished transfers (poll) and resends what is due.
  // An outbox directory that cannot be written gives an outbox in memory (logged).
  http::HttpClient& http();
  http::Outbox& outbox();
  // The same when they have been made, else null.
  http::HttpClient* http_if_made() { return http_.get(); }
  http::Outbox* outbox_if_made() { return outbox_.get(); }

  // --- time
  double time() const { return time_; }
  // The frame's duration, or the physics step's while physics steps run.
  double delta_time() const { return in_physics_step_ ? settings_.physics_step : settings_.frame_duration; }
  double frame_duration() const { return settings_.frame_duration; }
  double physics_step() const { return settings_.physics_step; }
  long long frame() const { return frame_; }
  bool in_physics_step() const { return in_physics_step_; }
  // The session's date and time now (WorldSettings::start_time plus scene time, or the
  // system clock) and whether it is the fixed one, whose offset from UTC is
  // WorldSettings::start_utc_offset.
  std::chrono::system_clock::time_point wall_clock() const;
  bool fixed_wall_clock() const { return settings_.start_time.has_value(); }

  // --- scene graph
  SceneNode& create_node(std::string name, SceneNode* parent = nullptr);
  const std::vector<std::shared_ptr<SceneNode>>& roots() const { return roots_; }
  // First node with this name among active nodes, depth first pre-order over the
  // roots in creation order; nullptr if none. find_any also searches inactive nodes.
  SceneNode* find(std::string_view name) const;
  SceneNode* find_any(std::string_view name) const;
  // Node by path from a root ("Root/Child/Leaf"), active or not.
  SceneNode* find_path(std::string_view path) const;
  // A root made off the world (the scene loader's): neither it nor the nodes made under
  // it are roots of the world, found, updated or told anything until enter_scene; their
  // components are made but not yet the world's.
  std::shared_ptr<SceneNode> create_detached_root(std::string name);
  // A scene made off the world enters it whole: `nodes` in creation order (a parent
  // before its children, the roots made by create_detached_root), each with its authored
  // active flag. The roots join the world's, the components its lists, every node's
  // active flag is set, and only then, node by node in that order, the components of
  // active nodes get awake and on_enable (they start in the next frame).
  struct EnteringNode {
    std::shared_ptr<SceneNode> node;
    bool active = true;
  };
  void enter_scene(const std::vector<EnteringNode>& nodes);
  // Components by C++ type or interface, in creation order, of active nodes (or all).
  template <class T>
  T* find_component(bool include_inactive = false) const {
    for (const Component* c : components_)
      if (c && !c->destroyed() && (include_inactive || c->node().active_in_hierarchy()))
        if (auto* p = dynamic_cast<T*>(const_cast<Component*>(c))) return p;
    return nullptr;
  }
  template <class T>
  std::vector<T*> find_components(bool include_inactive = false) const {
    std::vector<T*> out;
    for (const Component* c : components_)
      if (c && !c->destroyed() && (include_inactive || c->node().active_in_hierarchy()))
        if (auto* p = dynamic_cast<T*>(const_cast<Component*>(c))) out.push_back(p);
    return out;
  }
  // Calls f(T&) for each component of type T of active nodes, in creation order, without
  // building a list (the renderer visits every frame). f must not add or destroy components.
  template <class T, class F>
  void for_each_component(F&& f) const {
    for (const Component* c : components_)
      if (c && !c->destroyed() && c->node().active_in_hierarchy())
        if (auto* p = dynamic_cast<T*>(const_cast<Component*>(c))) f(*p);
  }
  std::size_t component_count() const;

  // --- frames
  void step();
  // Steps frames until the frame clock reaches `time` (or quit is requested).
  void run_until(double time);
  // Called at the start of every frame, after the clock advanced (in order of adding).
  void add_frame_begin(std::function<void()> fn) { frame_begin_.push_back(std::move(fn)); }

  // --- application
  void request_quit() { quit_requested_ = true; }
  bool quit_requested() const { return quit_requested_; }
  // Focus lost / gained: on_application_focus on every component of active nodes.
  void set_focus(bool focused);
  bool focused() const { return focused_; }
  // The quit lifecycle: on_application_quit on every component, then every node is destroyed.
  void shutdown();

  // --- scene loading
  // The function that creates a scene's nodes by name (the scene file loader sets it).
  using SceneLoader = std::function<void(World&, const std::string& scene_name)>;
  // Optional: tells whether a scene can be loaded (empty text) or why not, so that a
  // request for a scene that does not exist fails at once and leaves the current scene.
  using SceneCheck = std::function<std::string(const std::string& scene_name)>;
  void set_scene_loader(SceneLoader loader, SceneCheck check = {}) {
    scene_loader_ = std::move(loader);
    scene_check_ = std::move(check);
  }
  // A scene load spread over frames. Made when the load is requested (it may start work
  // on another thread then); the world starts building preparation_frames() frames
  // later, calls advance at the end of every frame until the new scene is built off the
  // world, and then, in one frame (the swap), takes the current scene out and calls
  // enter, which puts the new scene in whole.
  class StagedLoad {
   public:
    virtual ~StagedLoad() = default;
    // Whole frames granted to the preparation; must follow from the request alone (not
    // from timing), so that a run is the same on every machine.
    virtual int preparation_frames() const { return 0; }
    // Main thread: about `budget` units of work on the new scene, which nothing in the
    // world can see yet; true once it is built. Throwing ends the load (logged as a
    // failed load; the current scene stays).
    virtual bool advance(World& world, std::size_t budget) = 0;
    // The units of entering the built scene (switching on its nodes and components).
    virtual std::size_t entry_units() const { return 0; }
    // Main thread, in the swap frame once the current scene is out: the new scene
    // enters the world (World::enter_scene). Throwing after it entered logs the load's
    // errors.
    virtual void enter(World& world) = 0;
    virtual float progress() const { return 0.0f; }
  };
  using SceneStager = std::function<std::unique_ptr<StagedLoad>(World&, const std::string& scene_name)>;
  // With a stager, load_scene_async loads through it; load_scene stays synchronous.
  void set_scene_stager(SceneStager stager) { scene_stager_ = std::move(stager); }
  // A staged load is under way (requested and not yet done).
  bool loading() const { return load_pending_ || static_cast<bool>(staging_); }
  // The scene a staged load replaced is still being told and freed.
  bool tearing_down() const { return !teardown_.empty(); }
  // Replaces the current scene (all nodes except those kept alive) at the end of this
  // frame; the returned operation is done once the new scene is in the world. With a
  // scene stager, a large file is prepared for a few frames first, then the new scene
  // is built off the world over several frames (WorldSettings::load_units_per_frame)
  // while the current scene runs on; in one frame (the swap) the current scene is
  // destroyed and the new one enters whole, and the operation is done at the end of
  // that frame. The old scene's components are told (on_disable, on_destroy) and its
  // nodes freed over the frames after the swap. Throws an AuthoringError when the scene
  // check says the scene cannot be loaded. Of several requests the last one is loaded
  // (a build under way is given up), and every one's operation is done.
  AsyncOperation load_scene_async(std::string scene_name);
  // Loads a scene now, replacing the current one (used at start-up).
  void load_scene(const std::string& scene_name);
  const std::string& current_scene() const { return current_scene_; }

  // --- services of the program that runs this world (the runner's keyboard and XR
  // input, the session platform's HTTP client and outbox, ...): one object per type,
  // owned by the program, which withdraws it (provide<T>(nullptr)) before it goes.
  // Components reach them with world().service<T>(): nullptr when none is provided.
  template <class T>
  void provide(T* service) {
    if (service)
      services_[std::type_index(typeid(T))] = service;
    else
      services_.erase(std::type_index(typeid(T)));
  }
  template <class T>
  T* service() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }

  // Objects that a layer above the core attaches to this world and that live as long as
  // it (the renderer): one per type, made by `make` on first use, destroyed with the
  // world before its nodes.
  template <class T, class Make>
  T& attachment(Make make) {
    auto& slot = attachments_[std::type_index(typeid(T))];
    if (!slot) slot = std::shared_ptr<void>(make());
    return *static_cast<T*>(slot.get());
  }

  // --- trace
  void set_trace(std::function<void(const TraceEvent&)> sink) { trace_ = std::move(sink); }
  // A further listener beside the trace sink (a tool watching the run); listeners
  // hear every event after the sink.
  void add_trace_listener(std::function<void(const TraceEvent&)> listener) {
    trace_listeners_.push_back(std::move(listener));
  }
  bool tracing() const { return static_cast<bool>(trace_) || !trace_listeners_.empty(); }
  void trace(std::string kind, nlohmann::json data = nlohmann::json::object());

  // --- errors
  // Logs "Scene-authoring error in <node path> (<component>.<operation>): <message>".
  void report_error(std::string_view node_path, std::string_view component, std::string_view operation,
                    std::string_view message);
  void report_error(const Component& c, std::string_view operation, std::string_view message);
  // Runs f; a failure is reported for component c's operation and swallowed.
  template <class F>
  bool guarded(const Component& c, std::string_view operation, F&& f) {
    try {
      f();
      return true;
    } catch (const std::exception& e) {
      report_error(c, operation, e.what());
    } catch (...) {
      report_error(c, operation, "unknown failure");
    }
    return false;
  }

  // --- used by the physics server: trigger notifications to the components of a node
  void dispatch_trigger(TriggerPhase phase, SceneNode& receiver, Collider& other);

  // --- internal, used by SceneNode and Component
  void on_component_added(Component& c);
  void on_node_activation_changed(SceneNode& node, bool active);
  void on_component_enabled_changed(Component& c);
  void schedule_destroy(SceneNode& node);
  void schedule_destroy(Component& c);
  void start_routine(Component& owner, std::string name, TimedRoutine routine);
  void stop_routines(Component& owner);
  void invoke_later(Component& owner, std::string operation, double seconds);
  void cancel_invoke(Component& owner, std::string_view operation);
  void add_root(std::shared_ptr<SceneNode> node);
  std::shared_ptr<SceneNode> take_root(SceneNode& node);

 private:
  struct Routine {
    TimedRoutine::Handle handle;
    Component* owner = nullptr;
    std::string name;
    bool running = false;
    bool cancelled = false;
  };
  struct Timed {
    double due;
    std::uint64_t seq;
    std::uint64_t id;  // routine id or delayed-call id
    bool operator>(const Timed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  struct DelayedCall {
    std::weak_ptr<Component> target;
    std::string operation;
  };
  using TimedQueue = std::priority_queue<Timed, std::vector<Timed>, std::greater<Timed>>;

  void run_starts();
  void run_physics();
  void run_phase(std::uint8_t phase);
  template <int Index>
  void run_phase_list(const char* name);
  void refresh_ready(Component& c);
  void run_delayed_calls();
  void run_routines();
  void resume(std::uint64_t id);
  void finish_routine(std::uint64_t id, bool completed);
  void park(std::uint64_t id);
  void flush_destroyed();
  void tell_destroyed(Component& c);
  void destroy_now(SceneNode& node);
  // Stops the routines of a destroyed subtree (collecting its components in `out`); its node count.
  std::size_t retire_subtree(SceneNode& node, std::vector<std::shared_ptr<Component>>* out = nullptr);
  void awake_and_enable(Component& c);
  void compact_lists();
  // Puts a component in the world's list and its phase lists (nothing told yet).
  void list_component(Component& c);
  // One of the passes of compact_lists: 0 the component and start lists, 1 to 3 a phase list.
  static constexpr int kCompactSteps = 4;
  void compact_list(int which);
  void perform_scene_load();
  void advance_staged_load();
  void swap_in_staged_scene();
  std::size_t load_budget() const;
  std::size_t retire_for_teardown(SceneNode& root);
  std::size_t advance_teardown(std::size_t budget);
  void finish_teardown();
  void call_delayed(DelayedCall& call);
  // Due time of a wait of `seconds` started now: never this frame (a later frame's time).
  double due_after(double seconds) const;

  const Registry* registry_;
  WorldSettings settings_;
  Log log_;
  AssetCache assets_;
  Random random_;
  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<http::HttpClient> http_;
  std::unique_ptr<http::Outbox> outbox_;
  std::filesystem::path own_outbox_directory_;  // offline without an outbox_directory; removed with the world

  double time_ = 0.0;
  double physics_time_ = 0.0;
  long long frame_ = 0;
  bool in_physics_step_ = false;
  bool quit_requested_ = false;
  bool focused_ = true;
  bool shut_down_ = false;
  bool started_any_ = false;  // the registry's world starts have run

  std::vector<std::shared_ptr<SceneNode>> roots_;
  std::vector<Component*> components_;        // creation order; nulled when destroyed
  // Per phase (update, late_update, fixed_update), the components overriding it, in
  // creation order. `ready` mirrors "started, enabled, not destroyed, node active in the
  // hierarchy" and is kept current by every change of those (refresh_ready), so the frame
  // loop reads nothing but the packed entry before it calls.
  struct PhaseEntry {
    Component* component;
    bool ready;
  };
  std::vector<PhaseEntry> phase_lists_[3];
  std::vector<Component*> start_queue_;
  bool lists_dirty_ = false;

  std::vector<std::shared_ptr<SceneNode>> destroyed_nodes_;
  std::vector<std::shared_ptr<Component>> destroyed_components_;

  std::unordered_map<std::uint64_t, Routine> routines_;
  TimedQueue routine_timers_;
  // Condition waits: routine id and the frame it was parked in (checked from the next frame on).
  std::vector<std::pair<std::uint64_t, long long>> routine_waiting_until_;
  std::uint64_t next_routine_id_ = 1;
  std::uint64_t next_seq_ = 1;

  std::unordered_map<std::uint64_t, DelayedCall> delayed_;
  TimedQueue delayed_timers_;
  std::uint64_t next_delayed_id_ = 1;

  std::vector<std::function<void()>> frame_begin_;
  std::map<std::type_index, void*> services_;
  std::map<std::type_index, std::shared_ptr<void>> attachments_;
  std::function<void(const TraceEvent&)> trace_;
  std::vector<std::function<void(const TraceEvent&)>> trace_listeners_;
  SceneLoader scene_loader_;
  SceneCheck scene_check_;
  std::string current_scene_;
  std::string pending_scene_;
  std::vector<AsyncOperation> pending_loads_;  // operations of the requests the next load completes
  bool load_pending_ = false;
  SceneStager scene_stager_;
  std::unique_ptr<StagedLoad> pending_stage_;  // made at the request, waiting for its frame
  int pending_wait_ = 0;                       // frames still granted to its preparation
  std::unique_ptr<StagedLoad> staging_;        // building the new scene, frame by frame
  bool staging_built_ = false;                 // built: it enters in the next swap
  std::vector<AsyncOperation> staging_loads_;  // operations it completes
  std::string staging_scene_;
  // The scene a staged load replaced: destroyed at once in the swap frame (its nodes and
  // components marked destroyed, their routines stopped, its roots taken out), then, a
  // budget at a time over the next frames, its components are told (on_disable,
  // on_destroy, in the order of a destruction at once) and its nodes freed.
  struct Teardown {
    std::vector<std::shared_ptr<Component>> to_tell;  // depth first, as destroyed
    std::size_t told = 0;
    int compacted = 0;  // passes of the lists done once every component was told
    std::vector<std::shared_ptr<SceneNode>> to_free;  // the roots, then a stack of nodes
    bool empty() const { return to_tell.empty() && to_free.empty(); }
  };
  Teardown teardown_;
};

}  // namespace rehabvr::host
