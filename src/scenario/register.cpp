// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "scenario/GatedStepEventScript.hpp"
#include "scenario/GatedStepManager.hpp"
#include "scenario/ProgressManager.hpp"
#include "scenario/ProgressManagerTesting.hpp"
#include "scenario/StepController.hpp"
#include "scenario/optionalStepReporter.hpp"

namespace rehabvr {

// The same six classes are described in describe_scenario_components, so a new component needs a
// line here and its texts there. Data types such as Step and Progress are absent because they live
// inside component fields and are not components themselves.
void register_scenario_components(host::Registry& registry) {
  registry.add_component<scenario::ProgressManagerTesting>();
  registry.add_component<scenario::ProgressManager>();
  registry.add_component<scenario::GatedStepManager>();
  registry.add_component<scenario::GatedStepEventScript>();
  registry.add_component<scenario::StepController>();
  registry.add_component<scenario::optionalStepReporter>();
}

}  // namespace rehabvr
