/*
 * Passes a component's requests for logging, time, routines, delayed calls and destruction on to
 * its world. Those calls need world_ to be set, except destroy(), which does nothing without one.
 * A component with no node counts as inactive and describes itself with "?" as its path.
 */
#include "host/component.hpp"

#include <fmt/format.h>

#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

Log& Component::log() const { return world_->log(); }
double Component::time() const { return world_->time(); }
double Component::delta_time() const { return world_->delta_time(); }

bool Component::is_active_and_enabled() const {
  return enabled_ && !destroyed() && node_ && node_->active_in_hierarchy();
}

void Component::set_enabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // Without a world only the flag changes; setting the same value again notifies nobody.
  if (world_) world_->on_component_enabled_changed(*this);
}

std::string Component::describe() const {
  return fmt::format("{} ({})", node_ ? node_->path() : std::string("?"), type_name_);
}

void Component::start_routine(std::string name, TimedRoutine routine) {
  world_->start_routine(*this, std::move(name), std::move(routine));
}

void Component::stop_all_routines() { world_->stop_routines(*this); }

void Component::invoke(std::string operation, double seconds) {
  world_->invoke_later(*this, std::move(operation), seconds);
}

void Component::cancel_invoke(std::string_view operation) { world_->cancel_invoke(*this, operation); }

void Component::destroy() {
  if (destroyed_ || !world_) return;
  world_->schedule_destroy(*this);
}

}  // namespace rehabvr::host
