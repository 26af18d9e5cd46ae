// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "scene_scripts/BoolsForTesting.hpp"
#include "scene_scripts/BoundaryController.hpp"
#include "scene_scripts/BoundaryTrigger.hpp"
#include "scene_scripts/DecisionTree.hpp"
#include "scene_scripts/GameManagerMama.hpp"
#include "scene_scripts/HMIDisplayChanger.hpp"
#include "scene_scripts/VariableText.hpp"
#include "scene_scripts/reproduktory.hpp"

namespace rehabvr {

// Registration is an explicit call for each class, so a new component of this subsystem needs its
// include above and a line here. Node has no line because it is not a host::Component: it is a
// plain struct held by value in the Nodes list of a DecisionTree.
void register_scene_scripts_components(host::Registry& registry) {
  registry.add_component<scene_scripts::HMIDisplayChanger>();
  registry.add_component<scene_scripts::VariableText>();
  registry.add_component<scene_scripts::BoundaryController>();
  registry.add_component<scene_scripts::BoundaryTrigger>();
  registry.add_component<scene_scripts::reproduktory>();
  registry.add_component<scene_scripts::DecisionTree>();
  registry.add_component<scene_scripts::BoolsForTesting>();
  registry.add_component<scene_scripts::GameManagerMama>();
}

}  // namespace rehabvr
