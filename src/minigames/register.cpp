// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "minigames/MistakesManager.hpp"

namespace rehabvr {

void register_minigames_components(host::Registry& registry) {
  registry.add_asset<minigames::Minigames>();
  registry.add_component<minigames::MinigameManager>();
  registry.add_component<minigames::MistakesManager>();
}

}  // namespace rehabvr
