#include "scenario/optionalStepReporter.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr::scenario {

void optionalStepReporter::bind(host::Binder<optionalStepReporter>& b) {
  b.field("handTag", &optionalStepReporter::handTag)
      .field("gm", &optionalStepReporter::gm)
      .field("step", &optionalStepReporter::step);
}

void optionalStepReporter::on_trigger_enter(host::Collider& other) {
  if (!other.node().compare_tag(handTag)) return;
  gm->EvaluateOptionalStep(step);
}

}  // namespace rehabvr::scenario
