/*
 * Forwards tagged contacts to the manager, with this node's name as the key, so the manager can
 * tell its reporters apart only by that name.
 */
#include "triggers/ControllerOfAnimation.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::triggers {

void ControllerOfAnimation::bind(host::Binder<ControllerOfAnimation>& b) {
  b.field("manager", &ControllerOfAnimation::manager);
}

// The manager must be set before the first contact, since even the tag test reads it.
void ControllerOfAnimation::on_trigger_enter(host::Collider& other) {
  if (other.node().compare_tag(manager->tagName)) manager->CheckBool(node().name(), true);
}

void ControllerOfAnimation::on_trigger_exit(host::Collider& other) {
  if (other.node().compare_tag(manager->tagName)) manager->CheckBool(node().name(), false);
}

}  // namespace rehabvr::triggers
