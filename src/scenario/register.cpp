// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr {

void register_scenario_components(host::Registry& registry) {
  registry.add_component<scenario::ProgressManagerTesting>();
}

}  // namespace rehabvr
