#include "host/event_hook.hpp"

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

void EventHook::add(std::function<void()> fn, std::string description) {
  Callback cb;
  cb.description = std::move(description);
  cb.call = std::move(fn);
  callbacks_.push_back(std::move(cb));
}

namespace {
// The hook invocations of one world under way, one inside the other (a world attachment).
struct HookNesting {
  int depth = 0;
  bool stopping = false;  // the bound was exceeded: every running invocation stops
};
}  // namespace

void EventHook::report_refusal(const std::string& message) const {
  if (!world_) throw AuthoringError(fmt::format("{}: {}", name_.empty() ? std::string("a hook") : name_, message));
  if (!site_.node_path.empty())
    world_->report_error(site_.node_path, site_.component, site_.field, message);
  else
    world_->report_error(name_.empty() ? std::string("?") : name_, "EventHook", "invoke", message);
}

void EventHook::refuse(Invocations& state) const {
  state.stopping = true;
  report_refusal(
      fmt::format("the hook is invoked while {} invocations of it are running (one of its callbacks leads back to it); "
                  "the invocation is stopped",
                  kMaxDepth));
}

std::string EventHook::failure_text(std::string_view what) const {
  // The hook that fired (its component and field) and the callback, so that the author
  // finds the line of the scene file to mend.
  if (name_.empty()) return std::string(what);
  return fmt::format("{} (called by the hook {})", what, name_);
}

void EventHook::invoke() const { run(false); }
void EventHook::invoke_live() const { run(true); }

namespace {
bool target_gone(const EventHook::Callback& cb) {
  if (cb.target_type == "SceneNode") {
    auto n = cb.target_node.lock();
    return !n || n->destroyed();
  }
  if (cb.target_type.empty()) return false;  // a callback from code has no target to lose
  auto c = cb.target_component.lock();
  return !c || c->destroyed();
}
}  // namespace

void EventHook::run(bool live_only) const {
  if (!invocations_) invocations_ = std::make_shared<Invocations>();
  const std::shared_ptr<Invocations> state = invocations_;
  if (state->stopping) return;  // a refused invocation is unwinding: nothing more runs
  if (state->depth >= kMaxDepth) return refuse(*state);
  // Shared by every hook of the world; a hook made in code (no world) counts only its own.
  HookNesting* nesting =
      world_ ? &world_->attachment<HookNesting>([] { return std::make_shared<HookNesting>(); }) : nullptr;
  if (nesting && nesting->stopping) return;
  if (nesting && nesting->depth >= kMaxNesting) {
    nesting->stopping = true;
    return report_refusal(fmt::format(
        "the hook is invoked while {} hook invocations are running one inside the other (a chain of hooks whose "
        "callbacks invoke the next); the invocation is stopped",
        kMaxNesting));
  }
  struct Level {
    Invocations& s;
    HookNesting* all;
    Level(Invocations& st, HookNesting* n) : s(st), all(n) {
      ++s.depth;
      if (all) ++all->depth;
    }
    ~Level() {
      if (--s.depth == 0) s.stopping = false;
      if (all && --all->depth == 0) all->stopping = false;
    }
  } level(*state, nesting);

  if (world_ && world_->tracing() && !callbacks_.empty()) {
    nlohmann::json calls = nlohmann::json::array();
    for (const auto& cb : callbacks_) calls.push_back(cb.description);
    world_->trace("hook", {{"hook", name_}, {"callbacks", calls}});
  }
  // A copy: a callback may rewire (or destroy) the hook it is called from.
  const std::vector<Callback> callbacks = callbacks_;
  for (const auto& cb : callbacks) {
    if (state->stopping || (nesting && nesting->stopping)) return;
    if (live_only && target_gone(cb)) continue;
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
