/*
 * Drives one animator's speed from the occupancy of several sub-volumes. start() sizes the flags
 * and puts a reporter on each node that is present. Reports arrive through CheckBool, which folds
 * the flags into inZone, and update() turns inZone into a speed on every frame. Until start() has
 * sized the flags, CheckBool changes nothing.
 */
#include "triggers/TriggerStay_v2.hpp"

#include <fmt/format.h>

#include "host/physics/collider.hpp"
#include "host/world.hpp"
#include "triggers/ControllerOfAnimation.hpp"

namespace rehabvr::triggers {

void TriggerStay_v2::bind(host::Binder<TriggerStay_v2>& b) {
  b.field("aniStyle", &TriggerStay_v2::aniStyle)
      .field("colls", &TriggerStay_v2::colls)
      .field("speed", &TriggerStay_v2::speed)
      .field("retreatSpeed", &TriggerStay_v2::retreatSpeed)
      .field("tagName", &TriggerStay_v2::tagName)
      .field("anim", &TriggerStay_v2::anim)
      .field("doEvent", &TriggerStay_v2::doEvent);
}

void TriggerStay_v2::check(host::ConfigCheck& c) const {
  c.require(anim, "anim");  // driven every frame
  c.not_empty(colls, "colls");
  c.require_each(colls, "colls");
}

void TriggerStay_v2::start() {
  // One flag per entry, missing nodes included, so index i means the same sub-volume in both
  // lists.
  inZone_coll.assign(colls.size(), false);
  for (std::size_t i = 0; i < colls.size(); ++i) {
    host::SceneNode* sub = colls[i].get();
    // A missing sub-volume is reported; the others still get their reporters.
    if (!sub) {
      world().report_error(*this, "start", fmt::format("colls[{}] is missing", i));
      continue;
    }
    bool has_trigger = false;
    for (auto* c : sub->get_components<host::Collider>()) has_trigger = has_trigger || c->isTrigger;
    if (!has_trigger)
      world().report_error(*this, "start", fmt::format("colls[{}] ({}) has no trigger collider", i, sub->path()));
    sub->add_component<ControllerOfAnimation>().manager = host::Ref<TriggerStay_v2>(this);
  }
}

// Sub-volume names must differ: reports for two nodes of one name both set the first flag, so the
// second stays false and inZone with it.
void TriggerStay_v2::CheckBool(std::string_view name, bool change) {
  for (std::size_t i = 0; i < colls.size() && i < inZone_coll.size(); ++i) {
    const host::SceneNode* sub = colls[i].get();
    if (sub && sub->name() == name) {
      inZone_coll[i] = change;
      break;
    }
  }
  // Without this return an empty list would pass the loop below and count as fully occupied.
  if (inZone_coll.empty()) return;
  inZone = true;
  for (bool occupied : inZone_coll)
    if (!occupied) {
      inZone = false;
      break;
    }
}

void TriggerStay_v2::update() {
  switch (aniStyle) {
    case animationStype::normal: {
      anim->SetFloat("speed", inZone ? speed : 0.0f);
      if (anim->current_state().normalized_time > 1.0) {
        doEvent.invoke();
        anim->SetFloat("speed", 0.0f);
      }
      break;
    }
    case animationStype::retreat: {
      // With the default speeds, a leave at t = 0.4 sets -1 on each frame until t is 0 or less,
      // where the last branch replaces it with 0 in the same frame.
      anim->SetFloat("speed", inZone ? speed : retreatSpeed);
      const double t = anim->current_state().normalized_time;
      if (t > 1.0) {
        doEvent.invoke();
        anim->SetFloat("speed", 0.0f);
        set_enabled(false);
      } else if (t <= 0.0 && !inZone) {
        // Run back to its start: it rests there.
        anim->SetFloat("speed", 0.0f);
      }
      break;
    }
    default: break;
  }
}

}  // namespace rehabvr::triggers
