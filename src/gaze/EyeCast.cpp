/*
 * Casts one ray per frame and turns the hits into a dwell time kept in activeTime. A hit adds the
 * frame time if the node has an EyeCastObject and sets that object's activated flag once the time
 * is long enough; the object's own update then fires its events. A miss clears the last target's
 * flag and the dwell state.
 */
#include "gaze/EyeCast.hpp"

#include <glm/geometric.hpp>

#include "gaze/EyeCastObject.hpp"
#include "host/physics/collider.hpp"
#include "host/physics/physics_world.hpp"
#include "host/world.hpp"

namespace rehabvr::gaze {

void EyeCast::bind(host::Binder<EyeCast>& b) { b.field("mask", &EyeCast::mask).field("distance", &EyeCast::distance); }

void EyeCast::trace(const char* event, const host::SceneNode* target) const {
  if (!world().tracing()) return;
  nlohmann::json data = {{"node", node().path()}, {"event", event}, {"activeTime", activeTime}};
  data["target"] = target ? nlohmann::json(target->path()) : nlohmann::json(nullptr);
  world().trace("gaze", std::move(data));
}

void EyeCast::update() {
  const host::Vec3 origin = node().position();
  host::Vec3 direction = node().forward();
  const float length = glm::length(direction);
  // A near-zero forward vector becomes zero instead of being divided by its tiny length.
  direction = length > 0.00001f ? direction / length : host::Vec3(0.0f);

  // Every layer: the physics server itself skips the layer ray casts ignore.
  const auto hit = world().physics().raycast(origin, direction, static_cast<float>(distance));
  // A collider whose node was destroyed during this frame is no target.
  host::SceneNode* target =
      hit && !hit->collider->destroyed() && !hit->collider->node().destroyed() ? &hit->collider->node() : nullptr;

  if (target) {
    const bool new_target = hitTarget_.get() != target;
    hitTarget_ = host::Ref<host::SceneNode>(target);
    if (auto* object = target->get_component<EyeCastObject>()) {
      if (new_target || !active) trace("dwell_start", target);
      active = true;
      activeTime += static_cast<float>(delta_time());
      // The comparison is strict: with activatedTime 2 and frames of 0.5 s, the fourth frame
      // reaches exactly 2 and does nothing, the fifth reaches 2.5 and activates.
      if (object->activatedTime < activeTime && !object->activated) {
        object->activated = true;
        trace("activated", target);
      }
    }
    return;
  }
  // Nothing hit. A target destroyed since the last frame reads as none.
  if (host::SceneNode* last = hitTarget_.get())
    if (auto* object = last->get_component<EyeCastObject>()) object->activated = false;
  // Traced before the resets below, so the record still carries the last target and the time
  // reached.
  if (active) trace("dwell_end", hitTarget_.get());
  hitTarget_.reset();
  active = false;
  activeTime = 0.0f;
}

}  // namespace rehabvr::gaze
