// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "platform/GameManager.hpp"
#include "platform/RestCommunication.hpp"
#include "platform/StreamingServerSetup.hpp"

namespace rehabvr {

void register_platform_components(host::Registry& registry) {
  registry.add_component<platform::RestCommunication>();
  registry.add_component<platform::GameManager>();
  registry.add_component<platform::StreamingServerSetup>();
}

}  // namespace rehabvr
