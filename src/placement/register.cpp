// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "placement/CutMethod.hpp"
#include "placement/FadeAway.hpp"
#include "placement/Koule_anim.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "placement/TeleportAndBool.hpp"

namespace rehabvr {

void register_placement_components(host::Registry& registry) {
  registry.add_component<placement::Recenter_CameraUplneNovy>();
  registry.add_component<placement::Koule_anim>();
  registry.add_component<placement::TeleportAndBool>();
  registry.add_component<placement::FadeAway>();
  registry.add_component<placement::CutMethod>();
}

}  // namespace rehabvr
