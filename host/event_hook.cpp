#include "host/event_hook.hpp"

#include <fmt/format.h>

#include "host/world.hpp"

namespace rehabvr::host {

void EventHook::add(std::function<void()> fn, std::string description) {
  Callback cb;
  cb.description = std::move(description);
  cb.call = std::move(fn);
  callbacks_.push_back(std::move(cb));
}

std::string EventHook::failure_text(std::string_view what) const {
  // The hook that fired (its component and field) and the callback, so that the author
  // finds the line of the scene file to mend.
  if (name_.empty()) return std::string(what);
  return fmt::format("{} (called by the hook {})", what, name_);
}

void EventHook::invoke() const {
  if (world_ && world_->tracing() && !callbacks_.empty()) {
    nlohmann::json calls = nlohmann::json::array();
    for (const auto& cb : callbacks_) calls.push_back(cb.description);
    world_->trace("hook", {{"hook", name_}, {"callbacks", calls}});
  }
  // A copy: a callback may rewire the hook it is called from.
  const std::vector<Callback> callbacks = callbacks_;
  for (const auto& cb : callbacks) {
    if (!cb.world) {
      cb.call();
      continue;
    }
    try {
      cb.call();
    } catch (const std::exception& e) {
      cb.world->report_error(cb.target_path, cb.target_type, cb.operation, failure_text(e.what()));
    } catch (...) {
      cb.world->report_error(cb.target_path, cb.target_type, cb.operation, failure_text("unknown failure"));
    }
  }
}

}  // namespace rehabvr::host
