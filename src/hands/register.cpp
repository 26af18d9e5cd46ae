// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "hands/GameDirector.hpp"
#include "hands/MyGrabbableObject_2.hpp"
#include "hands/MyLeftHandTracking.hpp"
#include "hands/MyRightHandTracking.hpp"
#include "hands/RootPosition.hpp"
#include "hands/SharedMethods.hpp"
#include "hands/SnapDropZone_2.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// Adds the hand subsystem's component classes to the caller's registry by type alone; their texts
// for scene authors are attached separately in describe_hands_components, so a new component with
// fields to explain needs an entry in both functions.
void register_hands_components(host::Registry& registry) {
  registry.add_component<hands::GameDirector>();
  registry.add_component<hands::MyLeftHandTracking>();
  registry.add_component<hands::MyRightHandTracking>();
  registry.add_component<hands::RootPosition>();
  registry.add_component<hands::MyGrabbableObject_2>();
  registry.add_component<hands::SnapDropZone_2>();
  registry.add_component<hands::SharedMethods>();
}

}  // namespace rehabvr
