#include "triggers/TriggerStayBasic.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::triggers {

void TriggerStayBasic::bind(host::Binder<TriggerStayBasic>& b) {
  b.field("tagHand", &TriggerStayBasic::tagHand)
      .field("activeTime", &TriggerStayBasic::activeTime)
      .field("Zapni", &TriggerStayBasic::Zapni)
      .field("Check", &TriggerStayBasic::Check);
}

void TriggerStayBasic::on_trigger_stay(host::Collider& other) {
  // One notification per staying collider and physics step: two tagged colliders
  // staying together count twice.
  if (other.node().compare_tag(tagHand)) Timet += static_cast<float>(world().physics_step());
  if (Timet > activeTime && !Check) {
    Zapni.invoke();
    Timet = 0.0f;
    Check = true;
  }
}

void TriggerStayBasic::on_trigger_exit(host::Collider& /*other*/) {
  Timet = 0.0f;
  Check = false;
}

}  // namespace rehabvr::triggers
