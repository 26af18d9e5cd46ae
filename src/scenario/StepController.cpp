/*
 * Passes every trigger entry straight to the bound hook, without looking at the collider.
 */
#include "scenario/StepController.hpp"

namespace rehabvr::scenario {

void StepController::bind(host::Binder<StepController>& b) { b.field("eventik", &StepController::eventik); }

void StepController::on_trigger_enter(host::Collider& /*other*/) { eventik.invoke(); }

}  // namespace rehabvr::scenario
