// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "hands/MyGrabbableObject_2.hpp"
#include "host/registry.hpp"

namespace rehabvr {

void register_hands_components(host::Registry& registry) {
  registry.add_component<hands::MyGrabbableObject_2>();
}

}  // namespace rehabvr
