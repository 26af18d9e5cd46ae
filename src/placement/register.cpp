// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "placement/TeleportAndBool.hpp"

namespace rehabvr {

void register_placement_components(host::Registry& registry) {
  registry.add_component<placement::Recenter_CameraUplneNovy>();
  registry.add_component<placement::TeleportAndBool>();
}

}  // namespace rehabvr
