/*
 * Answers tagged contacts with events picked by the first and grab flags, which persist from one
 * contact to the next.
 */
#include "triggers/TriggerMoving.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::triggers {

void TriggerMoving::bind(host::Binder<TriggerMoving>& b) {
  b.field("tagName", &TriggerMoving::tagName)
      .field("enter", &TriggerMoving::enter)
      .field("exit", &TriggerMoving::exit)
      .field("firstenter", &TriggerMoving::firstenter)
      .field("exitafter", &TriggerMoving::exitafter)
      .field("first", &TriggerMoving::first)
      .field("grab", &TriggerMoving::grab)
      .op("grabObj", &TriggerMoving::grabObj);
}

void TriggerMoving::on_trigger_enter(host::Collider& other) {
  if (!other.node().compare_tag(tagName)) return;
  if (!first) {
    firstenter.invoke();
    set_enabled(false);
    first = true;
  }
  // Tests the flag again after the block above has set it, so an initial entry with first false
  // fires firstenter, then enter.
  if (first) {
    enter.invoke();
    set_enabled(false);
  }
}

void TriggerMoving::on_trigger_exit(host::Collider& other) {
  if (!other.node().compare_tag(tagName)) return;
  // The flag is read at the leave, so a grab made inside the volume already selects exitafter.
  if (!grab)
    exit.invoke();
  else
    exitafter.invoke();
  set_enabled(false);
}

}  // namespace rehabvr::triggers
