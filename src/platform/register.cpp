// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/launch_intent.hpp"
#include "host/registry.hpp"
#include "platform/GameManager.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/RestCommunication.hpp"
#include "platform/StreamingServerSetup.hpp"

namespace rehabvr {

void register_platform_components(host::Registry& registry) {
  registry.add_component<platform::RestCommunication>();
  registry.add_component<platform::GameManager>();
  registry.add_component<platform::StreamingServerSetup>();
  // The launch record is read before the first scene's components start, as the
  // headset's activity hands it over before the first scene: every component sees the
  // session's configuration at its start, whatever the order of the nodes. The readers
  // of the record (GameManager, the runners) read it again at their start and log what
  // is wrong with it; here a missing or unreadable record changes nothing.
  registry.add_world_start([](host::World&) {
    const host::LaunchIntent& intent = host::LaunchIntent::current();
    if (!intent.string_extra(host::kMedicalDataExtra)) return;
    try {
      platform::GlobalsManager::ConfigurationManager().InitConfigurationFromJSON(intent);
    } catch (const std::exception&) {
      // Reported by the readers.
    }
  });
}

}  // namespace rehabvr
