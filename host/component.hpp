#pragma once
// Component: behaviour attached to a SceneNode and driven by the host.
//
// Lifecycle, in the order the host calls it (docs/host.md has the whole frame):
//   awake()            once, when the component is created on an active node
//                      (or when its node first becomes active)
//   on_enable()        when it becomes enabled on an active node (also right after awake)
//   start()            once, at the start of the first frame after it was created enabled
//   fixed_update()     every physics step
//   update()           every frame
//   late_update()      every frame, after every update, delayed call and routine step
//   on_disable()       when switched off or its node deactivated
//   on_trigger_enter/stay/exit(other)  physics trigger notifications, delivered even to
//                      switched-off components (not to components of inactive nodes)
//   on_application_focus(bool), on_application_quit()
//   on_destroy()       when it is destroyed (at the end of the frame it was destroyed in)
// Frame work (start, fixed_update, update, late_update) only reaches components that
// are enabled and whose node is active in the hierarchy.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/ref.hpp"
#include "host/routine.hpp"

namespace rehabvr::host {

class SceneNode;
class World;
class Collider;
class Log;

// Which per-frame phases a component type overrides; the host keeps one list per phase
// (bit i is the world's phase list i).
enum PhaseBits : std::uint8_t {
  kPhaseUpdate = 1,
  kPhaseLateUpdate = 2,
  kPhaseFixedUpdate = 4,
};

class Component : public Object, public std::enable_shared_from_this<Component> {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  ~Component() override = default;

  SceneNode& node() const { return *node_; }
  World& world() const { return *world_; }
  Log& log() const;
  // Scene time at the start of the frame, and this frame's (or physics step's) duration.
  double time() const;
  double delta_time() const;

  bool enabled() const { return enabled_; }
  void set_enabled(bool on);
  // Enabled and the node active in the hierarchy.
  bool is_active_and_enabled() const;
  bool started() const { return started_; }

  // The component type's registered name (or its C++ name when unregistered).
  const std::string& type_name() const { return type_name_; }
  // "Node/Path (TypeName)"
  std::string describe() const;

  // Routines. The name identifies the routine in the log and the trace.
  void start_routine(std::string name, TimedRoutine routine);
  void stop_all_routines();
  int running_routines() const { return static_cast<int>(routines_.size()); }

  // Delayed call of one of this component's registered operations, by name, after
  // `seconds` of scene time. Does not happen if the component is destroyed by then.
  void invoke(std::string operation, double seconds);
  void cancel_invoke(std::string_view operation = {});

  // Destroys this component at the end of the frame.
  void destroy();

  // Lifecycle, overridden by component classes.
  virtual void awake() {}
  virtual void on_enable() {}
  virtual void on_disable() {}
  virtual void start() {}
  virtual void fixed_update() {}
  virtual void update() {}
  virtual void late_update() {}
  virtual void on_trigger_enter(Collider& /*other*/) {}
  virtual void on_trigger_stay(Collider& /*other*/) {}
  virtual void on_trigger_exit(Collider& /*other*/) {}
  virtual void on_application_focus(bool /*focused*/) {}
  virtual void on_application_quit() {}
  virtual void on_destroy() {}

 private:
  friend class World;
  friend class SceneNode;

  SceneNode* node_ = nullptr;
  World* world_ = nullptr;
  std::string type_name_;
  std::uint8_t phases_ = 0;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enable_notified_ = false;  // on_enable was called and on_disable not since
  bool start_queued_ = false;
  bool destroy_notified_ = false;  // on_destroy was handled (once, even if destroyed twice over)
  std::vector<std::uint64_t> routines_;  // ids of running routines
  std::uint32_t phase_slots_[3] = {};   // index of this component in each of the world's phase lists
};

// Phase bits of a component class, from which lifecycle functions it overrides.
template <class T>
constexpr std::uint8_t phases_of() {
  std::uint8_t bits = 0;
  if constexpr (!std::is_same_v<decltype(&T::update), void (Component::*)()>) bits |= kPhaseUpdate;
  if constexpr (!std::is_same_v<decltype(&T::late_update), void (Component::*)()>) bits |= kPhaseLateUpdate;
  if constexpr (!std::is_same_v<decltype(&T::fixed_update), void (Component::*)()>) bits |= kPhaseFixedUpdate;
  return bits;
}

}  // namespace rehabvr::host
