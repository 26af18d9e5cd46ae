/*
 * Turns tagged entries into delayed events, choosing the hook when the collider enters, not when
 * the wait ends. RightChoice and BadChoice therefore affect only later entries.
 */
#include "triggers/TriggerAction.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::triggers {

void TriggerAction::bind(host::Binder<TriggerAction>& b) {
  b.field("selectedTag", &TriggerAction::selectedTag)
      .field("akce", &TriggerAction::akce)
      .field("RightAction", &TriggerAction::RightAction)
      .field("right", &TriggerAction::right)
      .field("Delayed", &TriggerAction::Delayed)
      .op("RightChoice", &TriggerAction::RightChoice)
      .op("BadChoice", &TriggerAction::BadChoice);
}

void TriggerAction::on_trigger_enter(host::Collider& other) {
  const bool counted = other.node().compare_tag(selectedTag);
  if (counted && !right) start_routine("DoAkce", DoAkce(Delayed));
  // This test has to follow the ordinary one: right is cleared in here, so the reverse order would
  // start both routines for one entry.
  if (counted && right) {
    start_routine("DoRightAkce", DoRightAkce(Delayed));
    // Cleared at the entry, not after the wait: the next entry is an ordinary one.
    right = false;
  }
}

// The wait uses the value Delayed had at the entry.
host::TimedRoutine TriggerAction::DoAkce(double delay) {
  co_await host::wait_seconds(delay);
  akce.invoke();
}

host::TimedRoutine TriggerAction::DoRightAkce(double delay) {
  co_await host::wait_seconds(delay);
  RightAction.invoke();
}

}  // namespace rehabvr::triggers
