#pragma once
// TouchCounter: a small example component for trying scenes and the runner. Put on a
// node with a trigger collider, it counts the colliders that enter the trigger
// (optionally only those with a given tag), writes one log line per touch and
// invokes its onTouch hook.
//
//   log line: "<node path>: touch <n> by <other node path>"
#include <string>

#include "host/component.hpp"
#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {

class TouchCounter : public Component {
 public:
  static constexpr const char* kTypeName = "TouchCounter";
  static void bind(Binder<TouchCounter>& b) {
    b.field("otherTag", &TouchCounter::otherTag)
        .field("onTouch", &TouchCounter::onTouch)
        .op("Reset", &TouchCounter::Reset)
        .op("LogCount", &TouchCounter::LogCount);
  }

  // Authored.
  std::string otherTag;  // count only colliders whose node has this tag; empty: every collider
  EventHook onTouch;

  // Run-time.
  int count = 0;

  void on_trigger_enter(Collider& other) override;
  // Sets the count back to 0.
  void Reset();
  // Writes "<node path>: <n> touches".
  void LogCount();
};

}  // namespace rehabvr::host
