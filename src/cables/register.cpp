// The component classes of this subsystem, registered with the scene host.
#include "cables/LineRendererController.hpp"
#include "cables/LineRendererControllerCabelManagement.hpp"
#include "cables/MakeLine.hpp"
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

void register_cables_components(host::Registry& registry) {
  registry.add_component<cables::LineRendererController>();
  registry.add_component<cables::LineRendererControllerCabelManagement>();
  registry.add_component<cables::MakeLine>();
}

}  // namespace rehabvr
