#include "scenario/GatedStepEventScript.hpp"

namespace rehabvr::scenario {

void GatedStepEventScript::bind(host::Binder<GatedStepEventScript>& b) {
  b.field("eventik", &GatedStepEventScript::eventik);
}

void GatedStepEventScript::on_trigger_enter(host::Collider& /*other*/) { eventik.invoke(); }

}  // namespace rehabvr::scenario
