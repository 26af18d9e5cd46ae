/*
 * Turns stay and leave notifications of colliders with the configured tag into two scene hooks,
 * and switches the component off after relaying one.
 */
#include "triggers/TriggerStayExit.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::triggers {

void TriggerStayExit::bind(host::Binder<TriggerStayExit>& b) {
  b.field("tagName", &TriggerStayExit::tagName)
      .field("enter", &TriggerStayExit::enter)
      .field("exit", &TriggerStayExit::exit);
}

void TriggerStayExit::on_trigger_stay(host::Collider& other) {
  if (!other.node().compare_tag(tagName)) return;
  enter.invoke();
  // Runs after the hook, so it overrides a callback that has just enabled the component.
  set_enabled(false);
}

void TriggerStayExit::on_trigger_exit(host::Collider& other) {
  if (!other.node().compare_tag(tagName)) return;
  exit.invoke();
  set_enabled(false);
}

}  // namespace rehabvr::triggers
