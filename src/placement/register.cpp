// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

void register_placement_components(host::Registry& registry) {
  (void)registry;
}

}  // namespace rehabvr
