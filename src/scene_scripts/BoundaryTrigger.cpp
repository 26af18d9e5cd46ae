/*
 * Reports the head's entries and exits of one volume to the BoundaryController two levels up,
 * which does the counting. start looks the controller up once and keeps it in control_, so a later
 * move of the node in the scene tree is not followed.
 */
#include "scene_scripts/BoundaryTrigger.hpp"

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/log.hpp"
#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::scene_scripts {

// Walks up the tree itself instead of reading control_, which start fills.
void BoundaryTrigger::check(host::ConfigCheck& c) const {
  const host::SceneNode* parent = node().parent();
  const host::SceneNode* grand = parent ? parent->parent() : nullptr;
  if (!grand || !grand->get_component<BoundaryController>())
    c.error("", "no BoundaryController on the node two levels up; the volume cannot count the head");
}

void BoundaryTrigger::start() {
  host::SceneNode* parent = node().parent();
  host::SceneNode* grand = parent ? parent->parent() : nullptr;
  if (grand) control_ = host::Ref<BoundaryController>(grand->get_component<BoundaryController>());
  if (!control_)
    log().warning(fmt::format("{}: no BoundaryController on the node two levels up{}; the volume cannot count the head",
                              describe(), grand ? " (" + grand->path() + ")" : std::string()));
}

// The callbacks test the tag first, so a missing controller throws only when the head crosses the
// volume; other colliders pass without effect.
BoundaryController& BoundaryTrigger::checked_control() const {
  if (!control_) throw host::AuthoringError("no BoundaryController on the node two levels up");
  return *control_;
}

void BoundaryTrigger::on_trigger_enter(host::Collider& other) {
  if (other.node().compare_tag(kHeadTag)) checked_control().AddTrigger();
}

// Uses the same tag test as the entry, so each counted entry is undone by its matching exit.
void BoundaryTrigger::on_trigger_exit(host::Collider& other) {
  if (other.node().compare_tag(kHeadTag)) checked_control().RemoveTrigger();
}

}  // namespace rehabvr::scene_scripts
