#include "host/world.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

#include "host/http/http_client.hpp"
#include "host/http/outbox.hpp"
#include "host/physics/collider.hpp"
#include "host/physics/physics_world.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {

namespace {
constexpr double kTimeEpsilon = 1e-9;
}

World::World(const Registry* registry, WorldSettings settings)
    : registry_(registry), settings_(std::move(settings)), random_(settings_.seed) {}

std::chrono::system_clock::time_point World::wall_clock() const {
  if (!settings_.start_time) return std::chrono::system_clock::now();
  return *settings_.start_time +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(time_));
}

World::~World() {
  // A staged load refers to nodes and may wait for its preparation thread.
  staging_.reset();
  pending_stage_.reset();
  // Routine frames refer to their components: destroy them first.
  for (auto& [id, r] : routines_)
    if (r.handle) r.handle.destroy();
  routines_.clear();
  // The outbox refers to the client; both go before the scene.
  outbox_.reset();
  http_.reset();
  if (!own_outbox_directory_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(own_outbox_directory_, ec);
  }
  // The physics server lets go of its colliders without calling back into them.
  physics_.reset();
  attachments_.clear();
  teardown_ = {};
  roots_.clear();
  destroyed_nodes_.clear();
  destroyed_components_.clear();
}

PhysicsWorld& World::physics() {
  if (!physics_) physics_ = std::make_unique<PhysicsWorld>(*this);
  return *physics_;
}

http::HttpClient& World::http() {
  if (!http_) {
    http::HttpClient::Options options;
    options.offline = settings_.offline;
    http_ = std::make_unique<http::HttpClient>(options);
  }
  return *http_;
}

http::Outbox& World::outbox() {
  if (!outbox_) {
    std::filesystem::path dir = settings_.outbox_directory.empty() ? http::Outbox::default_directory()
                                                                   : std::filesystem::path(settings_.outbox_directory);
    if (settings_.offline && settings_.outbox_directory.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "rehabvr-offline-outbox-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory for the offline outbox");
      own_outbox_directory_ = dir = pattern;
    }
    // A directory that cannot be written still leaves an outbox in memory: the
    // requests are resent while the run lasts, and what is lost is known.
    http::Outbox::Options options;
    options.keep_in_memory = true;
    outbox_ = std::make_unique<http::Outbox>(http(), log_, dir, std::move(options));
  }
  return *outbox_;
}

// ---------------------------------------------------------------- scene graph

SceneNode& World::create_node(std::string name, SceneNode* parent) {
  auto node = std::make_shared<SceneNode>(*this, std::move(name));
  SceneNode& ref = *node;
  if (parent) {
    if (parent->destroyed()) throw AuthoringError("cannot create a node under a destroyed node");
    node->detached_ = parent->detached_;
    node->parent_ = parent;
    node->active_in_hierarchy_ = parent->active_in_hierarchy();
    parent->children_.push_back(std::move(node));
  } else {
    roots_.push_back(std::move(node));
  }
  return ref;
}

std::shared_ptr<SceneNode> World::create_detached_root(std::string name) {
  auto node = std::make_shared<SceneNode>(*this, std::move(name));
  node->detached_ = true;
  return node;
}

void World::enter_scene(const std::vector<EnteringNode>& nodes) {
  // Every node first: its flag, its place, its components in the world's lists (in
  // creation order, none told anything yet).
  for (const auto& e : nodes) {
    SceneNode& n = *e.node;
    n.detached_ = false;
    n.active_self_ = e.active;
    n.active_in_hierarchy_ = e.active && (!n.parent_ || n.parent_->active_in_hierarchy_);
    if (!n.parent_) roots_.push_back(e.node);
  }
  for (const auto& e : nodes)
    for (const auto& c : e.node->components_) list_component(*c);
  // Then the scripts, in the order of switching the whole scene on: a node's components
  // before its children's. What they do to nodes later in the order (switching them on
  // or off, destroying them) stands.
  for (const auto& e : nodes) {
    SceneNode& n = *e.node;
    if (n.destroyed() || !n.active_in_hierarchy_) continue;
    const auto comps = n.components_;  // awake may add components
    for (const auto& c : comps)
      if (!c->destroyed() && n.active_in_hierarchy_) awake_and_enable(*c);
  }
}

void World::add_root(std::shared_ptr<SceneNode> node) { roots_.push_back(std::move(node)); }

std::shared_ptr<SceneNode> World::take_root(SceneNode& node) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [&](const auto& p) { return p.get() == &node; });
  if (it == roots_.end()) return node.shared_from_this();
  auto out = *it;
  roots_.erase(it);
  return out;
}

namespace {
SceneNode* find_in(const SceneNode& n, std::string_view name, bool include_inactive) {
  if (n.destroyed() || (!include_inactive && !n.active_in_hierarchy())) return nullptr;
  if (n.name() == name) return const_cast<SceneNode*>(&n);
  for (const auto& c : n.children())
    if (auto* f = find_in(*c, name, include_inactive)) return f;
  return nullptr;
}
}  // namespace

SceneNode* World::find(std::string_view name) const {
  for (const auto& r : roots_)
    if (auto* f = find_in(*r, name, false)) return f;
  return nullptr;
}

SceneNode* World::find_any(std::string_view name) const {
  for (const auto& r : roots_)
    if (auto* f = find_in(*r, name, true)) return f;
  return nullptr;
}

SceneNode* World::find_path(std::string_view path) const {
  const auto slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  for (const auto& r : roots_) {
    if (r->destroyed() || r->name() != first) continue;
    if (slash == std::string_view::npos) return r.get();
    if (auto* f = r->find_path(path.substr(slash + 1))) return f;
  }
  return nullptr;
}

std::size_t World::component_count() const {
  return static_cast<std::size_t>(
      std::count_if(components_.begin(), components_.end(), [](const Component* c) { return c && !c->destroyed(); }));
}

// ---------------------------------------------------------------- lifecycle

void World::on_component_added(Component& c) {
  if (c.node().detached_) return;  // the world's once its scene enters (enter_scene)
  list_component(c);
  if (c.node().active_in_hierarchy()) awake_and_enable(c);
}

void World::list_component(Component& c) {
  components_.push_back(&c);
  for (int k = 0; k < 3; ++k)
    if (c.phases_ & (1u << k)) {
      c.phase_slots_[k] = static_cast<std::uint32_t>(phase_lists_[k].size());
      phase_lists_[k].push_back({&c, false});
    }
  if (tracing()) trace("component_created", {{"node", c.node().path()}, {"component", c.type_name()}});
}

void World::awake_and_enable(Component& c) {
  if (c.destroyed()) return;
  if (!c.awoken_) {
    c.awoken_ = true;
    guarded(c, "awake", [&] { c.awake(); });
  }
  if (c.enabled_ && !c.enable_notified_ && !c.destroyed() && c.node().active_in_hierarchy()) {
    c.enable_notified_ = true;
    guarded(c, "on_enable", [&] { c.on_enable(); });
    if (!c.started_ && !c.start_queued_) {
      c.start_queued_ = true;
      start_queue_.push_back(&c);
    }
  }
}

void World::refresh_ready(Component& c) {
  const bool ready = c.started_ && c.enabled_ && !c.destroyed_ && c.node_ && c.node_->active_in_hierarchy_;
  for (int k = 0; k < 3; ++k) {
    if (!(c.phases_ & (1u << k))) continue;
    auto& list = phase_lists_[k];
    const std::uint32_t slot = c.phase_slots_[k];
    // A destroyed component may already be out of the lists (compacted) while it is told.
    if (slot < list.size() && list[slot].component == &c) list[slot].ready = ready;
  }
}

void World::on_node_activation_changed(SceneNode& node, bool active) {
  if (node.detached_) return;
  const auto comps = node.components_;  // callbacks may add components
  for (const auto& c : comps) refresh_ready(*c);
  for (const auto& c : comps) {
    if (c->destroyed()) continue;
    if (active) {
      awake_and_enable(*c);
    } else {
      if (c->enable_notified_) {
        c->enable_notified_ = false;
        guarded(*c, "on_disable", [&] { c->on_disable(); });
      }
      stop_routines(*c);
    }
  }
}

void World::on_component_enabled_changed(Component& c) {
  refresh_ready(c);
  if (c.destroyed() || !c.node().active_in_hierarchy()) return;
  if (c.enabled_) {
    awake_and_enable(c);
  } else if (c.enable_notified_) {
    c.enable_notified_ = false;
    guarded(c, "on_disable", [&] { c.on_disable(); });
  }
}

void World::run_starts() {
  if (start_queue_.empty()) return;
  if (!started_any_) {
    started_any_ = true;
    if (registry_)
      for (const auto& fn : registry_->world_starts()) fn(*this);
  }
  std::vector<Component*> queue;
  queue.swap(start_queue_);
  for (Component* c : queue) {
    c->start_queued_ = false;
    if (c->destroyed() || c->started_ || !c->is_active_and_enabled()) continue;
    c->started_ = true;
    refresh_ready(*c);
    guarded(*c, "start", [&] { c->start(); });
  }
}

void World::run_phase(std::uint8_t phase) {
  if (phase == kPhaseUpdate)
    run_phase_list<0>("update");
  else if (phase == kPhaseLateUpdate)
    run_phase_list<1>("late_update");
  else
    run_phase_list<2>("fixed_update");
}

template <int Index>
void World::run_phase_list(const char* name) {
  auto& list = phase_lists_[Index];
  const std::size_t n = list.size();  // components added during the phase start next frame
  for (std::size_t i = 0; i < n; ++i) {
    // By index, read anew each time: a call may add components (the list may grow).
    if (!list[i].ready) continue;
    Component* c = list[i].component;
    try {
      if constexpr (Index == 0)
        c->update();
      else if constexpr (Index == 1)
        c->late_update();
      else
        c->fixed_update();
    } catch (const std::exception& e) {
      report_error(*c, name, e.what());
    } catch (...) {
      report_error(*c, name, "unknown failure");
    }
  }
}

void World::run_physics() {
  while (physics_time_ + settings_.physics_step <= time_ + kTimeEpsilon) {
    physics_time_ += settings_.physics_step;
    in_physics_step_ = true;
    run_phase(kPhaseFixedUpdate);
    if (physics_) physics_->step(settings_.physics_step);
    in_physics_step_ = false;
  }
}

void World::dispatch_trigger(TriggerPhase phase, SceneNode& receiver, Collider& other) {
  if (receiver.destroyed() || !receiver.active_in_hierarchy()) return;
  const char* op = phase == TriggerPhase::Enter  ? "on_trigger_enter"
                   : phase == TriggerPhase::Stay ? "on_trigger_stay"
                                                 : "on_trigger_exit";
  if (phase != TriggerPhase::Stay && tracing())
    trace(phase == TriggerPhase::Enter ? "trigger_enter" : "trigger_exit",
          {{"node", receiver.path()}, {"other", other.node().path()}, {"other_tag", other.node().tag()}});
  const auto comps = receiver.components_;
  for (const auto& c : comps) {
    if (c->destroyed()) continue;
    guarded(*c, op, [&] {
      if (phase == TriggerPhase::Enter)
        c->on_trigger_enter(other);
      else if (phase == TriggerPhase::Stay)
        c->on_trigger_stay(other);
      else
        c->on_trigger_exit(other);
    });
  }
}

// ---------------------------------------------------------------- frames

namespace {
// The C library's allocator keeps small freed blocks aside and merges them all at the
// next request above its small sizes, in whatever frame that falls: after the
// references of a large scene are resolved (thousands of small closures freed, none
// merged) the first larger request of the next slice took 2 ms. A larger request at the
// end of every slice has each slice merge the blocks it freed itself.
void merge_freed_blocks() {
  void* volatile block = std::malloc(64 * 1024);
  std::free(block);
}
}  // namespace

void World::step() {
  ++frame_;
  time_ = static_cast<double>(frame_ - 1) * settings_.frame_duration;
  log_.set_clock(time_, frame_);
  for (std::size_t i = 0; i < frame_begin_.size(); ++i) frame_begin_[i]();
  if (http_) http_->poll();
  if (outbox_) outbox_->tick();
  run_starts();
  run_physics();
  run_phase(kPhaseUpdate);
  run_delayed_calls();
  run_routines();
  run_phase(kPhaseLateUpdate);
  flush_destroyed();
  if (load_pending_) {
    // A build under way waits while the request that gives it up is prepared.
    if (pending_wait_ > 0) {
      --pending_wait_;
      if (!teardown_.empty()) {
        advance_teardown(load_budget());
        merge_freed_blocks();
      }
    } else {
      perform_scene_load();
    }
  } else if (staging_) {
    advance_staged_load();
  } else if (!teardown_.empty()) {
    advance_teardown(load_budget());
    merge_freed_blocks();
  }
}

void World::run_until(double t) {
  while (!quit_requested_ && static_cast<double>(frame_) * settings_.frame_duration <= t + kTimeEpsilon) step();
}

// ---------------------------------------------------------------- routines

void World::start_routine(Component& owner, std::string name, TimedRoutine routine) {
  if (!routine) return;
  if (owner.destroyed()) {
    report_error(owner, name, "a routine cannot be started by a destroyed component");
    return;
  }
  if (!owner.node().active_in_hierarchy()) {
    // A routine cannot start on an inactive node: it is dropped, as the frame it would belong to.
    report_error(owner, name, "a routine cannot be started while the node is inactive");
    return;
  }
  const std::uint64_t id = next_routine_id_++;
  Routine r;
  r.handle = routine.release();
  r.owner = &owner;
  r.name = std::move(name);
  owner.routines_.push_back(id);
  if (tracing())
    trace("routine_start", {{"node", owner.node().path()}, {"component", owner.type_name()}, {"routine", r.name}});
  routines_.emplace(id, std::move(r));
  resume(id);
}

void World::stop_routines(Component& owner) {
  const auto ids = owner.routines_;
  for (auto id : ids) {
    auto it = routines_.find(id);
    if (it == routines_.end()) continue;
    if (it->second.running) {
      it->second.cancelled = true;  // destroyed when it next suspends
    } else {
      finish_routine(id, false);
    }
  }
}

void World::resume(std::uint64_t id) {
  auto it = routines_.find(id);
  if (it == routines_.end() || it->second.cancelled) return;
  if (it->second.owner->destroyed()) {
    finish_routine(id, false);
    return;
  }
  it->second.running = true;
  TimedRoutine::Handle h = it->second.handle;
  h.promise().wait = WaitKind::None;
  h.resume();
  it = routines_.find(id);  // the map may have grown while it ran
  it->second.running = false;
  if (h.done()) {
    if (auto err = h.promise().error) {
      Component& owner = *it->second.owner;
      try {
        std::rethrow_exception(err);
      } catch (const std::exception& e) {
        report_error(owner, it->second.name, e.what());
      } catch (...) {
        report_error(owner, it->second.name, "unknown failure");
      }
    }
    finish_routine(id, true);
    return;
  }
  if (it->second.cancelled) {
    finish_routine(id, false);
    return;
  }
  park(id);
}

void World::park(std::uint64_t id) {
  Routine& r = routines_.at(id);
  auto& p = r.handle.promise();
  switch (p.wait) {
    case WaitKind::Seconds: routine_timers_.push({due_after(p.seconds), next_seq_++, id}); break;
    case WaitKind::Frame:
    case WaitKind::None: routine_timers_.push({due_after(0.0), next_seq_++, id}); break;
    case WaitKind::Until:
      routine_waiting_until_.emplace_back(id, frame_);  // checked from the next frame on
      break;
  }
}

double World::due_after(double seconds) const {
  // Every wait resumes on a later frame: half a frame ahead is the earliest due time.
  // Before the first frame (frame 0, scene time 0) the first frame is the later one.
  // A wait that is not a number counts as no wait (the heap needs ordered keys).
  const double earliest = frame_ == 0 ? time_ : time_ + settings_.frame_duration * 0.5;
  if (!(seconds > 0.0)) seconds = 0.0;
  return std::max(time_ + seconds, earliest);
}

void World::finish_routine(std::uint64_t id, bool completed) {
  auto it = routines_.find(id);
  if (it == routines_.end()) return;
  Routine r = std::move(it->second);
  routines_.erase(it);
  Component& owner = *r.owner;  // start_routine gives every routine its owner
  auto& ids = owner.routines_;
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  if (tracing())
    trace("routine_end", {{"node", owner.node().path()},
                          {"component", owner.type_name()},
                          {"routine", r.name},
                          {"completed", completed}});
  if (r.handle) r.handle.destroy();
}

void World::run_routines() {
  while (!routine_timers_.empty() && routine_timers_.top().due <= time_ + kTimeEpsilon) {
    const Timed t = routine_timers_.top();
    routine_timers_.pop();
    resume(t.id);
  }
  // Condition waits parked in an earlier frame are checked now; those parked during
  // this frame are checked from the next frame on.
  if (!routine_waiting_until_.empty()) {
    std::vector<std::pair<std::uint64_t, long long>> waiting;
    waiting.swap(routine_waiting_until_);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      const auto [id, parked] = waiting[i];
      auto it = routines_.find(id);
      if (it == routines_.end()) continue;
      if (parked >= frame_) {
        routine_waiting_until_.push_back(waiting[i]);
        continue;
      }
      // The condition may start routines (the map may rehash): nothing of `it` is used after it.
      Component& owner = *it->second.owner;
      const std::string name = it->second.name;
      const std::function<bool()> condition = it->second.handle.promise().condition;
      bool ready = false;
      bool failed = false;
      try {
        ready = condition && condition();
      } catch (const std::exception& e) {
        report_error(owner, name, e.what());
        failed = true;
      } catch (...) {
        report_error(owner, name, "unknown failure");
        failed = true;
      }
      if (failed)
        finish_routine(id, false);
      else if (ready)
        resume(id);
      else
        routine_waiting_until_.push_back(waiting[i]);
    }
  }
}

// ---------------------------------------------------------------- delayed calls

void World::invoke_later(Component& owner, std::string operation, double seconds) {
  const std::uint64_t id = next_delayed_id_++;
  delayed_.emplace(id, DelayedCall{owner.weak_from_this(), std::move(operation)});
  delayed_timers_.push({due_after(seconds), next_seq_++, id});
}

void World::cancel_invoke(Component& owner, std::string_view operation) {
  for (auto& [id, call] : delayed_) {
    auto t = call.target.lock();
    if (t.get() == &owner && (operation.empty() || call.operation == operation)) call.target.reset();
  }
}

void World::run_delayed_calls() {
  while (!delayed_timers_.empty() && delayed_timers_.top().due <= time_ + kTimeEpsilon) {
    const Timed t = delayed_timers_.top();
    delayed_timers_.pop();
    auto it = delayed_.find(t.id);
    if (it == delayed_.end()) continue;
    DelayedCall call = std::move(it->second);
    delayed_.erase(it);
    call_delayed(call);
  }
}

void World::call_delayed(DelayedCall& call) {
  auto target = call.target.lock();
  if (!target || target->destroyed()) return;
  if (tracing())
    trace("delayed_call",
          {{"node", target->node().path()}, {"component", target->type_name()}, {"operation", call.operation}});
  guarded(*target, call.operation, [&] {
    if (!registry_) throw AuthoringError("no component registry to find the operation in");
    registry_->call(*target, call.operation, HookArg{});
  });
}

// ---------------------------------------------------------------- destruction

void World::schedule_destroy(SceneNode& node) {
  if (node.destroyed()) return;
  // Routines of the subtree stop now; everything else happens at the end of the frame.
  node.mark_destroyed();
  destroyed_nodes_.push_back(node.shared_from_this());
  retire_subtree(node);
}

std::size_t World::retire_subtree(SceneNode& node, std::vector<std::shared_ptr<Component>>* out) {
  for (const auto& c : node.components_) {
    refresh_ready(*c);
    stop_routines(*c);
    if (out) out->push_back(c);
  }
  std::size_t nodes = 1;
  for (const auto& ch : node.children_) nodes += retire_subtree(*ch, out);
  return nodes;
}

void World::schedule_destroy(Component& c) {
  if (c.destroyed()) return;
  c.destroyed_ = true;
  destroyed_components_.push_back(c.shared_from_this());
  refresh_ready(c);
  stop_routines(c);
}

namespace {
void collect(SceneNode& n, std::vector<std::shared_ptr<Component>>& out) {
  for (auto& c : n.components()) out.push_back(c);
  for (auto& ch : n.children()) collect(*ch, out);
}
}  // namespace

void World::flush_destroyed() {
  while (!destroyed_nodes_.empty() || !destroyed_components_.empty()) {
    std::vector<std::shared_ptr<SceneNode>> nodes;
    nodes.swap(destroyed_nodes_);
    std::vector<std::shared_ptr<Component>> comps;
    comps.swap(destroyed_components_);
    for (auto& n : nodes) collect(*n, comps);
    for (auto& c : comps) tell_destroyed(*c);
    lists_dirty_ = true;
    compact_lists();
    for (auto& c : comps) {
      auto& list = c->node_->components_;
      list.erase(std::remove(list.begin(), list.end(), c), list.end());
    }
    // One pass over each list that loses nodes (not one erase per node): tearing down
    // a scene of many roots, or many children of one node, stays linear.
    std::unordered_set<const SceneNode*> gone;
    std::unordered_set<SceneNode*> parents;
    bool roots_lose = false;
    for (auto& n : nodes) {
      if (n->parent_ && n->parent_->destroyed()) continue;
      if (!gone.insert(n.get()).second) continue;
      if (n->parent_)
        parents.insert(n->parent_);
      else
        roots_lose = true;
    }
    auto leaves = [&](const std::shared_ptr<SceneNode>& p) { return gone.count(p.get()) != 0; };
    for (SceneNode* parent : parents) {
      auto& sib = parent->children_;
      sib.erase(std::remove_if(sib.begin(), sib.end(), leaves), sib.end());
    }
    if (roots_lose) roots_.erase(std::remove_if(roots_.begin(), roots_.end(), leaves), roots_.end());
  }
}

void World::tell_destroyed(Component& c) {
  // A component can be listed twice (destroyed itself and with its node, or with a
  // node and that node's destroyed ancestor): it is told once.
  if (c.destroy_notified_) return;
  c.destroy_notified_ = true;
  if (c.awoken_ && c.enable_notified_) {
    c.enable_notified_ = false;
    guarded(c, "on_disable", [&] { c.on_disable(); });
  }
  stop_routines(c);
  if (c.awoken_) guarded(c, "on_destroy", [&] { c.on_destroy(); });
}

void World::compact_list(int which) {
  if (which == 0) {
    auto gone = [](const Component* c) { return c->destroyed(); };
    for (auto* list : {&components_, &start_queue_})
      list->erase(std::remove_if(list->begin(), list->end(), gone), list->end());
    return;
  }
  const int k = which - 1;
  auto& list = phase_lists_[k];
  auto entry_gone = [](const PhaseEntry& e) { return e.component->destroyed(); };
  const auto first = std::find_if(list.begin(), list.end(), entry_gone);
  const auto from = static_cast<std::size_t>(first - list.begin());
  list.erase(std::remove_if(first, list.end(), entry_gone), list.end());
  for (std::size_t i = from; i < list.size(); ++i) list[i].component->phase_slots_[k] = static_cast<std::uint32_t>(i);
}

void World::compact_lists() {
  if (!lists_dirty_) return;
  for (int which = 0; which < kCompactSteps; ++which) compact_list(which);
  lists_dirty_ = false;
}

// ---------------------------------------------------------------- application

void World::set_focus(bool focused) {
  focused_ = focused;
  if (tracing()) trace("focus", {{"focused", focused}});
  const auto comps = components_;
  for (Component* c : comps) {
    if (c->destroyed() || !c->is_active_and_enabled()) continue;
    guarded(*c, "on_application_focus", [&] { c->on_application_focus(focused); });
  }
}

void World::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  staging_.reset();  // an unfinished build ends with the application, never told anything
  finish_teardown();  // the scene a swap replaced is told the rest first
  if (tracing()) trace("quit");
  const auto comps = components_;
  for (Component* c : comps) {
    if (c->destroyed() || !c->is_active_and_enabled()) continue;
    guarded(*c, "on_application_quit", [&] { c->on_application_quit(); });
  }
  const auto roots = roots_;
  for (auto& r : roots) schedule_destroy(*r);
  flush_destroyed();
}

// ---------------------------------------------------------------- scenes

AsyncOperation World::load_scene_async(std::string scene_name) {
  if (scene_check_) {
    const std::string problem = scene_check_(scene_name);
    if (!problem.empty()) throw AuthoringError(problem);
  }
  pending_scene_ = std::move(scene_name);
  AsyncOperation op;
  pending_loads_.push_back(op);
  load_pending_ = true;
  pending_stage_.reset();
  pending_wait_ = 0;
  if (scene_stager_) {
    pending_stage_ = scene_stager_(*this, pending_scene_);
    if (pending_stage_) pending_wait_ = std::max(0, pending_stage_->preparation_frames());
  }
  return op;
}

void World::load_scene(const std::string& scene_name) {
  pending_scene_ = scene_name;
  pending_stage_.reset();
  pending_wait_ = 0;
  perform_scene_load();
}

void World::perform_scene_load() {
  load_pending_ = false;
  std::vector<AsyncOperation> ops;
  ops.swap(pending_loads_);
  // A staged load still under way is given up (nothing of it was ever in the world);
  // its requests are done with this load.
  if (staging_) {
    staging_.reset();
    staging_built_ = false;
    ops.insert(ops.end(), staging_loads_.begin(), staging_loads_.end());
    staging_loads_.clear();
  }
  const std::string name = pending_scene_;
  if (pending_stage_) {
    // The new scene is built off the world over the next frames; the current one runs on.
    staging_ = std::move(pending_stage_);
    staging_built_ = false;
    staging_loads_ = std::move(ops);
    staging_scene_ = name;
    advance_staged_load();
    return;
  }
  finish_teardown();
  const auto roots = roots_;
  for (auto& r : roots)
    if (!r->kept_across_scene_change()) schedule_destroy(*r);
  flush_destroyed();
  current_scene_ = name;
  if (!scene_loader_) {
    log_.error(fmt::format("Cannot load the scene \"{}\": no scene loader is set", name));
  } else {
    try {
      scene_loader_(*this, name);
    } catch (const std::exception& e) {
      log_.error(fmt::format("Cannot load the scene \"{}\": {}", name, e.what()));
    }
  }
  for (auto& op : ops) op.finish();
  if (tracing()) trace("scene_loaded", {{"scene", name}});
}

std::size_t World::retire_for_teardown(SceneNode& root) {
  // As schedule_destroy, but the components wait in the teardown instead of the end of
  // this frame. A unit for each node and component marked.
  const std::size_t before = teardown_.to_tell.size();
  root.mark_destroyed();
  const std::size_t nodes = retire_subtree(root, &teardown_.to_tell);
  teardown_.to_free.push_back(root.shared_from_this());
  return nodes + (teardown_.to_tell.size() - before);
}

std::size_t World::advance_teardown(std::size_t budget) {
  std::size_t used = 0;
  auto& td = teardown_;
  // First every component is told, in the order they were destroyed in; what their
  // calls destroy goes at once, as at the end of a frame.
  while (td.told < td.to_tell.size() && used < budget) {
    tell_destroyed(*td.to_tell[td.told++]);
    ++used;
    if (!destroyed_nodes_.empty() || !destroyed_components_.empty()) flush_destroyed();
  }
  if (td.told < td.to_tell.size()) return used;
  if (!td.to_tell.empty()) {
    // The lists let go of the components before they are freed: a pass over each list
    // of the world (the running scene's too) is the rest of a slice.
    // Without a limit (everything at once) all of them now.
    const bool unlimited = budget == std::numeric_limits<std::size_t>::max();
    if (!unlimited && used > 0) return used;
    do {
      compact_list(td.compacted++);
    } while (unlimited && td.compacted < kCompactSteps);
    if (td.compacted < kCompactSteps) return std::max<std::size_t>(budget, 1);
    td.to_tell.clear();
    td.told = 0;
    td.compacted = 0;
    if (!unlimited) return std::max<std::size_t>(budget, 1);
  }
  // Then the nodes are freed depth first, a node's components before its children,
  // as when a node is freed at once.
  while (!td.to_free.empty() && used < budget) {
    SceneNode& top = *td.to_free.back();
    if (!top.components_.empty()) {
      used += top.components_.size();
      top.components_.clear();
    } else if (!top.children_.empty()) {
      // Moving the pointers is no unit: each child is one when it is freed.
      std::vector<std::shared_ptr<SceneNode>> children;
      children.swap(top.children_);
      for (auto it = children.rbegin(); it != children.rend(); ++it) td.to_free.push_back(std::move(*it));
    } else {
      td.to_free.pop_back();
      ++used;
    }
  }
  return used;
}

void World::finish_teardown() {
  while (!teardown_.empty()) advance_teardown(std::numeric_limits<std::size_t>::max());
}

std::size_t World::load_budget() const {
  return settings_.load_units_per_frame == 0 ? std::numeric_limits<std::size_t>::max() : settings_.load_units_per_frame;
}

void World::advance_staged_load() {
  const std::size_t budget = load_budget();
  bool swap = staging_built_;
  if (!swap) {
    try {
      // The teardown of a scene replaced before goes first, then the new scene is built.
      std::size_t used = 0;
      if (!teardown_.empty()) used += advance_teardown(budget);
      if (teardown_.empty() && used < budget) {
        staging_built_ = staging_->advance(*this, budget - used);
        // The swap follows in this frame when its units fit what is left (a small scene
        // loads at the end of the requesting frame), else it has the next frame.
        swap = staging_built_ && (settings_.load_units_per_frame == 0 || staging_->entry_units() <= budget - used);
      }
    } catch (const std::exception& e) {
      // The new scene could not be built: the current one stays.
      log_.error(fmt::format("Cannot load the scene \"{}\": {}", staging_scene_, e.what()));
      std::vector<AsyncOperation> ops;
      ops.swap(staging_loads_);
      staging_.reset();
      staging_built_ = false;
      for (auto& op : ops) op.finish();
      merge_freed_blocks();
      return;
    }
  }
  if (swap) swap_in_staged_scene();
  merge_freed_blocks();
  if (staging_) {
    const float p = staging_->progress();
    for (auto& op : staging_loads_) op.set_progress(p);
  }
}

void World::swap_in_staged_scene() {
  // The current scene leaves the world: nothing of it is found, updated or runs from
  // now on; it is told and freed over the next frames (after a teardown still under way).
  const auto roots = roots_;  // a routine stopped may make nodes
  for (auto& r : roots)
    if (!r->kept_across_scene_change() && !r->destroyed()) retire_for_teardown(*r);
  std::erase_if(roots_, [](const std::shared_ptr<SceneNode>& r) { return r->destroyed(); });
  current_scene_ = staging_scene_;
  std::unique_ptr<StagedLoad> stage = std::move(staging_);
  staging_built_ = false;
  std::vector<AsyncOperation> ops;
  ops.swap(staging_loads_);
  try {
    stage->enter(*this);
  } catch (const std::exception& e) {
    log_.error(fmt::format("Cannot load the scene \"{}\": {}", staging_scene_, e.what()));
  }
  stage.reset();
  for (auto& op : ops) op.finish();
  if (tracing()) trace("scene_loaded", {{"scene", staging_scene_}});
}

// ---------------------------------------------------------------- trace and errors

void World::trace(std::string kind, nlohmann::json data) {
  if (!tracing()) return;
  const TraceEvent event{frame_, time_, std::move(kind), std::move(data)};
  if (trace_) trace_(event);
  for (const auto& listener : trace_listeners_) listener(event);
}

void World::report_error(std::string_view node_path, std::string_view component, std::string_view operation,
                         std::string_view message) {
  log_.error(fmt::format("Scene-authoring error in {} ({}.{}): {}", node_path, component, operation, message));
}

void World::report_error(const Component& c, std::string_view operation, std::string_view message) {
  report_error(c.node_ ? c.node_->path() : std::string("?"), c.type_name(), operation, message);
}

}  // namespace rehabvr::host
